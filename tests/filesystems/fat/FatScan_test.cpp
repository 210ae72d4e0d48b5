// The FAT full scan over images in memory: volumes whose boot sector or MBR
// was zeroed (found through the FAT32 backup boot sector, or from their
// directory sectors), a volume formatted again over old files (the old
// directories come back under "Lost Files"), the boot-sector and
// directory-sector checks, and the result-file state of a scan.
#include "filesystems/fat/FatFileSystem.h"
#include "tests/filesystems/fat/FatTestSupport.h"
#include "tests/fsframe/MemoryStorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <algorithm>
#include <array>
#include <map>

namespace
{
// At 512 bytes a sector this is 1 MiB per call, and the last call of a scan may carry fewer
// sectors.
constexpr u32 SCAN_CHUNK_SECTORS = 2048;

// One finished scan with everything needed to go on using it. The reader is given a raw pointer to
// the volume, so pVolume is declared first: members are destroyed in reverse order, and the reader
// goes before the volume.
struct tagScanned
{
    std::unique_ptr<KImageVolume> pVolume;
    std::unique_ptr<KFatFileSystem> pFat;
    // The same structure goes into each ScanSectors call, so its counters add up over the whole
    // scan.
    ScannedInfo info{};
};

// Scans the whole image in chunks, as the scanning thread does, and finishes.
void Scan(tagScanned* pScanned, std::vector<u8> vecImage, int nVolumeType)
{
    // The image moves into the volume, and the scan below reads its bytes from there. The ASSERT
    // macros return from this function only, not from the calling test, so a test goes on after a
    // failed scan with whatever was found so far.
    pScanned->pVolume = std::make_unique<KImageVolume>(std::move(vecImage));
    pScanned->pVolume->nVolumeType = nVolumeType;
    pScanned->pFat = std::make_unique<KFatFileSystem>();
    KFatFileSystem& fat = *pScanned->pFat;
    fat.SetVolumeIO(pScanned->pVolume.get());
    // ResetScan must follow SetVolumeIO, since without a volume it returns an error.
    ASSERT_EQ(0, fat.ResetScan());
    const std::vector<u8>& vec = pScanned->pVolume->vecImage;
    const u64 u64Sectors = vec.size() / 512;
    for (u64 s = 0; s < u64Sectors; s += SCAN_CHUNK_SECTORS)
    {
        // For example, 5000 sectors are passed as 2048, 2048 and 904, so no call reads past the
        // end of the image.
        const int n = static_cast<int>(std::min<u64>(SCAN_CHUNK_SECTORS, u64Sectors - s));
        ASSERT_EQ(0, fat.ScanSectors(&pScanned->info, s, vec.data() + s * 512, n));
    }
    ASSERT_EQ(0, fat.FinishScan());
}

// The found volume with that start and type; -1 when there is none.
int FindFound(const KFatFileSystem& fat, u64 u64Start, u32 nType)
{
    // Returns the first match. The index is the one LoadRecords and GetFoundVolumeInfo take, and
    // it holds only as long as the list of found volumes is unchanged.
    const std::vector<FatVolumeRecord>& vec = fat.GetFoundVolumes();
    for (size_t i = 0; i < vec.size(); ++i)
        if (vec[i].u64StartSector == u64Start && vec[i].nPartitionType == nType)
            return static_cast<int>(i);
    return -1;
}

// The sources of a fixture's list file: path -> file.
std::map<std::string, std::string> Sources(const std::string& strDir)
{
    // Each line holds the name of a source file, a tab, and the path that file has on the volume.
    // A list that cannot be opened gives an empty map, so loops over the result run zero times
    // without an error.
    std::map<std::string, std::string> mapOut;
    std::ifstream list(strDir + "/list");
    for (std::string strLine; std::getline(list, strLine);)
    {
        const size_t nTab = strLine.find('\t');
        mapOut[strLine.substr(nTab + 1)] = strDir + "/" + strLine.substr(0, nTab);
    }
    return mapOut;
}

// Folds ASCII letters only. The bytes of a UTF-8 character such as "Ü" stay as they are, so
// non-ASCII letters must already agree in case to match.
std::string Lower(std::string str)
{
    for (char& c : str)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return str;
}

// Loads found volume nIndex and lists its tree.
std::vector<tagListedEntry> LoadFound(tagScanned* pScanned, int nIndex, KNodeTree* pTree,
                                      std::vector<tagListedEntry>* pvecLost)
{
    // The records must be loaded before the tree is built from them. The returned entries hold
    // record pointers got from the tree, so the tree and the reader must outlive the list. EXPECT
    // is used because ASSERT cannot return from a function with a result.
    EXPECT_EQ(0, pScanned->pFat->LoadRecords(nIndex));
    EXPECT_EQ(0, pScanned->pFat->BuildTree(pTree));
    return ListTree(*pTree, pvecLost);
}

// Saves the record and compares it with the source file.
void ExpectSavedEquals(KFatFileSystem& fat, const tagFileNodeHeader* pRecord, const std::string& strSource,
                       const std::string& strLabel)
{
    // The counter runs on through all tests of the process, so each save gets its own file name
    // and no comparison reads the output of an earlier one.
    static int s_nSaved = 0;
    const std::string strOut = TempDir("fat_scan_save") + "/" + std::to_string(++s_nSaved);
    EXPECT_EQ(0, fat.SaveFile(pRecord, strOut)) << strLabel;
    EXPECT_EQ(ReadFileBytes(strSource), ReadFileBytes(strOut)) << strLabel;
}

TEST(FatScan, ZeroedBootSectorIsFoundThroughTheBackup)
{
    std::vector<u8> vecImage = ReadFileBytes(FixtureFile("fat_volumes", "fat32.img"));
    ASSERT_FALSE(vecImage.empty());
    KImageVolume intactVolume(vecImage);
    KFatFileSystem intact;
    intact.SetVolumeIO(&intactVolume);
    ASSERT_EQ(0, intact.LoadRecords(-1));
    // The reference values above are read before this wipe. LoadRecords(-1) opens the volume
    // without a scan, while an index of 0 or more selects a found volume.
    std::fill_n(vecImage.begin(), 512, 0);

    tagScanned scanned;
    Scan(&scanned, vecImage, VT_BASIC);
    // The start is 0 although sector 0 now holds zeros: the backup lies at sector 6, and a
    // backup's volume starts six sectors before it, 6 - 6 = 0.
    const int nIndex = FindFound(*scanned.pFat, 0, PT_FAT32);
    ASSERT_GE(nIndex, 0);
    const FatVolumeRecord& found = scanned.pFat->GetFoundVolumes()[static_cast<size_t>(nIndex)];
    EXPECT_EQ(vecImage.size() / 512, Val(found.u64Sectors));
    EXPECT_EQ(intact.GetParams().nSectorsPerCluster, Val(found.wSectorsPerCluster));
    EXPECT_EQ(static_cast<u64>(intact.GetParams().s64DataSector), Val(found.u64DataSector));
    EXPECT_STREQ("THIRTYTWO", found.szLabel);
    // The backup read as a primary (a volume six sectors late) ranks below it.
    EXPECT_EQ(0, nIndex);
    for (const FatVolumeRecord& r : scanned.pFat->GetFoundVolumes())
        EXPECT_LE(Val(r.nScore), Val(found.nScore));
    FoundVolumeInfo info{};
    // This call returns 1 for a valid index and 0 for one past the end, unlike the scan calls,
    // where 0 means success. The info is the leading FOUND_VOLUME_INFO_SIZE bytes of the record.
    ASSERT_EQ(1, scanned.pFat->GetFoundVolumeInfo(nIndex, &info));
    EXPECT_EQ(0, memcmp(&info, &found, FOUND_VOLUME_INFO_SIZE));
    EXPECT_EQ(0, scanned.pFat->GetFoundVolumeInfo(static_cast<int>(scanned.pFat->GetFoundVolumes().size()), &info));
    EXPECT_GE(scanned.info.nFatBootRecords, 1u);
    EXPECT_GE(scanned.info.nFatFolders, 8u);

    // Its records: every file of the volume, saved whole.
    KNodeTree tree;
    const std::vector<tagListedEntry> vecListed = LoadFound(&scanned, nIndex, &tree, nullptr);
    const std::string strSources = FixtureDir("fat_volumes") + "/src/fat32";
    size_t nChecked = 0;
    for (const auto& [strPath, strSource] : Sources(strSources))
    {
        // Empty sources have no content to compare and do not count towards nChecked.
        if (ReadFileBytes(strSource).empty())
            continue;
        // Deleted entries are passed over, so an old entry with the same path cannot stand in for
        // the live file.
        const tagListedEntry* pEntry = nullptr;
        for (const tagListedEntry& entry : vecListed)
            if (!entry.bDeleted && Lower(entry.strPath) == Lower(strPath))
                pEntry = &entry;
        if (strPath.find("fünf") != std::string::npos)
            continue;  // a short name in code page 437 (checked by the reader's tests)
        ASSERT_NE(nullptr, pEntry) << strPath;
        ExpectSavedEquals(*scanned.pFat, pEntry->pRecord, strSource, strPath);
        ++nChecked;
    }
    // Guards against a loop that checks little or nothing, as it would with a missing or shortened
    // list.
    EXPECT_GT(nChecked, 40u);
}

TEST(FatScan, ZeroedMbrAndBootSectorAreFoundFromDirectories)
{
    std::vector<u8> vecImage = ReadFileBytes(FixtureFile("fat_volumes", "disk.img"));
    ASSERT_FALSE(vecImage.empty());
    // Cuts out the partition, 32768 sectors from sector 2048, and reads it as a volume of its own.
    // Its sector numbers then count from the partition start, so 2048 is added below to get
    // sectors of the disk.
    KImageVolume partVolume(std::vector<u8>(vecImage.begin() + 2048 * 512, vecImage.begin() + (2048 + 32768) * 512));
    KFatFileSystem part;
    part.SetVolumeIO(&partVolume);
    ASSERT_EQ(0, part.LoadRecords(-1));
    const u64 u64Data = 2048 + static_cast<u64>(part.GetParams().s64DataSector);
    // Only these two sectors are lost, the MBR and the partition's boot sector. The directories
    // the scan relies on stay intact.
    std::fill_n(vecImage.begin(), 512, 0);
    std::fill_n(vecImage.begin() + 2048 * 512, 512, 0);

    tagScanned scanned;
    Scan(&scanned, vecImage, VT_PHYSICAL_DISK);
    // The FAT32 partition by its boot sector, as the partition table gave it.
    const int nFat32 = FindFound(*scanned.pFat, 36864, PT_FAT32);
    ASSERT_GE(nFat32, 0);
    EXPECT_EQ(139264u, Val(scanned.pFat->GetFoundVolumes()[static_cast<size_t>(nFat32)].u64Sectors));
    EXPECT_EQ(2u, Val(scanned.pFat->GetFoundVolumes()[static_cast<size_t>(nFat32)].wSectorsPerCluster));
    // The FAT16 partition from its directory starts: its data area and
    // cluster size, a size up to its last file, typed by that size.
    int nFromDirs = -1;
    // FindFound cannot be used with start 2048 here: a volume known only by its directories has
    // its data sector as its start. The data sector and the cluster size identify it instead.
    for (size_t i = 0; i < scanned.pFat->GetFoundVolumes().size(); ++i)
    {
        const FatVolumeRecord& r = scanned.pFat->GetFoundVolumes()[i];
        if (r.u64DataSector == u64Data && r.wSectorsPerCluster == part.GetParams().nSectorsPerCluster)
            nFromDirs = static_cast<int>(i);
    }
    ASSERT_GE(nFromDirs, 0);
    // A copy, so the checks below do not depend on the reader's list.
    const FatVolumeRecord found = scanned.pFat->GetFoundVolumes()[static_cast<size_t>(nFromDirs)];
    // Start and data sector are the same, since directory clusters do not tell how many sectors
    // lie before the data area. For the same reason the root sector stays unset.
    EXPECT_EQ(u64Data, Val(found.u64StartSector));
    EXPECT_EQ(FAT_NO_SECTOR64, Val(found.u64RootSector));
    EXPECT_GE(Val(found.nFolders), 8u);
    EXPECT_GE(Val(found.nRootLevelFolders), 3u);
    // The type follows from the size alone: at most 32768 sectors is below 0x40000 (262144), so
    // this FAT16 partition is reported as FAT12.
    EXPECT_EQ(static_cast<u32>(PT_FAT12), Val(found.nPartitionType)) << "at most 0x40000 sectors";
    EXPECT_LE(Val(found.u64Sectors), 32768u);
    EXPECT_GT(Val(found.u64Sectors), 0u);

    // Loaded: the root region before the data area gives the root files, the
    // directory starts their folders; no FAT, so files are contiguous.
    KNodeTree tree;
    const std::vector<tagListedEntry> vecListed = LoadFound(&scanned, nFromDirs, &tree, nullptr);
    // The name of the root begins with the type in brackets. Only those eight characters are
    // compared, not what follows them.
    EXPECT_EQ(std::string("(FAT12) "), std::string(tree.GetRecordName(tree.GetRoot())).substr(0, 8));
    const std::string strSources = FixtureDir("fat_volumes") + "/src/p1";
    for (const char* pszPath : {"small.txt", "Ünïcödé long näme.txt", "frag1.bin", "frag3.bin",
                                "Ébène/zwei/drei/vier/fünf/sechs/bottom file.dat"})
    {
        const tagListedEntry* pEntry = nullptr;
        for (const tagListedEntry& entry : vecListed)
            if (!entry.bDeleted && Lower(entry.strPath) == Lower(pszPath))
                pEntry = &entry;
        if (std::string(pszPath).find("fünf") != std::string::npos)
            continue;
        ASSERT_NE(nullptr, pEntry) << pszPath;
        // The source is looked up by exact path, unlike the caseless search above, so the names in
        // the loop must be spelled as in the list file for the contents to be compared.
        for (const auto& [strPath, strSource] : Sources(strSources))
            if (strPath == pszPath)
                ExpectSavedEquals(*scanned.pFat, pEntry->pRecord, strSource, strPath);
    }
}

TEST(FatScan, ReformattedVolumeGivesItsOldDirectoriesUnderLostFiles)
{
    const std::string strImage = FixtureFile("fat_reformat", "reformat.img");
    const size_t nHash = FileHash(strImage);
    tagScanned scanned;
    Scan(&scanned, ReadFileBytes(strImage), VT_BASIC);
    const int nIndex = FindFound(*scanned.pFat, 0, PT_FAT32);
    // Index 0 is required, not just any match, because the new volume must rank first and the next
    // check reads record 0 directly.
    ASSERT_EQ(0, nIndex);
    EXPECT_STREQ("NEWVOLUME", scanned.pFat->GetFoundVolumes()[0].szLabel);
    KNodeTree tree;
    std::vector<tagListedEntry> vecLost;
    // The returned listing of the new volume is dropped; only the entries under "Lost Files"
    // matter here.
    LoadFound(&scanned, nIndex, &tree, &vecLost);

    // Old directory clusters are "$Root1", "$Root2" ... under "Lost Files".
    std::map<std::string, const tagListedEntry*> mapByName;
    std::vector<std::string> vecRoots;
    for (const tagListedEntry& entry : vecLost)
    {
        // For "$Root1/a/b.txt" the top is "$Root1" and the map key below is "b.txt". Without a
        // slash, substr takes the whole path, which makes a folder there a top-level one.
        const size_t nSlash = entry.strPath.find('/');
        const std::string strTop = entry.strPath.substr(0, nSlash);
        if (nSlash == std::string::npos && entry.bFolder)
            vecRoots.push_back(strTop);
        // The map points into vecLost, which must not grow from here on. Of files with the same
        // name, the last one listed is kept.
        if (!entry.bFolder)
            mapByName[entry.strPath.substr(entry.strPath.rfind('/') + 1)] = &entry;
    }
    ASSERT_FALSE(vecRoots.empty());
    EXPECT_NE(vecRoots.end(), std::find(vecRoots.begin(), vecRoots.end(), "$Root1"));
    size_t nFound = 0;
    const std::map<std::string, std::string> mapSources = Sources(FixtureDir("fat_reformat") + "/src");
    for (const auto& [strPath, strSource] : mapSources)
    {
        // Files are matched by name without their folders, because a directory found under
        // "$RootN" no longer has its full path. A source that is not found is skipped here and
        // only lowers the count, which must reach three quarters, rounded down: 30 of 40, or 7 of
        // 10.
        const auto it = mapByName.find(strPath.substr(strPath.rfind('/') + 1));
        if (it == mapByName.end())
            continue;
        ExpectSavedEquals(*scanned.pFat, it->second->pRecord, strSource, strPath);
        ++nFound;
    }
    // The first root cluster was formatted over; the rest comes back.
    EXPECT_GE(nFound, mapSources.size() * 3 / 4);
    // The scan works on bytes in memory; equal hashes show that the image file itself was not
    // written to.
    EXPECT_EQ(nHash, FileHash(strImage));
}

TEST(FatScan, BootSectorCandidates)
{
    std::vector<u8> vecBoot = ReadFileBytes(FixtureFile("fat_volumes", "fat16.img"), 0, 512);
    ASSERT_EQ(512u, vecBoot.size());
    FatVolumeRecord r{};
    // The 100 is the sector at which the boot sector is said to lie, and it becomes the start of
    // the candidate.
    ASSERT_TRUE(CheckFatBootCandidate(PT_FAT16, vecBoot.data(), 512, 100, &r));
    EXPECT_EQ(100u, Val(r.u64StartSector));
    EXPECT_EQ(65536u, Val(r.u64Sectors));
    // The fixed root region lies directly before the data area, so its start plus its length must
    // give the data sector.
    EXPECT_EQ(Val(r.u64RootSector) + Val(r.nRootSectors), Val(r.u64DataSector));
    EXPECT_FALSE(CheckFatBootCandidate(PT_FAT12, vecBoot.data(), 512, 0, &r));
    struct Case
    {
        const char* pszName;
        size_t nOffset;
        u16 wValue;
        bool bAccepted;
    };
    // Each row changes one field of a sector that was accepted above, so a refusal can only come
    // from that field. The row with 128 shows the largest cluster size still passing.
    const Case cases[] = {
        {"129 sectors per cluster", FAT_BPB_SECTORS_PER_CLUSTER, 129, false},
        {"3 sectors per cluster", FAT_BPB_SECTORS_PER_CLUSTER, 3, false},
        {"128 sectors per cluster", FAT_BPB_SECTORS_PER_CLUSTER, 128, true},
        {"4096 bytes per sector", FAT_BPB_BYTES_PER_SECTOR, 4096, false},
        {"three FATs", FAT_BPB_FAT_COUNT, 3, false},
        {"no root entries", FAT_BPB_ROOT_ENTRIES, 0, false},
        {"2049 root entries", FAT_BPB_ROOT_ENTRIES, 2049, false},
        {"no sectors per FAT", FAT_BPB_SECTORS_PER_FAT_16, 0, false},
    };
    for (const Case& c : cases)
    {
        std::vector<u8> vec = vecBoot;
        // These two fields are one byte wide. A 16-bit store would also overwrite the start of the
        // next field, and the row would then test two changes at once.
        if (c.nOffset == FAT_BPB_SECTORS_PER_CLUSTER || c.nOffset == FAT_BPB_FAT_COUNT)
            vec[c.nOffset] = static_cast<u8>(c.wValue);
        else
            StoreLE16(vec.data() + c.nOffset, c.wValue);
        EXPECT_EQ(c.bAccepted, CheckFatBootCandidate(PT_FAT16, vec.data(), 512, 0, &r)) << c.pszName;
    }
    // FAT12 claiming more than 0x40000 sectors.
    std::vector<u8> vec12 = ReadFileBytes(FixtureFile("fat_volumes", "fat12.img"), 0, 512);
    // The unchanged sector must pass first, so that the refusal below is due to the sector count
    // alone.
    ASSERT_TRUE(CheckFatBootCandidate(PT_FAT12, vec12.data(), 512, 0, &r));
    // A zero in the 16-bit count makes the 32-bit field the valid one. The value 0x40001 is one
    // above the limit and would not fit in 16 bits.
    StoreLE16(vec12.data() + FAT_BPB_TOTAL_SECTORS_16, 0);
    StoreLE32(vec12.data() + FAT_BPB_TOTAL_SECTORS_32, 0x40001);
    EXPECT_FALSE(CheckFatBootCandidate(PT_FAT12, vec12.data(), 512, 0, &r));
}

TEST(FatScan, StateOfAScanIsSavedAndLoaded)
{
    tagScanned scanned;
    Scan(&scanned, ReadFileBytes(FixtureFile("fat_reformat", "reformat.img")), VT_BASIC);
    // Loading first gives the saved state volume parameters, a FAT and file records, not just the
    // results of the scan.
    ASSERT_EQ(0, scanned.pFat->LoadRecords(0));
    KMemoryStorage storage;
    ASSERT_EQ(1, scanned.pFat->SaveState(&storage));

    KFatFileSystem loaded;
    KMemoryStorage reader(storage.Data());
    ASSERT_EQ(1, loaded.LoadState(&reader));
    // LoadState works without a volume. One is needed only for the LoadRecords call further down,
    // which reads the image again.
    loaded.SetVolumeIO(scanned.pVolume.get());
    EXPECT_EQ(scanned.pFat->GetFoundVolumes().size(), loaded.GetFoundVolumes().size());
    EXPECT_EQ(0, memcmp(scanned.pFat->GetFoundVolumes().data(), loaded.GetFoundVolumes().data(),
                        loaded.GetFoundVolumes().size() * sizeof(FatVolumeRecord)));
    EXPECT_EQ(scanned.pFat->GetDirHits().size(), loaded.GetDirHits().size());
    EXPECT_EQ(0, memcmp(&scanned.pFat->GetParams(), &loaded.GetParams(), sizeof(FatVolumeParams)));
    EXPECT_EQ(scanned.pFat->GetFat().GetBytes(), loaded.GetFat().GetBytes());
    EXPECT_EQ(scanned.pFat->GetFileNode()->GetCount(), loaded.GetFileNode()->GetCount());
    // The loaded found volume loads the same records again.
    ASSERT_EQ(0, loaded.LoadRecords(0));
    EXPECT_EQ(scanned.pFat->GetFileNode()->GetCount(), loaded.GetFileNode()->GetCount());

    // Every cut of the state is refused, and leaves an empty reader.
    const std::vector<u8>& vecState = storage.Data();
    for (size_t nCut : {size_t(0), size_t(3), size_t(4 + 212), vecState.size() / 2, vecState.size() - 1})
    {
        // Cuts 0 and 3 end before the leading 4-byte count is complete, the next two fall inside
        // the stream, and the last lacks a single byte. A fresh reader for each cut makes sure
        // that anything left in it comes from this load.
        KFatFileSystem cut;
        KMemoryStorage shortReader(std::vector<u8>(vecState.begin(), vecState.begin() + static_cast<long>(nCut)));
        EXPECT_EQ(0, cut.LoadState(&shortReader)) << nCut;
        EXPECT_TRUE(cut.GetFoundVolumes().empty());
        EXPECT_EQ(0, cut.GetFileNode()->GetCount());
    }
    // Counts larger than the stream are refused without allocating them.
    std::vector<u8> vecHuge = vecState;
    StoreLE32(vecHuge.data(), 0xFFFFFFFF);
    KFatFileSystem huge;
    KMemoryStorage hugeReader(vecHuge);
    EXPECT_EQ(0, huge.LoadState(&hugeReader));
}

TEST(FatScan, WithoutVolumeTheScanRefuses)
{
    KFatFileSystem fat;
    ScannedInfo info{};
    u8 sector[512] = {};
    // Each call refuses with its own error code when no volume is set.
    EXPECT_EQ(ERROR_CURRENT_DIRECTORY, fat.ResetScan());
    EXPECT_EQ(ERROR_NOT_SAME_DEVICE, fat.ScanSectors(&info, 0, sector, 1));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, fat.LoadRecords(0));
    // Sixteen zeroed sectors scan without error and give no volume. Index 0 is then out of range,
    // so LoadRecords fails just as it did without a volume.
    KImageVolume volume(std::vector<u8>(512 * 16, 0));
    fat.SetVolumeIO(&volume);
    ASSERT_EQ(0, fat.ResetScan());
    ASSERT_EQ(0, fat.ScanSectors(&info, 0, volume.vecImage.data(), 16));
    ASSERT_EQ(0, fat.FinishScan());
    // Starts at -1 so that a result of 0 proves the call has written the count.
    int nCount = -1;
    ASSERT_EQ(1, fat.GetFoundVolumeCount(&nCount));
    EXPECT_EQ(0, nCount);
    EXPECT_EQ(ERROR_INVALID_PARAMETER, fat.LoadRecords(0));
}
}  // namespace

namespace
{
// Builds one 32-byte short-name directory entry. The name must be 8 + 3 characters, padded with
// spaces and without a dot, since 11 bytes are copied whatever the string's length. The high half
// of the cluster number stays 0.
std::array<u8, 32> Entry(const char* psz11, u8 nAttr, u16 wCluster, u32 nSize)
{
    std::array<u8, 32> e{};
    memcpy(e.data(), psz11, 11);
    e[FAT_DIR_ATTR] = nAttr;
    StoreLE16(e.data() + FAT_DIR_WTIME, 0x6000);
    // The date must not be zero: an entry with month 0 counts as invalid, which is how the bad
    // entry of the next test is made.
    StoreLE16(e.data() + FAT_DIR_WDATE, 0x5A21);
    StoreLE16(e.data() + FAT_DIR_CLUSTER_LOW, wCluster);
    StoreLE32(e.data() + FAT_DIR_SIZE, nSize);
    return e;
}

TEST(FatScan, DirectorySectors)
{
    const std::array<u8, 32> good = Entry("FILE    TXT", FAT_ATTR_ARCHIVE, 5, 100);
    std::array<u8, 32> bad = good;
    bad[FAT_DIR_WDATE + 1] = 0;  // month 0
    // The month takes bits 5 to 8 of the date and so spans both bytes; both are cleared.
    bad[FAT_DIR_WDATE] = 0;
    struct Case
    {
        const char* pszName;
        std::vector<std::array<u8, 32>> entries;
        bool bDirectory;
    };
    // Valid entries come first. Sixteen entries of 32 bytes fill a 512-byte sector, so the two
    // counts together must not exceed 16.
    auto mix = [&](int nGood, int nBad) {
        std::vector<std::array<u8, 32>> v(static_cast<size_t>(nGood), good);
        v.insert(v.end(), static_cast<size_t>(nBad), bad);
        return v;
    };
    // One invalid entry and then fifteen valid ones: the sector is refused despite the high share,
    // so the first entry counts on its own.
    std::vector<std::array<u8, 32>> vecBadFirst = mix(15, 0);
    vecBadFirst.insert(vecBadFirst.begin(), bad);
    // In the full sectors half of the entries must be valid. In the short ones three valid entries
    // are enough and two are not, while a single entry passes with a 4096-byte file but not with
    // an empty one.
    const Case cases[] = {
        {"9 of 16 valid", mix(9, 7), true},
        {"8 of 16 valid", mix(8, 8), true},
        {"7 of 16 valid", mix(7, 9), false},
        {"the first entry invalid", vecBadFirst, false},
        {"one 4 KB file", {Entry("ONE     BIN", FAT_ATTR_ARCHIVE, 9, 4096)}, true},
        {"one empty file", {Entry("ONE     BIN", FAT_ATTR_ARCHIVE, 0, 0)}, false},
        {"two valid entries", mix(2, 0), false},
        {"three valid entries", mix(3, 0), true},
    };
    KImageVolume volume(std::vector<u8>(512 * 4096, 0));
    for (const Case& c : cases)
    {
        // A new reader for each case, so the number of hits is 0 or 1 and belongs to this sector.
        KFatFileSystem fat;
        fat.SetVolumeIO(&volume);
        ASSERT_EQ(0, fat.ResetScan());
        // Slots without an entry stay zero, which marks the end of a directory.
        u8 sector[512] = {};
        for (size_t i = 0; i < c.entries.size(); ++i)
            memcpy(sector + i * 32, c.entries[i].data(), 32);
        ScannedInfo info{};
        ASSERT_EQ(0, fat.ScanSectors(&info, 100, sector, 1));
        EXPECT_EQ(c.bDirectory ? 1u : 0u, fat.GetDirHits().size()) << c.pszName;
        EXPECT_EQ(c.bDirectory ? 1u : 0u, info.nFatFolderParts) << c.pszName;
    }
}

TEST(FatScan, DirectoryStartsMakeCandidates)
{
    KImageVolume volume(std::vector<u8>(512 * 200000, 0));
    volume.nVolumeType = VT_PHYSICAL_DISK;
    // Builds the first sector of a folder: "." names its own cluster, ".." its parent, with 0 for
    // the root, and one file of 30000 bytes starts in the cluster after the folder.
    auto start = [](u16 wDot, u16 wDotDot) {
        std::vector<u8> v(512, 0);
        memcpy(v.data(), Entry(".          ", FAT_ATTR_DIRECTORY, wDot, 0).data(), 32);
        memcpy(v.data() + 32, Entry("..         ", FAT_ATTR_DIRECTORY, wDotDot, 0).data(), 32);
        memcpy(v.data() + 64, Entry("FILE    TXT", FAT_ATTR_ARCHIVE, static_cast<u16>(wDot + 1), 30000).data(), 32);
        return v;
    };
    {
        // "." naming cluster 0 or 1: no data sector, no candidate.
        KFatFileSystem fat;
        fat.SetVolumeIO(&volume);
        ASSERT_EQ(0, fat.ResetScan());
        ScannedInfo info{};
        // Clusters are numbered from 2, so neither start can be turned into a data sector. Both
        // still count as directory hits and as folders.
        ASSERT_EQ(0, fat.ScanSectors(&info, 5000, start(0, 0).data(), 1));
        ASSERT_EQ(0, fat.ScanSectors(&info, 6000, start(1, 0).data(), 1));
        EXPECT_TRUE(fat.GetFoundVolumes().empty());
        EXPECT_EQ(2u, fat.GetDirHits().size());
        EXPECT_EQ(2u, info.nFatFolders);
    }
    // Three root-level folders of clusters 10, 20 and 30 under 4 sectors per
    // cluster, data area at 1000: a FAT12 volume on this whole disk; the
    // seven other cluster sizes hold the first folder alone and are removed.
    KFatFileSystem fat;
    fat.SetVolumeIO(&volume);
    ASSERT_EQ(0, fat.ResetScan());
    ScannedInfo info{};
    // The folders lie at sectors 1032, 1072 and 1112. The data sector is the folder's sector minus
    // (cluster - 2) times the cluster size: with 4 sectors, 1032 - 32 and 1072 - 72 both give
    // 1000, while with 8 they give 968 and 928, which disagree.
    for (const u16 wCluster : {10, 20, 30})
        ASSERT_EQ(0, fat.ScanSectors(&info, 1000 + (wCluster - 2) * 4, start(wCluster, 0).data(), 1));
    EXPECT_EQ(8u, fat.GetFoundVolumes().size()) << "eight for the first start; the others match one of them";
    // Weak candidates are dropped only here; until FinishScan all eight are in the list.
    ASSERT_EQ(0, fat.FinishScan());
    ASSERT_EQ(1u, fat.GetFoundVolumes().size());
    // The size checked last comes from the file of the third folder: it starts at cluster 31, its
    // 30000 bytes take 15 clusters of 2048, and 4 * 46 gives 184 sectors.
    const FatVolumeRecord r = fat.GetFoundVolumes()[0];
    EXPECT_EQ(1000u, Val(r.u64StartSector));
    EXPECT_EQ(1000u, Val(r.u64DataSector));
    EXPECT_EQ(4u, Val(r.wSectorsPerCluster));
    EXPECT_EQ(3u, Val(r.nFolders));
    EXPECT_EQ(3u, Val(r.nRootLevelFolders));
    EXPECT_EQ(static_cast<u32>(PT_FAT12), Val(r.nPartitionType));
    // The highest file end: cluster 31 + 30000 bytes of 2 KiB clusters.
    EXPECT_EQ(4u * (31 + 15), Val(r.u64Sectors));
}

TEST(FatScan, Fat32VolumeGivesThreeCandidatesOnce)
{
    // The FAT32 partition of disk.img: its boot sector, that sector taken as
    // a backup (six sectors before), and its backup taken as a primary (six
    // after); the backup taken as a backup is the volume itself again.
    std::vector<u8> vecImage = ReadFileBytes(FixtureFile("fat_volumes", "disk.img"));
    ASSERT_FALSE(vecImage.empty());
    KImageVolume volume(vecImage);
    KFatFileSystem fat;
    fat.SetVolumeIO(&volume);
    ASSERT_EQ(0, fat.ResetScan());
    ScannedInfo info{};
    const u64 u64Part = 36864;
    // Sixteen sectors are enough to cover the boot sector and its backup six sectors later.
    // FinishScan is left out, so the list holds the candidates as they were found.
    ASSERT_EQ(0, fat.ScanSectors(&info, u64Part, vecImage.data() + u64Part * 512, 16));
    std::vector<u64> vecStarts;
    for (const FatVolumeRecord& r : fat.GetFoundVolumes())
        if (r.nPartitionType == PT_FAT32)
            vecStarts.push_back(Val(r.u64StartSector));
    // Sorted, as the order of the candidates is not under test. Comparing whole vectors, here
    // 36858, 36864 and 36870, also rules out a duplicate of the middle one.
    std::sort(vecStarts.begin(), vecStarts.end());
    EXPECT_EQ((std::vector<u64>{u64Part - 6, u64Part, u64Part + 6}), vecStarts);
    // Counts the boot sectors read, not the candidates made from them: two sectors, three volumes.
    EXPECT_EQ(2u, info.nFatBootRecords);
}
}  // namespace

namespace
{
TEST(FatScan, Fat32RootOutsideTheFirstClusterIsReadWhole)
{
    // The first root cluster of fat32.img moves to a free cluster near the
    // end of the volume; boot sector, backup and both FATs follow it.
    std::vector<u8> vecImage = ReadFileBytes(FixtureFile("fat_volumes", "fat32.img"));
    ASSERT_FALSE(vecImage.empty());
    KImageVolume intactVolume(vecImage);
    KFatFileSystem intact;
    intact.SetVolumeIO(&intactVolume);
    ASSERT_EQ(0, intact.LoadRecords(-1));
    const FatVolumeParams params = intact.GetParams();
    // The last cluster number of the volume, as entries count from 0. It must be free, or the move
    // would overwrite file data.
    const u32 nMoved = params.nFatEntries - 1;
    ASSERT_EQ(0u, intact.GetFat().GetEntry(nMoved));
    const size_t nClusterBytes = params.nSectorsPerCluster * 512;
    std::copy_n(vecImage.begin() + FatClusterSector(params, 2) * 512, nClusterBytes,
                vecImage.begin() + FatClusterSector(params, nMoved) * 512);
    // The old place is wiped after the copy, so root entries can only be read from the new one.
    std::fill_n(vecImage.begin() + FatClusterSector(params, 2) * 512, nClusterBytes, 0);
    for (const i64 s64Fat : {params.s64Fat1Sector, params.s64Fat2Sector})
    {
        u8* pFat = vecImage.data() + s64Fat * 512;
        // Entry 2 lies at byte 8. Its link is copied to the new entry before it is cleared, so a
        // root of several clusters keeps the rest of its chain. Both FATs are changed alike.
        StoreLE32(pFat + size_t(nMoved) * 4, LoadLE32(pFat + 8));
        StoreLE32(pFat + 8, 0);
    }
    // The boot sector and its backup at sector 6 must name the same root cluster, as the scan
    // makes candidates from both.
    for (const size_t nBoot : {size_t(0), size_t(6)})
        StoreLE32(vecImage.data() + nBoot * 512 + FAT32_BPB_ROOT_CLUSTER, nMoved);

    KImageVolume movedVolume(vecImage);
    KFatFileSystem moved;
    moved.SetVolumeIO(&movedVolume);
    // Opens the altered image without a scan first: the same record count as before shows that the
    // move left a consistent volume.
    ASSERT_EQ(0, moved.LoadRecords(-1));
    EXPECT_EQ(intact.GetFileNode()->GetCount(), moved.GetFileNode()->GetCount());

    tagScanned scanned;
    Scan(&scanned, vecImage, VT_BASIC);
    const int nIndex = FindFound(*scanned.pFat, 0, PT_FAT32);
    ASSERT_GE(nIndex, 0);
    // The root sector must follow the root cluster given in the boot sector, not the start of the
    // data area.
    EXPECT_EQ(static_cast<u64>(FatClusterSector(params, nMoved)),
              Val(scanned.pFat->GetFoundVolumes()[static_cast<size_t>(nIndex)].u64RootSector));
    KNodeTree tree;
    const std::vector<tagListedEntry> vecListed = LoadFound(&scanned, nIndex, &tree, nullptr);
    // The first entries of the root lie in the first sector of its cluster.
    for (const char* pszName : {"small.txt", "Ünïcödé long näme.txt"})
    {
        // These names would be missing if the root were read from its old place or without its
        // first sector.
        bool bListed = false;
        for (const tagListedEntry& entry : vecListed)
            bListed = bListed || Lower(entry.strPath) == Lower(pszName);
        EXPECT_TRUE(bListed) << pszName;
    }
}
}  // namespace
