// A dynamic-disk database over arbitrary bytes: two disks of 4,096 sectors
// whose private headers point at a database at sector 2,048. The first input
// byte chooses whether the input is the whole database from its table of
// contents on, or only the record slots behind a sound table of contents and
// VMDB; the volumes found are merged and built into extents.
#include "device/LdmLayout.h"
#include "device/VolumeManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// Values are in 512-byte sectors. The database fills the second half of each disk: 2048 + 2048 =
// 4096, so it ends exactly where the disk does.
constexpr u64 DISK_SECTORS = 4096;
constexpr u64 CONFIG_START = 2048;
constexpr u64 CONFIG_SECTORS = 2048;

// Big-endian: the first byte takes the top eight bits (shift 56), the last the lowest (shift 0),
// so 63 becomes seven zero bytes and 0x3F.
void PutBE64(u8* p, u64 v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<u8>(v >> (56 - 8 * i));
}

void PutBE32(u8* p, u32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(v >> (24 - 8 * i));
}

// Expects a zeroed disk, since the GUID is copied without its terminator. The logical range starts
// at 63 and is 1985 sectors long, so it ends right before the database.
void PutHeader(u8* pDisk, const char* pszGuid)
{
    u8* p = pDisk + LDM_PRIVHEAD_SECTOR * 512;
    memcpy(p, LDM_PRIVHEAD_MAGIC, 8);
    memcpy(p + LDM_PH_DISK_GUID, pszGuid, strlen(pszGuid));
    PutBE64(p + LDM_PH_LOGICAL_START, 63);
    PutBE64(p + LDM_PH_LOGICAL_SIZE, CONFIG_START - 63);
    PutBE64(p + LDM_PH_CONFIG_START, CONFIG_START);
    PutBE64(p + LDM_PH_CONFIG_SIZE, CONFIG_SECTORS);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    static std::vector<u8> s_vecDisks[2];
    const char* apszGuids[] = {"11111111-2222-3333-4444-555555555555", "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"};
    const bool bRaw = nSize > 0 && (pData[0] & 1);
    // The mode byte is not part of the payload; an empty input gives a zero length and the non-raw
    // mode.
    const u8* pInput = nSize ? pData + 1 : pData;
    const size_t nInput = nSize ? nSize - 1 : 0;
    for (int d = 0; d < 2; ++d)
    {
        std::vector<u8>& disk = s_vecDisks[d];
        disk.assign(DISK_SECTORS * 512, 0);
        PutHeader(disk.data(), apszGuids[d]);
        u8* pConfig = disk.data() + CONFIG_START * 512;
        // Sector 0 of the database stays zero in both modes; raw input starts at sector 1, where
        // the other mode puts its table of contents.
        size_t nAt = 512;
        if (!bRaw)
        {
            u8* pToc = pConfig + 512;
            memcpy(pToc, LDM_TOCBLOCK_MAGIC, 8);
            memcpy(pToc + LDM_TOC_SLOTS, LDM_TOC_CONFIG, 6);
            // The start is relative to the database and must match the place of the VMDB below; 17
            // + 1472 = 1489 stays within its 2048 sectors.
            PutBE64(pToc + LDM_TOC_SLOTS + LDM_TOC_SLOT_START, 17);
            PutBE64(pToc + LDM_TOC_SLOTS + LDM_TOC_SLOT_SIZE, 1472);
            u8* pVmdb = pConfig + 17 * 512;
            memcpy(pVmdb, LDM_VMDB_MAGIC, 4);
            PutBE32(pVmdb + LDM_VMDB_SLOT_SIZE, 128);
            PutBE32(pVmdb + LDM_VMDB_FIRST_SLOT, 512);
            // The first slot lies 512 bytes after the VMDB, so the input starts at sector 18, four
            // 128-byte slots to a sector.
            nAt = 18 * 512;
        }
        // Input beyond the end of the database is cut off, which keeps the copy inside the disk
        // buffer.
        const size_t nRoom = CONFIG_SECTORS * 512 - nAt;
        memcpy(pConfig + nAt, pInput, nInput < nRoom ? nInput : nRoom);
    }
    KMemorySectorReader readers[2] = {{s_vecDisks[0].data(), s_vecDisks[0].size(), 512},
                                      {s_vecDisks[1].data(), s_vecDisks[1].size(), 512}};
    std::vector<tagLdmDisk> vecDisks(2);
    for (int d = 0; d < 2; ++d)
    {
        vecDisks[d].pReader = &readers[d];
        vecDisks[d].u64TotalSectors = DISK_SECTORS;
        vecDisks[d].nDeviceType = DT_HARDDISK;
        vecDisks[d].nDeviceIndex = d;
        // PutHeader writes the same header whatever the input, so a failed search is an error
        // here. Both heads are filled before the next loop, which passes the whole array for each
        // disk.
        if (!KVolumeManager::FindPrivHead(readers[d], DISK_SECTORS, &vecDisks[d].head))
            __builtin_trap();
    }
    std::vector<tagVolumeInfo> vecAll;
    for (int d = 0; d < 2; ++d)
    {
        std::vector<tagVolumeInfo> vec;
        (void)KVolumeManager::ReadLdmDatabase(d, vecDisks, vec);
        for (const tagVolumeInfo& info : vec)
        {
            if (info.vecExtents.empty())
                __builtin_trap();
            if ((info.nVolumeType == VT_STRIPED || info.nVolumeType == VT_RAID5) && info.nStripeSize <= 0)
                __builtin_trap();
        }
        (void)KVolumeManager::MergeDynamicVolumes(vecAll, vec);
    }
    return 0;
}
