/*
 * Runs KStorageManager against real files in a temporary directory and compares its answers with
 * the bytes on disk, which plain streams read back outside its buffering. Open takes mode 1 to
 * write and 0 to read; calls answer 1 or 0, and byte counts come back through a pointer. The tests
 * pin down when written data reaches its path: at a successful Close, at an Open on the still open
 * object or in the destructor, whereas Cancel or a failed file write leaves the old file. A second
 * fixture lowers the process's file size limit to provoke such failures.
 */
#include "fsframe/StorageManager.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{
// A file that cannot be opened reads as an empty string, so a missing file fails the comparisons
// with expected text.
std::string ReadWhole(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream closes when the function returns, so the data can be read through another handle
// straight after.
void WriteWhole(const std::string& strPath, const std::string& strData)
{
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << strData;
}

class StorageManager : public ::testing::Test
{
protected:
    void SetUp() override { m_strDir = TempDir("storage"); }
    // Valid from SetUp on, since the directory name is empty before it.
    std::string Path(const char* pszName) const { return m_strDir + "/" + pszName; }
    std::string m_strDir;
};

// Files may not grow past a limit while the fixture lives, so writes meet a
// real file error (EFBIG) as on a full disk.
class StorageManagerFileLimit : public StorageManager
{
protected:
    void SetUp() override
    {
        // Comes first because the base creates the directory that Path builds on.
        StorageManager::SetUp();
        // By default SIGXFSZ ends the process; once ignored, the oversized write returns an error
        // instead.
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &m_oldLimit));
    }
    // Limit and signal handling belong to the whole process and would carry over into later tests.
    // The limit goes back first, so the old handler never meets the lowered one.
    void TearDown() override
    {
        setrlimit(RLIMIT_FSIZE, &m_oldLimit);
        signal(SIGXFSZ, m_oldHandler);
    }
    void LimitFileSize(rlim_t nBytes)
    {
        rlimit limit = m_oldLimit;
        // Lowers just the soft limit. An unprivileged process may raise that again up to the hard
        // limit, but could not undo a lowered hard limit.
        limit.rlim_cur = nBytes;
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    }
    rlimit m_oldLimit{};
    void (*m_oldHandler)(int) = nullptr;
};
}  // namespace

TEST_F(StorageManager, OperationsOfTheWrongModeFail)
{
    WriteWhole(Path("in"), "abcdef");
    char ab[4];
    int nDone = -1;

    KStorageManager closed;
    EXPECT_EQ(0, closed.Read(ab, 4, &nDone));
    EXPECT_EQ(0, closed.Write(ab, 4, &nDone));
    EXPECT_EQ(0, closed.IsOpen());

    KStorageManager writer;
    ASSERT_EQ(1, writer.Open(Path("out"), 1));
    EXPECT_EQ(1, writer.IsOpen());
    EXPECT_EQ(Path("out"), writer.GetPath());
    EXPECT_EQ(0, writer.Read(ab, 4, &nDone));
    EXPECT_EQ(1, writer.Close());
    EXPECT_EQ(0, writer.Write(ab, 4, &nDone));

    KStorageManager reader;
    ASSERT_EQ(1, reader.Open(Path("in"), 0));
    EXPECT_EQ(0, reader.Write(ab, 4, &nDone));
    EXPECT_EQ(1, reader.Close());
    EXPECT_EQ(0, reader.Read(ab, 4, &nDone));
    EXPECT_EQ(0, reader.IsOpen());
}

TEST_F(StorageManager, OpenFailsForPathsThatCannotBeFiles)
{
    const std::string paths[] = {m_strDir, m_strDir + "/missing/dir/file", ""};
    for (const std::string& strPath : paths)
    {
        KStorageManager reader;
        EXPECT_EQ(0, reader.Open(strPath, 0)) << strPath;
        KStorageManager writer;
        EXPECT_EQ(0, writer.Open(strPath, 1)) << strPath;
        EXPECT_EQ(0, writer.IsOpen());
    }
}

TEST_F(StorageManager, ReadPastTheEndDeliversWhatIsThere)
{
    WriteWhole(Path("six"), "abcdef");
    KStorageManager reader;
    ASSERT_EQ(1, reader.Open(Path("six"), 0));
    EXPECT_EQ(6, reader.GetRemaining());
    char ab[10] = {};
    int nDone = 0;
    EXPECT_EQ(1, reader.Read(ab, 10, &nDone));
    EXPECT_EQ(6, nDone);
    EXPECT_EQ(std::string("abcdef"), std::string(ab, 6));
    // A read at the end still succeeds, so callers recognise the end by a count of 0, not by the
    // result.
    EXPECT_EQ(1, reader.Read(ab, 10, &nDone));
    EXPECT_EQ(0, nDone);
    EXPECT_EQ(0, reader.GetRemaining());
}

// 3 MB in 4-byte fields, across the 2 MB buffer, read back in other sizes.
TEST_F(StorageManager, FieldsRoundTripAcrossTheBuffer)
{
    // 786,432 fields; the 2 MB buffer is full after 524,288 of them, so the writer has to empty it
    // midway.
    const int nFields = 3 * 1024 * 1024 / 4;
    KStorageManager writer;
    ASSERT_EQ(1, writer.Open(Path("big"), 1));
    for (u32 i = 0; i < static_cast<u32>(nFields); ++i)
    {
        int nDone = 0;
        ASSERT_EQ(1, writer.Write(&i, 4, &nDone));
        ASSERT_EQ(4, nDone);
    }
    ASSERT_EQ(1, writer.Close());

    KStorageManager reader;
    ASSERT_EQ(1, reader.Open(Path("big"), 0));
    EXPECT_EQ(3 * 1024 * 1024, reader.GetRemaining());
    std::vector<u32> vec(static_cast<size_t>(nFields));
    int nDone = 0;
    ASSERT_EQ(1, reader.Read(vec.data(), 12, &nDone));
    ASSERT_EQ(12, nDone);
    // Starts 12 bytes in and asks for the other 3,145,716 in one call, more than a buffer holds.
    ASSERT_EQ(1, reader.Read(vec.data() + 3, (nFields - 3) * 4, &nDone));
    ASSERT_EQ((nFields - 3) * 4, nDone);
    // Each field holds its own index, so lost, repeated or shifted bytes show up.
    for (u32 i = 0; i < static_cast<u32>(nFields); ++i)
        ASSERT_EQ(i, vec[i]);
}

TEST_F(StorageManager, WritingReplacesTheFileOnlyAtClose)
{
    WriteWhole(Path("old"), "previous result, longer than the new one");
    KStorageManager writer;
    ASSERT_EQ(1, writer.Open(Path("old"), 1));
    int nDone = 0;
    ASSERT_EQ(1, writer.Write("new", 3, &nDone));
    ASSERT_EQ(1, writer.Flush());
    // A successful Flush does not publish the data: the path still shows the old content.
    EXPECT_EQ("previous result, longer than the new one", ReadWhole(Path("old")));
    ASSERT_EQ(1, writer.Close());
    EXPECT_EQ("new", ReadWhole(Path("old")));
}

TEST_F(StorageManager, CancelKeepsThePreviousFile)
{
    WriteWhole(Path("kept"), "previous");
    {
        KStorageManager writer;
        ASSERT_EQ(1, writer.Open(Path("kept"), 1));
        int nDone = 0;
        ASSERT_EQ(1, writer.Write("partial", 7, &nDone));
        writer.Cancel();
        EXPECT_EQ(0, writer.IsOpen());
        EXPECT_EQ(0, writer.Close());
    }
    // Checked after the block so that the destructor, too, is shown not to commit cancelled data.
    EXPECT_EQ("previous", ReadWhole(Path("kept")));
}

TEST_F(StorageManager, OpenOnAnOpenWriterCommitsItFirst)
{
    KStorageManager stream;
    ASSERT_EQ(1, stream.Open(Path("first"), 1));
    int nDone = 0;
    ASSERT_EQ(1, stream.Write("12345", 5, &nDone));
    // Reopens the same path for reading without Close; the 5 bytes can be read because this Open
    // commits them first.
    ASSERT_EQ(1, stream.Open(Path("first"), 0));
    char ab[8] = {};
    ASSERT_EQ(1, stream.Read(ab, 8, &nDone));
    EXPECT_EQ(5, nDone);
    EXPECT_EQ("12345", std::string(ab, 5));

    ASSERT_EQ(1, stream.Open(Path("second"), 1));
    ASSERT_EQ(1, stream.Write("67", 2, &nDone));
    // Switching to another path must not drop the pending "67".
    ASSERT_EQ(1, stream.Open(Path("third"), 1));
    ASSERT_EQ(1, stream.Write("8", 1, &nDone));
    ASSERT_EQ(1, stream.Close());
    EXPECT_EQ("67", ReadWhole(Path("second")));
    EXPECT_EQ("8", ReadWhole(Path("third")));
}

TEST_F(StorageManager, DestructorCommitsAnOpenWriter)
{
    {
        KStorageManager writer;
        ASSERT_EQ(1, writer.Open(Path("dtor"), 1));
        int nDone = 0;
        ASSERT_EQ(1, writer.Write("xyz", 3, &nDone));
    }
    EXPECT_EQ("xyz", ReadWhole(Path("dtor")));
}

// The buffer holds 2 MB: the first file write happens when the byte after it
// comes, and its failure is reported by that Write, by every later one and by
// Close, which keeps the previous file.
TEST_F(StorageManagerFileLimit, FailedFileWriteIsReportedAndKeepsThePreviousFile)
{
    WriteWhole(Path("result"), "previous");
    // Set after the old file is written, and below the 2 MB buffer, so the first full buffer
    // cannot fit.
    LimitFileSize(1024 * 1024);
    KStorageManager writer;
    ASSERT_EQ(1, writer.Open(Path("result"), 1));
    std::vector<u8> vec(KStorageManager::BUFFER_SIZE, 0x5A);
    int nDone = 0;
    EXPECT_EQ(1, writer.Write(vec.data(), static_cast<int>(vec.size()), &nDone));
    EXPECT_EQ(KStorageManager::BUFFER_SIZE, nDone);
    EXPECT_EQ(0, writer.HasFailed());
    EXPECT_EQ(0, writer.Write("abcd", 4, &nDone));
    EXPECT_EQ(1, writer.HasFailed());
    EXPECT_EQ(0, writer.Write("e", 1, &nDone));
    EXPECT_EQ(0, nDone);
    EXPECT_EQ(0, writer.Close());
    EXPECT_EQ("previous", ReadWhole(Path("result")));
}

TEST_F(StorageManagerFileLimit, FailedFlushAtCloseIsReported)
{
    WriteWhole(Path("result"), "previous");
    LimitFileSize(1000);
    KStorageManager writer;
    ASSERT_EQ(1, writer.Open(Path("result"), 1));
    std::vector<u8> vec(5000, 1);
    int nDone = 0;
    // 5,000 bytes fit in the buffer, so Write succeeds despite the limit of 1,000; Flush is the
    // first to meet it.
    EXPECT_EQ(1, writer.Write(vec.data(), 5000, &nDone));
    EXPECT_EQ(0, writer.Flush());
    // Close fails as well, although Flush has already reported the error.
    EXPECT_EQ(0, writer.Close());
    EXPECT_EQ("previous", ReadWhole(Path("result")));
}
