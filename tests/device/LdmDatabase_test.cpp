// The dynamic-disk database parser over disk groups held in memory: sound
// databases, and damaged ones that must give the volumes that can still be
// read and never fault or hang.
#include "device/LdmLayout.h"
#include "device/VolumeManager.h"
#include "platform/ByteReader.h"
#include "tests/common/LdmImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>

namespace
{
// Sectors of 512 bytes, so a disk takes 2 MiB of memory. The tests address database sectors up to
// relative number 2047, and the rest of the disk leaves room for the volumes' members.
constexpr u64 DISK_SECTORS = 4096;

// Three disks: a simple volume (256 sectors), a spanned one (768) and a
// striped one (384).
tagLdmGenGroup BaseGroup()
{
    tagLdmGenGroup group;
    group.nDisks = 3;
    group.u64DiskSectors = DISK_SECTORS;
    tagLdmGenVolume simple;
    simple.strName = "Volume1";
    simple.nLayout = LDM_GEN_SIMPLE;
    simple.vecDisks = {0};
    simple.u64MemberSectors = 256;
    tagLdmGenVolume spanned;
    spanned.strName = "Volume2";
    spanned.nLayout = LDM_GEN_SPANNED;
    spanned.vecDisks = {0, 1};
    // The size is per member: 2 * 384 = 768 sectors for the spanned volume and 3 * 128 = 384 for
    // the striped one. With 256 for the simple one the three sizes differ, and so the damage tests
    // can tell by size alone which volume was lost.
    spanned.u64MemberSectors = 384;
    tagLdmGenVolume striped;
    striped.strName = "Volume3";
    striped.nLayout = LDM_GEN_STRIPED;
    striped.vecDisks = {0, 1, 2};
    striped.u64MemberSectors = 128;
    striped.u64StripeSectors = 64;
    group.vecVolumes = {simple, spanned, striped};
    return group;
}

struct tagMemoryGroup
{
    // The members are initialised in the order they are declared: the plan is made from the group,
    // then one buffer per disk is set up, and only then does the constructor body write the
    // metadata into the buffers.
    tagLdmGenGroup group;
    tagLdmGenLayout layout;
    std::vector<std::vector<u8>> vecDisks;

    explicit tagMemoryGroup(const tagLdmGenGroup& g) : group(g), layout(PlanLdmGroup(g)), vecDisks(g.nDisks)
    {
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(WriteLdmMetadata(group, LdmMemorySink(vecDisks, group.u64DiskSectors * 512)));
    }

    // Finds a planned record by type and name, so that a test can damage exactly that one. A miss
    // records a failure and returns the first slot, which keeps the reference valid but lets the
    // test go on with the wrong record. The reference points into the layout and lives as long as
    // this object.
    const tagLdmGenSlot& Slot(u8 nType, const std::string& strName) const
    {
        for (const tagLdmGenSlot& slot : layout.vecSlots)
            if (slot.nType == nType && slot.strName == strName)
                return slot;
        ADD_FAILURE() << "no slot " << strName;
        return layout.vecSlots.front();
    }

    // Applies the same change to every disk's copy of the database.
    void OnEveryDisk(const std::function<void(u8*)>& fn)
    {
        // Volumes reads the copy on each disk and merges the results, so a copy left sound would
        // bring the lost volume back and hide the damage.
        for (std::vector<u8>& disk : vecDisks)
            fn(disk.data());
    }

    // The sector number counts from the start of the database, not of the disk. A slot's u64Byte,
    // in contrast, is used as a byte offset from the start of the disk.
    u8* ConfigSector(u8* pDisk, u64 u64Relative) const { return pDisk + (layout.u64ConfigStart + u64Relative) * 512; }

    // The volumes of every disk's database, merged as the volume list does.
    std::vector<tagVolumeInfo> Volumes(int* pnDatabases = nullptr)
    {
        // The entries of vecLdm hold plain pointers to these readers. Each reader is allocated on
        // its own, so its address stays the same while the vector grows, and the vector must
        // outlive the reads in the second loop.
        std::vector<std::unique_ptr<KMemorySectorReader>> vecReaders;
        std::vector<tagLdmDisk> vecLdm;
        for (size_t i = 0; i < vecDisks.size(); ++i)
        {
            auto pReader = std::make_unique<KMemorySectorReader>(vecDisks[i].data(), vecDisks[i].size(), 512);
            tagLdmDisk disk;
            // A disk without a usable private header is left out of vecLdm, so positions there can
            // differ from disk numbers. That is why nDeviceIndex is set from i: if disk 0 were
            // skipped, disk 1 would be at position 0 and still have device index 1.
            if (!KVolumeManager::FindPrivHead(*pReader, pReader->TotalSectors(), &disk.head))
                continue;
            disk.pReader = pReader.get();
            disk.u64TotalSectors = pReader->TotalSectors();
            disk.nDeviceType = DT_HARDDISK;
            disk.nDeviceIndex = static_cast<int>(i);
            vecReaders.push_back(std::move(pReader));
            vecLdm.push_back(disk);
        }
        std::vector<tagVolumeInfo> vecOut;
        int nDatabases = 0;
        // This needs a second loop: a volume's extents can lie on other disks, so each database is
        // read with the complete list of disks at hand.
        for (size_t i = 0; i < vecLdm.size(); ++i)
        {
            std::vector<tagVolumeInfo> vec;
            if (KVolumeManager::ReadLdmDatabase(static_cast<int>(i), vecLdm, vec))
                ++nDatabases;
            // The merge runs even when the read reported failure, with whatever entries it left in
            // vec.
            EXPECT_TRUE(KVolumeManager::MergeDynamicVolumes(vecOut, vec));
        }
        if (pnDatabases)
            *pnDatabases = nDatabases;
        return vecOut;
    }

    // A multiset keeps repeats, so a volume listed twice shows up as an extra size instead of
    // vanishing as it would in a set.
    std::multiset<u64> Sizes()
    {
        std::multiset<u64> set;
        for (const tagVolumeInfo& info : Volumes())
            set.insert(info.u64Sectors);
        return set;
    }
};

TEST(LdmDatabase, SoundGroupGivesEachVolumeOnce)
{
    tagMemoryGroup g(BaseGroup());
    int nDatabases = 0;
    const std::vector<tagVolumeInfo> vec = g.Volumes(&nDatabases);
    // Three databases are read and each describes the same three volumes, yet the list holds three
    // and not nine, because the merge recognises the copies.
    EXPECT_EQ(3, nDatabases);
    ASSERT_EQ(3u, vec.size());

    EXPECT_EQ(VT_SIMPLE, vec[0].nVolumeType);
    ASSERT_EQ(1u, vec[0].vecExtents.size());
    EXPECT_EQ(256u, vec[0].u64Sectors);

    EXPECT_EQ(VT_SPANNED, vec[1].nVolumeType);
    ASSERT_EQ(2u, vec[1].vecExtents.size());
    EXPECT_EQ(0u, vec[1].vecExtents[0].u64VolumeOffset);
    // The second extent begins in the volume where the first ends, after 384 sectors.
    EXPECT_EQ(384u, vec[1].vecExtents[1].u64VolumeOffset);
    EXPECT_EQ(1, vec[1].vecExtents[1].nDeviceIndex);

    EXPECT_EQ(VT_STRIPED, vec[2].nVolumeType);
    EXPECT_EQ(64, vec[2].nStripeSize);
    ASSERT_EQ(3u, vec[2].vecExtents.size());
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ(c, vec[2].vecExtents[static_cast<size_t>(c)].nColumn);
        EXPECT_EQ(c, vec[2].vecExtents[static_cast<size_t>(c)].nDeviceIndex);
        // The start sector must be the one the generator planned for this member, counted from the
        // start of the disk.
        EXPECT_EQ(g.layout.vecPlacements[2].vecMembers[static_cast<size_t>(c)].u64DiskStart,
                  vec[2].vecExtents[static_cast<size_t>(c)].u64StartSector);
    }
}

// Damaged databases: the volumes still listed (by size), never a fault.
struct tagDamage
{
    // Goes into SCOPED_TRACE, so a failure names its case.
    const char* pszName;
    std::function<void(tagMemoryGroup&)> damage;
    // Sizes in sectors of the volumes that must remain. An empty set means that nothing may be
    // listed.
    std::multiset<u64> expected;
};

const std::vector<tagDamage>& DamageCases()
{
    // Static, so the table is built once and the returned reference stays valid.
    static const std::vector<tagDamage> s_cases = {
        {"private header only in the last sector",
         [](tagMemoryGroup& g) {
             // Clears the header's place near the disk's start and the copy at relative sector
             // 1856. The copy at 2047 alone must be enough to find the database.
             g.OnEveryDisk([&g](u8* d) {
                 memset(d + LDM_PRIVHEAD_SECTOR * 512, 0, 512);
                 memset(g.ConfigSector(d, 1856), 0, 512);
             });
         },
         {256, 384, 768}},
        {"no private header", [](tagMemoryGroup& g) {
             // With the copy at 2047 gone too, FindPrivHead finds nothing on any disk, and no
             // database is read.
             g.OnEveryDisk([&g](u8* d) {
                 memset(d + LDM_PRIVHEAD_SECTOR * 512, 0, 512);
                 memset(g.ConfigSector(d, 1856), 0, 512);
                 memset(g.ConfigSector(d, 2047), 0, 512);
             });
         },
         {}},
        {"private header with its database past the disk",
         [](tagMemoryGroup& g) {
             // The start becomes 4096 - 100 = 3996, which leaves too little room for the database.
             // Only this copy of the header is changed, and the volumes are all expected, so the
             // search has to go on to another copy.
             g.OnEveryDisk([](u8* d) {
                 StoreBE64(d + LDM_PRIVHEAD_SECTOR * 512 + LDM_PH_CONFIG_START, DISK_SECTORS - 100);
             });
         },
         {256, 384, 768}},
        {"slot size 0",
         [](tagMemoryGroup& g) { g.OnEveryDisk([&g](u8* d) { StoreBE32(g.ConfigSector(d, 17) + LDM_VMDB_SLOT_SIZE, 0); }); },
         {}},
        {"a number with a length byte above 8",
         [](tagMemoryGroup& g) {
             // Disk1-01 is the only partition of Volume1, so losing this record costs the
             // 256-sector volume and nothing else. A number has a length byte and then at most 8
             // bytes of value, which makes 9 invalid.
             const u64 u64At = g.Slot(LDM_RECORD_PARTITION, "Disk1-01").u64Byte;
             g.OnEveryDisk([u64At](u8* d) { d[u64At + LDM_VBLK_DATA] = 9; });
         },
         {384, 768}},
        {"a record running past its slot",
         [](tagMemoryGroup& g) {
             // A slot is 128 bytes, so a data length of 200 would reach into the records behind
             // it. Volume2 is the 768-sector volume.
             const u64 u64At = g.Slot(LDM_RECORD_VOLUME, "Volume2").u64Byte;
             g.OnEveryDisk([u64At](u8* d) { StoreBE32(d + u64At + LDM_VBLK_DATA_LENGTH, 200); });
         },
         {256, 384}},
        {"a text running past its record",
         [](tagMemoryGroup& g) {
             // The length byte of a text becomes 240, more than the whole 128-byte slot. A
             // component joins a volume to its partitions, so without it the 384-sector volume
             // cannot be put together although its other records are sound.
             const u64 u64At = g.Slot(LDM_RECORD_COMPONENT, "Volume3-01").u64Byte;
             g.OnEveryDisk([u64At](u8* d) { d[u64At + LDM_VBLK_DATA + 2] = 0xF0; });
         },
         {256, 768}},
        {"tables of contents pointing past the disk",
         [](tagMemoryGroup& g) {
             g.OnEveryDisk([&g](u8* d) {
                 // Sectors 1 and 2 hold the first tables and 2045 and 2046 the backups. Changing
                 // the four of them leaves no good table to fall back on.
                 for (u64 s : {1, 2, 2045, 2046})
                     StoreBE64(g.ConfigSector(d, s) + LDM_TOC_SLOTS + LDM_TOC_SLOT_START, 1ull << 40);
             });
         },
         {}},
        {"a config region larger than the database",
         [](tagMemoryGroup& g) {
             g.OnEveryDisk([&g](u8* d) {
                 // The largest 64-bit size is chosen because a plain sum of start and size wraps:
                 // 17 plus this value gives 16, which would look as if it lay inside the database.
                 for (u64 s : {1, 2, 2045, 2046})
                     StoreBE64(g.ConfigSector(d, s) + LDM_TOC_SLOTS + LDM_TOC_SLOT_SIZE, ~0ull);
             });
         },
         {}},
        {"first tables of contents lost, the backups read",
         [](tagMemoryGroup& g) {
             g.OnEveryDisk([&g](u8* d) {
                 // 1024 bytes clear relative sectors 1 and 2 in one call, and the backups at 2045
                 // and 2046 stay intact.
                 memset(g.ConfigSector(d, 1), 0, 1024);
             });
         },
         {256, 384, 768}},
        {"a record whose group is empty",
         [](tagMemoryGroup& g) {
             const u64 u64At = g.Slot(LDM_RECORD_VOLUME, "Volume1").u64Byte;
             g.OnEveryDisk([u64At](u8* d) { StoreBE32(d + u64At + LDM_VBLK_GROUP, 0); });
         },
         {384, 768}},
        {"a part number beyond the part count",
         [](tagMemoryGroup& g) {
             // Part numbers count from 0, and this record has a single part, so 7 points outside
             // it. A reader that used the number as an index without a check would write past its
             // parts.
             const u64 u64At = g.Slot(LDM_RECORD_VOLUME, "Volume1").u64Byte;
             g.OnEveryDisk([u64At](u8* d) { d[u64At + LDM_VBLK_PART + 1] = 7; });
         },
         {384, 768}},
        {"a part count no slots fill",
         [](tagMemoryGroup& g) {
             const u64 u64At = g.Slot(LDM_RECORD_VOLUME, "Volume1").u64Byte;
             // Both bytes are set, so the record claims 65535 parts. It can never be completed and
             // must be dropped without waiting for, or failing on, the parts that are not there.
             g.OnEveryDisk([u64At](u8* d) { d[u64At + LDM_VBLK_PART_COUNT] = 0xFF; d[u64At + LDM_VBLK_PART_COUNT + 1] = 0xFF; });
         },
         {384, 768}},
        {"every free slot repeating the records of one volume",
         [](tagMemoryGroup& g) {
             // The volume, component and partition records are copied in turn, so the free area
             // fills up with repeated sets that look valid. The 384-sector volume must still come
             // out once.
             const u64 u64Slots[] = {g.Slot(LDM_RECORD_VOLUME, "Volume3").u64Byte,
                                     g.Slot(LDM_RECORD_COMPONENT, "Volume3-01").u64Byte,
                                     g.Slot(LDM_RECORD_PARTITION, "Disk1-03").u64Byte};
             // Free space is taken to begin one slot after the last planned record, which relies
             // on the slots being listed in disk order and the last record having one part. The
             // end is 1472 sectors after relative sector 17, and the loop copies only slots that
             // fit in whole.
             const u64 u64Free = g.layout.vecSlots.back().u64Byte + 128;
             const u64 u64End = (g.layout.u64ConfigStart + 17 + 1472) * 512;
             g.OnEveryDisk([&](u8* d) {
                 size_t i = 0;
                 for (u64 at = u64Free; at + 128 <= u64End; at += 128, ++i)
                     memcpy(d + at, d + u64Slots[i % 3], 128);
             });
         },
         {256, 384, 768}},
        {"a disk record lost: its partitions have no device, the volumes stay",
         [](tagMemoryGroup& g) {
             // Disk3 holds nothing but the third column of Volume3. The volume's size comes out as
             // before, so this case cannot show the missing device;
             // LostDiskRecordLeavesExtentsWithoutDevice checks that.
             const u64 u64At = g.Slot(LDM_RECORD_DISK, "Disk3").u64Byte;
             g.OnEveryDisk([u64At](u8* d) { memset(d + u64At, 0, 128); });
         },
         {256, 384, 768}},
    };
    return s_cases;
}

TEST(LdmDatabase, DamagedDatabasesGiveWhatCanBeRead)
{
    for (const tagDamage& c : DamageCases())
    {
        SCOPED_TRACE(c.pszName);
        // A new group for each case, so that damage does not add up.
        tagMemoryGroup g(BaseGroup());
        c.damage(g);
        EXPECT_EQ(c.expected, g.Sizes());
    }
}

TEST(LdmDatabase, LostDiskRecordLeavesExtentsWithoutDevice)
{
    tagMemoryGroup g(BaseGroup());
    const u64 u64At = g.Slot(LDM_RECORD_DISK, "Disk3").u64Byte;
    g.OnEveryDisk([u64At](u8* d) { memset(d + u64At, 0, 128); });
    const std::vector<tagVolumeInfo> vec = g.Volumes();
    ASSERT_EQ(3u, vec.size());
    // Only the column on the lost disk has no device; the neighbouring column keeps its index 1.
    EXPECT_EQ(-1, vec[2].vecExtents[2].nDeviceIndex);
    EXPECT_EQ(-1, vec[2].vecExtents[2].nDeviceType);
    EXPECT_EQ(1, vec[2].vecExtents[1].nDeviceIndex);
}

// Records longer than one slot are read whole; one whose parts repeat (a
// chain that loops back) is refused and the rest stay.
TEST(LdmDatabase, SplitRecords)
{
    tagLdmGenGroup group = BaseGroup();
    // The name of 90 characters makes the volume record too long for one 128-byte slot. The ASSERT
    // on nParts confirms the split, since without it the rest of the test would prove nothing
    // about joined parts.
    group.vecVolumes[1].strName = std::string(90, 'L');
    group.vecVolumes[1].strHint = "G:";
    tagMemoryGroup g(group);
    const tagLdmGenSlot& slot = g.Slot(LDM_RECORD_VOLUME, group.vecVolumes[1].strName);
    ASSERT_EQ(2u, slot.nParts);

    std::vector<u8>& disk = g.vecDisks[0];
    KMemorySectorReader reader(disk.data(), disk.size(), 512);
    tagLdmDisk ldm;
    ldm.pReader = &reader;
    // FindPrivHead has to come first, because it fills in the header that ReadLdmRecords uses to
    // find the database. Only the reader and the header are set here; the device fields matter
    // when extents are matched to disks.
    ASSERT_EQ(1, KVolumeManager::FindPrivHead(reader, reader.TotalSectors(), &ldm.head));
    tagLdmDatabase database;
    ASSERT_EQ(1, KVolumeManager::ReadLdmRecords(ldm, &database));
    ASSERT_EQ(3u, database.vecVolumes.size());
    EXPECT_EQ(group.vecVolumes[1].strName, database.vecVolumes[1].strName);
    EXPECT_EQ("G:", database.vecVolumes[1].strHint);
    EXPECT_EQ(768u, database.vecVolumes[1].u64Size);
    EXPECT_EQ((std::multiset<u64>{256, 384, 768}), g.Sizes());

    // The second part claims to be the first again.
    g.OnEveryDisk([&slot](u8* d) { d[slot.u64Byte + 128 + LDM_VBLK_PART + 1] = 0; });
    EXPECT_EQ((std::multiset<u64>{256, 384}), g.Sizes());
}

// A striped volume whose stripe unit is 0 is refused; the others stay.
TEST(LdmDatabase, ZeroStripeRefused)
{
    tagLdmGenGroup group = BaseGroup();
    // The other records of the striped volume stay sound, so it is the stripe unit alone that
    // costs the 384-sector volume its place.
    group.vecVolumes[2].u64StripeSectors = 0;
    tagMemoryGroup g(group);
    EXPECT_EQ((std::multiset<u64>{256, 768}), g.Sizes());
}

// Disk records of the later revision carry the GUID in binary form; the
// volume's optional fields are read by their flag bits.
TEST(LdmDatabase, BinaryDiskGuidsAndOptionalVolumeFields)
{
    tagLdmGenGroup group = BaseGroup();
    group.bBinaryDiskGuids = true;
    group.vecVolumes[0].bExtraFields = true;
    group.vecVolumes[0].strHint = "E:";
    tagMemoryGroup g(group);
    const std::vector<tagVolumeInfo> vec = g.Volumes();
    ASSERT_EQ(3u, vec.size());
    // Extents find their device by the disk's GUID. If the binary form were read wrongly, the
    // volumes would still be listed but with device index -1, as after a lost disk record.
    for (const tagVolumeInfo& info : vec)
        for (const tagVolumeExtent& e : info.vecExtents)
            EXPECT_GE(e.nDeviceIndex, 0);

    // The copy on the second disk is read, and the record checked at the end is that of the third:
    // a database describes the disks of the whole group, not just its own.
    KMemorySectorReader reader(g.vecDisks[1].data(), g.vecDisks[1].size(), 512);
    tagLdmDisk ldm;
    ldm.pReader = &reader;
    ASSERT_EQ(1, KVolumeManager::FindPrivHead(reader, reader.TotalSectors(), &ldm.head));
    tagLdmDatabase database;
    ASSERT_EQ(1, KVolumeManager::ReadLdmRecords(ldm, &database));
    EXPECT_EQ("E:", database.vecVolumes[0].strHint);
    // The binary GUID has to come out in the same text form as the planned one, or comparing the
    // two would fail.
    EXPECT_EQ(g.layout.vecDiskGuids[2], database.vecDisks[2].strGuid);
}

TEST(LdmDatabase, VariableFields)
{
    // Fields of a length byte and its value: an empty number at offset 0, 0x7F at 1, 0x1234 at 3,
    // eight bytes at 6. The bad length 9 is at 15, and nine bytes do follow it, so it is refused
    // for its length and not for lack of data. At 25 a text claims 3 bytes where only one is left.
    const u8 aby[] = {0, 1, 0x7F, 2, 0x12, 0x34, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 'a'};
    const KByteReader r(aby, sizeof(aby));
    size_t n = 0;
    // Starts at 99 so that the first read shows that a length of 0 stores the value 0 and does not
    // leave the variable alone.
    u64 v = 99;
    ASSERT_EQ(1, KVolumeManager::ReadVarNumber(r, &n, &v));
    EXPECT_EQ(0u, v);
    ASSERT_EQ(1, KVolumeManager::ReadVarNumber(r, &n, &v));
    EXPECT_EQ(0x7Fu, v);
    ASSERT_EQ(1, KVolumeManager::ReadVarNumber(r, &n, &v));
    EXPECT_EQ(0x1234u, v);
    ASSERT_EQ(1, KVolumeManager::ReadVarNumber(r, &n, &v));
    EXPECT_EQ(0x0102030405060708u, v);
    EXPECT_EQ(15u, n);
    EXPECT_EQ(0, KVolumeManager::ReadVarNumber(r, &n, &v));     // length byte 9
    // A refused number leaves the offset on its length byte.
    EXPECT_EQ(15u, n);
    n = 25;
    std::string str;
    EXPECT_EQ(0, KVolumeManager::ReadVarString(r, &n, &str, 16)); // runs past the buffer
    // Offset 1 holds a length of 1 and the byte 0x7F, read here as text. A field size of 1 leaves
    // room for no characters, so the text is empty, but the offset still moves past the whole
    // field, 1 + 1 + 1 = 3, and the next field would be read from the right place.
    n = 1;
    ASSERT_EQ(1, KVolumeManager::ReadVarString(r, &n, &str, 1));  // kept to the field size minus one
    EXPECT_EQ("", str);
    EXPECT_EQ(3u, n);
}
}  // namespace
