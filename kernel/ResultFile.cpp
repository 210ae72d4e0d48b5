// The result file of a module: where the volume lies (type, size, pieces and
// the descriptions of their devices), the page to reopen, the state of every
// file system and of the quick scanner. Every field read back is untrusted:
// counts and lengths are checked against what is left of the file.
#include "kernel/GuiKernel.h"

#include "device/DeviceManager.h"
#include "device/TimeUtil.h"
#include "fsframe/FileSystem.h"
#include "fsframe/StorageManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>
#include <memory>
#include <new>

namespace
{
constexpr u8 RESULT_SIGNATURE[16] = {0x15, 0x54, 0x7F, 0x1F, 0x9F, 0xAD, 0x4F, 0xBC,
                                     0xA3, 0xA1, 0xBD, 0x72, 0x2F, 0x41, 0x45, 0x21};
constexpr u32 MAX_DESCRIPTION_BYTES = 511;
// A title is a label or a disk description; anything longer is a damaged file.
constexpr u32 MAX_TITLE_BYTES = 0x10000;
// Stored bytes of one extent without its description, and of one file-system
// entry without its state: the least each count can cost.
constexpr i64 EXTENT_FIXED_BYTES = 4 + 4 + 8 + 8 + 8 + 4;
constexpr i64 FILE_SYSTEM_FIXED_BYTES = 4 + 4;
constexpr u32 MAX_EXTENTS = 4096;
constexpr u32 MAX_FILE_SYSTEMS = 256;
// Device numbers searched for a stored description.
constexpr int DEVICE_INDEXES = 32;
// The pages a result reopens: the lost partitions (1), the candidates (2)
// and the file list (3).
constexpr u32 FIRST_RESULT_PAGE = 1;
constexpr u32 LAST_RESULT_PAGE = 3;

std::string LocalPath(const QString& strPath)
{
    return QFile::encodeName(strPath).toStdString();
}

// Little-endian fields into the stream; the first failure sticks.
class KResultWriter
{
public:
    explicit KResultWriter(KStorageManager& stream) : m_stream(stream) {}
    void Bytes(const void* pData, size_t nCount)
    {
        int nDone = 0;
        if (m_bOk && nCount && (!m_stream.Write(pData, static_cast<int>(nCount), &nDone) ||
                                nDone != static_cast<int>(nCount)))
            m_bOk = false;
    }
    void U16(u16 wValue)
    {
        const u8 b[2] = {static_cast<u8>(wValue), static_cast<u8>(wValue >> 8)};
        Bytes(b, sizeof b);
    }
    void U32(u32 nValue)
    {
        u8 b[4];
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<u8>(nValue >> (8 * i));
        Bytes(b, sizeof b);
    }
    void U64(u64 u64Value)
    {
        u8 b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<u8>(u64Value >> (8 * i));
        Bytes(b, sizeof b);
    }
    void Fail() { m_bOk = false; }
    bool Ok() const { return m_bOk; }

private:
    KStorageManager& m_stream;
    bool m_bOk = true;
};

// Little-endian fields out of the stream; a short read fails and sticks. The
// states of the file systems and the quick scanner are read through it too,
// so that a state cut short by the end of the file is seen.
class KResultReader : public IStorageManager
{
public:
    explicit KResultReader(KStorageManager& stream) : m_stream(stream) {}
    int Read(void* pBuffer, int nCount, int* pnDone) override
    {
        const int nResult = m_stream.Read(pBuffer, nCount, pnDone);
        if (!nResult || (pnDone && *pnDone != nCount))
            m_bOk = false;
        return nResult;
    }
    int Write(const void*, int, int* pnDone) override
    {
        if (pnDone)
            *pnDone = 0;
        return 0;
    }
    bool Bytes(void* pBuffer, size_t nCount)
    {
        int nDone = 0;
        if (m_bOk && nCount &&
            (!m_stream.Read(pBuffer, static_cast<int>(nCount), &nDone) || nDone != static_cast<int>(nCount)))
            m_bOk = false;
        return m_bOk;
    }
    bool U16(u16* pwValue)
    {
        u8 b[2] = {};
        if (!Bytes(b, sizeof b))
            return false;
        *pwValue = static_cast<u16>(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(u32* pnValue)
    {
        u8 b[4] = {};
        if (!Bytes(b, sizeof b))
            return false;
        *pnValue = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<u32>(b[3]) << 24);
        return true;
    }
    bool U64(u64* pValue)
    {
        u8 b[8] = {};
        if (!Bytes(b, sizeof b))
            return false;
        u64 v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | b[i];
        *pValue = v;
        return true;
    }
    // True when nCount bytes can still follow.
    bool Fits(i64 nCount) const { return m_bOk && nCount >= 0 && nCount <= m_stream.GetRemaining(); }
    bool Ok() const { return m_bOk; }

private:
    KStorageManager& m_stream;
    bool m_bOk = true;
};

// The description of device nIndex of that type; empty when it does not open.
std::string DeviceDescription(IDeviceIO* pDevice, int nDeviceType, int nIndex)
{
    std::string strDescription;
    if (pDevice && pDevice->Open(nDeviceType, nIndex) == 0)
    {
        if (pDevice->GetDescription(&strDescription) != 0)
            strDescription.clear();
        pDevice->Close();
    }
    if (strDescription.size() > MAX_DESCRIPTION_BYTES)
        strDescription.resize(MAX_DESCRIPTION_BYTES);
    return strDescription;
}

IDeviceIO* CreateDeviceFor(KDeviceManager& manager, int nDeviceType)
{
    return manager.CreateDeviceIO(nDeviceType == DT_CDROM ? DT_CDROM : DT_HARDDISK);
}

// The signature and the title; the caller then reads on. RESULT_DONE or a
// failure code.
int ReadHead(KResultReader& reader, QString& strTitle)
{
    u8 signature[sizeof RESULT_SIGNATURE] = {};
    if (!reader.Bytes(signature, sizeof signature) || memcmp(signature, RESULT_SIGNATURE, sizeof signature) != 0)
        return KGuiKernel::RESULT_INVALID;
    u32 nTitle = 0;
    if (!reader.U32(&nTitle) || nTitle > MAX_TITLE_BYTES || !reader.Fits(nTitle))
        return KGuiKernel::RESULT_INVALID;
    if (nTitle > 0)
    {
        std::unique_ptr<char[]> pTitle(new (std::nothrow) char[nTitle + 1]);
        if (!pTitle)
            return KGuiKernel::RESULT_NO_MEMORY;
        if (!reader.Bytes(pTitle.get(), nTitle))
            return KGuiKernel::RESULT_INVALID;
        pTitle[nTitle] = 0;
        strTitle = QString::fromLocal8Bit(pTitle.get(), static_cast<qsizetype>(strnlen(pTitle.get(), nTitle)));
    }
    return KGuiKernel::RESULT_DONE;
}

bool ExtentsEqual(const tagVolumeExtent& a, const tagVolumeExtent& b)
{
    return a.nDeviceType == b.nDeviceType && a.nDeviceIndex == b.nDeviceIndex && a.u64Sectors == b.u64Sectors &&
           a.u64VolumeOffset == b.u64VolumeOffset && a.u64StartSector == b.u64StartSector;
}
}  // namespace

QString KGuiKernel::GetResultFileName() const
{
    switch (nRecoveryModule)
    {
    case RM_UNDELETE: return QStringLiteral("undelete.rss");
    case RM_DAMAGED_PARTITION: return QStringLiteral("damaged-partition.rss");
    case RM_LOST_PARTITION: return QStringLiteral("lost-partition.rss");
    case RM_DIGITAL_MEDIA: return QStringLiteral("digital-media.rss");
    default: return QString();
    }
}

QString KGuiKernel::GetResultDirectory() const
{
    if (!m_strResultDirectory.isEmpty())
        return m_strResultDirectory;
    const QString strProgram = QCoreApplication::applicationDirPath();
    const QFileInfo program(strProgram);
    if (!strProgram.isEmpty() && program.isDir() && program.isWritable())
        return strProgram;
    const QString strData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(strData);
    return strData;
}

int KGuiKernel::SaveResult(int nPage)
{
    const QString strName = GetResultFileName();
    if (strName.isEmpty())
        return RESULT_NO_FILE;
    return SaveResultFile(QStringLiteral("%1/%2").arg(GetResultDirectory(), strName), nPage);
}

int KGuiKernel::LoadResult(u32* pnPage)
{
    const QString strName = GetResultFileName();
    if (strName.isEmpty())
        return RESULT_NO_FILE;
    return LoadResultFile(QStringLiteral("%1/%2").arg(GetResultDirectory(), strName), pnPage);
}

int KGuiKernel::ReadResultInfo(QString& strTitle, QString& strTime, u32* pbIsDisk)
{
    const QString strName = GetResultFileName();
    if (strName.isEmpty())
        return RESULT_NO_FILE;
    return ReadResultFileInfo(QStringLiteral("%1/%2").arg(GetResultDirectory(), strName), strTitle, strTime,
                              pbIsDisk);
}

int KGuiKernel::SaveResultFile(const QString& strPath, int nPage)
{
    IVolumeIO* pVolume = GetSelectedVolumeIO();
    const tagVolumeInfo* pEntry = volumeManager.GetVolumeInfo(nSelectedVolume);
    if (!pVolume || nSelectedVolume < 0 || !pEntry)
        return RESULT_DONE;
    KStorageManager stream;
    if (!stream.Open(LocalPath(strPath), 1))
        return RESULT_CANNOT_OPEN;
    KResultWriter writer(stream);
    writer.Bytes(RESULT_SIGNATURE, sizeof RESULT_SIGNATURE);
    QString strTitle;
    GetVolumeIOTitle(pVolume, strTitle);
    const QByteArray title = strTitle.toLocal8Bit();
    writer.U32(static_cast<u32>(title.size()));
    writer.Bytes(title.constData(), static_cast<size_t>(title.size()));
    SYSTEMTIME time{};
    GetLocalSystemTime(&time);
    for (u16 wField : {time.wYear, time.wMonth, time.wDayOfWeek, time.wDay, time.wHour, time.wMinute, time.wSecond,
                       time.wMilliseconds})
        writer.U16(wField);
    int nVolumeType = 1;
    if (pVolume->GetVolumeType(&nVolumeType) != 0)
        nVolumeType = 1;
    writer.U32(nVolumeType == VT_PHYSICAL_DISK ? 1 : 0);
    writer.U32(static_cast<u32>(nRecoveryModule));

    const tagVolumeInfo entry = *pEntry;
    writer.U32(static_cast<u32>(entry.nStripeSize));
    writer.U32(static_cast<u32>(entry.nPartitionType));
    writer.U32(static_cast<u32>(entry.nVolumeType));
    writer.U64(entry.u64Sectors);
    writer.U32(static_cast<u32>(entry.vecExtents.size()));
    KDeviceManager devices;
    for (const tagVolumeExtent& extent : entry.vecExtents)
    {
        writer.U32(static_cast<u32>(extent.nDeviceType));
        writer.U32(static_cast<u32>(extent.nDeviceIndex));
        writer.U64(extent.u64Sectors);
        writer.U64(extent.u64VolumeOffset);
        writer.U64(extent.u64StartSector);
        IDeviceIO* pDevice = CreateDeviceFor(devices, extent.nDeviceType);
        const std::string strDescription = DeviceDescription(pDevice, extent.nDeviceType, extent.nDeviceIndex);
        devices.ReleaseDeviceIO(pDevice);
        writer.U32(static_cast<u32>(strDescription.size()));
        writer.Bytes(strDescription.data(), strDescription.size());
    }

    writer.U32(static_cast<u32>(nPage));
    writer.U32(static_cast<u32>(fileSystemMgr.GetCount()));
    for (int i = 0; i < fileSystemMgr.GetCount() && writer.Ok(); ++i)
    {
        IFileSystem* pFileSystem = fileSystemMgr.GetFileSystem(i);
        writer.U32(pFileSystem && pFileSystem == pCurrentFileSystem ? 1 : 0);
        writer.U32(static_cast<u32>(fileSystemMgr.GetFileSystemType(i)));
        if (writer.Ok() && (!pFileSystem || !pFileSystem->SaveState(&stream)))
            writer.Fail();
    }
    if (writer.Ok() && !quickScanner.SaveState(&stream))
        writer.Fail();
    if (!writer.Ok() || stream.HasFailed())
    {
        stream.Cancel();
        return RESULT_CANNOT_OPEN;
    }
    return stream.Close() ? RESULT_DONE : RESULT_CANNOT_OPEN;
}

int KGuiKernel::ReadResultFileInfo(const QString& strPath, QString& strTitle, QString& strTime, u32* pbIsDisk)
{
    KStorageManager stream;
    if (!stream.Open(LocalPath(strPath), 0))
        return RESULT_CANNOT_OPEN;
    KResultReader reader(stream);
    const int nHead = ReadHead(reader, strTitle);
    if (nHead != RESULT_DONE)
        return nHead;
    u16 awTime[8] = {};
    for (u16& wField : awTime)
        reader.U16(&wField);
    u32 bIsDisk = 0;
    if (!reader.U32(&bIsDisk))
        return RESULT_INVALID;
    if (pbIsDisk)
        *pbIsDisk = bIsDisk;
    // wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds.
    strTime = QStringLiteral("%1-%2-%3 %4:%5:%6")
                  .arg(awTime[0])
                  .arg(awTime[1])
                  .arg(awTime[3])
                  .arg(awTime[4])
                  .arg(awTime[5])
                  .arg(awTime[6]);
    return RESULT_DONE;
}

int KGuiKernel::LoadResultFile(const QString& strPath, u32* pnPage)
{
    KStorageManager stream;
    if (!stream.Open(LocalPath(strPath), 0))
        return RESULT_CANNOT_OPEN;
    KResultReader reader(stream);
    QString strTitle;
    const int nHead = ReadHead(reader, strTitle);
    if (nHead != RESULT_DONE)
        return nHead;
    u8 skipped[16 + 4];
    u32 nModule = 0;
    if (!reader.Bytes(skipped, sizeof skipped) || !reader.U32(&nModule) || nModule > RM_CD_DVD)
        return RESULT_INVALID;
    nRecoveryModule = static_cast<int>(nModule);

    tagVolumeInfo stored;
    u32 nStripe = 0, nPartitionType = 0, nVolumeType = 0, nExtents = 0;
    reader.U32(&nStripe);
    reader.U32(&nPartitionType);
    reader.U32(&nVolumeType);
    reader.U64(&stored.u64Sectors);
    if (!reader.U32(&nExtents) || nExtents > MAX_EXTENTS || !reader.Fits(nExtents * EXTENT_FIXED_BYTES))
        return RESULT_INVALID;
    stored.nStripeSize = static_cast<i32>(nStripe);
    stored.nPartitionType = static_cast<i32>(nPartitionType);
    stored.nVolumeType = static_cast<i32>(nVolumeType);

    KDeviceManager devices;
    bool bDevicesFound = true;
    for (u32 e = 0; e < nExtents; ++e)
    {
        tagVolumeExtent extent;
        u32 nDeviceType = 0, nDeviceIndex = 0, nDescription = 0;
        reader.U32(&nDeviceType);
        reader.U32(&nDeviceIndex);
        reader.U64(&extent.u64Sectors);
        reader.U64(&extent.u64VolumeOffset);
        reader.U64(&extent.u64StartSector);
        if (!reader.U32(&nDescription) || nDescription > MAX_DESCRIPTION_BYTES || !reader.Fits(nDescription))
            return RESULT_INVALID;
        std::string strStored(nDescription, '\0');
        if (!reader.Bytes(strStored.data(), nDescription))
            return RESULT_INVALID;
        extent.nDeviceType = static_cast<i32>(nDeviceType);
        extent.nDeviceIndex = static_cast<i32>(nDeviceIndex);
        // The device is the one whose description matches, when exactly one
        // does; a missing, unnamed or doubled device leaves the volume unfound.
        int nFound = -1;
        int nMatches = 0;
        IDeviceIO* pDevice = nDescription ? CreateDeviceFor(devices, extent.nDeviceType) : nullptr;
        for (int i = 0; pDevice && i < DEVICE_INDEXES; ++i)
            if (DeviceDescription(pDevice, extent.nDeviceType, i) == strStored)
            {
                nFound = i;
                ++nMatches;
            }
        devices.ReleaseDeviceIO(pDevice);
        if (nMatches == 1)
            extent.nDeviceIndex = nFound;
        else
            bDevicesFound = false;
        stored.vecExtents.push_back(extent);
    }

    int nMatch = -1;
    int nMatches = 0;
    for (int i = 0; bDevicesFound && i < volumeManager.GetVolumeCount(); ++i)
    {
        const tagVolumeInfo* pEntry = volumeManager.GetVolumeInfo(i);
        if (!pEntry || pEntry->nStripeSize != stored.nStripeSize || pEntry->nPartitionType != stored.nPartitionType ||
            pEntry->nVolumeType != stored.nVolumeType || pEntry->u64Sectors != stored.u64Sectors ||
            pEntry->vecExtents.size() != stored.vecExtents.size())
            continue;
        bool bSame = true;
        for (size_t e = 0; e < stored.vecExtents.size() && bSame; ++e)
            bSame = ExtentsEqual(pEntry->vecExtents[e], stored.vecExtents[e]);
        if (bSame)
        {
            nMatch = i;
            ++nMatches;
        }
    }
    if (!bDevicesFound || nMatches != 1)
        return RESULT_NO_VOLUME;

    u32 nPage = 0, nFileSystems = 0;
    if (!reader.U32(&nPage) || nPage < FIRST_RESULT_PAGE || nPage > LAST_RESULT_PAGE || !reader.U32(&nFileSystems) ||
        nFileSystems > MAX_FILE_SYSTEMS || !reader.Fits(nFileSystems * FILE_SYSTEM_FIXED_BYTES))
        return RESULT_INVALID;
    nSelectedVolume = nMatch;
    if (pnPage)
        *pnPage = nPage;
    fileSystemMgr.ReleaseAll();
    pCurrentFileSystem = nullptr;
    IVolumeIO* pVolume = GetSelectedVolumeIO();
    for (u32 f = 0; f < nFileSystems; ++f)
    {
        u32 bCurrent = 0, nKind = 0;
        reader.U32(&bCurrent);
        if (!reader.U32(&nKind))
            return RESULT_INVALID;
        IFileSystem* pFileSystem = fileSystemMgr.Create(static_cast<int>(nKind));
        if (!pFileSystem)
            return RESULT_NO_FILE_SYSTEM;
        if (!pFileSystem->LoadState(&reader) || !reader.Ok())
        {
            // A state that does not load leaves nothing half-made behind.
            fileSystemMgr.ReleaseAll();
            return RESULT_INVALID;
        }
        pFileSystem->SetVolumeIO(pVolume);
        if (bCurrent)
            pCurrentFileSystem = pFileSystem;
    }
    quickScanner.SetVolumeIO(pVolume);
    if (!quickScanner.LoadState(&reader) || !reader.Ok())
        return RESULT_INVALID;
    return RESULT_DONE;
}
