#include "device/PartitionTable.h"

#include "device/BootSectorTests.h"
#include "platform/ByteReader.h"
#include "device/DiskChecks.h"
#include "device/HfsPlusProbe.h"

#include <algorithm>
#include <memory>
#include <new>

namespace
{
// MBR and EBR: four 16-byte entries at 0x1BE.
constexpr size_t MBR_TABLE = 0x1BE;
constexpr size_t MBR_ENTRY = 16;
constexpr size_t PE_STATUS = 0;   // u8: 0x80 active or 0
constexpr size_t PE_TYPE = 4;     // u8
constexpr size_t PE_START = 8;    // u32, sectors
constexpr size_t PE_COUNT = 12;   // u32, sectors
constexpr size_t MBR_SIGNATURE = 510;
constexpr u8 TYPE_EXTENDED = 0x05;
constexpr u8 TYPE_EXTENDED_LBA = 0x0F;
constexpr u8 TYPE_GPT_PROTECTIVE = 0xEE;
constexpr u8 TYPE_LDM = 0x42;

// GPT header at LBA 1 and its 128-byte (or larger) entries.
constexpr size_t GPT_ENTRIES_LBA = 72;    // u64
constexpr size_t GPT_ENTRY_COUNT = 80;    // u32
constexpr size_t GPT_ENTRY_SIZE = 84;     // u32
constexpr size_t GE_TYPE_GUID = 0;        // 16 bytes
constexpr size_t GE_FIRST_LBA = 32;       // u64
constexpr size_t GE_LAST_LBA = 40;        // u64, inclusive
constexpr size_t GUID_BYTES = 16;

// Accepted partition types, in their on-disk byte order.
constexpr u8 GPT_TYPES[][GUID_BYTES] = {
    // basic data EBD0A0A2-B9E5-4433-87C0-68B6B72699C7
    {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7},
    // Windows recovery DE94BBA4-06D1-4D40-A16A-BFD50179D6AC
    {0xA4, 0xBB, 0x94, 0xDE, 0xD1, 0x06, 0x40, 0x4D, 0xA1, 0x6A, 0xBF, 0xD5, 0x01, 0x79, 0xD6, 0xAC},
    // EFI system C12A7328-F81F-11D2-BA4B-00A0C93EC93B
    {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B},
    // Apple HFS+ 48465300-0000-11AA-AA11-00306543ECAC
    {0x00, 0x53, 0x46, 0x48, 0x00, 0x00, 0xAA, 0x11, 0xAA, 0x11, 0x00, 0x30, 0x65, 0x43, 0xEC, 0xAC},
    // Apple boot 426F6F74-0000-11AA-AA11-00306543ECAC
    {0x74, 0x6F, 0x6F, 0x42, 0x00, 0x00, 0xAA, 0x11, 0xAA, 0x11, 0x00, 0x30, 0x65, 0x43, 0xEC, 0xAC},
};

// One sector of the disk, allocated once per walk.
class KSector
{
public:
    explicit KSector(u32 nBytes) : m_nBytes(nBytes), m_p(new (std::nothrow) u8[nBytes]) {}
    bool Valid() const { return m_p != nullptr; }
    u8* Data() { return m_p.get(); }
    u32 Size() const { return m_nBytes; }
    KByteReader Reader() const { return KByteReader(m_p.get(), m_nBytes); }
    bool Read(ISectorReader& reader, u64 u64Lba) { return reader.ReadSectors(u64Lba, m_p.get(), 1) == 0; }

private:
    u32 m_nBytes;
    std::unique_ptr<u8[]> m_p;
};

u64 FirstSector(const tagVolumeInfo& info)
{
    return info.vecExtents.empty() ? 0 : info.vecExtents.front().u64StartSector;
}

// Appends an entry of one extent; a count reaching past the disk's end is cut
// at the end. False when the start lies beyond the disk or memory runs out.
bool AppendExtentEntry(std::vector<tagVolumeInfo>& vecOut, const tagDiskLayout& disk, int nVolumeType,
                       int nPartitionType, u64 u64First, u64 u64Count)
{
    if (u64First >= disk.u64TotalSectors)
        return false;
    u64Count = std::min(u64Count, disk.u64TotalSectors - u64First);
    try
    {
        tagVolumeInfo info;
        info.nVolumeType = nVolumeType;
        info.nPartitionType = nPartitionType;
        tagVolumeExtent extent;
        extent.nDeviceType = disk.nDeviceType;
        extent.nDeviceIndex = disk.nDeviceIndex;
        extent.u64StartSector = u64First;
        extent.u64Sectors = u64Count;
        info.vecExtents.push_back(extent);
        info.u64Sectors = u64Count;
        vecOut.push_back(std::move(info));
    }
    catch (...)
    {
        return false;
    }
    return true;
}

bool IsExtended(u8 nType)
{
    return nType == TYPE_EXTENDED || nType == TYPE_EXTENDED_LBA;
}

// Adds the partition at u64First (inside the disk) of u64Count sectors after
// reading its first sector: 0, 1627 when that read fails, 8 when memory runs out.
int AddTablePartition(ISectorReader& reader, const tagDiskLayout& disk, KSector& sector, u64 u64First,
                      u64 u64Count, std::vector<tagVolumeInfo>& vecOut)
{
    if (!sector.Read(reader, u64First))
        return ERROR_FUNCTION_FAILED;
    const u64 u64Clipped = std::min(u64Count, disk.u64TotalSectors - u64First);
    const int nType = ClassifyPartition(reader, disk, sector.Data(), sector.Size(), u64First, u64Clipped);
    return AppendExtentEntry(vecOut, disk, VT_BASIC, nType, u64First, u64Count) ? 0 : ERROR_NOT_ENOUGH_MEMORY;
}

// The logical partitions of the extended partition at u64Base: 0, or 8 when
// memory runs out (the chain then ends).
int WalkEbrChain(ISectorReader& reader, const tagDiskLayout& disk, u64 u64Base, KSector& ebr, KSector& first,
                 std::vector<tagVolumeInfo>& vecOut)
{
    u64 vecVisited[MAX_EBR_LINKS];
    int nVisited = 0;
    u64 u64Ebr = u64Base;
    while (nVisited < MAX_EBR_LINKS && u64Ebr < disk.u64TotalSectors)
    {
        // A link back to an EBR already read would loop.
        if (std::find(vecVisited, vecVisited + nVisited, u64Ebr) != vecVisited + nVisited)
            break;
        vecVisited[nVisited++] = u64Ebr;
        if (!ebr.Read(reader, u64Ebr))
            break;
        const KByteReader r = ebr.Reader();
        const size_t nFirst = MBR_TABLE, nSecond = MBR_TABLE + MBR_ENTRY;
        const u8 nType1 = r.U8Or(nFirst + PE_TYPE);
        u8 nLinkType = r.U8Or(nSecond + PE_TYPE);
        u32 nLinkStart = r.U32Or(nSecond + PE_START);
        if (IsExtended(nType1))
        {
            // The first entry is the link; this EBR holds no partition.
            nLinkType = nType1;
            nLinkStart = r.U32Or(nFirst + PE_START);
        }
        else if (nType1 != 0)
        {
            const u64 u64Start = u64Ebr + r.U32Or(nFirst + PE_START);
            if (u64Start < u64Ebr || u64Start >= disk.u64TotalSectors)
                break;
            const int nAdded = AddTablePartition(reader, disk, first, u64Start, r.U32Or(nFirst + PE_COUNT), vecOut);
            if (nAdded == ERROR_NOT_ENOUGH_MEMORY)
                return nAdded;
            if (nAdded != 0)
                break;
        }
        if (nLinkType == 0)
            break;
        u64Ebr = u64Base + nLinkStart;
        if (u64Ebr < u64Base)
            break;
    }
    return 0;
}
}  // namespace

bool IsDynamicDisk(ISectorReader& reader, const tagDiskLayout& disk)
{
    const u32 nBytes = reader.GetBytesPerSector();
    if (!IsUsableSectorSize(nBytes) || disk.u64TotalSectors == 0)
        return false;
    KSector sector(nBytes);
    if (!sector.Valid() || !sector.Read(reader, 0))
        return false;
    const KByteReader r = sector.Reader();
    bool bAnyLdm = false;
    for (size_t i = 0; i < 4; ++i)
    {
        const u8 nType = r.U8Or(MBR_TABLE + i * MBR_ENTRY + PE_TYPE);
        if (nType != 0 && nType != TYPE_LDM)
            return false;
        bAnyLdm |= nType == TYPE_LDM;
    }
    return bAnyLdm;
}

int ClassifyPartition(ISectorReader& reader, const tagDiskLayout& disk, const u8* pSector, size_t nBytes,
                      u64 u64First, u64 u64Count)
{
    (void)disk;
    int nType = nBytes >= BOOT_SECTOR_BYTES ? GetBootSectorType(pSector) : PT_UNKNOWN;
    if (nType == PT_UNKNOWN && HasHfsPlusHeaderInRange(reader, u64First, u64Count))
        nType = PT_HFSPLUS;
    return nType;
}

int ReadGptPartitions(ISectorReader& reader, const tagDiskLayout& disk, std::vector<tagVolumeInfo>& vecOut)
{
    const u32 nBytes = reader.GetBytesPerSector();
    if (!IsUsableSectorSize(nBytes) || disk.u64TotalSectors < 2)
        return 0;
    KSector sector(nBytes);
    if (!sector.Valid() || !sector.Read(reader, 0))
        return 0;
    {
        const KByteReader mbr = sector.Reader();
        if (mbr.U8Or(MBR_SIGNATURE) != 0x55 || mbr.U8Or(MBR_SIGNATURE + 1) != 0xAA ||
            mbr.U8Or(MBR_TABLE + PE_TYPE) != TYPE_GPT_PROTECTIVE)
            return 0;
        for (size_t i = 1; i < 4; ++i)
            if (mbr.U8Or(MBR_TABLE + i * MBR_ENTRY + PE_TYPE) != 0)
                return 0;
    }
    if (!sector.Read(reader, 1) || !sector.Reader().Equals(0, "EFI PART", 8))
        return 0;
    const KByteReader header = sector.Reader();
    const u64 u64ArrayLba = header.U64Or(GPT_ENTRIES_LBA);
    const u32 nEntries = header.U32Or(GPT_ENTRY_COUNT);
    const u32 nEntrySize = header.U32Or(GPT_ENTRY_SIZE);
    if (nEntrySize < MIN_GPT_ENTRY_SIZE)
        return 0;
    // Both factors are 32-bit, so the 64-bit product cannot overflow.
    const u64 u64ArrayBytes = u64(nEntries) * nEntrySize;
    const u64 u64ArraySectors = (u64ArrayBytes + nBytes - 1) / nBytes;
    if (u64ArraySectors > MAX_GPT_ENTRY_SECTORS)
        return 0;
    if (u64ArrayLba >= disk.u64TotalSectors || u64ArraySectors > disk.u64TotalSectors - u64ArrayLba)
        return 0;
    const size_t nArrayBytes = static_cast<size_t>(u64ArraySectors) * nBytes;
    std::unique_ptr<u8[]> array(new (std::nothrow) u8[nArrayBytes ? nArrayBytes : 1]);
    if (!array || (u64ArraySectors && reader.ReadSectors(u64ArrayLba, array.get(), u32(u64ArraySectors)) != 0))
        return 0;
    const KByteReader entries(array.get(), nArrayBytes);
    static const u8 kZeroGuid[GUID_BYTES] = {};
    for (u32 i = 0; i < nEntries; ++i)
    {
        const KByteReader entry = entries.Sub(size_t(i) * nEntrySize, nEntrySize);
        if (entry.Size() == 0 || entry.Equals(GE_TYPE_GUID, kZeroGuid, GUID_BYTES))
            continue;
        bool bAccepted = false;
        for (const auto& type : GPT_TYPES)
            bAccepted |= entry.Equals(GE_TYPE_GUID, type, GUID_BYTES);
        if (!bAccepted)
            continue;
        const u64 u64First = entry.U64Or(GE_FIRST_LBA);
        u64 u64Last = entry.U64Or(GE_LAST_LBA);
        if (u64First > u64Last || u64First >= disk.u64TotalSectors)
            continue;
        u64Last = std::min(u64Last, disk.u64TotalSectors - 1);
        if (AddTablePartition(reader, disk, sector, u64First, u64Last - u64First + 1, vecOut) ==
            ERROR_NOT_ENOUGH_MEMORY)
            return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 1;
}

int ReadMbrPartitions(ISectorReader& reader, const tagDiskLayout& disk, std::vector<tagVolumeInfo>& vecOut)
{
    const u32 nBytes = reader.GetBytesPerSector();
    if (!IsUsableSectorSize(nBytes) || disk.u64TotalSectors == 0)
        return ERROR_FUNCTION_FAILED;
    KSector mbr(nBytes), ebr(nBytes), first(nBytes);
    if (!mbr.Valid() || !ebr.Valid() || !first.Valid())
        return ERROR_NOT_ENOUGH_MEMORY;
    if (!mbr.Read(reader, 0))
        return ERROR_FUNCTION_FAILED;
    const int nBootType = GetBootSectorType(mbr.Data());
    if (nBootType != PT_UNKNOWN || disk.nDeviceType == DT_FLOPPY)
    {
        // A file system on the whole device, without a partition table.
        if (!AppendExtentEntry(vecOut, disk, VT_BASIC, nBootType, 0, disk.u64TotalSectors))
            return ERROR_NOT_ENOUGH_MEMORY;
        if (disk.nDeviceType == DT_FLOPPY)
            vecOut.back().strName = std::string(1, char('A' + disk.nDeviceIndex)) + ":";
        return 0;
    }
    const KByteReader table = mbr.Reader();
    for (size_t i = 0; i < 4; ++i)
    {
        const u8 nStatus = table.U8Or(MBR_TABLE + i * MBR_ENTRY + PE_STATUS);
        if (nStatus != 0x80 && nStatus != 0)
            return 0;
    }
    for (size_t i = 0; i < 4; ++i)
    {
        const size_t nEntry = MBR_TABLE + i * MBR_ENTRY;
        const u8 nType = table.U8Or(nEntry + PE_TYPE);
        const u64 u64Start = table.U32Or(nEntry + PE_START);
        const u64 u64Count = table.U32Or(nEntry + PE_COUNT);
        if (nType == 0 || u64Start >= disk.u64TotalSectors)
            continue;
        const int nAdded = IsExtended(nType) ? WalkEbrChain(reader, disk, u64Start, ebr, first, vecOut)
                                             : AddTablePartition(reader, disk, first, u64Start, u64Count, vecOut);
        if (nAdded == ERROR_NOT_ENOUGH_MEMORY)
            return nAdded;
        // A primary partition whose first sector cannot be read ends the walk.
        if (nAdded != 0)
            break;
    }
    return 0;
}

std::vector<tagDiskGap> FindDiskGaps(const std::vector<tagVolumeInfo>& vecSorted, u64 u64TotalSectors)
{
    std::vector<tagDiskGap> vecGaps;
    const i64 s64Total = static_cast<i64>(std::min<u64>(u64TotalSectors, INT64_MAX));
    if (vecSorted.empty())
    {
        if (s64Total > 0)
            vecGaps.push_back({0, u64(s64Total)});
        return vecGaps;
    }
    if (vecSorted.size() == 1 && static_cast<i64>(FirstSector(vecSorted[0])) >= MIN_LEADING_GAP)
        vecGaps.push_back({0, FirstSector(vecSorted[0])});
    // The end of the partitions so far: a partition nested in a larger one
    // does not open a gap inside it.
    i64 s64End = 0;
    for (size_t i = 0; i < vecSorted.size(); ++i)
    {
        const i64 s64First = static_cast<i64>(std::min<u64>(FirstSector(vecSorted[i]), INT64_MAX));
        if (i > 0)
        {
            const i64 s64Length = s64First - (s64End - 1);
            if (s64Length >= MIN_GAP)
                vecGaps.push_back({u64(s64End), u64(s64Length)});
        }
        i64 s64PartEnd = 0;
        if (__builtin_add_overflow(s64First, static_cast<i64>(std::min<u64>(vecSorted[i].u64Sectors, INT64_MAX)),
                                   &s64PartEnd))
            s64PartEnd = INT64_MAX;
        s64End = i == 0 ? s64PartEnd : std::max(s64End, s64PartEnd);
    }
    const i64 s64Length = s64Total - (s64End - 1);
    if (s64Length >= MIN_GAP)
        vecGaps.push_back({u64(s64End), u64(s64Length)});
    return vecGaps;
}

namespace
{
bool SameGap(const tagDiskGap& a, const tagDiskGap& b)
{
    return a.u64First == b.u64First && a.u64Length == b.u64Length;
}

void SortByFirstSector(std::vector<tagVolumeInfo>& vecParts)
{
    std::stable_sort(vecParts.begin(), vecParts.end(), [](const tagVolumeInfo& a, const tagVolumeInfo& b)
                     { return FirstSector(a) < FirstSector(b); });
}

// Searches the first 630 sectors of a gap for a deleted NTFS or FAT32 boot
// sector and appends the first one whose volume fits the gap: 1 when one was
// added, 0 when none was found, 8 when memory runs out.
int SearchGap(ISectorReader& reader, const tagDiskLayout& disk, const tagDiskGap& gap, u8* pBlock,
              std::vector<tagVolumeInfo>& vecParts)
{
    for (u32 b = 0; b < GAP_SEARCH_BLOCKS; ++b)
    {
        const u64 u64Block = gap.u64First + u64(b) * GAP_SEARCH_BLOCK_SECTORS;
        if (u64Block < gap.u64First || u64Block >= disk.u64TotalSectors)
            break;
        const u32 nSectors = u32(std::min<u64>(GAP_SEARCH_BLOCK_SECTORS, disk.u64TotalSectors - u64Block));
        if (reader.ReadSectors(u64Block, pBlock, nSectors) != 0)
            continue;
        for (u32 j = 0; j < nSectors; ++j)
        {
            const u64 u64Sector = u64Block + j;
            const u8* pSector = pBlock + size_t(j) * BOOT_SECTOR_BYTES;
            if (TestNtfsBootSector(reader, u64Sector, pSector, BOOT_SECTOR_BYTES))
            {
                const u64 u64Total = NtfsBootTotalSectors(pSector, BOOT_SECTOR_BYTES);
                // The volume ends in the backup boot sector after the total.
                if (u64Total <= gap.u64Length && u64Total < ~0ull)
                    return AppendExtentEntry(vecParts, disk, VT_DELETED_PARTITION, PT_NTFS, u64Sector, u64Total + 1)
                               ? 1
                               : ERROR_NOT_ENOUGH_MEMORY;
            }
            if (TestFat32BootSector(reader, u64Sector, pSector, BOOT_SECTOR_BYTES))
            {
                const u64 u64Total = FatBootTotalSectors(pSector, BOOT_SECTOR_BYTES);
                if (u64Total <= gap.u64Length)
                    return AppendExtentEntry(vecParts, disk, VT_DELETED_PARTITION, PT_FAT32, u64Sector, u64Total)
                               ? 1
                               : ERROR_NOT_ENOUGH_MEMORY;
            }
        }
    }
    return 0;
}
}  // namespace

int FindDeletedPartitions(ISectorReader& reader, const tagDiskLayout& disk, std::vector<tagVolumeInfo>& vecParts)
{
    SortByFirstSector(vecParts);
    if (reader.GetBytesPerSector() != BOOT_SECTOR_BYTES || disk.u64TotalSectors == 0)
        return 0;
    std::unique_ptr<u8[]> block(new (std::nothrow) u8[GAP_SEARCH_BLOCK_SECTORS * BOOT_SECTOR_BYTES]);
    if (!block)
        return ERROR_NOT_ENOUGH_MEMORY;
    try
    {
        // Gaps searched in vain are not read again in later passes.
        std::vector<tagDiskGap> vecSearched;
        for (int nPass = 0; nPass < MAX_GAP_SEARCH_PASSES; ++nPass)
        {
            bool bFound = false;
            for (const tagDiskGap& gap : FindDiskGaps(vecParts, disk.u64TotalSectors))
            {
                if (std::any_of(vecSearched.begin(), vecSearched.end(),
                                [&](const tagDiskGap& g) { return SameGap(g, gap); }))
                    continue;
                const int nFound = SearchGap(reader, disk, gap, block.get(), vecParts);
                if (nFound == ERROR_NOT_ENOUGH_MEMORY)
                {
                    SortByFirstSector(vecParts);
                    return nFound;
                }
                if (nFound == 1)
                {
                    bFound = true;
                    break;
                }
                vecSearched.push_back(gap);
            }
            if (!bFound)
                break;
            SortByFirstSector(vecParts);
        }
    }
    catch (...)
    {
        SortByFirstSector(vecParts);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 0;
}

int ReadDiskPartitions(ISectorReader& reader, const tagDiskLayout& disk, std::vector<tagVolumeInfo>& vecOut)
{
    // The gap search sorts what it is given: only this disk's entries.
    std::vector<tagVolumeInfo> vecDisk;
    int nStatus = ReadGptPartitions(reader, disk, vecDisk);
    if (nStatus == 1)
        nStatus = 0;
    else if (nStatus != ERROR_NOT_ENOUGH_MEMORY)
    {
        nStatus = ReadMbrPartitions(reader, disk, vecDisk);
        if (nStatus == 0)
            nStatus = FindDeletedPartitions(reader, disk, vecDisk);
    }
    try
    {
        vecOut.insert(vecOut.end(), vecDisk.begin(), vecDisk.end());
    }
    catch (...)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return nStatus;
}
