#include "device/VolumeManager.h"

#include "device/BasicVolumeIO.h"
#include "device/DeviceManager.h"
#include "device/DiskChecks.h"
#include "device/DynamicVolumeIO.h"
#include "device/DriveLetters.h"
#include "device/FatLayout.h"
#include "device/HfsPlusProbe.h"
#include "device/NtfsLayout.h"
#include "device/PartitionTable.h"
#include "device/SectorReader.h"
#include "device/VolumeLabels.h"
#include "platform/ByteReader.h"
#include "platform/PlatformDevice.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

namespace
{
// Read by the scanning thread while the GUI thread may set them.
std::atomic<int> s_bScanDynamicDisks{1};
std::atomic<int> s_bReadPartitionTables{1};

constexpr int MAX_DISKS = 32;
constexpr int MAX_CDROMS = 10;
constexpr int DISK_SCAN_STEPS = 96;
constexpr int DRIVE_RAMDISK = 6;      // GetDriveType's RAM disk

// The label readers work in 512-byte sectors.
constexpr u32 LABEL_SECTOR_BYTES = 512;

bool IsFileSystemType(int nType)
{
    return nType == PT_FAT12 || nType == PT_FAT16 || nType == PT_FAT32 || nType == PT_NTFS;
}

bool AppendEntry(std::vector<tagVolumeInfo>& vec, const tagVolumeInfo& info)
{
    try
    {
        vec.push_back(info);
    }
    catch (...)
    {
        return false;
    }
    return true;
}

tagVolumeInfo MakeWholeDeviceEntry(int nVolumeType, int nPartitionType, int nDeviceType, int nDeviceIndex,
                                   u64 u64Sectors)
{
    tagVolumeInfo info;
    info.nVolumeType = nVolumeType;
    info.nPartitionType = nPartitionType;
    tagVolumeExtent extent;
    extent.nDeviceType = nDeviceType;
    extent.nDeviceIndex = nDeviceIndex;
    extent.u64Sectors = u64Sectors;
    info.vecExtents.push_back(extent);
    info.u64Sectors = u64Sectors;
    return info;
}

std::string DriveText(char cLetter)
{
    return std::string(1, cLetter) + ":";
}

std::string RootPath(char cLetter)
{
    return DriveText(cLetter) + "\\";
}

// The letters C to Z that are present and of a kind that holds a volume.
std::vector<tagDriveLetter> NoteDriveLetters()
{
    std::vector<tagDriveLetter> vecLetters;
    const u32 nMask = PlatGetLogicalDrives();
    for (char c = 'C'; c <= 'Z'; ++c)
    {
        if (!(nMask & (1u << (c - 'A'))))
            continue;
        const int nType = PlatGetDriveType(RootPath(c).c_str());
        if (nType != PLAT_DRIVE_REMOVABLE && nType != PLAT_DRIVE_FIXED && nType != PLAT_DRIVE_CDROM &&
            nType != DRIVE_RAMDISK)
            continue;
        PlatDriveLetterInfo info;
        if (PlatGetDriveLetterInfo(c, &info) != 0)
            continue;
        tagDriveLetter letter;
        letter.cLetter = c;
        letter.nDiskIndex = info.nDiskIndex;
        letter.u64Start512 = info.u64StartSector;
        letter.strSource = info.strSource;
        try
        {
            vecLetters.push_back(letter);
        }
        catch (...)
        {
            break;
        }
    }
    return vecLetters;
}

// Disk images are attached disks: as Windows gives the FAT and NTFS
// partitions of an attached disk letters, each such partition of an image
// that no mounted letter names gets the next letter the machine does not use.
void LetterImagePartitions(std::vector<tagVolumeInfo>& vecEntries, const std::vector<tagDriveLetter>& vecLetters)
{
    u32 nUsed = PlatGetLogicalDrives();
    for (const tagDriveLetter& letter : vecLetters)
        nUsed |= 1u << (letter.cLetter - 'A');
    char cNext = 'C';
    for (tagVolumeInfo& info : vecEntries)
    {
        if (info.nVolumeType != VT_BASIC || !info.strName.empty() || !IsFileSystemType(info.nPartitionType) ||
            info.vecExtents.size() != 1 || info.vecExtents[0].nDeviceType != DT_HARDDISK)
            continue;
        PlatDeviceEntry disk;
        if (PlatGetDiskEntry(info.vecExtents[0].nDeviceIndex, &disk) != 0 || !disk.bImage)
            continue;
        while (cNext <= 'Z' && (nUsed & (1u << (cNext - 'A'))))
            ++cNext;
        if (cNext > 'Z')
            return;
        info.strName = DriveText(cNext);
        nUsed |= 1u << (cNext - 'A');
    }
}

// A drive letter whose volume matched no partition, as its own entry: only a
// FAT or NTFS volume is listed.
bool MakeDriveLetterEntry(char cLetter, tagVolumeInfo* pOut)
{
    KDeviceManager manager;
    IDeviceIO* pDevice = manager.CreateDeviceIO(DT_HARDDISK);
    if (!pDevice)
        return false;
    bool bListed = false;
    DiskGeometry geometry{};
    if (pDevice->Open(DT_LOGICAL_DRIVE, cLetter - 'A') == 0 && pDevice->GetGeometry(&geometry) == 0 &&
        geometry.nBytesPerSector >= LABEL_SECTOR_BYTES && geometry.nBytesPerSector <= 65536)
    {
        std::unique_ptr<u8[]> sector(new (std::nothrow) u8[geometry.nBytesPerSector]);
        if (sector && pDevice->ReadSectors(0, sector.get(), 1) == 0)
        {
            const int nType = GetBootSectorType(sector.get());
            if (IsFileSystemType(nType))
            {
                *pOut = MakeWholeDeviceEntry(VT_BASIC, nType, DT_LOGICAL_DRIVE, cLetter - 'A',
                                             geometry.u64TotalSectors);
                pOut->strName = DriveText(cLetter);
                bListed = true;
            }
        }
    }
    pDevice->Close();
    manager.ReleaseDeviceIO(pDevice);
    return bListed;
}

// The CD number whose device is pszSource, -1 when none.
int CdRomIndexOf(const std::string& strSource)
{
    const int nCount = PlatGetCdRomCount();
    for (int i = 0; i < nCount; ++i)
    {
        PlatDeviceEntry entry;
        if (PlatGetCdRomEntry(i, &entry) == 0 && entry.strPath == strSource)
            return i;
    }
    return -1;
}
}  // namespace

// ---- VolumeInfoArray ----

VolumeInfoArray::~VolumeInfoArray()
{
    Clear();
}

VolumeInfoArray& VolumeInfoArray::Global()
{
    // The device registry is built first, so it outlives the list whose
    // readers release their devices into it.
    struct KGlobalList : VolumeInfoArray
    {
        KGlobalList() { KDeviceIOVector::Global(); }
    };
    static KGlobalList s_list;
    return s_list;
}

tagVolumeInfo* VolumeInfoArray::At(int nIndex)
{
    return nIndex >= 0 && nIndex < Size() ? &m_vecEntries[static_cast<size_t>(nIndex)] : nullptr;
}

const tagVolumeInfo* VolumeInfoArray::At(int nIndex) const
{
    return nIndex >= 0 && nIndex < Size() ? &m_vecEntries[static_cast<size_t>(nIndex)] : nullptr;
}

bool VolumeInfoArray::Append(const tagVolumeInfo& info)
{
    return Append(info, nullptr);
}

bool VolumeInfoArray::Append(const tagVolumeInfo& info, std::unique_ptr<IVolumeIO> pReader)
{
    try
    {
        // The copy first (info may be one of the entries, which the reserve
        // moves), then room for both, so neither push can fail half-way.
        tagVolumeInfo copy = info;
        copy.pVolumeIo = pReader.get();
        m_vecEntries.reserve(m_vecEntries.size() + 1);
        if (pReader)
            m_vecReaders.reserve(m_vecReaders.size() + 1);
        m_vecEntries.push_back(std::move(copy));
    }
    catch (...)
    {
        return false;
    }
    if (pReader)
        m_vecReaders.push_back(std::move(pReader));
    return true;
}

bool VolumeInfoArray::AppendAll(const VolumeInfoArray& other)
{
    for (const tagVolumeInfo& info : other.m_vecEntries)
        if (!Append(info))
            return false;
    return true;
}

bool VolumeInfoArray::SetReader(int nIndex, std::unique_ptr<IVolumeIO> pReader)
{
    tagVolumeInfo* pInfo = At(nIndex);
    if (!pInfo)
        return false;
    if (pReader)
    {
        try
        {
            m_vecReaders.reserve(m_vecReaders.size() + 1);
        }
        catch (...)
        {
            return false;
        }
    }
    IVolumeIO* pOld = pInfo->pVolumeIo;
    pInfo->pVolumeIo = pReader.get();
    if (pReader)
        m_vecReaders.push_back(std::move(pReader));
    ReleaseIfUnshown(pOld);
    return true;
}

std::unique_ptr<IVolumeIO> VolumeInfoArray::TakeReader(int nIndex)
{
    const tagVolumeInfo* pInfo = At(nIndex);
    if (!pInfo || !pInfo->pVolumeIo)
        return nullptr;
    IVolumeIO* pVolumeIo = pInfo->pVolumeIo;
    const auto it = std::find_if(m_vecReaders.begin(), m_vecReaders.end(),
                                 [pVolumeIo](const std::unique_ptr<IVolumeIO>& p) { return p.get() == pVolumeIo; });
    if (it == m_vecReaders.end())
        return nullptr;
    std::unique_ptr<IVolumeIO> pTaken = std::move(*it);
    m_vecReaders.erase(it);
    for (tagVolumeInfo& entry : m_vecEntries)
        if (entry.pVolumeIo == pVolumeIo)
            entry.pVolumeIo = nullptr;
    return pTaken;
}

void VolumeInfoArray::ReleaseIfUnshown(IVolumeIO* pVolumeIo)
{
    if (!pVolumeIo || std::any_of(m_vecEntries.begin(), m_vecEntries.end(),
                                  [pVolumeIo](const tagVolumeInfo& e) { return e.pVolumeIo == pVolumeIo; }))
        return;
    const auto it = std::find_if(m_vecReaders.begin(), m_vecReaders.end(),
                                 [pVolumeIo](const std::unique_ptr<IVolumeIO>& p) { return p.get() == pVolumeIo; });
    if (it != m_vecReaders.end())
        m_vecReaders.erase(it);
}

void VolumeInfoArray::RemoveAt(int nIndex)
{
    tagVolumeInfo* pInfo = At(nIndex);
    if (!pInfo)
        return;
    IVolumeIO* pVolumeIo = pInfo->pVolumeIo;
    m_vecEntries.erase(m_vecEntries.begin() + nIndex);
    ReleaseIfUnshown(pVolumeIo);
}

void VolumeInfoArray::Clear()
{
    // The readers go first, while no entry can be reached through them.
    for (tagVolumeInfo& info : m_vecEntries)
        info.pVolumeIo = nullptr;
    m_vecReaders.clear();
    m_vecEntries.clear();
}

// ---- KVolumeManager ----

int KVolumeManager::GetScanDynamicDisks() { return s_bScanDynamicDisks.load(std::memory_order_relaxed); }
void KVolumeManager::SetScanDynamicDisks(int bOn) { s_bScanDynamicDisks.store(bOn, std::memory_order_relaxed); }
int KVolumeManager::GetReadPartitionTables() { return s_bReadPartitionTables.load(std::memory_order_relaxed); }
void KVolumeManager::SetReadPartitionTables(int bOn) { s_bReadPartitionTables.store(bOn, std::memory_order_relaxed); }

void KVolumeManager::ClearVolumes()
{
    VolumeInfoArray::Global().Clear();
}

int KVolumeManager::GetVolumeCount()
{
    return VolumeInfoArray::Global().Size();
}

tagVolumeInfo* KVolumeManager::GetVolumeInfo(int nIndex)
{
    return VolumeInfoArray::Global().At(nIndex);
}

IVolumeIO* KVolumeManager::GetVolumeIO(int nIndex)
{
    tagVolumeInfo* pInfo = GetVolumeInfo(nIndex);
    return pInfo ? pInfo->pVolumeIo : nullptr;
}

int KVolumeManager::FindVolume(int nVolumeType, int nDeviceType, int nDeviceIndex, u64 u64StartSector)
{
    const VolumeInfoArray& list = VolumeInfoArray::Global();
    for (int i = 0; i < list.Size(); ++i)
    {
        const tagVolumeInfo* pInfo = list.At(i);
        if (pInfo->nVolumeType != nVolumeType || pInfo->vecExtents.size() != 1)
            continue;
        const tagVolumeExtent& extent = pInfo->vecExtents.front();
        if (extent.nDeviceType == nDeviceType && extent.nDeviceIndex == nDeviceIndex &&
            extent.u64StartSector == u64StartSector)
            return i;
    }
    return -1;
}

IVolumeIO* KVolumeManager::CreateVolumeIO(tagVolumeInfo* pInfo, int nIndex)
{
    if (!pInfo)
        return nullptr;
    IVolumeIO* pVolumeIo = nullptr;
    switch (pInfo->nVolumeType)
    {
    case VT_BASIC:
    case VT_LOST_PARTITION:
    case VT_DELETED_PARTITION:
    case VT_PHYSICAL_DISK:
    case VT_CDROM_DRIVE:
        pVolumeIo = new (std::nothrow) KBasicVolumeIO();
        break;
    case VT_SIMPLE:
        pVolumeIo = new (std::nothrow) KSimpleVolumeIO();
        break;
    case VT_SPANNED:
        pVolumeIo = new (std::nothrow) KSpannedVolumeIO();
        break;
    case VT_STRIPED:
        pVolumeIo = new (std::nothrow) KStripeVolumeIO();
        break;
    case VT_MIRRORED:
        pVolumeIo = new (std::nothrow) KMirrorVolumeIO();
        break;
    case VT_RAID5:
        pVolumeIo = new (std::nothrow) KRaid5VolumeIO();
        break;
    default:
        return nullptr;
    }
    if (!pVolumeIo)
        return nullptr;
    if (!pVolumeIo->Open(pInfo, nIndex))
    {
        delete pVolumeIo;
        return nullptr;
    }
    return pVolumeIo;
}

IVolumeIO* KVolumeManager::AddLostPartition(int nDeviceIndex, int nDeviceType, u64 u64StartSector, u64 u64Sectors,
                                            int nPartitionType, int* pnIndex)
{
    VolumeInfoArray& list = VolumeInfoArray::Global();
    int nIndex = list.Size();
    IVolumeIO* pVolumeIo = nullptr;
    try
    {
        tagVolumeInfo info = MakeWholeDeviceEntry(VT_LOST_PARTITION, nPartitionType, nDeviceType, nDeviceIndex,
                                                  u64Sectors);
        info.vecExtents.front().u64StartSector = u64StartSector;
        std::unique_ptr<IVolumeIO> pReader(CreateVolumeIO(&info, nIndex));
        pVolumeIo = pReader.get();
        if (!pVolumeIo || !list.Append(info, std::move(pReader)))
        {
            pVolumeIo = nullptr;
            nIndex = -1;
        }
    }
    catch (...)
    {
        pVolumeIo = nullptr;
        nIndex = -1;
    }
    if (pnIndex)
        *pnIndex = nIndex;
    return pVolumeIo;
}

void KVolumeManager::RemoveAddedPartitions()
{
    VolumeInfoArray& list = VolumeInfoArray::Global();
    for (int i = list.Size() - 1; i >= 0; --i)
        if (list.At(i)->nVolumeType == VT_LOST_PARTITION)
            list.RemoveAt(i);
}

bool KVolumeManager::HasHfsPlusHeaderAt(IVolumeIO* pVolumeIo, u64 u64Lba)
{
    KVolumeSectorReader reader(pVolumeIo);
    return ::HasHfsPlusHeaderAt(reader, u64Lba);
}

bool KVolumeManager::HasHfsPlusHeader(IVolumeIO* pVolumeIo, u64 u64First, u64 u64Count)
{
    KVolumeSectorReader reader(pVolumeIo);
    return HasHfsPlusHeaderInRange(reader, u64First, u64Count);
}

int KVolumeManager::ScanVolumes(int bCdOnly)
{
    return bCdOnly ? ScanCdDrives() : ScanAll();
}

int KVolumeManager::ScanDisk(IDeviceIO* pDevice, int nIndex, std::vector<tagVolumeInfo>& vecDisks,
                             std::vector<tagVolumeInfo>& vecParts, std::vector<u32>& vecDiskSectorBytes)
{
    int nType = 0;
    if (pDevice->GetType(&nType) != 0)
        return 0;
    DiskGeometry geometry{};
    const bool bGeometry = pDevice->GetGeometry(&geometry) == 0;
    if (bGeometry && static_cast<size_t>(nIndex) < vecDiskSectorBytes.size())
        vecDiskSectorBytes[static_cast<size_t>(nIndex)] = geometry.nBytesPerSector;
    int nStatus = 0;
    if (bGeometry)
    {
        KDeviceSectorReader reader(pDevice);
        tagDiskLayout disk;
        disk.nDeviceType = nType;
        disk.nDeviceIndex = nIndex;
        disk.u64TotalSectors = geometry.u64TotalSectors;
        const bool bDynamic = GetScanDynamicDisks() && IsDynamicDisk(reader, disk);
        // Partition tables are read on disks with 512-byte sectors only: the
        // readers above them work in 512-byte sectors, so a disk with larger
        // sectors is listed whole and left to the full scan.
        if (!bDynamic && GetReadPartitionTables() && geometry.nBytesPerSector == 512)
            nStatus = ReadDiskPartitions(reader, disk, vecParts);
    }
    const tagVolumeInfo entry =
        MakeWholeDeviceEntry(VT_PHYSICAL_DISK, PT_UNKNOWN, nType, nIndex, bGeometry ? geometry.u64TotalSectors : 0);
    if (!AppendEntry(vecDisks, entry))
        return ERROR_NOT_ENOUGH_MEMORY;
    return nStatus == ERROR_NOT_ENOUGH_MEMORY ? nStatus : 0;
}

// Gives each candidate its reader at the index it will have in the list, and
// appends those whose reader opens (so every reader knows its own index).
int KVolumeManager::AppendWithReaders(const std::vector<tagVolumeInfo>& vecCandidates, bool bReadLabels)
{
    VolumeInfoArray& list = VolumeInfoArray::Global();
    for (const tagVolumeInfo& candidate : vecCandidates)
    {
        tagVolumeInfo info;
        try
        {
            info = candidate;
        }
        catch (...)
        {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        std::unique_ptr<IVolumeIO> pReader(CreateVolumeIO(&info, list.Size()));
        if (!pReader)
            continue;
        if (bReadLabels && info.nVolumeType != VT_PHYSICAL_DISK)
        {
            std::string strLabel;
            if (ReadVolumeLabel(pReader.get(), strLabel, 0))
                info.strLabel = strLabel;
        }
        if (!list.Append(info, std::move(pReader)))
            return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

int KVolumeManager::ScanAll()
{
    VolumeInfoArray& list = VolumeInfoArray::Global();
    list.Clear();
    SetStage(PS_SCAN_DEVICES);
    SetMaxValue(DISK_SCAN_STEPS);
    Start();
    KDeviceManager manager;
    int nStatus = 0;
    int nProgress = 0;
    std::vector<tagVolumeInfo> vecDisks, vecParts, vecDynamic;
    std::vector<u32> vecDiskSectorBytes(MAX_DISKS, 0);

    IDeviceIO* pDevice = manager.CreateDeviceIO(DT_HARDDISK);
    for (int n = 0; n < MAX_DISKS; ++n)
    {
        if (pDevice)
        {
            pDevice->Close();
            if (pDevice->Open(DT_HARDDISK, n) == 0 &&
                ScanDisk(pDevice, n, vecDisks, vecParts, vecDiskSectorBytes) == ERROR_NOT_ENOUGH_MEMORY)
                nStatus = ERROR_NOT_ENOUGH_MEMORY;
        }
        SetValue(++nProgress);
    }

    // Fixed disks with 512-byte sectors stay open for the dynamic-disk database.
    std::vector<IDeviceIO*> vecKept;
    for (int n = 0; n < MAX_DISKS; ++n)
    {
        if (!pDevice)
            pDevice = manager.CreateDeviceIO(DT_HARDDISK);
        DiskGeometry geometry{};
        bool bKeep = false;
        if (pDevice)
        {
            pDevice->Close();
            bKeep = pDevice->Open(DT_HARDDISK, n) == 0 && pDevice->GetGeometry(&geometry) == 0 &&
                    geometry.nBytesPerSector == 512 && !pDevice->IsRemovableMedia();
        }
        if (bKeep)
        {
            try
            {
                vecKept.push_back(pDevice);
                pDevice = nullptr;
                continue;
            }
            catch (...)
            {
            }
        }
        SetValue(++nProgress);
    }
    if (GetScanDynamicDisks())
    {
        FindDynamicVolumes(vecKept, vecDynamic, &nProgress);
        // Each dynamic volume's file system from its sector 0, through a
        // reader made for the purpose; volumes without a reader are dropped.
        std::vector<tagVolumeInfo> vecOpened;
        for (tagVolumeInfo& info : vecDynamic)
        {
            std::unique_ptr<IVolumeIO> reader(CreateVolumeIO(&info, -1));
            if (!reader)
                continue;
            u8 sector[512];
            DiskGeometry geometry{};
            info.nPartitionType = reader->GetGeometry(&geometry) == 0 && geometry.nBytesPerSector == 512 &&
                                          reader->ReadSectors(0, sector, 1) == 0
                                      ? GetBootSectorType(sector)
                                      : PT_UNKNOWN;
            if (!AppendEntry(vecOpened, info))
                nStatus = ERROR_NOT_ENOUGH_MEMORY;
        }
        vecDynamic.swap(vecOpened);
    }
    for (IDeviceIO* pKept : vecKept)
    {
        pKept->Close();
        manager.ReleaseDeviceIO(pKept);
    }
    if (pDevice)
    {
        pDevice->Close();
        manager.ReleaseDeviceIO(pDevice);
    }

    // Disks, then partitions, then dynamic volumes; each with its reader and,
    // but for disks, its label.
    for (const std::vector<tagVolumeInfo>* pGroup : {&vecDisks, &vecParts, &vecDynamic})
        if (AppendWithReaders(*pGroup, true) != 0)
            nStatus = ERROR_NOT_ENOUGH_MEMORY;

    // Drive letters: a letter names the partition its volume lies on; a letter
    // that matched none is listed by itself when it holds FAT or NTFS.
    std::vector<tagDriveLetter> vecLetters = NoteDriveLetters();
    AssignDriveLetters(list.Entries(), vecDiskSectorBytes, vecLetters);
    LetterImagePartitions(list.Entries(), vecLetters);
    std::vector<tagVolumeInfo> vecLetterEntries;
    for (const tagDriveLetter& letter : vecLetters)
    {
        tagVolumeInfo info;
        if (!letter.bAssigned && MakeDriveLetterEntry(letter.cLetter, &info) && !AppendEntry(vecLetterEntries, info))
            nStatus = ERROR_NOT_ENOUGH_MEMORY;
    }
    if (AppendWithReaders(vecLetterEntries, true) != 0)
        nStatus = ERROR_NOT_ENOUGH_MEMORY;
    End();
    return nStatus;
}

int KVolumeManager::ScanCdDrives()
{
    VolumeInfoArray& list = VolumeInfoArray::Global();
    list.Clear();
    SetStage(PS_SCAN_DEVICES);
    SetMaxValue(MAX_CDROMS);
    Start();
    KDeviceManager manager;
    int nStatus = 0;
    std::vector<tagVolumeInfo> vecDrives;
    IDeviceIO* pDevice = manager.CreateDeviceIO(DT_CDROM);
    for (int n = 0; n < MAX_CDROMS; ++n)
    {
        if (pDevice)
        {
            pDevice->Close();
            int nType = DT_CDROM;
            DiskGeometry geometry{};
            if (pDevice->Open(DT_CDROM, n) == 0 && pDevice->GetType(&nType) == 0)
            {
                const bool bGeometry = pDevice->GetGeometry(&geometry) == 0;
                if (!AppendEntry(vecDrives, MakeWholeDeviceEntry(VT_PHYSICAL_DISK, PT_UNKNOWN, nType, n,
                                                                 bGeometry ? geometry.u64TotalSectors : 0)))
                    nStatus = ERROR_NOT_ENOUGH_MEMORY;
            }
        }
        SetValue(n + 1);
    }
    if (pDevice)
    {
        pDevice->Close();
        manager.ReleaseDeviceIO(pDevice);
    }
    // A CD drive letter names the drive whose device it is mounted from.
    const u32 nMask = PlatGetLogicalDrives();
    for (char c = 'C'; c <= 'Z'; ++c)
    {
        PlatDriveLetterInfo info;
        if (!(nMask & (1u << (c - 'A'))) || PlatGetDriveType(RootPath(c).c_str()) != PLAT_DRIVE_CDROM ||
            PlatGetDriveLetterInfo(c, &info) != 0)
            continue;
        const int nCd = CdRomIndexOf(info.strSource);
        for (tagVolumeInfo& drive : vecDrives)
            if (nCd >= 0 && drive.vecExtents.front().nDeviceIndex == nCd)
                drive.strName = DriveText(c);
    }
    for (tagVolumeInfo& drive : vecDrives)
        drive.nVolumeType = VT_CDROM_DRIVE;
    if (AppendWithReaders(vecDrives, false) != 0)
        nStatus = ERROR_NOT_ENOUGH_MEMORY;
    End();
    return nStatus;
}

// ---- labels ----

namespace
{
std::atomic<PFN_READ_HFSPLUS_LABEL> s_pfnHfsPlusLabel{nullptr};
}  // namespace

void SetHfsPlusLabelReader(PFN_READ_HFSPLUS_LABEL pfnReader)
{
    s_pfnHfsPlusLabel.store(pfnReader);
}

int ReadHfsPlusVolumeLabel(IVolumeIO* pVolumeIo, u64 u64Start, std::string& strOut)
{
    strOut.clear();
    const PFN_READ_HFSPLUS_LABEL pfnReader = s_pfnHfsPlusLabel.load();
    if (!pfnReader || !pVolumeIo)
        return 0;
    return pfnReader(pVolumeIo, u64Start, strOut) ? 1 : 0;
}

bool IsHfsPlusVolume(u64 u64Lba, IVolumeIO* pVolumeIo)
{
    return KVolumeManager::HasHfsPlusHeaderAt(pVolumeIo, u64Lba);
}

int ReadVolumeLabel(IVolumeIO* pVolumeIo, std::string& strOut, u64 u64Start)
{
    strOut.clear();
    if (!pVolumeIo)
        return 0;
    KVolumeSectorReader reader(pVolumeIo);
    // The label readers work in 512-byte sectors.
    if (reader.GetBytesPerSector() != LABEL_SECTOR_BYTES)
        return 0;
    u8 sector[LABEL_SECTOR_BYTES];
    if (reader.ReadSectors(u64Start, sector, 1) != 0)
        return 0;
    const KByteReader boot(sector, sizeof(sector));
    int nType = GetBootSectorType(sector);
    if (nType == PT_UNKNOWN && HasHfsPlusHeaderAt(reader, u64Start))
        nType = PT_HFSPLUS;
    const u64 u64Reserved = boot.U16Or(FAT_BPB_RESERVED_SECTORS);
    const u64 u64Fats = boot.U8Or(FAT_BPB_FAT_COUNT);
    const u64 u64Cluster = boot.U8Or(FAT_BPB_SECTORS_PER_CLUSTER);
    int nResult = 0;
    try
    {
        switch (nType)
        {
        case PT_FAT12:
        case PT_FAT16:
        {
            const u64 u64Root = u64Start + u64Reserved + u64Fats * boot.U16Or(FAT_BPB_SECTORS_PER_FAT_16);
            const u64 u64Sectors =
                (u64(boot.U16Or(FAT_BPB_ROOT_ENTRIES)) * FAT_DIR_ENTRY_BYTES + LABEL_SECTOR_BYTES - 1) / LABEL_SECTOR_BYTES;
            if (u64Root < u64Start || u64Sectors == 0)
                return 0;
            std::vector<i64> vecSectors;
            vecSectors.reserve(u64Sectors);
            for (u64 i = 0; i < u64Sectors; ++i)
                vecSectors.push_back(static_cast<i64>(u64Root + i));
            nResult = ReadFatVolumeLabel(pVolumeIo, vecSectors, strOut);
            break;
        }
        case PT_FAT32:
        {
            const u64 u64RootCluster = boot.U32Or(FAT32_BPB_ROOT_CLUSTER);
            if (u64RootCluster < 2)
                return 0;
            const u64 u64Root = u64Start + u64Reserved + u64Fats * boot.U32Or(FAT32_BPB_SECTORS_PER_FAT) +
                                (u64RootCluster - 2) * u64Cluster;
            if (u64Root < u64Start)
                return 0;
            nResult = ReadFatVolumeLabel(pVolumeIo, std::vector<i64>{static_cast<i64>(u64Root)}, strOut);
            break;
        }
        case PT_NTFS:
        {
            u64 u64Mft = 0, u64Mirror = 0;
            if (!__builtin_mul_overflow(boot.U64Or(NTFS_BOOT_MFT_CLUSTER), u64Cluster, &u64Mft) &&
                !__builtin_add_overflow(u64Mft, u64Start, &u64Mft) && static_cast<i64>(u64Mft) >= 0)
                nResult = ReadNtfsVolumeLabel(pVolumeIo, static_cast<i64>(u64Mft), strOut);
            if (!nResult && !__builtin_mul_overflow(boot.U64Or(NTFS_BOOT_MFT_MIRROR_CLUSTER), u64Cluster, &u64Mirror) &&
                !__builtin_add_overflow(u64Mirror, u64Start, &u64Mirror) && static_cast<i64>(u64Mirror) >= 0)
                nResult = ReadNtfsVolumeLabel(pVolumeIo, static_cast<i64>(u64Mirror), strOut);
            break;
        }
        case PT_HFSPLUS:
            nResult = ReadHfsPlusVolumeLabel(pVolumeIo, u64Start, strOut);
            break;
        default:
            break;
        }
    }
    catch (...)
    {
        nResult = 0;
    }
    if (!nResult)
        strOut.clear();
    return nResult ? 1 : 0;
}
