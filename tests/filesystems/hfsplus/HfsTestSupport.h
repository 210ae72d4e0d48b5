// Helpers of the HFS+ reader tests: a volume over an image held in memory
// (so tests can damage it), sleuthkit's listing as a set of paths, and the
// same set built from a reader's records.
#pragma once

#include "device/VolumeIO.h"
#include "filesystems/hfsplus/HfsPlusFileSystem.h"
#include "fsframe/OutStream.h"
#include "tests/common/Fixture.h"

#include <QString>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class KBytesVolume : public IVolumeIO
{
public:
    // Sectors u64Start to u64Start + u64Sectors of the image (0 sectors: to its end).
    KBytesVolume(std::shared_ptr<std::vector<u8>> pImage, u64 u64Start = 0, u64 u64Sectors = 0,
                 int nVolumeType = VT_BASIC)
        : m_pImage(std::move(pImage)), m_u64Start(u64Start), m_nVolumeType(nVolumeType)
    {
        const u64 u64All = m_pImage->size() / 512;
        m_u64Sectors = u64Sectors ? u64Sectors : (u64All > u64Start ? u64All - u64Start : 0);
    }
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        ++nReads;
        if (u64Lba > m_u64Sectors || nSectors > m_u64Sectors - u64Lba)
            return ERROR_END_OF_MEDIA;
        std::memcpy(pBuffer, m_pImage->data() + (m_u64Start + u64Lba) * 512, static_cast<size_t>(nSectors) * 512);
        return 0;
    }
    int GetDeviceType(int* pnType) override { *pnType = DT_HARDDISK; return 0; }
    int GetVolumeType(int* pnType) override { *pnType = m_nVolumeType; return 0; }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        *pGeometry = DiskGeometry{static_cast<u32>(m_u64Sectors / 16065), 255, 63, 512, m_u64Sectors, m_u64Sectors};
        return 0;
    }
    int GetDescription(std::string* pstrText) override { *pstrText = "image"; return 0; }
    bool IsRemovable() override { return false; }
    int GetIndex() override { return 0; }
    int GetName(std::string* pstrName) override { pstrName->clear(); return 0; }
    int Open(const tagVolumeInfo*, int) override { return 0; }

    u64 Sectors() const { return m_u64Sectors; }
    int nReads = 0;

private:
    std::shared_ptr<std::vector<u8>> m_pImage;
    u64 m_u64Start;
    u64 m_u64Sectors;
    int m_nVolumeType;
};

inline std::shared_ptr<std::vector<u8>> LoadImage(const std::string& strPath)
{
    return std::make_shared<std::vector<u8>>(ReadFileBytes(strPath));
}

inline std::string Nfc(const std::string& strText)
{
    return QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size()))
        .normalized(QString::NormalizationForm_C)
        .toStdString();
}

inline u64 ReadNumber(const std::string& strPath)
{
    std::ifstream in(strPath);
    u64 n = 0;
    in >> n;
    return n;
}

// "d path" and "r path" of every entry of an fls -r -p listing but the
// file system's own files (ids below 16), in normal form C.
inline std::set<std::string> FlsEntries(const std::string& strPath)
{
    std::set<std::string> setOut;
    std::ifstream in(strPath);
    std::string strLine;
    while (std::getline(in, strLine))
    {
        const size_t nTab = strLine.find('\t');
        if (nTab == std::string::npos || strLine.size() < 5)
            continue;
        const u64 u64Id = std::stoull(strLine.substr(4, strLine.find(':') - 4));
        if (u64Id < 16)
            continue;
        setOut.insert(std::string(1, strLine[0]) + " " + Nfc(strLine.substr(nTab + 1)));
    }
    return setOut;
}

// The path of every record below the volume root, by parent ids; records
// with RS_DELETED are left out unless bDeleted, the others unless !bDeleted.
inline std::set<std::string> StoreEntries(const KHfsPlusFileNode& store, bool bDeleted = false)
{
    std::map<u64, const tagHfsPlusFileNode*> mapFolders;
    for (int i = 2; i < store.GetCount(); ++i)
    {
        const tagHfsPlusFileNode* p = store.GetRecord(i);
        const u64 u64Id = p->u64Id;
        if (p->wAttributes & FA_FOLDER)
            mapFolders[u64Id] = p;
    }
    std::set<std::string> setOut;
    for (int i = 2; i < store.GetCount(); ++i)
    {
        const tagHfsPlusFileNode* p = store.GetRecord(i);
        if (((p->bySource & RS_DELETED) != 0) != bDeleted || p->u64ParentId == 1)
            continue;
        std::string strPath = p->pszName;
        u64 u64Parent = p->u64ParentId;
        for (int nDepth = 0; u64Parent != 0 && nDepth < 100; ++nDepth)
        {
            const auto it = mapFolders.find(u64Parent);
            if (it == mapFolders.end())
            {
                strPath = "?/" + strPath;
                break;
            }
            strPath = std::string(it->second->pszName) + "/" + strPath;
            u64Parent = it->second->u64ParentId;
        }
        setOut.insert(std::string((p->wAttributes & FA_FOLDER) ? "d " : "r ") + strPath);
    }
    return setOut;
}

// The record whose name is strName, or null.
inline const tagHfsPlusFileNode* FindRecord(const KHfsPlusFileNode& store, const std::string& strName)
{
    for (int i = 0; i < store.GetCount(); ++i)
        if (strName == store.GetRecord(i)->pszName)
            return store.GetRecord(i);
    return nullptr;
}

// All bytes of a record's stream; empty when there is none.
inline std::vector<u8> StreamBytes(KHFSPlusFileSystem& fs, const tagFileNodeHeader* pRecord)
{
    std::unique_ptr<IOutStream> pStream(fs.OpenStream(pRecord));
    std::vector<u8> vecData;
    if (!pStream)
        return vecData;
    u64 u64Size = 0;
    pStream->GetSize(&u64Size);
    vecData.resize(u64Size);
    u64 u64Done = 0;
    pStream->Read(vecData.data(), u64Size, &u64Done);
    vecData.resize(u64Done);
    return vecData;
}
