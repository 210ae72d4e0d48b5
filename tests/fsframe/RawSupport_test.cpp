/*
 * Saves raw records, runs of consecutive sectors, from a volume in memory to real files, and
 * compares the files with the bytes the volume should have delivered. The volume logs the size of
 * each read and can be told to fail, which lets the tests check how data is requested as well as
 * what arrives. Request checks come first, then the file is created, and only then are sectors
 * read in chunks, with a progress report and a cancel poll on the way. Unreadable or missing
 * sectors give an error but keep the file, whereas a refused write removes it.
 */
#include "fsframe/RawSupport.h"

#include "fsframe/FileNodeHeader.h"
#include "fsframe/OutStream.h"
#include "fsframe/OutputFile.h"
#include "tests/common/Fixture.h"
#include "tests/fsframe/MemoryVolume.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace
{
constexpr u32 BPS = 512;
constexpr u32 CHUNK = KRawSupport::SAVE_CHUNK_SECTORS;

// Describes a record by its first sector and its size in bytes. The size need not be a multiple of
// the sector size.
tagFileNodeHeader RawRecord(u64 u64FirstSector, u64 u64Size, u8 bySource = RS_RAW)
{
    tagFileNodeHeader record{};
    record.u64FirstSector = u64FirstSector;
    record.u64Size = u64Size;
    record.bySource = bySource;
    return record;
}

u64 SectorsFor(u64 u64Bytes)
{
    // Rounds up to whole sectors: 1000 bytes need 2, and 0 bytes need none.
    return (u64Bytes + BPS - 1) / BPS;
}

size_t EntryCount(const std::string& strDir)
{
    return static_cast<size_t>(std::distance(fs::directory_iterator(strDir), fs::directory_iterator()));
}

// Logs every report; cancels when asked for the nth time.
class LoggingClient : public IProgress_Client
{
public:
    std::string strLog;
    int nCancelAt = 0;
    int nAsked = 0;
    void SetStage(u16 wStage) override { strLog += "stage " + std::to_string(wStage) + ";"; }
    void SetMaxValue(i64 s64Max) override { strLog += "max " + std::to_string(s64Max) + ";"; }
    void SetValue(i64 s64Value) override { strLog += "value " + std::to_string(s64Value) + ";"; }
    void Start() override { strLog += "start;"; }
    void End() override { strLog += "end;"; }
    // Counts first and compares then, so the first poll is number 1 and the default nCancelAt of 0
    // never cancels.
    int IsCanceled() override { return ++nAsked == nCancelAt; }
};

class RawSupportTest : public testing::Test
{
protected:
    void SetUp() override
    {
        strDir = TempDir("rawsupport");
        raw.SetProgressClient(&client);
    }
    std::string Path(const std::string& strName) const { return strDir + "/" + strName; }

    std::string strDir;
    KRawSupport raw;
    LoggingClient client;
    KMemoryVolume volume{BPS, 1024};
};
}  // namespace

// The raw mark is one bit among others, so a deleted raw record still counts as raw. The start
// sector is returned for a record of any source.
TEST_F(RawSupportTest, RecordQueries)
{
    const tagFileNodeHeader rawRecord = RawRecord(77, 1, RS_RAW | RS_DELETED);
    const tagFileNodeHeader plain = RawRecord(77, 1, RS_NORMAL);
    EXPECT_NE(0, raw.IsRawNode(&rawRecord));
    EXPECT_EQ(0, raw.IsRawNode(&plain));
    EXPECT_EQ(0, raw.IsRawNode(nullptr));
    EXPECT_EQ(77u, raw.GetStartSector(&plain));
}

TEST_F(RawSupportTest, SavesTheSizeFromTheFirstSector)
{
    const tagFileNodeHeader record = RawRecord(3, 1000);
    EXPECT_EQ(0, raw.SaveRawFile(&volume, &record, Path("a.bin")));
    EXPECT_EQ(volume.Expected(3, 1000), ReadFileBytes(Path("a.bin")));
    // 1000 bytes take two sectors, or 1024 bytes, and the last 24 must not reach the file.
    EXPECT_EQ(std::vector<u32>{2}, volume.vecReadSizes);
    // The value appears twice because one report follows the chunk and another closes a save that
    // ran to its end.
    EXPECT_EQ("stage 3;max 1000;start;value 1000;value 1000;end;", client.strLog);
}

// A hard disk is read in chunks of SAVE_CHUNK_SECTORS and a CD in chunks of 8 sectors. The last
// read is shortened to what remains: 20 * 2048 - 5 bytes still touch 20 sectors, read as 8, 8 and
// 4. A size that is an exact multiple brings no extra empty read.
TEST_F(RawSupportTest, ChunkSizesFollowTheDevice)
{
    struct Case
    {
        u32 nBps;
        int nDeviceType;
        u64 u64Size;
        std::vector<u32> vecReads;
    } cases[] = {
        {BPS, DT_HARDDISK, 300ULL * BPS, {CHUNK, CHUNK, 300 - 2 * CHUNK}},
        {BPS, DT_HARDDISK, 2ULL * CHUNK * BPS, {CHUNK, CHUNK}},
        {2048, DT_CDROM, 20ULL * 2048 - 5, {8, 8, 4}},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(n);
        KMemoryVolume device(c.nBps, 400, c.nDeviceType);
        const tagFileNodeHeader record = RawRecord(1, c.u64Size);
        const std::string strPath = Path("chunk" + std::to_string(n++));
        EXPECT_EQ(0, raw.SaveRawFile(&device, &record, strPath));
        EXPECT_EQ(c.vecReads, device.vecReadSizes);
        EXPECT_EQ(device.Expected(1, c.u64Size), ReadFileBytes(strPath));
    }
}

TEST_F(RawSupportTest, EmptyRecordMakesAnEmptyFile)
{
    const tagFileNodeHeader record = RawRecord(3, 0);
    EXPECT_EQ(0, raw.SaveRawFile(&volume, &record, Path("empty")));
    ASSERT_TRUE(fs::exists(Path("empty")));
    EXPECT_EQ(0u, fs::file_size(Path("empty")));
    EXPECT_EQ(0, volume.nReads);
    // With no chunk to report, only the closing value is left.
    EXPECT_EQ("stage 3;max 0;start;value 0;end;", client.strLog);
}

// Each request fails on one thing alone: the source of the record, a null argument, the geometry,
// the sector size or the device type.
TEST_F(RawSupportTest, RefusedRequestsCreateNoFile)
{
    const tagFileNodeHeader plain = RawRecord(3, 1000, RS_NORMAL);
    const tagFileNodeHeader record = RawRecord(3, 1000);
    EXPECT_EQ(ERROR_INVALID_PARAMETER, raw.SaveRawFile(&volume, &plain, Path("x")));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, raw.SaveRawFile(nullptr, &record, Path("x")));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, raw.SaveRawFile(&volume, nullptr, Path("x")));

    KMemoryVolume noGeometry(BPS, 16);
    noGeometry.nGeometryStatus = ERROR_DEVICE_NOT_AVAILABLE;
    EXPECT_EQ(ERROR_DEVICE_NOT_AVAILABLE, raw.SaveRawFile(&noGeometry, &record, Path("x")));

    KMemoryVolume zeroSectors(BPS, 16);
    // The geometry call itself succeeds here, so the zero has to be caught before anything is
    // divided by it.
    zeroSectors.nReportedBytesPerSector = 0;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, raw.SaveRawFile(&zeroSectors, &record, Path("x")));

    KMemoryVolume noType(BPS, 16);
    noType.nDeviceTypeStatus = ERROR_DEVICE_NOT_AVAILABLE;
    EXPECT_EQ(ERROR_DEVICE_NOT_AVAILABLE, raw.SaveRawFile(&noType, &record, Path("x")));

    EXPECT_EQ(0u, EntryCount(strDir));
    // An empty log shows that all these checks run before the first progress report.
    EXPECT_EQ("", client.strLog);
}

TEST_F(RawSupportTest, ExistingPathIsLeftAlone)
{
    {
        std::ofstream(Path("taken")) << "keep";
    }
    const tagFileNodeHeader record = RawRecord(3, 1000);
    EXPECT_EQ(ERROR_FILE_EXISTS, raw.SaveRawFile(&volume, &record, Path("taken")));
    const std::vector<u8> keep = {'k', 'e', 'e', 'p'};
    EXPECT_EQ(keep, ReadFileBytes(Path("taken")));
    // Creating the file comes before reading, so a taken name costs no device access.
    EXPECT_EQ(0, volume.nReads);
}

TEST_F(RawSupportTest, UnreadableChunkBecomesZerosAndIsReported)
{
    const u64 u64Size = 3ULL * CHUNK * BPS + 100;
    // The second chunk covers sectors 10 + CHUNK up to 10 + 2 * CHUNK - 1, so this is its sixth
    // sector.
    volume.setBadSectors = {10 + CHUNK + 5};  // inside the second chunk
    const tagFileNodeHeader record = RawRecord(10, u64Size);
    EXPECT_EQ(ERROR_READ_FAULT, raw.SaveRawFile(&volume, &record, Path("holey")));
    std::vector<u8> expected = volume.Expected(10, u64Size);
    // The whole chunk becomes zeros, not just the bad sector, and the chunks after it still hold
    // their data at the right offsets.
    std::fill(expected.begin() + CHUNK * BPS, expected.begin() + 2 * CHUNK * BPS, 0);
    EXPECT_EQ(expected, ReadFileBytes(Path("holey")));
}

TEST_F(RawSupportTest, DataBeyondTheVolumeIsLeftOutAndReported)
{
    // The file holds what lies on the volume and ends at its last sector; the
    // part past it is reported, never written as zeros.
    struct Case
    {
        // The saved part is what lies between the first sector and the volume's end: 64 - 3 leaves
        // 61 sectors, and 1024 - 1020 leaves 4. With a first sector of ~0 - 1, adding the 4
        // sectors wraps round to 2, so a plain comparison of that sum with the volume's size would
        // take the record for one that fits.
        u64 u64VolumeSectors;
        u64 u64First;
        u64 u64Size;
        int nResult;
        u64 u64SavedBytes;
    } cases[] = {
        {64, 3, 100ULL << 20, ERROR_READ_FAULT, 61ULL * BPS},  // 100 MiB record on a 32 KiB volume
        {1024, 1020, 8ULL * BPS, ERROR_READ_FAULT, 4ULL * BPS},
        {1024, 1016, 8ULL * BPS - 10, 0, 8ULL * BPS - 10},  // ends inside the last sector
        {1024, 1024, 1000, ERROR_READ_FAULT, 0},             // starts at the end
        {1024, 5000, 100ULL << 20, ERROR_READ_FAULT, 0},     // starts past it
        {1024, ~0ULL - 1, 4ULL * BPS, ERROR_READ_FAULT, 0},
        {1024, 5000, 0, 0, 0},  // nothing to read, nothing missing
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(n);
        KMemoryVolume device(BPS, c.u64VolumeSectors);
        const tagFileNodeHeader record = RawRecord(c.u64First, c.u64Size);
        const std::string strPath = Path("tail" + std::to_string(n++));
        client.strLog.clear();
        EXPECT_EQ(c.nResult, raw.SaveRawFile(&device, &record, strPath));
        // The file is made even when no byte of the record lies on the volume.
        ASSERT_TRUE(fs::is_regular_file(strPath));
        EXPECT_EQ(c.u64SavedBytes, fs::file_size(strPath));
        if (c.u64SavedBytes > 0)
        {
            EXPECT_EQ(device.Expected(c.u64First, c.u64SavedBytes), ReadFileBytes(strPath));
        }
        // Nothing past the volume's end is asked for.
        EXPECT_EQ(SectorsFor(c.u64SavedBytes), device.u64SectorsServed);
        // What was asked for equals what was served, so no request reached past the end and was
        // cut short by the device.
        EXPECT_EQ(device.u64SectorsServed,
                  std::accumulate(device.vecReadSizes.begin(), device.vecReadSizes.end(), u64{0}));
        // Progress runs up to the bytes that are saved.
        EXPECT_NE(std::string::npos, client.strLog.find("max " + std::to_string(c.u64SavedBytes) + ";"));
    }
}

// Uses the form that takes directory and name apart, where the name comes from the medium and must
// not choose the place.
TEST_F(RawSupportTest, MediumNamesStayInsideTheTargetDirectory)
{
    const tagFileNodeHeader record = RawRecord(3, 1000);
    struct Case
    {
        std::string strName;
        int nResult;
    } cases[] = {
        {"../../x", 0}, {"a/b", 0}, {"a\0b"s, 0}, {"a\0/../../../x"s, 0}, {"..", 0}, {"", 0},
        {"link", ERROR_FILE_EXISTS},  // a directory link inside the target is never followed
        {"link/x", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strName);
        // parent/target receives the file; parent/outside is where "link" points.
        const std::string strParent = TempDir("rawsupport_names");
        const std::string strTarget = strParent + "/target";
        const std::string strOutside = strParent + "/outside";
        ASSERT_TRUE(fs::create_directory(strTarget));
        ASSERT_TRUE(fs::create_directory(strOutside));
        ASSERT_TRUE(fs::create_directory(strTarget + "/a"));
        // If "link" were followed, the file would land in "outside", which is checked to be empty.
        fs::create_directory_symlink(strOutside, strTarget + "/link");

        EXPECT_EQ(c.nResult, raw.SaveRawFile(&volume, &record, strTarget, c.strName));
        EXPECT_EQ(0u, EntryCount(strOutside));
        // Still just "target" and "outside"; a name that climbed up one level would add a third.
        EXPECT_EQ(2u, EntryCount(strParent));
        EXPECT_EQ(0u, EntryCount(strTarget + "/a"));
        if (c.nResult == 0)
        {
            // The folder "a", the link and the new file. "link/x" becomes "link_x" and so does not
            // collide with the link.
            EXPECT_EQ(3u, EntryCount(strTarget));
            EXPECT_EQ(volume.Expected(3, 1000), ReadFileBytes(strTarget + "/" + MakeSafeFileName(c.strName)));
        }
        else
        {
            EXPECT_EQ(2u, EntryCount(strTarget));
        }
    }
}

TEST_F(RawSupportTest, CancelKeepsThePartialFile)
{
    // The first poll lets one chunk through and the second stops the save, so one of three chunks
    // is in the file.
    client.nCancelAt = 2;
    const tagFileNodeHeader record = RawRecord(0, 3ULL * CHUNK * BPS);
    EXPECT_EQ(ERROR_CANCELLED, raw.SaveRawFile(&volume, &record, Path("partial")));
    EXPECT_EQ(volume.Expected(0, CHUNK * BPS), ReadFileBytes(Path("partial")));
    // The maximum is that of the whole record. A cancelled save sends no closing value, but it
    // does send the end.
    EXPECT_EQ("stage 3;max " + std::to_string(3 * CHUNK * BPS) + ";start;value " + std::to_string(CHUNK * BPS) +
                  ";end;",
              client.strLog);
}

TEST_F(RawSupportTest, RefusedWriteIsAFailureAndLeavesNoFile)
{
    // The child process gets a file-size limit; the save must report the
    // refusal instead of dying from SIGXFSZ or claiming success, and must not
    // leave the truncated file under the record's name.
    const tagFileNodeHeader record = RawRecord(0, 64ULL * 1024);
    // The record has 65536 bytes. One limit fails early, one of 60 KiB only near the end, and one
    // equal to the size must succeed. Both forms of the call are covered.
    struct Case
    {
        rlim_t nLimit;
        const char* pszName;
        bool bPathForm;
        int nResult;
    } cases[] = {
        {4096, "limited", false, ERROR_FILE_TOO_LARGE},
        {60 * 1024, "almost", true, ERROR_FILE_TOO_LARGE},
        {64 * 1024, "fits", true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // Leaves through _exit with the status of the save as exit code, so the parent can check
        // it. The limit ends with the child.
        auto save = [&] {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = c.nLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
            _exit(c.bPathForm ? raw.SaveRawFile(&volume, &record, Path(c.pszName))
                              : raw.SaveRawFile(&volume, &record, strDir, c.pszName));
        };
        EXPECT_EXIT(save(), testing::ExitedWithCode(c.nResult), "");
        // The child worked on the same directory, so the parent sees here whether the file stayed.
        EXPECT_EQ(c.nResult == 0, fs::exists(Path(c.pszName)));
    }
    EXPECT_EQ(volume.Expected(0, 64 * 1024), ReadFileBytes(Path("fits")));
    EXPECT_EQ(1u, EntryCount(strDir));
}

TEST_F(RawSupportTest, RawStreamCoversTheRecord)
{
    const tagFileNodeHeader record = RawRecord(5, 1000);
    // The caller owns the returned stream and has to delete it.
    std::unique_ptr<IOutStream> pStream(raw.OpenRawStream(&record, &volume));
    ASSERT_TRUE(pStream);
    std::vector<u8> buffer(2000);
    u64 u64Done = 0;
    // Asks for 2000 bytes, but the stream stops at the record's 1000 and reports this as the
    // regular end.
    EXPECT_EQ(STREAM_DONE, pStream->Read(buffer.data(), buffer.size(), &u64Done));
    EXPECT_EQ(1000u, u64Done);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1000, volume.Expected(5, 1000).begin()));

    // A size beyond the volume's end reads up to the end and reports it.
    const tagFileNodeHeader tooLong = RawRecord(1020, 10ULL * BPS);
    std::unique_ptr<IOutStream> pLong(raw.OpenRawStream(&tooLong, &volume));
    ASSERT_TRUE(pLong);
    buffer.assign(10 * BPS, 0);
    // Of the ten sectors only 1020 to 1023 exist. STREAM_END tells this early end apart from
    // STREAM_DONE, and the four sectors are delivered all the same.
    EXPECT_EQ(STREAM_END, pLong->Read(buffer.data(), buffer.size(), &u64Done));
    EXPECT_EQ(4u * BPS, u64Done);
}

// The stream form has no status to return, so each refusal is a null pointer.
TEST_F(RawSupportTest, RawStreamRefusals)
{
    const tagFileNodeHeader record = RawRecord(5, 1000);
    const tagFileNodeHeader plain = RawRecord(5, 1000, RS_NORMAL);
    EXPECT_EQ(nullptr, raw.OpenRawStream(&plain, &volume));
    EXPECT_EQ(nullptr, raw.OpenRawStream(&record, nullptr));
    EXPECT_EQ(nullptr, raw.OpenRawStream(nullptr, &volume));
    volume.nGeometryStatus = ERROR_READ_FAULT;
    EXPECT_EQ(nullptr, raw.OpenRawStream(&record, &volume));
    // Restored so that the next refusal can come only from the sector size of 0.
    volume.nGeometryStatus = 0;
    volume.nReportedBytesPerSector = 0;
    EXPECT_EQ(nullptr, raw.OpenRawStream(&record, &volume));
}
