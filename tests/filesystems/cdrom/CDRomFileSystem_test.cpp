// The CD/DVD file system over a mixed-mode .cue disc and a plain .iso: its
// tracks, the grafted trees of each data track in their own order, audio
// tracks saved as WAV files against sox's samples and bchunk's export, files
// saved through the data track's file system, the disc's progress client in
// the sub-file-systems, and a full scan.
#include "filesystems/cdrom/CDRomFileSystem.h"
#include "filesystems/iso9660/IsoJolietFileSystem.h"
#include "fsframe/NodeTree.h"
#include "fsframe/ResultStream.h"
#include "tests/filesystems/DiscTestSupport.h"
#include "tests/fsframe/MemoryStorage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/resource.h>
#include <unistd.h>
namespace
{
std::string Fixture(const std::string& strFile)
{
    return FixtureFile("cd_tracks", strFile);
}

// Counts the load stages reported to it and answers each cancel query with bCancel, so a test can
// cancel from the very first query.
struct KCountingClient : IProgress_Client
{
    int nStarts = 0;
    int nLoadStages = 0;
    int bCancel = 0;
    void SetStage(u16 wStage) override { nLoadStages += wStage == PS_LOAD_FILES; }
    void Start() override { ++nStarts; }
    int IsCanceled() override { return bCancel; }
};

// Members are destroyed in reverse order: the tree, then the file system, then the volume. The
// file system is given a bare pointer to the volume, so pVolume has to stay declared first.
struct Disc
{
    std::unique_ptr<KBasicVolumeIO> pVolume;
    KCDRomFileSystem fs;
    KNodeTree tree;
};

// Gives null when the volume does not open, the load fails or the tree cannot be built. The client
// is set before LoadRecords so that it sees the load; it must outlive the returned disc, which is
// why callers declare it first.
std::unique_ptr<Disc> OpenDisc(const std::string& strImage, u64 u64Sectors, IProgress_Client* pClient = nullptr)
{
    auto p = std::make_unique<Disc>();
    p->pVolume = OpenCdImage(Fixture(strImage), u64Sectors);
    if (!p->pVolume)
        return nullptr;
    p->fs.SetVolumeIO(p->pVolume.get());
    p->fs.SetProgressClient(pClient);
    if (p->fs.LoadRecords(-1) != 0 || p->fs.BuildTree(&p->tree) != 0)
        return nullptr;
    return p;
}

// Names in sibling order, left unsorted on purpose: TreeListing sorts its lines, so only this
// helper can show that the order of entries is right.
std::vector<std::string> ChildNames(const KNodeTree& tree, HTreeNode h)
{
    std::vector<std::string> names;
    for (HTreeNode c = tree.GetFirstChild(h); c; c = tree.GetNextSibling(c))
        names.push_back(tree.GetRecordName(c));
    return names;
}

// The disc's size is the largest track end in tracks.txt. Lines "0, 300" and "300, 75", for
// example, end at 300 and 375 and give 375. The maximum is taken because ReadLines sorts lines as
// text, so the last line need not be the last track.
u64 DiscSectors()
{
    u64 u64Total = 0;
    for (const std::string& line : ReadLines(Fixture("tracks.txt")))
    {
        u64 a = 0, b = 0;
        sscanf(line.c_str(), "%llu\t%llu", reinterpret_cast<unsigned long long*>(&a),
               reinterpret_cast<unsigned long long*>(&b));
        u64Total = std::max(u64Total, a + b);
    }
    return u64Total;
}
}  // namespace

TEST(CDRomFileSystem, CueDiscListsItsTracksAndTheDataTracksTrees)
{
    REQUIRE_TOOLS("genisoimage", "sox", "bchunk");
    auto p = OpenDisc("disc.cue", DiscSectors());
    ASSERT_TRUE(p);
    const KNodeTree& tree = p->tree;
    EXPECT_EQ(ChildNames(tree, tree.GetRoot()), (std::vector<std::string>{"Audio Tracks", "Track01"}));
    const HTreeNode hAudio = ChildNamed(tree, tree.GetRoot(), "Audio Tracks");
    EXPECT_EQ(ChildNames(tree, hAudio), (std::vector<std::string>{"AudioTrack02.cda", "AudioTrack03.cda"}));
    // Every track with its start and length.
    const std::vector<std::string> tracks = ReadLines(Fixture("tracks.txt"));
    ASSERT_EQ(p->pVolume->GetTrackCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        u64 u64Start = 0, u64Length = 0;
        int bAudio = 0;
        ASSERT_TRUE(p->pVolume->GetTrackInfo(i, &u64Start, &u64Length, &bAudio));
        // Rebuilds the fixture's line, start, length and audio flag separated by tabs. ReadLines
        // sorts as text, so tracks[i] is track i only while the start sectors sort the same way as
        // text and as numbers.
        EXPECT_EQ(std::to_string(u64Start) + "\t" + std::to_string(u64Length) + "\t" + std::to_string(bAudio), tracks[i]);
        if (bAudio)
        {
            // Track indexes count from 0 and names from 1: index 1 is AudioTrack02.cda.
            const HTreeNode h = ChildNamed(tree, hAudio, "AudioTrack0" + std::to_string(i + 1) + ".cda");
            ASSERT_TRUE(h);
            // The record's size is the raw samples alone, 2,352 bytes a sector, without the WAV
            // header that SaveFile adds: 75 sectors show as 176,400 bytes.
            EXPECT_EQ(static_cast<u64>(tree.GetRecord(h)->u64Size), u64Length * 2352);
        }
    }
    // The data track holds the ISO 9660 and the Joliet tree, marked as such.
    const HTreeNode hTrack = ChildNamed(tree, tree.GetRoot(), "Track01");
    EXPECT_EQ(ChildNames(tree, hTrack), (std::vector<std::string>{"CDTRACKS(ISO9660)", "CDTRACKS(Joliet)"}));
    const HTreeNode hJoliet = ChildNamed(tree, hTrack, "CDTRACKS(Joliet)");
    ASSERT_TRUE(hJoliet);
    EXPECT_TRUE(tree.GetRecord(hJoliet)->bySource & RS_JOLIET_ROOT);
    EXPECT_TRUE(tree.GetRecord(hJoliet)->wAttributes & FA_CD_DATA_TRACK);
    EXPECT_TRUE(tree.GetRecord(ChildNamed(tree, hTrack, "CDTRACKS(ISO9660)"))->bySource & RS_ISO_ROOT);
    // UDF mounts with an empty root, which is not grafted.
    ASSERT_EQ(p->fs.GetSubFileSystems().size(), 3u);
    EXPECT_EQ(p->fs.GetSubFileSystems()[0].nKind, KCDRomFileSystem::KIND_UDF);

    // The grafted tree keeps the Joliet file system's own order.
    KNodeTree own;
    // Joliet is entry 2 because the UDF file system keeps entry 0 even though its empty root is
    // not grafted.
    IFileSystem* pJoliet = p->fs.GetSubFileSystems()[2].pFileSystem;
    ASSERT_EQ(pJoliet->BuildTree(&own), 0);
    EXPECT_EQ(ChildNames(tree, hJoliet), ChildNames(own, own.GetRoot()));
    EXPECT_EQ(ChildNames(tree, NodeAt(tree, "order", hJoliet)), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    // Paths and sizes are compared here for the whole tree; the order of entries is covered by the
    // two checks above.
    EXPECT_EQ(TreeListing(tree, hJoliet), TreeListing(own));
}

TEST(CDRomFileSystem, AudioTracksSaveAsWavWithTheSourceSamples)
{
    REQUIRE_TOOLS("genisoimage", "sox", "bchunk");
    auto p = OpenDisc("disc.cue", DiscSectors());
    ASSERT_TRUE(p);
    const std::string strOut = TempDir("cd_wav");
    struct Case
    {
        std::string strTrack, strRaw, strBchunk;
        u64 u64Sectors;
    };
    // 75 sectors are one second of CD audio: 75 * 2,352 = 176,400 bytes, or 44,100 stereo samples
    // of 16 bits.
    for (const Case& c : std::vector<Case>{{"AudioTrack02.cda", "a1.raw", "trk02.wav", 75},
                                           {"AudioTrack03.cda", "a2.raw", "trk03.wav", 1000}})
    {
        SCOPED_TRACE(c.strTrack);
        const HTreeNode h = NodeAt(p->tree, "Audio Tracks/" + c.strTrack);
        ASSERT_TRUE(h);
        // SaveFile appends ".wav" to the target it is given, so AudioTrack02.cda is read back as
        // AudioTrack02.cda.wav.
        ASSERT_EQ(p->fs.SaveFile(p->tree.GetRecord(h), strOut + "/" + c.strTrack), 0);
        const std::vector<u8> wav = ReadFileBytes(strOut + "/" + c.strTrack + ".wav");
        ASSERT_EQ(wav.size(), 46 + c.u64Sectors * 2352);  // 1,000 sectors: 2,352,046 bytes
        std::vector<u8> header(46);
        // The expected header comes from the same function, so this shows only that the export
        // writes that header for this data length, not that its fields are right. The samples are
        // checked against independent sources below.
        KCDRomFileSystem::MakeWavHeader(static_cast<u32>(c.u64Sectors * 2352), header.data());
        EXPECT_EQ(std::vector<u8>(wav.begin(), wav.begin() + 46), header);
        const std::vector<u8> samples(wav.begin() + 46, wav.end());
        EXPECT_EQ(samples, ReadFileBytes(Fixture(c.strRaw)));
        const std::vector<u8> bchunk = ReadFileBytes(Fixture(c.strBchunk));
        // bchunk's header is 44 bytes, two fewer than the one written here, so the samples are
        // compared without headers. The assertion also keeps begin() + 44 inside the vector.
        ASSERT_GT(bchunk.size(), 44u);
        EXPECT_EQ(samples, std::vector<u8>(bchunk.begin() + 44, bchunk.end()));
        // Never over an existing file.
        EXPECT_EQ(p->fs.SaveFile(p->tree.GetRecord(h), strOut + "/" + c.strTrack), 80);
    }
    // A cancelled export stops with 1223.
    KCountingClient cancel;
    cancel.bCancel = 1;
    p->fs.SetProgressClient(&cancel);
    EXPECT_EQ(p->fs.SaveFile(p->tree.GetRecord(NodeAt(p->tree, "Audio Tracks/AudioTrack03.cda")), strOut + "/cancelled"),
              1223);
    // The client still answers that it is cancelled, so it is detached before the exports below,
    // which have other results to show.
    p->fs.SetProgressClient(nullptr);
    // An export cut short by a full target fails and leaves no truncated file.
    const tagFileNodeHeader* pTrack = p->tree.GetRecord(NodeAt(p->tree, "Audio Tracks/AudioTrack03.cda"));
    // Runs in the child process of EXPECT_EXIT, because a lowered hard limit could not be raised
    // again for the rest of the tests. 4,096 bytes leave room for the 46-byte header and 4,050
    // bytes of samples, so the write fails partway. SaveFile's result becomes the exit status,
    // which carries only 8 bits.
    auto save = [&] {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 4096;
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(p->fs.SaveFile(pTrack, strOut + "/limited"));
    };
    // Needs a normal exit with this code; a child killed by the file size signal would not match.
    EXPECT_EXIT(save(), testing::ExitedWithCode(ERROR_FILE_TOO_LARGE), "");
    EXPECT_FALSE(std::filesystem::exists(strOut + "/limited.wav"));
    // A track record whose track does not exist: 87, and no file.
    tagCDRomFileNode* pBad = static_cast<KCDRomFileNode*>(p->fs.GetFileNode())->AddRecordWithName("bad.cda");
    ASSERT_TRUE(pBad);
    pBad->wFlags = 0x87;
    pBad->wAttributes = FA_CD_AUDIO_TRACK;
    // The disc has three tracks, so the valid indexes are 0 to 2.
    pBad->nTrackIndex = 7;
    EXPECT_EQ(p->fs.SaveFile(pBad, strOut + "/bad.cda"), 87);
    EXPECT_TRUE(ReadFileBytes(strOut + "/bad.cda.wav").empty());
    // This index exists, but the track is not audio, so the record's audio attribute alone must
    // not be enough to export it.
    pBad->nTrackIndex = 0;  // the data track
    EXPECT_EQ(p->fs.SaveFile(pBad, strOut + "/data.cda"), 87);
}

TEST(CDRomFileSystem, FilesOfDataTracksSaveThroughTheirFileSystem)
{
    REQUIRE_TOOLS("genisoimage", "sox", "bchunk");
    for (const std::string strImage : {"disc.cue", "data.iso"})
    {
        SCOPED_TRACE(strImage);
        // A plain .iso is nothing but 2,048-byte sectors, so its file size gives the count; the
        // .cue disc also has raw audio tracks and takes its size from the track list.
        const u64 u64Sectors = strImage == "disc.cue" ? DiscSectors() : ReadFileBytes(Fixture("data.iso")).size() / 2048;
        auto p = OpenDisc(strImage, u64Sectors);
        ASSERT_TRUE(p);
        const HTreeNode h = NodeAt(p->tree, "Track01/CDTRACKS(Joliet)/docs/numbers.txt");
        ASSERT_TRUE(h);
        const std::string strTarget = TempDir("cd_file") + "/numbers.txt";
        ASSERT_EQ(p->fs.SaveFile(p->tree.GetRecord(h), strTarget), 0);
        EXPECT_EQ(ReadFileBytes(strTarget), ReadFileBytes(Fixture("tree/docs/numbers.txt")));
        // The same record is read both ways, saved to a file and through a stream, and both must
        // give the source bytes.
        EXPECT_EQ(ReadWholeStream(p->fs.OpenStream(p->tree.GetRecord(h))), ReadFileBytes(Fixture("tree/docs/numbers.txt")));
        if (strImage == "data.iso")
        {
            EXPECT_EQ(ChildNamed(p->tree, p->tree.GetRoot(), "Audio Tracks"), NULL_TREE_NODE);
        }
    }
}

TEST(CDRomFileSystem, DataTracksReportToTheDiscsProgressClient)
{
    REQUIRE_TOOLS("genisoimage", "sox", "bchunk");
    KCountingClient client;
    auto p = OpenDisc("disc.cue", DiscSectors(), &client);
    ASSERT_TRUE(p);
    // The disc's own load and one per file system tried on the data track.
    EXPECT_EQ(client.nLoadStages, 1 + 3);
    // A cancelled load lists no files of the data track.
    KCountingClient cancel;
    cancel.bCancel = 1;
    auto q = OpenDisc("disc.cue", DiscSectors(), &cancel);
    // A cancelled load still succeeds and builds a tree; OpenDisc would give null otherwise.
    ASSERT_TRUE(q);
    EXPECT_EQ(NodeAt(q->tree, "Track01/CDTRACKS(Joliet)/docs/numbers.txt"), NULL_TREE_NODE);
}

TEST(CDRomFileSystem, FullScanGraftsTheScannersResultsUnderTheDisc)
{
    REQUIRE_TOOLS("genisoimage", "sox", "bchunk");
    auto pVolume = OpenCdImage(Fixture("disc.cue"), DiscSectors());
    ASSERT_TRUE(pVolume);
    KCDRomFileSystem fs;
    fs.SetVolumeIO(pVolume.get());
    // The scan runs in a fixed order: ResetScan, ScanSectors over the track, FinishScan, then
    // LoadRecords(0) for the scan's result, where the other tests pass -1 to load the disc without
    // a scan.
    ASSERT_EQ(fs.ResetScan(), 0);
    u64 u64Start = 0, u64Length = 0;
    int bAudio = 0;
    ASSERT_TRUE(pVolume->GetTrackInfo(0, &u64Start, &u64Length, &bAudio));
    ScannedInfo info{};
    std::vector<u8> chunk(32 * 2048);
    for (u64 s = u64Start; s < u64Start + u64Length; s += 32)
    {
        // The last chunk is cut to the track's end: a track of 100 sectors is fed as 32, 32, 32
        // and 4. Sector numbers stay those of the disc, not of the track.
        const u32 n = static_cast<u32>(std::min<u64>(32, u64Start + u64Length - s));
        ASSERT_EQ(pVolume->ReadSectors(s, chunk.data(), n), 0);
        fs.ScanSectors(&info, s, chunk.data(), static_cast<int>(n));
    }
    ASSERT_EQ(fs.FinishScan(), 0);
    EXPECT_GT(info.nIso9660Files, 0u);
    int nCount = 0;
    EXPECT_EQ(fs.GetFoundVolumeCount(&nCount), 1);
    EXPECT_EQ(nCount, 1);
    ASSERT_EQ(fs.LoadRecords(0), 0);
    KNodeTree tree;
    ASSERT_EQ(fs.BuildTree(&tree), 0);
    // The Joliet scanner's result sits under the disc root; the UDF scanner
    // found nothing and is not grafted.
    EXPECT_EQ(ChildNames(tree, tree.GetRoot()), (std::vector<std::string>{"ISO9660 & Joliet"}));
    const HTreeNode h = NodeAt(tree, "ISO9660 & Joliet/$Root2/docs/numbers.txt");
    ASSERT_TRUE(h);
    EXPECT_EQ(ReadWholeStream(fs.OpenStream(tree.GetRecord(h))), ReadFileBytes(Fixture("tree/docs/numbers.txt")));
}

TEST(CDRomFileSystem, UdfBridgeDiscShowsEveryFileSystemOfItsTrack)
{
    REQUIRE_TOOLS("mkudffs", "udfclient", "genisoimage", "7z");
    const std::string strImage = FixtureFile("udf_discs", "gudf.iso");
    auto pVolume = OpenCdImage(strImage, ReadFileBytes(strImage).size() / 2048);
    ASSERT_TRUE(pVolume);
    KCDRomFileSystem fs;
    fs.SetVolumeIO(pVolume.get());
    ASSERT_EQ(fs.LoadRecords(-1), 0);
    KNodeTree tree;
    ASSERT_EQ(fs.BuildTree(&tree), 0);
    const HTreeNode hTrack = ChildNamed(tree, tree.GetRoot(), "Track01");
    ASSERT_TRUE(hTrack);
    EXPECT_EQ(ChildNames(tree, hTrack),
              (std::vector<std::string>{"GENUDF(UDF)", "GENUDF(ISO9660)", "GENUDF(Joliet)"}));
    const HTreeNode hUdf = ChildNamed(tree, hTrack, "GENUDF(UDF)");
    // The source flags mark only ISO 9660 and Joliet roots, so a UDF root must carry neither.
    EXPECT_EQ(tree.GetRecord(hUdf)->bySource & (RS_ISO_ROOT | RS_JOLIET_ROOT), 0);
    // The 7z listing also names empty files and folders, which the tree builder leaves out, so it
    // is filtered before the comparison.
    EXPECT_EQ(TreeListing(tree, hUdf), AsBuilderShows(ReadLines(FixtureFile("udf_discs", "gudf.7z"))));
    // Searched below hUdf, so the save goes through the UDF reader and not through another tree of
    // the same track.
    const HTreeNode hFile = NodeAt(tree, "sub/b.txt", hUdf);
    ASSERT_TRUE(hFile);
    const std::string strTarget = TempDir("cd_udf") + "/b.txt";
    ASSERT_EQ(fs.SaveFile(tree.GetRecord(hFile), strTarget), 0);
    EXPECT_EQ(ReadFileBytes(strTarget), ReadFileBytes(FixtureFile("udf_discs", "gtree/sub/b.txt")));
}

// One track per session: each session's tree is read from its own track.
TEST(CDRomFileSystem, EverySessionsTreeFromItsTrack)
{
    REQUIRE_TOOLS("genisoimage", "sox", "bchunk", "isoinfo");
    // The two session images lie one after the other on the disc, so their sizes add up to its
    // sector count.
    const u64 u64Sectors = (ReadFileBytes(Fixture("sess1.iso")).size() + ReadFileBytes(Fixture("sess2.iso")).size()) / 2048;
    auto p = OpenDisc("sessions.cue", u64Sectors);
    ASSERT_TRUE(p);
    EXPECT_EQ(ChildNames(p->tree, p->tree.GetRoot()), (std::vector<std::string>{"Track01", "Track02"}));
    const HTreeNode hOld = NodeAt(p->tree, "Track01/SESS1(Joliet)");
    const HTreeNode hNew = NodeAt(p->tree, "Track02/SESS2(Joliet)");
    ASSERT_TRUE(hOld);
    ASSERT_TRUE(hNew);
    EXPECT_EQ(TreeListing(p->tree, hOld), AsBuilderShows(ReadLines(Fixture("sess1.joliet"))));
    EXPECT_EQ(TreeListing(p->tree, hNew), AsBuilderShows(ReadLines(Fixture("sess2.joliet"))));
    // The second session's tree names the first session's file where it lies.
    const HTreeNode hOne = NodeAt(p->tree, "old/one.txt", hNew);
    ASSERT_TRUE(hOne);
    // These four bytes lie in track 1 while the record belongs to track 2's tree, so reads must
    // not be confined to the tree's own track.
    EXPECT_EQ(ReadWholeStream(p->fs.OpenStream(p->tree.GetRecord(hOne))), (std::vector<u8>{'o', 'n', 'e', '\n'}));
}

// A stored disc reader holds the readers of its tracks; a result file that
// nests disc readers in disc readers is refused at the first one instead of
// loading one inside the other until the stack runs out.
TEST(CDRomFileSystem, StoredStateLoadsItsTrackReadersAndRefusesANestedDiscReader)
{
    KCDRomFileSystem scanned;
    // Starting a scan is enough to give the reader something to store: no sector is fed, yet one
    // found volume is expected after loading.
    ASSERT_EQ(scanned.ResetScan(), 0);
    KMemoryStorage saved;
    ASSERT_EQ(scanned.SaveState(&saved), 1);
    KCDRomFileSystem loaded;
    KMemoryStorage stored(saved.Data());
    EXPECT_EQ(loaded.LoadState(&stored), 1);
    int nFound = 0;
    loaded.GetFoundVolumeCount(&nFound);
    EXPECT_EQ(nFound, 1);

    // An empty reader's state: its store, then no entries and no scan.
    KCDRomFileSystem empty;
    KMemoryStorage emptyState;
    ASSERT_EQ(empty.SaveState(&emptyState), 1);
    // Drops the last 8 bytes, the two 32-bit zeros for the entry count and the scan flag, so that
    // each level below can write its own count of 1.
    const std::vector<u8> store(emptyState.Data().begin(), emptyState.Data().end() - 8);
    std::vector<u8> nested;
    // Appends a 32-bit value with its low byte first: put(1) adds 1, 0, 0, 0.
    auto put = [&nested](u32 n) {
        for (int i = 0; i < 4; ++i)
            nested.push_back(static_cast<u8>(n >> (8 * i)));
    };
    // Each level is a disc reader's store and 20 bytes announcing one entry that is itself a disc
    // reader, whose state is the next level.
    for (int nLevel = 0; nLevel < 200000; ++nLevel)
    {
        nested.insert(nested.end(), store.begin(), store.end());
        put(1);         // one entry
        put(0);         // no scan
        put(FS_CDROM);  // its type
        put(0);         // track
        put(0);         // kind
    }
    // The innermost reader is a complete empty state, so the data is not cut short and the refusal
    // has to come from the nesting.
    nested.insert(nested.end(), emptyState.Data().begin(), emptyState.Data().end());
    KCDRomFileSystem hostile;
    KMemoryStorage hostileState(std::move(nested));
    // SaveState and LoadState give 1 for success and 0 for failure, the reverse of LoadRecords and
    // BuildTree.
    EXPECT_EQ(hostile.LoadState(&hostileState), 0);
}
