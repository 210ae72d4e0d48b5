#include "device/PartitionTable.h"

#include "device/BootSectorTests.h"
#include "device/DiskChecks.h"
#include "device/HfsPlusProbe.h"
#include "device/PartitionLayout.h"
#include "platform/ByteReader.h"
#include "platform/Crc32.h"

#include <algorithm>
#include <memory>
#include <new>

namespace
{
// Accepted GPT partition types.
constexpr const u8* GPT_ACCEPTED_TYPES[] = {GPT_TYPE_BASIC_DATA, GPT_TYPE_WINDOWS_RECOVERY, GPT_TYPE_EFI_SYSTEM,
                                            GPT_TYPE_APPLE_HFSPLUS, GPT_TYPE_APPLE_BOOT};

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
    return nType == MBR_TYPE_EXTENDED || nType == MBR_TYPE_EXTENDED_LBA;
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
        const size_t nFirst = MBR_TABLE, nSecond = MBR_TABLE + MBR_ENTRY_BYTES;
        const u8 nType1 = r.U8Or(nFirst + MBR_PE_TYPE);
        u8 nLinkType = r.U8Or(nSecond + MBR_PE_TYPE);
        u32 nLinkStart = r.U32Or(nSecond + MBR_PE_START);
        if (IsExtended(nType1))
        {
            // The first entry is the link; this EBR holds no partition.
            nLinkType = nType1;
            nLinkStart = r.U32Or(nFirst + MBR_PE_START);
        }
        else if (nType1 != MBR_TYPE_EMPTY)
        {
            const u64 u64Start = u64Ebr + r.U32Or(nFirst + MBR_PE_START);
            if (u64Start < u64Ebr || u64Start >= disk.u64TotalSectors)
                break;
            const int nAdded = AddTablePartition(reader, disk, first, u64Start, r.U32Or(nFirst + MBR_PE_COUNT), vecOut);
            if (nAdded == ERROR_NOT_ENOUGH_MEMORY)
                return nAdded;
            if (nAdded != 0)
                break;
        }
        if (nLinkType == MBR_TYPE_EMPTY)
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
    for (size_t i = 0; i < MBR_ENTRY_COUNT; ++i)
    {
        const u8 nType = r.U8Or(MBR_TABLE + i * MBR_ENTRY_BYTES + MBR_PE_TYPE);
        if (nType != MBR_TYPE_EMPTY && nType != MBR_TYPE_LDM)
            return false;
        bAnyLdm |= nType == MBR_TYPE_LDM;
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

namespace
{
// Sector 0 of a GPT disk: the boot signature and one partition of type 0xEE
// in the first entry, the other three unused.
bool IsProtectiveMbr(const KByteReader& mbr)
{
    if (mbr.U16Or(MBR_SIGNATURE) != MBR_SIGNATURE_VALUE || mbr.U8Or(MBR_TABLE + MBR_PE_TYPE) != MBR_TYPE_GPT_PROTECTIVE)
        return false;
    for (size_t i = 1; i < MBR_ENTRY_COUNT; ++i)
        if (mbr.U8Or(MBR_TABLE + i * MBR_ENTRY_BYTES + MBR_PE_TYPE) != MBR_TYPE_EMPTY)
            return false;
    return true;
}

// The fields of one GPT header the walk uses. A sound header has its
// signature, a size from GPT_HEADER_MIN_BYTES to one sector, its own LBA
// where it was read, and a CRC that matches.
struct tagGptHeader
{
    bool bSignature = false;
    bool bSound = false;
    u64 u64BackupLba = 0;
    u64 u64ArrayLba = 0;
    u32 nEntries = 0;
    u32 nEntrySize = 0;
    u32 nArrayCrc = 0;
};

tagGptHeader ParseGptHeader(const KByteReader& r, u64 u64Lba)
{
    tagGptHeader header;
    header.bSignature = r.U64Or(GPT_SIGNATURE) == GPT_SIGNATURE_VALUE;
    header.u64BackupLba = r.U64Or(GPT_BACKUP_LBA);
    header.u64ArrayLba = r.U64Or(GPT_ENTRIES_LBA);
    header.nEntries = r.U32Or(GPT_ENTRY_COUNT);
    header.nEntrySize = r.U32Or(GPT_ENTRY_SIZE);
    header.nArrayCrc = r.U32Or(GPT_ENTRIES_CRC);
    const u32 nHeaderBytes = r.U32Or(GPT_HEADER_SIZE);
    if (!header.bSignature || nHeaderBytes < GPT_HEADER_MIN_BYTES || nHeaderBytes > r.Size() ||
        r.U64Or(GPT_CURRENT_LBA) != u64Lba)
        return header;
    // The CRC covers the header's bytes with its own CRC field as zero.
    constexpr size_t CRC_BYTES = 4;
    const u8 zero[CRC_BYTES] = {};
    u32 u32Crc = Crc32(r.Data(), GPT_HEADER_CRC);
    u32Crc = Crc32(zero, CRC_BYTES, u32Crc);
    u32Crc = Crc32(r.Data() + GPT_HEADER_CRC + CRC_BYTES, nHeaderBytes - GPT_HEADER_CRC - CRC_BYTES, u32Crc);
    header.bSound = u32Crc == r.U32Or(GPT_HEADER_CRC);
    return header;
}

enum class GptArray
{
    Read,        // read whole
    Refused,     // entries shorter than GPT_MIN_ENTRY_BYTES, more than MAX_GPT_ENTRY_SECTORS, or outside the disk
    Unreadable,  // a read failed
    NoMemory,
};

// Reads the entry array a header describes, in whole sectors.
GptArray ReadGptArray(ISectorReader& reader, const tagDiskLayout& disk, u32 nBytes, const tagGptHeader& header,
                      std::vector<u8>& vecArray)
{
    if (header.nEntrySize < GPT_MIN_ENTRY_BYTES)
        return GptArray::Refused;
    // Both factors are 32-bit, so the 64-bit product cannot overflow.
    const u64 u64ArrayBytes = u64(header.nEntries) * header.nEntrySize;
    const u64 u64ArraySectors = (u64ArrayBytes + nBytes - 1) / nBytes;
    if (u64ArraySectors > MAX_GPT_ENTRY_SECTORS || header.u64ArrayLba >= disk.u64TotalSectors ||
        u64ArraySectors > disk.u64TotalSectors - header.u64ArrayLba)
        return GptArray::Refused;
    try
    {
        vecArray.assign(static_cast<size_t>(u64ArraySectors) * nBytes, 0);
    }
    catch (...)
    {
        return GptArray::NoMemory;
    }
    if (u64ArraySectors && reader.ReadSectors(header.u64ArrayLba, vecArray.data(), u32(u64ArraySectors)) != 0)
        return GptArray::Unreadable;
    return GptArray::Read;
}

// The array CRC covers count x entry size bytes, which ReadGptArray has read.
bool GptArrayCrcMatches(const tagGptHeader& header, const std::vector<u8>& vecArray)
{
    const u64 u64Bytes = u64(header.nEntries) * header.nEntrySize;
    return u64Bytes <= vecArray.size() && Crc32(vecArray.data(), static_cast<size_t>(u64Bytes)) == header.nArrayCrc;
}

// The partitions of the accepted types in an entry array: 1, or 8 when memory
// runs out (those added so far stay).
int WalkGptEntries(ISectorReader& reader, const tagDiskLayout& disk, KSector& sector, const tagGptHeader& header,
                   const std::vector<u8>& vecArray, std::vector<tagVolumeInfo>& vecOut)
{
    const KByteReader entries(vecArray.data(), vecArray.size());
    static const u8 kZeroGuid[GPT_GUID_BYTES] = {};
    for (u32 i = 0; i < header.nEntries; ++i)
    {
        const KByteReader entry = entries.Sub(size_t(i) * header.nEntrySize, header.nEntrySize);
        if (entry.Size() == 0)
            break;
        if (entry.Equals(GPT_PE_TYPE_GUID, kZeroGuid, GPT_GUID_BYTES))
            continue;
        bool bAccepted = false;
        for (const u8* pType : GPT_ACCEPTED_TYPES)
            bAccepted |= entry.Equals(GPT_PE_TYPE_GUID, pType, GPT_GUID_BYTES);
        if (!bAccepted)
            continue;
        const u64 u64First = entry.U64Or(GPT_PE_FIRST_LBA);
        u64 u64Last = entry.U64Or(GPT_PE_LAST_LBA);
        if (u64First > u64Last || u64First >= disk.u64TotalSectors)
            continue;
        u64Last = std::min(u64Last, disk.u64TotalSectors - 1);
        if (AddTablePartition(reader, disk, sector, u64First, u64Last - u64First + 1, vecOut) ==
            ERROR_NOT_ENOUGH_MEMORY)
            return ERROR_NOT_ENOUGH_MEMORY;
    }
    return 1;
}
}  // namespace

int ReadGptPartitions(ISectorReader& reader, const tagDiskLayout& disk, std::vector<tagVolumeInfo>& vecOut)
{
    const u32 nBytes = reader.GetBytesPerSector();
    if (!IsUsableSectorSize(nBytes) || disk.u64TotalSectors < 2)
        return 0;
    KSector sector(nBytes);
    if (!sector.Valid())
        return ERROR_NOT_ENOUGH_MEMORY;
    if (!sector.Read(reader, 0) || !IsProtectiveMbr(sector.Reader()))
        return 0;

    // The primary table, when its header and its array pass their CRCs.
    const tagGptHeader primary =
        sector.Read(reader, GPT_HEADER_LBA) ? ParseGptHeader(sector.Reader(), GPT_HEADER_LBA) : tagGptHeader{};
    std::vector<u8> vecPrimaryArray;
    GptArray ePrimaryArray = GptArray::Unreadable;
    if (primary.bSound)
    {
        ePrimaryArray = ReadGptArray(reader, disk, nBytes, primary, vecPrimaryArray);
        if (ePrimaryArray == GptArray::NoMemory)
            return ERROR_NOT_ENOUGH_MEMORY;
        // A sound header whose array the walk does not read: not a GPT disk.
        if (ePrimaryArray == GptArray::Refused)
            return 0;
        if (ePrimaryArray == GptArray::Read && GptArrayCrcMatches(primary, vecPrimaryArray))
            return WalkGptEntries(reader, disk, sector, primary, vecPrimaryArray, vecOut);
    }

    // Else the backup table: its header at the disk's last LBA (or where a
    // sound primary header says), its own array, both passing their CRCs.
    u64 vecBackupLbas[2];
    size_t nBackupLbas = 0;
    if (primary.bSound && primary.u64BackupLba > GPT_HEADER_LBA && primary.u64BackupLba < disk.u64TotalSectors)
        vecBackupLbas[nBackupLbas++] = primary.u64BackupLba;
    if (nBackupLbas == 0 || vecBackupLbas[0] != disk.u64TotalSectors - 1)
        vecBackupLbas[nBackupLbas++] = disk.u64TotalSectors - 1;
    for (size_t i = 0; i < nBackupLbas; ++i)
    {
        const u64 u64Lba = vecBackupLbas[i];
        if (u64Lba <= GPT_HEADER_LBA || !sector.Read(reader, u64Lba))
            continue;
        const tagGptHeader backup = ParseGptHeader(sector.Reader(), u64Lba);
        if (!backup.bSound)
            continue;
        std::vector<u8> vecBackupArray;
        const GptArray eArray = ReadGptArray(reader, disk, nBytes, backup, vecBackupArray);
        if (eArray == GptArray::NoMemory)
            return ERROR_NOT_ENOUGH_MEMORY;
        if (eArray == GptArray::Read && GptArrayCrcMatches(backup, vecBackupArray))
            return WalkGptEntries(reader, disk, sector, backup, vecBackupArray, vecOut);
    }

    // Both damaged: the primary table as it stands still shows what it can.
    if (!primary.bSignature)
        return 0;
    if (!primary.bSound)
    {
        ePrimaryArray = ReadGptArray(reader, disk, nBytes, primary, vecPrimaryArray);
        if (ePrimaryArray == GptArray::NoMemory)
            return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (ePrimaryArray != GptArray::Read)
        return 0;
    return WalkGptEntries(reader, disk, sector, primary, vecPrimaryArray, vecOut);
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
    for (size_t i = 0; i < MBR_ENTRY_COUNT; ++i)
    {
        const u8 nStatus = table.U8Or(MBR_TABLE + i * MBR_ENTRY_BYTES + MBR_PE_STATUS);
        if (nStatus != MBR_STATUS_ACTIVE && nStatus != 0)
            return 0;
    }
    for (size_t i = 0; i < MBR_ENTRY_COUNT; ++i)
    {
        const size_t nEntry = MBR_TABLE + i * MBR_ENTRY_BYTES;
        const u8 nType = table.U8Or(nEntry + MBR_PE_TYPE);
        const u64 u64Start = table.U32Or(nEntry + MBR_PE_START);
        const u64 u64Count = table.U32Or(nEntry + MBR_PE_COUNT);
        if (nType == MBR_TYPE_EMPTY || u64Start >= disk.u64TotalSectors)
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
