// The read helpers shared by device reads and file reads: whole requests,
// short only at the end, gathered over partial reads; and the checked opens.
#include "platform/PlatformFile.h"
#include "platform/PosixFile.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// The multiplier is odd, so the pattern 7, 38, 69 and so on repeats only after 256 bytes. Data
// taken from a wrong offset shows up unless the shift is a multiple of 256.
std::vector<u8> Bytes(size_t n)
{
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<u8>(i * 31 + 7);
    return v;
}

// The stream is a temporary that is closed at the end of its statement, so the bytes are in the
// file before the path is returned.
std::string WriteFile(const std::string& strPath, const std::vector<u8>& bytes)
{
    std::ofstream(strPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return strPath;
}
}  // namespace

TEST(PreadFull, ReadsWholeRequestsShortOnlyAtTheEnd)
{
    const std::vector<u8> content = Bytes(10000);
    const std::string path = WriteFile(TempDir("posixfile") + "/f", content);
    KPosixFile file;
    ASSERT_EQ(file.Open(path.c_str()), 0);
    struct Case { u64 u64Offset; u32 nBytes; int nStatus; u32 nRead; };
    const Case cases[] = {
        {0, 10000, 0, 10000},
        {4, 100, 0, 100},
        {9000, 5000, 0, 1000},     // short at the end
        {10000, 16, 0, 0},         // at the end
        {1ull << 40, 16, 0, 0},    // far beyond it
        {0, 0, 0, 0},
        {static_cast<u64>(LLONG_MAX) + 1, 16, ERROR_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases)
    {
        // Eight spare bytes follow the requested ones. Whatever the call did not report as read
        // must still hold the 0xEE filling, which reveals writes past the request or past the
        // count.
        std::vector<u8> out(c.nBytes + 8, 0xEE);
        // Starts with a junk value so that a call which leaves the count unset fails the
        // comparison, also in the rows that expect 0.
        u32 nRead = 12345;
        EXPECT_EQ(PreadFull(file.Fd(), c.u64Offset, out.data(), c.nBytes, &nRead), c.nStatus) << c.u64Offset;
        EXPECT_EQ(nRead, c.nRead) << c.u64Offset;
        for (u32 i = 0; i < c.nRead; ++i)
            ASSERT_EQ(out[i], content[c.u64Offset + i]) << c.u64Offset << " " << i;
        for (size_t i = c.nRead; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << "byte " << i << " past what was read";
    }
    u32 nRead = 1;
    u8 b;
    EXPECT_NE(PreadFull(-1, 0, &b, 1, &nRead), 0);
    EXPECT_EQ(nRead, 0u);
}

TEST(ReadFull, GathersPartialReadsFromAPipeUntilItEnds)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::vector<u8> content = Bytes(200000);  // more than a pipe holds at once
    // The writer needs its own thread: the pipe fills up long before 200000 bytes, and a write on
    // the reading thread would then wait for a reader that never comes.
    std::thread writer([&] {
        for (size_t done = 0; done < content.size();)
        {
            // Pieces of 777 bytes do not line up with the requests: 193 of them make 149961 bytes,
            // so the first request ends 39 bytes into the next piece and the second must start
            // with the rest of it.
            const size_t n = std::min<size_t>(777, content.size() - done);
            const ssize_t w = write(fds[1], content.data() + done, n);
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
        // Closing the write end is what ends the pipe. Without it the second read would wait for
        // 50000 more bytes.
        close(fds[1]);
    });
    std::vector<u8> first(150000), rest(100000);
    u32 nFirst = 0, nRest = 0;
    // These are expectations, not assertions, because an early return would destroy a thread that
    // has not been joined, which ends the process.
    EXPECT_EQ(PlatReadFile(fds[0], first.data(), static_cast<u32>(first.size()), &nFirst), 0);
    EXPECT_EQ(PlatReadFile(fds[0], rest.data(), static_cast<u32>(rest.size()), &nRest), 0);
    writer.join();
    close(fds[0]);
    EXPECT_EQ(nFirst, 150000u);
    EXPECT_EQ(nRest, 50000u);  // short only because the pipe ended
    EXPECT_TRUE(std::equal(first.begin(), first.end(), content.begin()));
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 50000, content.begin() + 150000));
}

TEST(ReadFull, ReadsFromAndAdvancesTheFilePosition)
{
    const std::vector<u8> content = Bytes(10);
    const std::string path = WriteFile(TempDir("posixfile") + "/f", content);
    KPosixFile file;
    ASSERT_EQ(file.Open(path.c_str()), 0);
    struct Case { u32 nBytes; u32 nRead; size_t nFrom; };
    // The rows depend on their order, as each read continues where the last one stopped: ten bytes
    // in requests of four give 4, 4, 2 and then 0 at the end.
    const Case cases[] = {{4, 4, 0}, {4, 4, 4}, {4, 2, 8}, {4, 0, 10}};
    for (const Case& c : cases)
    {
        u8 out[4] = {};
        u32 nRead = 99;
        EXPECT_EQ(PlatReadFile(file.Fd(), out, c.nBytes, &nRead), 0);
        ASSERT_EQ(nRead, c.nRead);
        for (u32 i = 0; i < nRead; ++i)
            EXPECT_EQ(out[i], content[c.nFrom + i]);
    }
    u32 nRead = 1;
    u8 b;
    // A descriptor of -1 or a null buffer gives the invalid parameter status, while an open
    // descriptor whose read fails gives the general failure status.
    EXPECT_EQ(PlatReadFile(-1, &b, 1, &nRead), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(nRead, 0u);
    EXPECT_EQ(PlatReadFile(file.Fd(), nullptr, 1, &nRead), ERROR_INVALID_PARAMETER);
    const int fdWriteOnly = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fdWriteOnly, 0);
    EXPECT_EQ(PlatReadFile(fdWriteOnly, &b, 1, &nRead), ERROR_FUNCTION_FAILED);  // EBADF
    EXPECT_EQ(nRead, 0u);
    close(fdWriteOnly);
}

TEST(OpenRegularFile, OpensOnlyRegularFiles)
{
    const std::string dir = TempDir("posixfile");
    const std::string path = WriteFile(dir + "/f", Bytes(123));
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A path that exists but is no regular file has a different status from one that does not
    // exist, where ENOENT becomes the general failure 1627.
    struct Case { std::string strPath; int nStatus; };
    const Case cases[] = {
        {path, 0},
        {fifo, ERROR_FILE_NOT_FOUND},  // never opened, so never blocks
        {dir, ERROR_FILE_NOT_FOUND},
        {dir + "/missing", ERROR_FUNCTION_FAILED},
    };
    for (const Case& c : cases)
    {
        KPosixFile file;
        u64 u64Size = 7;
        EXPECT_EQ(OpenRegularFile(c.strPath, 0, &file, &u64Size), c.nStatus) << c.strPath;
        // The object holds a descriptor exactly when the status is 0, so a refused path leaves
        // nothing open in it.
        EXPECT_EQ(file.Fd() >= 0, c.nStatus == 0) << c.strPath;
        if (c.nStatus == 0)
        {
            EXPECT_EQ(u64Size, 123u);
        }
    }
}
