// Quick-scans a small disk in memory whose every sector comes from the input
// (the input repeated, so boot sectors, FATs, MFT records and HFS+ headers at
// any position are fuzzed), with a geometry taken from the input; then loads
// the input as a stored quick-scan state, checks that what loads lies inside
// the listed disks it names and that it saves and loads back the same.
#include "device/PartitionQuickScanner.h"
#include "device/VolumeManager.h"
#include "tests/fsframe/MemoryStorage.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr u32 SECTOR = 512;
constexpr u64 DISK_SECTORS = 2 * 2048 + 512;  // two 1 MiB boundaries besides sector 0

// Sector s holds the input bytes from s x 512 on, wrapping at the input's end.
// The input is held repeated to at least 64 KiB, so that a read is a few
// large copies even when the input is a few bytes long.
class KFuzzDisk : public IVolumeIO
{
public:
    KFuzzDisk(const u8* pData, size_t nSize, u32 nHeads, u32 nSectorsPerTrack)
        : m_nPeriod(nSize), m_tile(pData, pData + nSize), m_nHeads(nHeads), m_nSectorsPerTrack(nSectorsPerTrack)
    {
        while (m_tile.size() < TILE_MIN_BYTES)
        {
            const size_t n = m_tile.size();
            m_tile.resize(2 * n);
            memcpy(m_tile.data() + n, m_tile.data(), n);
        }
    }
    int ReadSectors(u64 u64Lba, void* pBuffer, u32 nSectors) override
    {
        if (u64Lba > DISK_SECTORS || nSectors > DISK_SECTORS - u64Lba)
            return ERROR_END_OF_MEDIA;
        u8* pOut = static_cast<u8*>(pBuffer);
        const size_t nBytes = size_t(nSectors) * SECTOR;
        size_t nFrom = static_cast<size_t>((u64Lba * SECTOR) % m_nPeriod);
        for (size_t nDone = 0; nDone < nBytes;)
        {
            const size_t n = std::min(nBytes - nDone, m_tile.size() - nFrom);
            memcpy(pOut + nDone, m_tile.data() + nFrom, n);
            nDone += n;
            nFrom = (nFrom + n) % m_nPeriod;
        }
        return 0;
    }
    int GetDeviceType(int* pnType) override
    {
        *pnType = DT_HARDDISK;
        return 0;
    }
    int GetVolumeType(int* pnType) override
    {
        *pnType = VT_PHYSICAL_DISK;
        return 0;
    }
    int GetGeometry(DiskGeometry* pGeometry) override
    {
        const u64 u64Cylinder = u64(m_nHeads) * m_nSectorsPerTrack;
        *pGeometry = DiskGeometry{static_cast<u32>(DISK_SECTORS / u64Cylinder), m_nHeads, m_nSectorsPerTrack, SECTOR,
                                  DISK_SECTORS, DISK_SECTORS};
        return 0;
    }
    int GetDescription(std::string* pstrText) override
    {
        *pstrText = "fuzz disk";
        return 0;
    }
    bool IsRemovable() override { return false; }
    int GetIndex() override { return 0; }
    int GetName(std::string* pstrName) override
    {
        pstrName->clear();
        return 0;
    }
    int Open(const tagVolumeInfo*, int) override { return 0; }

private:
    static constexpr size_t TILE_MIN_BYTES = 64 * 1024;
    size_t m_nPeriod;
    std::vector<u8> m_tile;  // whole repeats of the input
    u32 m_nHeads;
    u32 m_nSectorsPerTrack;
};

tagVolumeInfo ListEntry(int nVolumeType, u64 u64Start, u64 u64Sectors)
{
    tagVolumeInfo info;
    info.nVolumeType = nVolumeType;
    tagVolumeExtent extent;
    extent.nDeviceType = DT_HARDDISK;
    extent.u64StartSector = u64Start;
    extent.u64Sectors = u64Sectors;
    info.vecExtents.push_back(extent);
    info.u64Sectors = u64Sectors;
    return info;
}

void ScanFuzzDisk(const u8* pData, size_t nSize)
{
    VolumeInfoArray& list = VolumeInfoArray::Global();
    list.Clear();
    const u32 nHeads = 1 + pData[0] % 16;
    const u32 nSectorsPerTrack = 1 + pData[1] % 63;
    if (!list.Append(ListEntry(VT_PHYSICAL_DISK, 0, DISK_SECTORS),
                     std::make_unique<KFuzzDisk>(pData, nSize, nHeads, nSectorsPerTrack)))
        return;
    // A partition the list already holds, at a start the input picks.
    if (!list.Append(ListEntry(VT_BASIC, pData[2] % 8 * u64(nHeads) * nSectorsPerTrack, 1)))
        return;

    KVolumeManager volumes;
    KPartitionQuickScanner scanner(&volumes);
    scanner.SetVolumeIO(volumes.GetVolumeIO(0));
    scanner.Scan();
    for (int i = 0; i < scanner.GetCount(); ++i)
    {
        const tagVolumeInfo& info = scanner.GetAt(i);
        if (info.vecExtents.size() != 1 || info.pVolumeIo || info.u64Sectors == 0)
            abort();
        const tagVolumeExtent& e = info.vecExtents[0];
        if (e.u64StartSector >= DISK_SECTORS || e.u64Sectors > DISK_SECTORS - e.u64StartSector)
            abort();  // sizes are kept inside the disk
    }
    list.Clear();
}

// Loaded entries are checked against these disks of the volume list.
constexpr u64 LISTED_DISKS[] = {DISK_SECTORS, ~0ull >> 1};

void LoadFuzzState(const u8* pData, size_t nSize)
{
    VolumeInfoArray& list = VolumeInfoArray::Global();
    list.Clear();
    for (size_t i = 0; i < std::size(LISTED_DISKS); ++i)
    {
        tagVolumeInfo disk = ListEntry(VT_PHYSICAL_DISK, 0, LISTED_DISKS[i]);
        disk.vecExtents[0].nDeviceIndex = static_cast<i32>(i);
        if (!list.Append(disk))
            return;
    }
    KMemoryStorage in(std::vector<u8>(pData, pData + nSize));
    KPartitionQuickScanner loaded;
    loaded.LoadState(&in);
    for (int i = 0; i < loaded.GetCount(); ++i)
    {
        const tagVolumeInfo& info = loaded.GetAt(i);
        const tagVolumeExtent& e = info.vecExtents.at(0);
        if (e.nDeviceType != DT_HARDDISK || e.nDeviceIndex < 0 || e.nDeviceIndex >= i32(std::size(LISTED_DISKS)))
            abort();  // only the listed disks' entries load
        const u64 u64Disk = LISTED_DISKS[e.nDeviceIndex];
        if (e.u64StartSector >= u64Disk || e.u64Sectors > u64Disk - e.u64StartSector ||
            info.u64Sectors > u64Disk - e.u64StartSector)
            abort();  // and they lie inside them
    }
    KMemoryStorage saved;
    if (loaded.SaveState(&saved) != 1)
        abort();
    KMemoryStorage again(saved.Data());
    KPartitionQuickScanner reloaded;
    if (reloaded.LoadState(&again) != 1 || reloaded.GetCount() != loaded.GetCount())
        abort();
    for (int i = 0; i < loaded.GetCount(); ++i)
    {
        const tagVolumeInfo& a = loaded.GetAt(i);
        const tagVolumeInfo& b = reloaded.GetAt(i);
        if (a.strLabel != b.strLabel || a.u64Sectors != b.u64Sectors || a.nPartitionType != b.nPartitionType ||
            b.vecExtents.size() != 1 || a.vecExtents[0].u64StartSector != b.vecExtents[0].u64StartSector)
            abort();
    }
    list.Clear();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize >= 3)
        ScanFuzzDisk(pData, nSize);
    LoadFuzzState(pData, nSize);
    return 0;
}
