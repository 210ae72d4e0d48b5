// The entry rules of the FAT directory walk: root directories of a mkfs.fat
// FAT16 volume (tests/fixtures/fat_volumes.sh) rewritten with hand-made
// entries, each table row the entries and the names that must come out.
#include "filesystems/fat/FatFileSystem.h"
#include "platform/PlatformText.h"
#include "tests/filesystems/fat/FatTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Writes hand-made 32-byte entries into the root directory of a FAT16 image and checks which names
// the reader makes of them. ShortEntry and Slots build the entries, and Join puts them in stored
// order. RootNames loads the volume once to find the root, overwrites it in memory and loads it
// again with a second reader. The last test leaves the image as it is and checks the fields of the
// first records.
typedef std::vector<std::array<u8, 32>> Entries;

// psz11 holds the name as stored: eight characters of base name and three of extension, padded
// with blanks and without a dot. The defaults make a plausible small file, so a table row states
// only what it is about.
std::array<u8, 32> ShortEntry(const char* psz11, u8 nAttr = FAT_ATTR_ARCHIVE, u32 nSize = 10, u16 wCluster = 3)
{
    std::array<u8, 32> e{};
    memcpy(e.data(), psz11, 11);
    e[FAT_DIR_ATTR] = nAttr;
    StoreLE16(e.data() + FAT_DIR_WTIME, 0x6000);  // 12:00
    // The year counts from 1980 in the top seven bits: 45 << 9 | 1 << 5 | 1 = 0x5A21.
    StoreLE16(e.data() + FAT_DIR_WDATE, 0x5A21);  // 2025-01-01
    StoreLE16(e.data() + FAT_DIR_CLUSTER_LOW, wCluster);
    StoreLE32(e.data() + FAT_DIR_SIZE, nSize);
    return e;
}

// The slots of a long name for the short name, in the order they are stored.
Entries Slots(const std::u16string& strName, const char* psz11, int nSlots = 0, bool bDeleted = false,
              u8 byChecksum = 0)
{
    std::u16string units = strName;
    // A name that does not fill its last slot ends with one zero unit and is then padded with
    // 0xFFFF. "long one" has 8 units, gets the zero and four pads, and fills one slot of 13. A
    // name of exactly 13 units gets neither.
    if (units.size() % 13)
        units += u'\0';
    while (units.size() % 13)
        units += u'\xFFFF';
    if (nSlots == 0)
        nSlots = static_cast<int>(units.size() / 13);
    // Changes the length only when the caller asks for another number of slots. For 21 slots the
    // one slot of "x" is followed by 20 slots full of the letter x.
    units.resize(static_cast<size_t>(nSlots) * 13, u'x');
    // A byChecksum of 0 means the right checksum of the short name; another value replaces it to
    // break the tie between slots and short entry.
    const u8 bySum = byChecksum ? byChecksum : FatShortNameChecksum(reinterpret_cast<const u8*>(psz11));
    // Byte offsets of the 13 units in a slot, in groups of 5, 6 and 2 around the attribute,
    // checksum and cluster fields.
    static const size_t offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    Entries vec;
    // The last part of the name is stored first. With two slots, the first stored is number 2 with
    // the last-slot flag and units 13 to 25, followed by number 1 with units 0 to 12.
    for (int n = nSlots; n >= 1; --n)
    {
        std::array<u8, 32> e{};
        // The deleted mark takes the place of the sequence number, so only the stored order and
        // the checksum still tell how deleted slots belong together.
        e[0] = bDeleted ? FAT_DIR_DELETED : static_cast<u8>(n | (n == nSlots ? FAT_LFN_LAST : 0));
        e[FAT_DIR_ATTR] = FAT_ATTR_LFN;
        e[FAT_LFN_CHECKSUM] = bySum;
        for (int i = 0; i < 13; ++i)
            StoreLE16(e.data() + offsets[i], static_cast<u16>(units[static_cast<size_t>(n - 1) * 13 + i]));
        vec.push_back(e);
    }
    return vec;
}

// Keeps the order of the parts, which matters because slots count for the short entry that follows
// them.
Entries Join(std::initializer_list<Entries> parts)
{
    Entries vec;
    for (const Entries& part : parts)
        vec.insert(vec.end(), part.begin(), part.end());
    return vec;
}

std::string Utf8(const std::u16string& str)
{
    char sz[1024];
    // The input length is given in bytes, two for each unit. 256 units need at most 768 bytes of
    // UTF-8, so the buffer is large enough.
    const int n = PlatUtf16ToUtf8(sz, sizeof(sz), str.data(), static_cast<int>(str.size() * 2));
    return std::string(sz, static_cast<size_t>(n));
}

// The names of the records the root gives, in order, with "*" before deleted ones.
std::vector<std::string> RootNames(const Entries& entries)
{
    // Read from disk once for all table rows. Each call changes only the volume's own copy.
    static const std::vector<u8> s_image = ReadFileBytes(FixtureFile("fat_volumes", "fat16.img"));
    KImageVolume volume(s_image);
    // Loaded only to learn where the root directory lies and how long it is.
    KFatFileSystem probe;
    probe.SetVolumeIO(&volume);
    EXPECT_EQ(0, probe.LoadRecords(-1));
    const FatVolumeParams params = probe.GetParams();
    u8* pRoot = volume.vecImage.data() + params.s64RootSector * 512;
    // Clears the original entries, so that only the given ones can produce names. They must fit in
    // nRootSectors * 512 bytes, at 32 bytes each.
    memset(pRoot, 0, params.nRootSectors * 512);
    for (size_t i = 0; i < entries.size(); ++i)
        memcpy(pRoot + i * 32, entries[i].data(), 32);

    // A new reader, as probe has already loaded the records of the old root.
    KFatFileSystem fat;
    fat.SetVolumeIO(&volume);
    EXPECT_EQ(0, fat.LoadRecords(-1));
    std::vector<std::string> vecNames;
    KFileNode* pStore = fat.GetFileNode();
    // Starts after the root and "Lost Files", which are there whatever the directory holds.
    for (int i = 2; i < pStore->GetCount(); ++i)
    {
        const tagFileNodeHeader* pRecord = pStore->GetRecord(i);
        vecNames.push_back(std::string(pRecord->bySource & RS_DELETED ? "*" : "") + pRecord->pszName);
    }
    return vecNames;
}

TEST(FatEntries, NamesOfTheRootDirectory)
{
    // 5 + 245 + 5 = 255 units, which with the zero and four pads fill 20 slots. One unit more also
    // takes 20 slots, so the next case differs in name length and not in slot count.
    const std::u16string strLong255 = u"L\u00e5ng-" + std::u16string(245, u'n') + u"\u00f1.txt";
    const std::u16string strLong256 = strLong255 + u"x";
    struct Case
    {
        const char* pszName;
        Entries entries;
        std::vector<std::string> vecNames;
    };
    // Where only the long name is unusable, the short name must come out in its place. Where the
    // short entry itself is refused, nothing comes out, and its slots must not pass to a later
    // entry even if the checksum would fit.
    const Case cases[] = {
        {"short names", Join({{ShortEntry("README  TXT"), ShortEntry("NOEXT      "), ShortEntry("A       B  ")}}),
         {"README.TXT", "NOEXT", "A.B"}},
        {"0x05 stands for 0xE5", {ShortEntry("\x05" "BCDEFGHTXT")}, {PlatOemToUtf8("\xE5", 1) + "BCDEFGH.TXT"}},
        {"a blank inside the base name", {ShortEntry("AB CD   TXT"), ShortEntry("OK      TXT")}, {"OK.TXT"}},
        {"forbidden characters", {ShortEntry("A*B     TXT"), ShortEntry("A?B     TXT"), ShortEntry("AB      T|T")}, {}},
        {"a long name", Join({Slots(u"Ünïcode name.text", "UNICOD~1TEX"), {ShortEntry("UNICOD~1TEX")}}),
         {"Ünïcode name.text"}},
        {"255 units in 20 slots", Join({Slots(strLong255, "LANG-N~1TXT"), {ShortEntry("LANG-N~1TXT")}}),
         {Utf8(strLong255)}},
        {"256 units", Join({Slots(strLong256, "LANG-N~1TXT"), {ShortEntry("LANG-N~1TXT")}}), {"LANG-N~1.TXT"}},
        {"21 slots", Join({Slots(u"x", "TWENTY~1TXT", 21), {ShortEntry("TWENTY~1TXT")}}), {"TWENTY~1.TXT"}},
        {"a wrong checksum", Join({Slots(u"long one", "LONGON~1   ", 0, false, 0x77), {ShortEntry("LONGON~1   ")}}),
         {"LONGON~1"}},
        {"a colon in the long name", Join({Slots(u"a:b", "AB      TXT"), {ShortEntry("AB      TXT")}}), {"AB.TXT"}},
        {"slots before a volume label",
         Join({Slots(u"labelled", "LABEL~1    "), {ShortEntry("MY LABEL   ", FAT_ATTR_VOLUME, 0, 0)},
               {ShortEntry("LABEL~1    ")}}),
         {"LABEL~1"}},
        {"slots before an invalid entry",
         Join({Slots(u"lost name", "LOSTNA~1   "), {ShortEntry("BAD*    TXT")}, {ShortEntry("LOSTNA~1   ")}}),
         {"LOSTNA~1"}},
        {"32 equal bytes", {ShortEntry("AAAAAAAAAAA", 0x41, 0x41414141, 0x4141), ShortEntry("OK      TXT")},
         {"OK.TXT"}},
        {"a size of 0xFFFFFFF8 or more", {ShortEntry("HUGE    BIN", FAT_ATTR_ARCHIVE, 0xFFFFFFF8)}, {}},
        {"a file larger than the volume", {ShortEntry("BIG     BIN", FAT_ATTR_ARCHIVE, 0x7FFFFFFF)}, {}},
        {"a file with a cluster past the FAT", {ShortEntry("FAR     BIN", FAT_ATTR_ARCHIVE, 10, 0xFFF0)}, {}},
        {"deleted, with its slots", Join({Slots(u"gone long.txt", "\xe5ONELO~1TXT", 0, true), {ShortEntry("\xe5ONELO~1TXT")}}),
         {"*gone long.txt"}},
        {"deleted, without slots", {ShortEntry("\xe5ONE    TXT")}, {"*_ONE.TXT"}},
        {"a free entry ends a run of slots",
         Join({Slots(u"the name", "THENAM~1   "), {std::array<u8, 32>{}}, {ShortEntry("THENAM~1   ")}}),
         {"THENAM~1"}},
        {"entries after a free one are read", {std::array<u8, 32>{}, ShortEntry("AFTER   TXT")}, {"AFTER.TXT"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.vecNames, RootNames(c.entries)) << c.pszName;
}

TEST(FatEntries, RecordFieldsOfAFileEntry)
{
    const std::vector<u8> vecImage = ReadFileBytes(FixtureFile("fat_volumes", "fat16.img"));
    KImageVolume volume(vecImage);
    KFatFileSystem fat;
    fat.SetVolumeIO(&volume);
    ASSERT_EQ(0, fat.LoadRecords(-1));
    const FatVolumeParams& params = fat.GetParams();
    KFileNode* pStore = fat.GetFileNode();
    ASSERT_GT(pStore->GetCount(), 3);
    const auto* pRoot = static_cast<const tagFatFileNode*>(pStore->GetRecord(0));
    EXPECT_STREQ("(FAT16) 32.00 MB", pRoot->pszName);  // a volume outside the volume list
    EXPECT_EQ(0x85, Val(pRoot->wFlags));
    EXPECT_EQ(FA_FOLDER, Val(pRoot->wAttributes));
    const auto* pLost = static_cast<const tagFatFileNode*>(pStore->GetRecord(1));
    EXPECT_STREQ("Lost Files", pLost->pszName);
    EXPECT_EQ(1u, Val(pLost->nId));
    EXPECT_EQ(RS_LOST | RS_FAT, Val(pLost->bySource));
    const auto* pSmall = static_cast<const tagFatFileNode*>(pStore->GetRecord(2));
    EXPECT_STREQ("SMALL.TXT", pSmall->pszName);
    EXPECT_EQ(0x9F, Val(pSmall->wFlags));
    EXPECT_EQ(6u, Val(pSmall->u64Size));
    EXPECT_EQ(RS_NORMAL | RS_FAT | RS_LOCAL_TIME, Val(pSmall->bySource));
    // The file's id is its first cluster. Data clusters start at 2, so it cannot meet 0, the
    // parent id of root entries, or 1, the id of "Lost Files".
    EXPECT_EQ(Val(pSmall->nId), Val(pSmall->nFirstCluster));
    EXPECT_EQ(0u, Val(pSmall->nParentId));
    EXPECT_EQ(static_cast<u64>(FatClusterSector(params, Val(pSmall->nFirstCluster))), Val(pSmall->u64FirstSector));
    u64 u64Modified;
    // Copies the eight bytes of the time into one number; the check is only that a time was set,
    // not which one.
    memcpy(&u64Modified, &pSmall->ftModification, 8);
    EXPECT_NE(0u, u64Modified);
}
}  // namespace
