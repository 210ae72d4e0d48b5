// The NTFS reader on a volume made by mkntfs and filled through libntfs-3g
// (tests/fixtures/ntfs_files.sh): the listing against sleuthkit's fls, saved
// files against their sources and deleted ones against icat, the tree, the
// streams, the encrypted backup and the result-file state.
#include "filesystems/ntfs/NtfsFileSystem.h"

#include "fsframe/NodeTree.h"
#include "fsframe/OutputFile.h"
#include "platform/ByteReader.h"
#include "tests/filesystems/ntfs/NtfsTestSupport.h"
#include "tests/fsframe/MemoryStorage.h"
#include "tests/fsframe/TreeText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
// Loads the whole fixture volume anew for each test, so a test may save files or attach a progress
// client without touching another test's reader. The image is held in memory, m_fs reads it
// through m_pVolume, and m_paths maps each listed path to its node in the store of m_fs. The order
// in SetUp matters: the volume must be attached before LoadRecords, and the paths can be collected
// only once the records are loaded.
class NtfsReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strDir = NtfsFixtureDir("ntfs_files");
        SKIP_WITHOUT_NTFS_TOOLS(m_strDir);
        m_strImage = m_strDir + "/files.img";
        m_pVolume = std::make_unique<KBytesVolume>(ReadFileBytes(m_strImage));
        m_fs.SetVolumeIO(m_pVolume.get());
        ASSERT_EQ(0, m_fs.LoadRecords(-1));
        m_paths = StorePaths(m_fs);
    }

    // Gives nullptr for an unknown path instead of adding an empty entry as operator[] would, so a
    // test that reads the node has to check it first.
    const tagNtfsFileNode* Find(const std::string& strPath)
    {
        auto it = m_paths.find(strPath);
        return it == m_paths.end() ? nullptr : it->second;
    }

    std::string m_strDir;
    std::string m_strImage;
    // Declared before m_fs, so it is destroyed after it; m_fs holds only a raw pointer to this
    // volume.
    std::unique_ptr<KBytesVolume> m_pVolume;
    KNtfsFileSystem m_fs;
    std::map<std::string, const tagNtfsFileNode*> m_paths;
};

TEST_F(NtfsReader, ListingEqualsFlsForEveryUserEntry)
{
    // This loop checks one direction only, that what fls lists is found with the same state, type,
    // record number and size. An entry that only our listing marks as deleted is caught by the set
    // comparison further down.
    int nChecked = 0, nDeleted = 0;
    for (const FlsEntry& e : ParseFls(m_strDir + "/fls.txt"))
    {
        if (!IsUserEntry(e))
            continue;
        const tagNtfsFileNode* p = Find(e.strPath);
        ASSERT_NE(nullptr, p) << e.strPath;
        EXPECT_EQ(e.bDeleted, (p->bySource & RS_DELETED) != 0) << e.strPath;
        EXPECT_EQ(e.bFolder, (p->wAttributes & FA_FOLDER) != 0) << e.strPath;
        EXPECT_EQ(e.u64Record, u32(p->nRecordNumber)) << e.strPath;
        if (!e.bFolder)
        {
            EXPECT_EQ(e.u64Size, u64(p->u64Size)) << e.strPath;
        }
        ++nChecked;
        nDeleted += e.bDeleted;
    }
    // Without a lower bound the loop above would also pass on an empty or unparsed fls listing.
    EXPECT_GE(nChecked, 20);
    EXPECT_EQ(3, nDeleted);
    // fls -d names exactly the deleted user entries we mark deleted.
    std::set<std::string> setFls, setOurs;
    for (const FlsEntry& e : ParseFls(m_strDir + "/fls_deleted.txt"))
        if (IsUserEntry(e))
            setFls.insert(e.strPath);
    // Paths starting with "$" or "?" are left out of our side, because the fls side is filtered by
    // IsUserEntry. rfind with position 0 matches only at the start of the path, so a "$" further
    // in does not exclude an entry.
    for (const auto& [strPath, p] : m_paths)
        if ((p->bySource & RS_DELETED) && strPath.rfind("$", 0) != 0 && strPath.rfind("?", 0) != 0)
            setOurs.insert(strPath);
    EXPECT_EQ(setFls, setOurs);
}

TEST_F(NtfsReader, RecordsCarryTheirAttributes)
{
    // Bits of wSet must all be present and bits of wClear all absent; a bit named in neither is
    // not checked. The folder "packed" must not show FA_COMPRESSED, though the files in it do.
    const struct
    {
        const char* pszPath;
        u16 wSet;
        u16 wClear;
    } cases[] = {
        {"packed", FA_FOLDER, FA_COMPRESSED | FA_ENCRYPTED},
        {"packed/text.txt", FA_COMPRESSED, FA_FOLDER},
        {"packed/mixed.bin", FA_COMPRESSED, FA_FOLDER},
        {"secret.bin", FA_ENCRYPTED, FA_COMPRESSED},
        {"docs/tiny.txt", 0, FA_COMPRESSED | FA_ENCRYPTED | FA_FOLDER},
        {"Ünïcödé/日本語ファイル.txt", 0, FA_FOLDER},
    };
    for (const auto& c : cases)
    {
        const tagNtfsFileNode* p = Find(c.pszPath);
        ASSERT_NE(nullptr, p) << c.pszPath;
        EXPECT_EQ(c.wSet, p->wAttributes & c.wSet) << c.pszPath;
        EXPECT_EQ(0, p->wAttributes & c.wClear) << c.pszPath;
        EXPECT_EQ(0x9F, u16(p->wFlags)) << c.pszPath;
        // The sector worked out from the record number must be the one stored in the node while
        // loading.
        EXPECT_EQ(m_fs.RecordToLba(p->nRecordNumber), u64(p->u64RecordSector)) << c.pszPath;
    }
    // The two heads.
    KNtfsFileNode* pStore = static_cast<KNtfsFileNode*>(m_fs.GetFileNode());
    // The first two entries of the store are not files of the volume, so real records start at
    // index 2.
    EXPECT_EQ(0u, u32(pStore->GetRecord(0)->nRecordNumber));
    EXPECT_STREQ("Lost Files", pStore->GetRecord(1)->pszName);
    EXPECT_EQ(RS_LOST | RS_LOCAL_TIME, pStore->GetRecord(1)->bySource);
}

TEST_F(NtfsReader, SavedFilesEqualTheirSources)
{
    // The source name also names the saved copy, so each value must be unique; a repeated one
    // would fail with ERROR_FILE_EXISTS on its first save.
    const std::map<std::string, std::string> files = {
        {"docs/tiny.txt", "tiny.txt"},
        {"docs/empty.bin", "empty.bin"},
        {"docs/level2/small.bin", "small.bin"},
        {"docs/level2/level3/level4/medium.bin", "medium.bin"},
        {"docs/frag1.bin", "frag1.bin"},
        {"docs/frag2.bin", "frag2.bin"},
        {"sparse.bin", "sparse.bin"},
        {"packed/text.txt", "text.txt"},
        {"packed/mixed.bin", "mixed.bin"},
        {"packed/holes.bin", "holes.bin"},
        {"Ünïcödé/日本語ファイル.txt", "unicode.txt"},
    };
    const std::string strOut = TempDir("ntfs_save");
    for (const auto& [strPath, strSource] : files)
    {
        const tagNtfsFileNode* p = Find(strPath);
        ASSERT_NE(nullptr, p) << strPath;
        const std::string strTarget = strOut + "/" + strSource;
        ASSERT_EQ(0, m_fs.SaveFile(p, strTarget)) << strPath;
        EXPECT_EQ(ReadFileBytes(m_strDir + "/src/" + strSource), ReadFileBytes(strTarget)) << strPath;
        // A second save to the same name is refused.
        EXPECT_EQ(ERROR_FILE_EXISTS, m_fs.SaveFile(p, strTarget)) << strPath;
    }
    // Read after all the saves, so one file with unreadable sectors among them would show here.
    EXPECT_EQ(0u, m_fs.GetUnreadableFileCount());
}

// A save cut short by a full target (here a file-size limit) is a failure and
// leaves no truncated file that would look recovered: plain and compressed.
TEST_F(NtfsReader, FailedSaveLeavesNoFile)
{
    const std::string strOut = TempDir("ntfs_limit");
    for (const char* pszPath : {"docs/level2/level3/level4/medium.bin", "packed/text.txt"})
    {
        SCOPED_TRACE(pszPath);
        const tagNtfsFileNode* p = Find(pszPath);
        ASSERT_NE(nullptr, p);
        const std::string strTarget = strOut + "/limited";
        // Runs in the child process of EXPECT_EXIT, so the lowered limit, whose hard part an
        // ordinary process cannot raise again, never reaches the other tests. The status of
        // SaveFile travels back as the exit code, which keeps only its low eight bits. Writing
        // past RLIMIT_FSIZE also raises SIGXFSZ, so the expected code arrives only if that signal
        // does not end the child.
        auto save = [&] {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = 4096;
            setrlimit(RLIMIT_FSIZE, &limit);
            _exit(m_fs.SaveFile(p, strTarget));
        };
        EXPECT_EXIT(save(), testing::ExitedWithCode(ERROR_FILE_TOO_LARGE), "");
        // The child worked on the same directory, so a file it left would be visible here. It
        // would also stand in the way of the next round, which uses the same target name.
        EXPECT_FALSE(std::filesystem::exists(strTarget));
    }
}

TEST_F(NtfsReader, DeletedFilesEqualIcat)
{
    const std::string strOut = TempDir("ntfs_deleted");
    for (const char* pszPath : {"trash/gone.bin", "trash/oldfolder/gone_deep.bin"})
    {
        const tagNtfsFileNode* p = Find(pszPath);
        ASSERT_NE(nullptr, p) << pszPath;
        ASSERT_TRUE(p->bySource & RS_DELETED);
        const std::string strTarget = strOut + "/" + std::to_string(p->nRecordNumber);
        ASSERT_EQ(0, m_fs.SaveFile(p, strTarget));
        // icat is given the record number from our own node, so the comparison covers the number
        // as well as the recovered bytes.
        const std::string strIcat = RunCommand("icat '" + m_strImage + "' " + std::to_string(p->nRecordNumber));
        EXPECT_EQ(std::vector<u8>(strIcat.begin(), strIcat.end()), ReadFileBytes(strTarget)) << pszPath;
    }
}

TEST_F(NtfsReader, TreePlacesFoldersAndFiles)
{
    KNodeTree tree;
    ASSERT_EQ(0, m_fs.BuildTree(&tree));
    const std::string strText = TreeText(tree);
    // Depth is two spaces per level, so medium.bin, four folders below the root's children's
    // level, is indented by ten. The line breaks on both sides make each pattern match a whole
    // line, and a node at the wrong depth is not found.
    for (const char* pszLine : {"\n  docs\n", "\n    level2\n", "\n        level4\n", "\n          medium.bin\n",
                                "\n  trash\n", "\n    oldfolder\n", "\n      gone_deep.bin\n", "\n  packed\n"})
        EXPECT_NE(std::string::npos, strText.find(pszLine)) << pszLine << "\n" << strText;
}

TEST_F(NtfsReader, StreamsServeResidentAndPlainDataOnly)
{
    std::unique_ptr<IOutStream> pTiny(m_fs.OpenStream(Find("docs/tiny.txt")));
    ASSERT_NE(nullptr, pTiny);
    char buf[64] = {};
    u64 u64Done = 0;
    pTiny->Read(buf, sizeof buf, &u64Done);
    // The string is built from the reported count, so a read that claims the full 64 bytes of the
    // buffer instead of the file's 16 fails.
    EXPECT_EQ(std::string("a resident file\n"), std::string(buf, u64Done));

    std::unique_ptr<IOutStream> pMedium(m_fs.OpenStream(Find("docs/level2/level3/level4/medium.bin")));
    ASSERT_NE(nullptr, pMedium);
    u64 u64Size = 0;
    pMedium->GetSize(&u64Size);
    EXPECT_EQ(300000u, u64Size);
    const std::vector<u8> source = ReadFileBytes(m_strDir + "/src/medium.bin");
    std::vector<u8> got(1000);
    u64 u64Position = 0;
    // 123456 is 64 bytes past a sector boundary (241 * 512 = 123392), so the 1,000 bytes start
    // inside one sector and end in the second one after it. This exercises a read aligned at
    // neither end.
    ASSERT_EQ(STREAM_DONE, pMedium->Seek(STREAM_SEEK_SET, 123456, &u64Position));
    ASSERT_EQ(STREAM_DONE, pMedium->Read(got.data(), got.size(), &u64Done));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), source.begin() + 123456));

    EXPECT_EQ(nullptr, m_fs.OpenStream(Find("packed/text.txt")));
    EXPECT_EQ(nullptr, m_fs.OpenStream(Find("secret.bin")));
    EXPECT_EQ(nullptr, m_fs.OpenStream(Find("docs")));
}

TEST_F(NtfsReader, EncryptedFileBecomesARawBackup)
{
    const tagNtfsFileNode* p = Find("secret.bin");
    ASSERT_NE(nullptr, p);
    const std::string strOut = TempDir("ntfs_efs");
    ASSERT_EQ(0, m_fs.SaveFile(p, strOut + "/secret.bin"));
    const std::vector<u8> backup = ReadFileBytes(strOut + "/secret.bin.$EFS");
    const std::vector<u8> efs = ReadFileBytes(m_strDir + "/src/efs_stream.bin");
    const std::vector<u8> data = ReadFileBytes(m_strDir + "/src/efs.bin");
    // Header, $EFS stream, stream header, one whole block and a last block of 4,464 bytes.
    const size_t nHead = 66 + efs.size();
    // The source has 65,536 + 4,464 bytes. The last part is padded to nine sectors, 9 * 512 =
    // 4608, and each of the two blocks has a 512-byte header in front. The check must stop the
    // test on a mismatch, because the pointers below rely on this size.
    ASSERT_EQ(nHead + 42 + 512 + 65536 + 512 + 4608, backup.size());
    // The length at offset 50 counts from its own position: the 16 bytes from 50 up to 66, then
    // the $EFS stream.
    EXPECT_EQ(efs.size() + 16, LoadLE32(backup.data() + 50));
    EXPECT_TRUE(std::equal(efs.begin(), efs.end(), backup.begin() + 66));
    const u8* pBlock0 = backup.data() + nHead + 42;
    EXPECT_EQ(66048u, LoadLE32(pBlock0));
    EXPECT_EQ(0, LoadLE16(pBlock0 + 18));
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 65536, pBlock0 + 512));
    const u8* pBlock1 = pBlock0 + 512 + 65536;
    // The block length includes its header, 512 + 4608 = 5120, while the fields at 28 and 44 hold
    // the 4,464 real bytes and the padded 4,608.
    EXPECT_EQ(4608u + 512u, LoadLE32(pBlock1));
    EXPECT_EQ(1, LoadLE16(pBlock1 + 18));
    EXPECT_EQ(4464u, LoadLE32(pBlock1 + 28));
    EXPECT_EQ(4608u, LoadLE32(pBlock1 + 44));
    EXPECT_TRUE(std::equal(data.begin() + 65536, data.end(), pBlock1 + 512));
    // The target became the backup's copy.
    EXPECT_EQ(backup, ReadFileBytes(strOut + "/secret.bin"));
}

TEST_F(NtfsReader, EncryptedSaveThatFailsOrIsCancelledLeavesNoPartialBackup)
{
    const tagNtfsFileNode* p = Find("secret.bin");
    ASSERT_NE(nullptr, p);
    const std::string strOut = TempDir("ntfs_efs_limits");
    // The intermediate file: header, $EFS stream, the data in whole sectors.
    const u64 u64Intermediate = 66 + ReadFileBytes(m_strDir + "/src/efs_stream.bin").size() + 65536 + 4608;
    // The finished backup is 42 + 2 * 512 = 1066 bytes longer than the intermediate file. A limit
    // of 100 bytes above the intermediate size therefore lets the first file through and stops the
    // second, and SaveFile still returns 0 because the data was read and kept.
    const struct
    {
        const char* pszName;
        rlim_t nLimit;
        int nExit;
        bool bTargetKept;
    } cases[] = {
        // The intermediate file cannot be written: nothing is left.
        {"limited", 4096, ERROR_FILE_TOO_LARGE, false},
        // The backup cannot be written whole: it is removed, and the target
        // keeps the intermediate layout with every byte read.
        {"backup_limited", static_cast<rlim_t>(u64Intermediate + 100), 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const std::string strTarget = strOut + "/" + c.pszName;
        auto save = [&] {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = c.nLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
            _exit(m_fs.SaveFile(p, strTarget));
        };
        EXPECT_EXIT(save(), testing::ExitedWithCode(c.nExit), "");
        EXPECT_EQ(c.bTargetKept, std::filesystem::exists(strTarget));
        if (c.bTargetKept)
        {
            EXPECT_EQ(u64Intermediate, std::filesystem::file_size(strTarget));
        }
        EXPECT_FALSE(std::filesystem::exists(strTarget + ".$EFS"));
    }

    // A cancelled save keeps what it wrote and makes no backup.
    class KCancelNow : public IProgress_Client
    {
    public:
        // Cancels from the very first question on, so the save ends before all the data is
        // written.
        int IsCanceled() override { return 1; }
    } cancel;
    m_fs.SetProgressClient(&cancel);
    EXPECT_EQ(ERROR_CANCELLED, m_fs.SaveFile(p, strOut + "/cancelled"));
    // The client is a local object that is destroyed before m_fs, so it is detached as soon as the
    // cancelled save returns.
    m_fs.SetProgressClient(nullptr);
    EXPECT_TRUE(std::filesystem::exists(strOut + "/cancelled"));
    EXPECT_LT(std::filesystem::file_size(strOut + "/cancelled"), u64Intermediate);
    EXPECT_FALSE(std::filesystem::exists(strOut + "/cancelled.$EFS"));
}

TEST_F(NtfsReader, CancelledLoadKeepsTheRecordsReadSoFar)
{
    class KCancelAfter : public IProgress_Client
    {
    public:
        // The first 20 questions are answered with no and each later one with yes, which stops the
        // load partway through the records.
        int IsCanceled() override { return ++nAsked > 20; }
        void SetStage(u16 w) override { wStage = w; }
        int nAsked = 0;
        // Starts at a value other than PS_LOAD_FILES, so the check below passes only if the load
        // reported its stage.
        u16 wStage = 0xFFFF;
    } client;
    // A second reader on the same volume leaves m_fs with the full listing to compare against. It
    // is declared after the client, so it is destroyed first.
    KNtfsFileSystem fs;
    fs.SetVolumeIO(m_pVolume.get());
    fs.SetProgressClient(&client);
    // A cancelled load counts as a success with a shorter listing, unlike a cancelled save, which
    // returns ERROR_CANCELLED.
    EXPECT_EQ(0, fs.LoadRecords(-1));
    EXPECT_EQ(PS_LOAD_FILES, client.wStage);
    const int nCount = fs.GetFileNode()->GetCount();
    // The two heads are there even when the load is cut short.
    EXPECT_GE(nCount, 2);
    EXPECT_LT(nCount, m_fs.GetFileNode()->GetCount());
}

TEST_F(NtfsReader, StateRoundTripsAndDamagedStateIsRefused)
{
    KMemoryStorage storage;
    // SaveState and LoadState return 1 for success and 0 for failure, the reverse of LoadRecords
    // and SaveFile, where 0 is success.
    ASSERT_EQ(1, m_fs.SaveState(&storage));
    KNtfsFileSystem loaded;
    loaded.SetVolumeIO(m_pVolume.get());
    KMemoryStorage reader(storage.Data());
    ASSERT_EQ(1, loaded.LoadState(&reader));
    EXPECT_EQ(m_fs.GetFileNode()->GetCount(), loaded.GetFileNode()->GetCount());
    EXPECT_EQ(m_fs.GetMftRuns().size(), loaded.GetMftRuns().size());
    EXPECT_EQ(m_fs.GetRecordCount(), loaded.GetRecordCount());
    // Saving through the loaded reader still works.
    auto paths = StorePaths(loaded);
    const std::string strOut = TempDir("ntfs_state");
    // A compressed file needs the restored volume layout as well as its node, so saving it tests
    // more than the equal counts above.
    ASSERT_EQ(0, loaded.SaveFile(paths["packed/text.txt"], strOut + "/text.txt"));
    EXPECT_EQ(ReadFileBytes(m_strDir + "/src/text.txt"), ReadFileBytes(strOut + "/text.txt"));

    // Every cut of the stream, and a sector-per-cluster field of 0, are refused.
    for (size_t nCut : {size_t(0), size_t(7), size_t(30), size_t(60), storage.Data().size() - 1})
    {
        // The cuts run from an empty stream to one that lacks only its last byte.
        std::vector<u8> cut(storage.Data().begin(), storage.Data().begin() + static_cast<long>(nCut));
        KMemoryStorage r(cut);
        KNtfsFileSystem fs;
        EXPECT_EQ(0, fs.LoadState(&r)) << nCut;
        // A refused state leaves the store wholly empty, without even the two heads that a load
        // from the volume creates.
        EXPECT_EQ(0, fs.GetFileNode()->GetCount()) << nCut;
    }
    std::vector<u8> zeroCluster = storage.Data();
    StoreLE32(zeroCluster.data() + 16, 0);
    KMemoryStorage r(zeroCluster);
    KNtfsFileSystem fs;
    EXPECT_EQ(0, fs.LoadState(&r));
}
}  // namespace
