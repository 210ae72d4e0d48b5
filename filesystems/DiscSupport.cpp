#include "filesystems/DiscSupport.h"

#include "device/VolumeIO.h"
#include "fsframe/FileNodeHeader.h"
#include "fsframe/ResultStream.h"
#include "platform/ByteReader.h"
#include "platform/efs/EfsLib.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <vector>

std::string DiscVolumeText(IVolumeIO* pVolume)
{
    std::string strName, strDescription;
    if (pVolume)
    {
        if (pVolume->GetName(&strName) != 0)
            strName.clear();
        if (pVolume->GetDescription(&strDescription) != 0)
            strDescription.clear();
    }
    if (!strName.empty())
        return "(" + strName + ") " + strDescription;
    if (!strDescription.empty())
        return strDescription;
    return "My Drive";
}

std::string LostFilesName(const char* pszContext)
{
    return QCoreApplication::translate(pszContext, "Lost Files").toUtf8().toStdString();
}

std::string DecodeUcs2BigEndian(const u8* pBytes, size_t nBytes, size_t nMaxBytes)
{
    nBytes &= ~size_t(1);
    if (!pBytes || nBytes == 0 || nMaxBytes == 0)
        return std::string();
    std::vector<u8> little(nBytes);
    for (size_t i = 0; i < nBytes; i += 2)
    {
        little[i] = pBytes[i + 1];
        little[i + 1] = pBytes[i];
    }
    // Each UTF-16 unit gives at most three bytes.
    std::string strOut(std::min(nMaxBytes, nBytes / 2 * 3), '\0');
    const int n = UnicodeToAnsi(strOut.data(), static_cast<int>(strOut.size()), little.data(), static_cast<int>(nBytes));
    strOut.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return strOut;
}

void TrimWhitespace(std::string& str)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t nEnd = str.size();
    while (nEnd > 0 && blank(str[nEnd - 1]))
        --nEnd;
    size_t nBegin = 0;
    while (nBegin < nEnd && blank(str[nBegin]))
        ++nBegin;
    str = str.substr(nBegin, nEnd - nBegin);
}

u64 VolumeSectorCount(IVolumeIO* pVolume)
{
    DiskGeometry geometry{};
    if (!pVolume || pVolume->GetGeometry(&geometry) != 0)
        return 0;
    return geometry.u64TotalSectors;
}

bool GetDiscTrack(IVolumeIO* pVolume, int nTrack, u64* pu64Start, u64* pu64Length, bool* pbAudio)
{
    if (!pVolume || nTrack < 1)
        return false;
    if (auto* pCd = dynamic_cast<ICDRomVolumeIO*>(pVolume))
    {
        int nDeviceType = -1;
        if (pCd->GetDeviceType(&nDeviceType) == 0 && nDeviceType == DT_CDROM)
        {
            int bAudio = 0;
            if (!pCd->GetTrackInfo(nTrack - 1, pu64Start, pu64Length, &bAudio))
                return false;
            *pbAudio = bAudio != 0;
            return true;
        }
    }
    if (nTrack != 1)
        return false;
    *pu64Start = 0;
    *pu64Length = VolumeSectorCount(pVolume);
    *pbAudio = false;
    return true;
}

bool ReadStateU32(IStorageManager* pStorage, u32* pnValue)
{
    u8 bytes[4];
    int nDone = 0;
    if (!pStorage || !pStorage->Read(bytes, 4, &nDone) || nDone != 4)
        return false;
    *pnValue = LoadLE32(bytes);
    return true;
}

bool WriteStateU32(IStorageManager* pStorage, u32 nValue)
{
    u8 bytes[4];
    StoreLE32(bytes, nValue);
    int nDone = 0;
    return pStorage && pStorage->Write(bytes, 4, &nDone) && nDone == 4;
}

void SetRootRecordName(tagFileNodeHeader* pRecord, const std::string& strName)
{
    if (!pRecord || !pRecord->pszName)
        return;
    size_t n = std::min<size_t>(strlen(strName.c_str()), DISC_ROOT_NAME_BYTES - 1);
    while (n > 0 && n < strName.size() && (static_cast<u8>(strName[n]) & 0xC0) == 0x80)
        --n;
    memset(pRecord->pszName, 0, DISC_ROOT_NAME_BYTES);
    memcpy(pRecord->pszName, strName.data(), n);
    pRecord->byNameLength = static_cast<u8>(n > 254 ? 255 : n);
}
