// The dynamic-disk database: private headers, the table of contents, the
// record slots and the volumes they describe.
#include "device/LdmDatabase.h"

#include "device/LdmLayout.h"
#include "device/VolumeManager.h"
#include "platform/ByteReader.h"
#include "platform/Saturating.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>

namespace
{
bool EqualsNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A zero-terminated text of at most nBytes bytes at nOffset.
std::string FixedText(const KByteReader& r, size_t nOffset, size_t nBytes)
{
    std::string str;
    for (size_t i = 0; i < nBytes; ++i)
    {
        u8 c = 0;
        if (!r.U8(nOffset + i, &c) || c == 0)
            break;
        str.push_back(static_cast<char>(c));
    }
    return str;
}

// The text form of a binary GUID, its bytes in order: xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx.
std::string GuidText(const u8* p)
{
    static const char s_hex[] = "0123456789abcdef";
    std::string str;
    for (int i = 0; i < 16; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            str.push_back('-');
        str.push_back(s_hex[p[i] >> 4]);
        str.push_back(s_hex[p[i] & 15]);
    }
    return str;
}

bool Skip(const KByteReader& r, size_t* pnOffset, size_t nBytes)
{
    if (!r.Has(*pnOffset, nBytes))
        return false;
    *pnOffset += nBytes;
    return true;
}

bool ReadByte(const KByteReader& r, size_t* pnOffset, u8* pOut)
{
    if (!r.U8(*pnOffset, pOut))
        return false;
    ++*pnOffset;
    return true;
}

bool ReadFixed64(const KByteReader& r, size_t* pnOffset, u64* pOut)
{
    if (!r.U64BE(*pnOffset, pOut))
        return false;
    *pnOffset += 8;
    return true;
}

bool ReadNumber(const KByteReader& r, size_t* pnOffset, u64* pOut)
{
    return KVolumeManager::ReadVarNumber(r, pnOffset, pOut) != 0;
}

bool ReadText(const KByteReader& r, size_t* pnOffset, std::string* pOut, size_t nFieldSize)
{
    return KVolumeManager::ReadVarString(r, pnOffset, pOut, nFieldSize) != 0;
}

int KindOfType(u8 nType)
{
    switch (nType)
    {
    case LDM_RECORD_COMPONENT:
        return LDM_KIND_COMPONENT;
    case LDM_RECORD_PARTITION:
        return LDM_KIND_PARTITION;
    case LDM_RECORD_DISK:
    case LDM_RECORD_DISK_V4:
        return LDM_KIND_DISK;
    case LDM_RECORD_DISK_GROUP:
    case LDM_RECORD_DISK_GROUP_V4:
        return LDM_KIND_DISK_GROUP;
    case LDM_RECORD_VOLUME:
        return LDM_KIND_VOLUME;
    default:
        return 0;
    }
}

bool ParseComponent(const KByteReader& r, size_t n, u8 nFlags, tagLdmObject* p)
{
    if (!ReadText(r, &n, &p->strState, LDM_MAX_STATE_BYTES) || !ReadByte(r, &n, &p->nLayout) || !Skip(r, &n, 4) ||
        !ReadNumber(r, &n, &p->u64Children) || !Skip(r, &n, 16) || !ReadNumber(r, &n, &p->u64ParentId) ||
        !Skip(r, &n, 1))
        return false;
    if (nFlags & LDM_COMPONENT_FLAG_STRIPE)
        return ReadNumber(r, &n, &p->u64StripeSize) && ReadNumber(r, &n, &p->u64Columns);
    return true;
}

bool ParsePartition(const KByteReader& r, size_t n, u8 nFlags, tagLdmObject* p)
{
    if (!Skip(r, &n, 12) || !ReadFixed64(r, &n, &p->u64Start) || !ReadFixed64(r, &n, &p->u64VolumeOffset) ||
        !ReadNumber(r, &n, &p->u64Size) || !ReadNumber(r, &n, &p->u64ParentId) || !ReadNumber(r, &n, &p->u64DiskId))
        return false;
    if (nFlags & LDM_PARTITION_FLAG_COLUMN)
        return ReadNumber(r, &n, &p->u64Column);
    return true;
}

bool ParseDisk(const KByteReader& r, size_t n, u8 nType, tagLdmObject* p)
{
    if (nType == LDM_RECORD_DISK_V4)
    {
        // The later revision keeps the GUID in binary form.
        u8 abyGuid[LDM_DISK_GUID_BYTES];
        if (!r.Bytes(n, abyGuid, sizeof(abyGuid)))
            return false;
        p->strGuid = GuidText(abyGuid);
        return true;
    }
    if (!ReadText(r, &n, &p->strGuid, LDM_MAX_GUID_TEXT_BYTES))
        return false;
    u8 nNext = 0;
    if (r.U8(n, &nNext) && nNext != 0)
        return ReadText(r, &n, &p->strAltName, LDM_MAX_NAME_BYTES);
    return true;
}

bool ParseDiskGroup(const KByteReader& r, size_t n, tagLdmObject* p)
{
    return ReadText(r, &n, &p->strGuid, LDM_MAX_GUID_TEXT_BYTES) &&
           ReadText(r, &n, &p->strAltName, LDM_MAX_GUID_TEXT_BYTES);
}

bool ParseVolume(const KByteReader& r, size_t n, u8 nFlags, tagLdmObject* p)
{
    std::string strIgnored;
    u8 nIgnored = 0;
    u8 abyState[LDM_VOLUME_STATE_BYTES];
    // The field after the type name is length-prefixed like the others.
    if (!ReadText(r, &n, &p->strTypeName, LDM_MAX_NAME_BYTES) || !ReadText(r, &n, &strIgnored, LDM_MAX_NAME_BYTES) ||
        !r.Bytes(n, abyState, sizeof(abyState)) || !Skip(r, &n, sizeof(abyState)) ||
        !ReadByte(r, &n, &p->nVolumeType) || !Skip(r, &n, 1) || !ReadByte(r, &n, &nIgnored) || !Skip(r, &n, 3) ||
        !ReadByte(r, &n, &p->nVolumeFlags) || !ReadNumber(r, &n, &p->u64Components) || !Skip(r, &n, 16) ||
        !ReadNumber(r, &n, &p->u64Size) || !Skip(r, &n, 4) || !ReadByte(r, &n, &p->nPartitionType) ||
        !r.Bytes(n, p->abyGuid, sizeof(p->abyGuid)) || !Skip(r, &n, sizeof(p->abyGuid)))
        return false;
    p->strState = FixedText(KByteReader(abyState, sizeof(abyState)), 0, sizeof(abyState));
    // The optional fields, in their order, each read by its own prefix.
    u64 u64Size2 = 0;
    if ((nFlags & LDM_VOLUME_FLAG_ID1) && !ReadText(r, &n, &strIgnored, LDM_MAX_NAME_BYTES))
        return false;
    if ((nFlags & LDM_VOLUME_FLAG_ID2) && !ReadText(r, &n, &strIgnored, LDM_MAX_NAME_BYTES))
        return false;
    if ((nFlags & LDM_VOLUME_FLAG_SIZE2) && !ReadNumber(r, &n, &u64Size2))
        return false;
    if ((nFlags & LDM_VOLUME_FLAG_HINT) && !ReadText(r, &n, &p->strHint, LDM_MAX_HINT_BYTES))
        return false;
    return true;
}

// One assembled record: its bytes (slot header included) and the slot it began in.
struct tagRecordBytes
{
    size_t nSlot = 0;
    std::vector<u8> vecBytes;
};

// A slot that belongs to a record of several parts.
struct tagPartSlot
{
    u32 nGroup = 0;
    u16 nPart = 0;
    u16 nCount = 0;
    size_t nSlot = 0;
};

// The records of the slots in r (nSlotBytes each), in slot order. Records
// whose length runs past their slots, and split records with a part missing,
// repeated or out of range, are left out.
bool AssembleRecords(const KByteReader& r, u32 nSlotBytes, std::vector<tagRecordBytes>& vecOut)
{
    const size_t nSlots = r.Size() / nSlotBytes;
    std::vector<tagPartSlot> vecParts;
    try
    {
        for (size_t i = 0; i < nSlots; ++i)
        {
            const KByteReader slot = r.Sub(i * nSlotBytes, nSlotBytes);
            if (!slot.Equals(LDM_VBLK_SIGNATURE, LDM_VBLK_MAGIC, 4))
                continue;
            const u32 nGroup = slot.U32BEOr(LDM_VBLK_GROUP);
            const u16 nPart = slot.U16BEOr(LDM_VBLK_PART);
            const u16 nCount = slot.U16BEOr(LDM_VBLK_PART_COUNT);
            if (nGroup == 0 || nCount == 0 || nPart >= nCount)
                continue;
            if (nCount > 1)
            {
                vecParts.push_back({nGroup, nPart, nCount, i});
                continue;
            }
            const u64 u64Length = SatAdd(LDM_VBLK_DATA, slot.U32BEOr(LDM_VBLK_DATA_LENGTH));
            if (u64Length > nSlotBytes)
                continue;
            tagRecordBytes record;
            record.nSlot = i;
            record.vecBytes.assign(slot.Data(), slot.Data() + u64Length);
            vecOut.push_back(std::move(record));
        }
        // Split records: the parts of one group in part order.
        std::stable_sort(vecParts.begin(), vecParts.end(), [](const tagPartSlot& a, const tagPartSlot& b) {
            return a.nGroup != b.nGroup ? a.nGroup < b.nGroup : a.nPart < b.nPart;
        });
        for (size_t i = 0; i < vecParts.size();)
        {
            size_t nEnd = i;
            while (nEnd < vecParts.size() && vecParts[nEnd].nGroup == vecParts[i].nGroup)
                ++nEnd;
            const u16 nCount = vecParts[i].nCount;
            bool bSound = nEnd - i == nCount;
            for (size_t k = i; bSound && k < nEnd; ++k)
                bSound = vecParts[k].nPart == k - i && vecParts[k].nCount == nCount;
            if (bSound)
            {
                const KByteReader first = r.Sub(vecParts[i].nSlot * nSlotBytes, nSlotBytes);
                const u64 u64Length = SatAdd(LDM_VBLK_DATA, first.U32BEOr(LDM_VBLK_DATA_LENGTH));
                const u64 u64Room = nSlotBytes + u64(nCount - 1) * (nSlotBytes - LDM_VBLK_PART_HEADER);
                if (u64Length <= u64Room)
                {
                    tagRecordBytes record;
                    record.nSlot = vecParts[i].nSlot;
                    record.vecBytes.reserve(static_cast<size_t>(u64Room));
                    record.vecBytes.assign(first.Data(), first.Data() + nSlotBytes);
                    for (size_t k = i + 1; k < nEnd; ++k)
                    {
                        const u8* pSlot = r.Data() + vecParts[k].nSlot * nSlotBytes;
                        record.vecBytes.insert(record.vecBytes.end(), pSlot + LDM_VBLK_PART_HEADER,
                                               pSlot + nSlotBytes);
                    }
                    record.vecBytes.resize(static_cast<size_t>(u64Length));
                    vecOut.push_back(std::move(record));
                }
            }
            i = nEnd;
        }
        std::stable_sort(vecOut.begin(), vecOut.end(),
                         [](const tagRecordBytes& a, const tagRecordBytes& b) { return a.nSlot < b.nSlot; });
    }
    catch (...)
    {
        return false;
    }
    return true;
}

// Reads nSectors sectors at u64Lba into vec; false on a failed read or allocation.
bool ReadRun(ISectorReader& reader, u64 u64Lba, u64 u64Sectors, std::vector<u8>& vec)
{
    if (u64Sectors == 0 || u64Sectors > LDM_MAX_DATABASE_SECTORS)
        return false;
    try
    {
        vec.resize(static_cast<size_t>(u64Sectors) * LDM_SECTOR_BYTES);
    }
    catch (...)
    {
        return false;
    }
    return reader.ReadSectors(u64Lba, vec.data(), static_cast<u32>(u64Sectors)) == 0;
}

// The config region (start, size; database-relative) of a table of contents,
// kept inside the database area.
bool ParseToc(const KByteReader& toc, u64 u64DatabaseSectors, u64* pu64Start, u64* pu64Size)
{
    if (!toc.Equals(LDM_TOC_SIGNATURE, LDM_TOCBLOCK_MAGIC, 8))
        return false;
    for (int i = 0; i < LDM_TOC_SLOT_COUNT; ++i)
    {
        const size_t nSlot = LDM_TOC_SLOTS + static_cast<size_t>(i) * LDM_TOC_SLOT_BYTES;
        if (!EqualsNoCase(FixedText(toc, nSlot + LDM_TOC_SLOT_NAME, LDM_TOC_SLOT_NAME_BYTES), LDM_TOC_CONFIG))
            continue;
        const u64 u64Start = toc.U64BEOr(nSlot + LDM_TOC_SLOT_START);
        const u64 u64Size = toc.U64BEOr(nSlot + LDM_TOC_SLOT_SIZE);
        if (u64Size == 0 || u64Start >= u64DatabaseSectors || u64Size > u64DatabaseSectors - u64Start)
            return false;
        *pu64Start = u64Start;
        *pu64Size = u64Size;
        return true;
    }
    return false;
}

bool FindConfigRegion(const tagLdmDisk& disk, u64* pu64Start, u64* pu64Size)
{
    const tagLdmPrivHead& head = disk.head;
    const u64 u64Candidates[] = {head.u64ConfigStart + LDM_TOC_SECTOR,
                                 head.u64ConfigStart + head.u64ConfigSize - LDM_TOC_BACKUP_FROM_END};
    for (const u64 u64Lba : u64Candidates)
    {
        u8 aby[2 * LDM_SECTOR_BYTES];
        if (disk.pReader->ReadSectors(u64Lba, aby, 2) != 0)
            continue;
        for (int i = 0; i < 2; ++i)
            if (ParseToc(KByteReader(aby + i * LDM_SECTOR_BYTES, LDM_SECTOR_BYTES), head.u64ConfigSize, pu64Start,
                         pu64Size))
                return true;
    }
    return false;
}

// The fields two volumes are the same volume by.
std::vector<u64> VolumeKey(const tagVolumeInfo& info)
{
    std::vector<u64> key = {static_cast<u64>(static_cast<u32>(info.nStripeSize)),
                            static_cast<u64>(static_cast<u32>(info.nPartitionType)),
                            static_cast<u64>(static_cast<u32>(info.nVolumeType)), info.u64Sectors,
                            info.vecExtents.size()};
    for (const tagVolumeExtent& e : info.vecExtents)
        key.insert(key.end(), {static_cast<u64>(static_cast<u32>(e.nDeviceIndex)),
                               static_cast<u64>(static_cast<u32>(e.nDeviceType)),
                               static_cast<u64>(static_cast<u32>(e.nColumn)), e.u64Sectors, e.u64VolumeOffset,
                               e.u64StartSector});
    return key;
}

// Keeps the first record of each identity.
void DropRepeatedIds(std::vector<tagLdmObject>& vec)
{
    std::unordered_map<u64, bool> mapSeen;
    size_t nKept = 0;
    for (size_t i = 0; i < vec.size(); ++i)
        if (mapSeen.emplace(vec[i].u64Id, true).second)
        {
            if (nKept != i)
                vec[nKept] = std::move(vec[i]);
            ++nKept;
        }
    vec.resize(nKept);
}
}  // namespace

bool IndexLdmDatabase(tagLdmDatabase& database)
{
    try
    {
        DropRepeatedIds(database.vecVolumes);
        DropRepeatedIds(database.vecComponents);
        DropRepeatedIds(database.vecPartitions);
        DropRepeatedIds(database.vecDisks);
        database.mapComponentsOfVolume.clear();
        database.mapPartitionsOfComponent.clear();
        database.mapDiskById.clear();
        for (size_t i = 0; i < database.vecComponents.size(); ++i)
            database.mapComponentsOfVolume[database.vecComponents[i].u64ParentId].push_back(i);
        for (size_t i = 0; i < database.vecPartitions.size(); ++i)
            database.mapPartitionsOfComponent[database.vecPartitions[i].u64ParentId].push_back(i);
        for (size_t i = 0; i < database.vecDisks.size(); ++i)
            database.mapDiskById.emplace(database.vecDisks[i].u64Id, i);
    }
    catch (...)
    {
        return false;
    }
    return true;
}

int KVolumeManager::ReadVarNumber(const KByteReader& r, size_t* pnOffset, u64* pOut)
{
    u8 nLength = 0;
    if (!pnOffset || !pOut || !r.U8(*pnOffset, &nLength) || nLength > LDM_MAX_VAR_NUMBER_BYTES ||
        !r.Has(*pnOffset + 1, nLength))
        return 0;
    u64 u64Value = 0;
    for (u8 i = 0; i < nLength; ++i)
        u64Value = (u64Value << 8) | r.Data()[*pnOffset + 1 + i];
    *pOut = u64Value;
    *pnOffset += 1u + nLength;
    return 1;
}

int KVolumeManager::ReadVarString(const KByteReader& r, size_t* pnOffset, std::string* pOut, size_t nFieldSize)
{
    u8 nLength = 0;
    if (!pnOffset || !pOut || nFieldSize == 0 || !r.U8(*pnOffset, &nLength) || !r.Has(*pnOffset + 1, nLength))
        return 0;
    const size_t nKept = std::min<size_t>(nLength, nFieldSize - 1);
    try
    {
        pOut->assign(reinterpret_cast<const char*>(r.Data() + *pnOffset + 1), nKept);
    }
    catch (...)
    {
        return 0;
    }
    *pnOffset += 1u + nLength;
    return 1;
}

int KVolumeManager::SwapPrivHead(const u8* pSector, size_t nBytes, tagLdmPrivHead* pHead)
{
    const KByteReader r(pSector, nBytes);
    if (!pHead || !r.Has(0, LDM_SECTOR_BYTES) || !r.Equals(LDM_PH_SIGNATURE, LDM_PRIVHEAD_MAGIC, 8))
        return 0;
    tagLdmPrivHead head;
    try
    {
        head.strDiskId = FixedText(r, LDM_PH_DISK_GUID, LDM_PH_GUID_BYTES);
    }
    catch (...)
    {
        return 0;
    }
    head.u64LogicalStart = r.U64BEOr(LDM_PH_LOGICAL_START);
    head.u64LogicalSize = r.U64BEOr(LDM_PH_LOGICAL_SIZE);
    head.u64ConfigStart = r.U64BEOr(LDM_PH_CONFIG_START);
    head.u64ConfigSize = r.U64BEOr(LDM_PH_CONFIG_SIZE);
    *pHead = std::move(head);
    return 1;
}

int KVolumeManager::FindPrivHead(ISectorReader& reader, u64 u64TotalSectors, tagLdmPrivHead* pHead)
{
    if (!pHead || reader.GetBytesPerSector() != LDM_SECTOR_BYTES || u64TotalSectors < 2)
        return 0;
    const u64 u64Candidates[] = {LDM_PRIVHEAD_SECTOR, u64TotalSectors - 1, u64TotalSectors - 2};
    for (const u64 u64Lba : u64Candidates)
    {
        u8 aby[LDM_SECTOR_BYTES];
        tagLdmPrivHead head;
        if (u64Lba >= u64TotalSectors || reader.ReadSectors(u64Lba, aby, 1) != 0 ||
            !SwapPrivHead(aby, sizeof(aby), &head))
            continue;
        // A header whose database does not lie on the disk is passed over
        // for the next copy.
        if (head.u64ConfigSize < LDM_TOC_SECTOR + 2 || head.u64ConfigStart >= u64TotalSectors ||
            head.u64ConfigSize > u64TotalSectors - head.u64ConfigStart)
            continue;
        *pHead = std::move(head);
        return 1;
    }
    return 0;
}

int KVolumeManager::ReadLdmRecords(const tagLdmDisk& disk, tagLdmDatabase* pDatabase)
{
    if (!disk.pReader || !pDatabase)
        return 0;
    u64 u64RegionStart = 0, u64RegionSize = 0;
    if (!FindConfigRegion(disk, &u64RegionStart, &u64RegionSize))
        return 0;
    const u64 u64Base = disk.head.u64ConfigStart;
    // The region is read once; the slots lie in it after the VMDB sector.
    std::vector<u8> vecRegion;
    if (!ReadRun(*disk.pReader, u64Base + u64RegionStart, u64RegionSize, vecRegion))
        return 0;
    const KByteReader region(vecRegion.data(), vecRegion.size());
    u32 nSlotBytes = LDM_DEFAULT_SLOT_BYTES;
    size_t nFirst = 0;
    if (region.Equals(LDM_VMDB_SIGNATURE, LDM_VMDB_MAGIC, 4))
    {
        nSlotBytes = region.U32BEOr(LDM_VMDB_SLOT_SIZE);
        nFirst = region.U32BEOr(LDM_VMDB_FIRST_SLOT);
        // A slot size of 0 (or one no record fits in) leaves no records.
        if (nSlotBytes < LDM_MIN_SLOT_BYTES || nSlotBytes > LDM_MAX_SLOT_BYTES || nFirst >= region.Size())
            return 0;
    }
    else
    {
        nFirst = region.Size();
        for (size_t n = LDM_SECTOR_BYTES; n < region.Size(); n += LDM_SECTOR_BYTES)
            if (region.Equals(n + LDM_VBLK_SIGNATURE, LDM_VBLK_MAGIC, 4))
            {
                nFirst = n;
                break;
            }
        if (nFirst >= region.Size())
            return 0;
    }
    std::vector<tagRecordBytes> vecRecords;
    if (!AssembleRecords(region.Sub(nFirst, region.Size() - nFirst), nSlotBytes, vecRecords))
        return 0;
    tagLdmDatabase database;
    try
    {
        for (const tagRecordBytes& record : vecRecords)
        {
            const KByteReader r(record.vecBytes.data(), record.vecBytes.size());
            const int nKind = KindOfType(r.U8Or(LDM_VBLK_TYPE));
            tagLdmObject object;
            if (!nKind || !ParseVblk(r, &object, nKind))
                continue;
            switch (nKind)
            {
            case LDM_KIND_VOLUME: database.vecVolumes.push_back(std::move(object)); break;
            case LDM_KIND_COMPONENT: database.vecComponents.push_back(std::move(object)); break;
            case LDM_KIND_PARTITION: database.vecPartitions.push_back(std::move(object)); break;
            case LDM_KIND_DISK: database.vecDisks.push_back(std::move(object)); break;
            default: database.vecGroups.push_back(std::move(object)); break;
            }
        }
    }
    catch (...)
    {
        return 0;
    }
    if (!IndexLdmDatabase(database))
        return 0;
    *pDatabase = std::move(database);
    return 1;
}

int KVolumeManager::ParseVblk(const KByteReader& record, tagLdmObject* pOut, int nKind)
{
    if (!pOut || !record.Equals(LDM_VBLK_SIGNATURE, LDM_VBLK_MAGIC, 4))
        return 0;
    const u8 nType = record.U8Or(LDM_VBLK_TYPE);
    if (KindOfType(nType) != nKind)
        return 0;
    const u64 u64End = SatAdd(LDM_VBLK_DATA, record.U32BEOr(LDM_VBLK_DATA_LENGTH));
    if (u64End > record.Size())
        return 0;
    // Fields are read inside the record's own length only.
    const KByteReader r = record.Sub(0, static_cast<size_t>(u64End));
    tagLdmObject object;
    object.nKind = nKind;
    object.nType = nType;
    object.nFlags = record.U8Or(LDM_VBLK_FLAGS);
    size_t n = LDM_VBLK_DATA;
    if (!ReadNumber(r, &n, &object.u64Id) || !ReadText(r, &n, &object.strName, LDM_MAX_NAME_BYTES))
        return 0;
    bool bParsed = false;
    switch (nKind)
    {
    case LDM_KIND_COMPONENT: bParsed = ParseComponent(r, n, object.nFlags, &object); break;
    case LDM_KIND_PARTITION: bParsed = ParsePartition(r, n, object.nFlags, &object); break;
    case LDM_KIND_DISK: bParsed = ParseDisk(r, n, nType, &object); break;
    case LDM_KIND_DISK_GROUP: bParsed = ParseDiskGroup(r, n, &object); break;
    case LDM_KIND_VOLUME: bParsed = ParseVolume(r, n, object.nFlags, &object); break;
    default: break;
    }
    if (!bParsed)
        return 0;
    *pOut = std::move(object);
    return 1;
}

int KVolumeManager::BuildComponentExtents(const tagLdmDatabase& database, const tagLdmObject& component,
                                          const std::vector<tagLdmDisk>& vecDisks,
                                          std::vector<tagVolumeExtent>& vecOut)
{
    // Each child takes the next partition record of the component, in record order.
    const auto itParts = database.mapPartitionsOfComponent.find(component.u64Id);
    const size_t nRecords = itParts == database.mapPartitionsOfComponent.end() ? 0 : itParts->second.size();
    for (u64 c = 0; c < component.u64Children; ++c)
    {
        if (c >= nRecords)
            // Only the last child may lack its record.
            return c + 1 == component.u64Children ? 1 : 0;
        const size_t nPart = itParts->second[static_cast<size_t>(c)];
        if (nPart >= database.vecPartitions.size())
            return 0;
        const tagLdmObject& part = database.vecPartitions[nPart];
        if (part.u64Column > 0x7FFFFFFF || part.u64Size == 0)
            return 0;
        tagVolumeExtent extent;
        extent.nColumn = static_cast<i32>(part.u64Column);
        extent.nDeviceType = -1;
        extent.nDeviceIndex = -1;
        extent.u64StartSector = part.u64Start;
        extent.u64VolumeOffset = part.u64VolumeOffset;
        extent.u64Sectors = part.u64Size;
        const auto itDisk = database.mapDiskById.find(part.u64DiskId);
        if (itDisk != database.mapDiskById.end() && itDisk->second < database.vecDisks.size())
            for (const tagLdmDisk& disk : vecDisks)
                if (!disk.head.strDiskId.empty() &&
                    EqualsNoCase(disk.head.strDiskId, database.vecDisks[itDisk->second].strGuid))
                {
                    if (!CheckedAdd(part.u64Start, disk.head.u64LogicalStart, &extent.u64StartSector))
                        return 0;
                    extent.nDeviceType = disk.nDeviceType;
                    extent.nDeviceIndex = disk.nDeviceIndex;
                    break;
                }
        try
        {
            vecOut.push_back(extent);
        }
        catch (...)
        {
            return 0;
        }
    }
    return 1;
}

int KVolumeManager::BuildVolumeFromComponents(const tagLdmDatabase& database, const tagLdmObject& volume,
                                              const std::vector<tagLdmDisk>& vecDisks, tagVolumeInfo* pOut)
{
    if (!pOut)
        return 0;
    tagVolumeInfo info;
    info.nVolumeType = VT_UNSUPPORTED;
    info.nPartitionType = PT_UNKNOWN;
    info.u64Sectors = volume.u64Size;
    info.nStripeSize = 0;
    const auto itComponents = database.mapComponentsOfVolume.find(volume.u64Id);
    if (itComponents == database.mapComponentsOfVolume.end())
        return 0;
    const std::vector<size_t>& vecComponents = itComponents->second;
    const size_t nComponents = vecComponents.size();
    bool bMixed = false;
    int nFirstLayout = -1;
    try
    {
        for (const size_t nComponent : vecComponents)
        {
            if (nComponent >= database.vecComponents.size())
                return 0;
            const tagLdmObject& component = database.vecComponents[nComponent];
            if (component.u64StripeSize > 0x7FFFFFFF)
                return 0;
            info.nStripeSize = static_cast<i32>(component.u64StripeSize);
            if (nFirstLayout < 0)
                nFirstLayout = component.nLayout;
            bMixed |= component.nLayout != nFirstLayout;
            switch (component.nLayout)
            {
            case LDM_LAYOUT_STRIPED:
                info.nVolumeType = VT_STRIPED;
                break;
            case LDM_LAYOUT_RAID5:
                info.nVolumeType = VT_RAID5;
                break;
            case LDM_LAYOUT_CONCATENATED:
                if (component.u64Children > 1 || component.u64Columns > 1)
                    info.nVolumeType = nComponents == 1 ? VT_SPANNED : VT_UNSUPPORTED;
                else
                    info.nVolumeType = nComponents == 1 ? VT_SIMPLE : nComponents == 2 ? VT_MIRRORED : VT_UNSUPPORTED;
                break;
            default:
                break;
            }
            const size_t nBefore = info.vecExtents.size();
            if (!BuildComponentExtents(database, component, vecDisks, info.vecExtents))
                return 0;
            // A striped or RAID-5 mapping needs every column.
            if ((component.nLayout == LDM_LAYOUT_STRIPED || component.nLayout == LDM_LAYOUT_RAID5) &&
                info.vecExtents.size() - nBefore != component.u64Columns)
                return 0;
        }
        // Components of different layouts, or a striped or RAID-5 volume of
        // several components, have no reader: their mappings would mix.
        if (bMixed || ((info.nVolumeType == VT_STRIPED || info.nVolumeType == VT_RAID5) && nComponents != 1))
            info.nVolumeType = VT_UNSUPPORTED;
        // Nothing to map (no extents), or a stripe unit of 0, would divide by zero.
        if (info.vecExtents.empty())
            return 0;
        if ((info.nVolumeType == VT_STRIPED || info.nVolumeType == VT_RAID5) && info.nStripeSize == 0)
            return 0;
        if (info.nVolumeType == VT_RAID5 && info.vecExtents.size() < 2)
            return 0;
        std::stable_sort(info.vecExtents.begin(), info.vecExtents.end(),
                         [](const tagVolumeExtent& a, const tagVolumeExtent& b) { return a.nColumn < b.nColumn; });
        if (info.nVolumeType == VT_SPANNED)
            std::stable_sort(info.vecExtents.begin(), info.vecExtents.end(),
                             [](const tagVolumeExtent& a, const tagVolumeExtent& b) {
                                 return a.u64VolumeOffset < b.u64VolumeOffset;
                             });
        *pOut = std::move(info);
    }
    catch (...)
    {
        return 0;
    }
    return 1;
}

int KVolumeManager::ReadLdmDatabase(int nDisk, const std::vector<tagLdmDisk>& vecDisks,
                                    std::vector<tagVolumeInfo>& vecOut)
{
    if (nDisk < 0 || static_cast<size_t>(nDisk) >= vecDisks.size())
        return 0;
    tagLdmDatabase database;
    if (!ReadLdmRecords(vecDisks[static_cast<size_t>(nDisk)], &database))
        return 0;
    for (const tagLdmObject& volume : database.vecVolumes)
    {
        tagVolumeInfo info;
        if (!BuildVolumeFromComponents(database, volume, vecDisks, &info))
            continue;
        try
        {
            vecOut.push_back(std::move(info));
        }
        catch (...)
        {
            return 0;
        }
    }
    return 1;
}

bool KVolumeManager::MergeDynamicVolumes(std::vector<tagVolumeInfo>& vecOut, const std::vector<tagVolumeInfo>& vecIn)
{
    try
    {
        std::set<std::vector<u64>> setKnown;
        for (const tagVolumeInfo& info : vecOut)
            setKnown.insert(VolumeKey(info));
        for (const tagVolumeInfo& info : vecIn)
            if (setKnown.insert(VolumeKey(info)).second)
                vecOut.push_back(info);
    }
    catch (...)
    {
        return false;
    }
    return true;
}

void KVolumeManager::FindDynamicVolumes(const std::vector<IDeviceIO*>& vecDevices, std::vector<tagVolumeInfo>& vecOut,
                                        int* pnProgress)
{
    std::vector<std::unique_ptr<KDeviceSectorReader>> vecReaders;
    std::vector<tagLdmDisk> vecDisks;
    try
    {
        for (IDeviceIO* pDevice : vecDevices)
        {
            if (!pDevice)
                continue;
            auto pReader = std::make_unique<KDeviceSectorReader>(pDevice);
            DiskGeometry geometry{};
            int nType = -1;
            if (pReader->GetBytesPerSector() != LDM_SECTOR_BYTES || pDevice->GetGeometry(&geometry) != 0 ||
                pDevice->GetType(&nType) != 0)
                continue;
            tagLdmDisk disk;
            if (!FindPrivHead(*pReader, geometry.u64TotalSectors, &disk.head))
                continue;
            disk.pReader = pReader.get();
            disk.u64TotalSectors = geometry.u64TotalSectors;
            disk.nDeviceType = nType;
            disk.nDeviceIndex = pDevice->GetIndex();
            vecReaders.push_back(std::move(pReader));
            vecDisks.push_back(std::move(disk));
        }
        for (size_t i = 0; i < vecDisks.size(); ++i)
        {
            std::vector<tagVolumeInfo> vecVolumes;
            if (!ReadLdmDatabase(static_cast<int>(i), vecDisks, vecVolumes))
                continue;
            if (pnProgress)
                SetValue(++*pnProgress);
            if (!MergeDynamicVolumes(vecOut, vecVolumes))
                return;
        }
    }
    catch (...)
    {
    }
}
