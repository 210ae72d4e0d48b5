// Disk images as physical drives: the table, opening, reading, size,
// geometry, descriptors, and that nothing is ever written to an image.
#include "platform/PlatformDevice.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// A unique_ptr runs its deleter only for a non-null pointer, so an empty Device never calls
// PlatCloseDevice. Each successful open is closed once at the end of its scope, including when an
// ASSERT leaves the test early.
struct DeviceCloser
{
    void operator()(PlatDevice* h) const { PlatCloseDevice(h); }
};
using Device = std::unique_ptr<PlatDevice, DeviceCloser>;

// Opens the drive by its table index, for example index 0 as \\.\PHYSICALDRIVE0. On failure the
// result is an empty Device, and the status goes to pnStatus if the caller asked for it.
Device OpenDisk(int nIndex, int* pnStatus = nullptr)
{
    // Starts from a non-null value that is no handle, so the check below shows that a failed open
    // sets the handle to null itself and does not just leave it alone.
    HPLATDEVICE h = reinterpret_cast<HPLATDEVICE>(1);
    const int status = PlatOpenDevice(("\\\\.\\PHYSICALDRIVE" + std::to_string(nIndex)).c_str(), &h);
    if (pnStatus)
        *pnStatus = status;
    if (status != 0)
    {
        EXPECT_EQ(h, nullptr);
    }
    // The choice goes by status, not by h, so the placeholder value 1 can never reach the closer.
    return Device(status == 0 ? h : nullptr);
}

// Bytes that differ from sector to sector, so a read at the wrong place shows.
std::vector<u8> Pattern(size_t nBytes, u32 nSeed)
{
    std::vector<u8> v(nBytes);
    // The seed steps on for each byte in u32 arithmetic, which wraps. The top eight bits are taken
    // because the low bits of such a generator repeat after short periods. Equal seeds give equal
    // bytes, so a test can compare against the vector it wrote.
    for (u8& b : v)
        b = static_cast<u8>((nSeed = nSeed * 1664525 + 1013904223) >> 24);
    return v;
}

std::string WriteFile(const std::string& strDir, const std::string& strName, const std::vector<u8>& bytes)
{
    const std::string path = strDir + "/" + strName;
    // The stream is a temporary that ends with this statement, so the data is flushed and the file
    // closed before the path is returned and the image is opened.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A sparse file of the given size (geometry needs size, not content).
std::string SparseFile(const std::string& strDir, const std::string& strName, u64 u64Size)
{
    const std::string path = strDir + "/" + strName;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    // Growing the file from zero leaves a hole that reads as zeros, so the geometry cases of up to
    // about 132 MB need hardly any disk space.
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(u64Size)), 0);
    close(fd);
    return path;
}

std::vector<std::string> TablePaths()
{
    std::vector<std::string> paths;
    // Paths are collected in index order, so comparing the result with an expected list checks the
    // order and the number of entries as well as the names.
    for (int i = 0; i < PlatGetDiskCount(); ++i)
    {
        PlatDeviceEntry e;
        EXPECT_EQ(PlatGetDiskEntry(i, &e), 0);
        paths.push_back(e.strPath);
    }
    return paths;
}

u64 Fnv1a(const std::vector<u8>& v)
{
    u64 h = 1469598103934665603ull;
    for (u8 b : v)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

}  // namespace

// Cylinders are whole groups of 16065 sectors, rounded down. 3 * 16065 + 1000 sectors give 3. The
// 32137 sectors of 4096 bytes give 2, but the same bytes as 512-byte sectors are 257096 sectors,
// which give 16.
TEST(DiskImage, SizeSectorSizeAndGeometry)
{
    const std::string dir = TempDir("plat_geometry");
    constexpr u64 CYL = 16065;  // 255 x 63 sectors
    struct Case
    {
        const char* pszName;
        u64 u64Bytes;
        // Appended to the path in the image list. "@4096" sets the sector size, and with no suffix
        // 512 is expected.
        const char* pszSuffix;
        u32 nBytesPerSector;
        u64 nCylinders;
    };
    const Case cases[] = {
        {"three cylinders and a part", (3 * CYL + 1000) * 512, "", 512, 3},
        {"exactly two cylinders", 2 * CYL * 512, "", 512, 2},
        {"less than one cylinder", 100 * 512, "", 512, 0},
        {"4096-byte sectors", (2 * CYL + 7) * 4096, "@4096", 4096, 2},
        {"the same bytes as 512-byte sectors", (2 * CYL + 7) * 4096, "@512", 512, 16},
        {"1024-byte sectors", (5 * CYL + 3) * 1024, "@1024", 1024, 5},
        {"not a whole sector at the end", 2 * CYL * 4096 + 100, "@4096", 4096, 2},
        {"empty", 0, "", 512, 0},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const std::string path = SparseFile(dir, "g" + std::to_string(n++) + ".img", c.u64Bytes);
        UseDiskImages(path + c.pszSuffix);
        ASSERT_EQ(PlatGetDiskCount(), 1);
        PlatDeviceEntry e;
        ASSERT_EQ(PlatGetDiskEntry(0, &e), 0);
        // The table must hold the bare path, with the sector size split off into its own field.
        EXPECT_EQ(e.strPath, path);
        EXPECT_TRUE(e.bImage);
        EXPECT_EQ(e.nBytesPerSector, c.nBytesPerSector);

        Device d = OpenDisk(0);
        ASSERT_TRUE(d);
        u64 u64Length = 0;
        ASSERT_EQ(PlatGetLengthInfo(d.get(), &u64Length), 0);
        // The length is the exact file size, not rounded to sectors: the case with 100 bytes after
        // the last whole sector still reports them, while its cylinder count stays at 2.
        EXPECT_EQ(u64Length, c.u64Bytes);
        PlatDiskGeometry g{};
        ASSERT_EQ(PlatGetDriveGeometry(d.get(), &g), 0);
        EXPECT_EQ(g.Cylinders, c.nCylinders);
        EXPECT_EQ(g.TracksPerCylinder, 255u);
        EXPECT_EQ(g.SectorsPerTrack, 63u);
        EXPECT_EQ(g.BytesPerSector, c.nBytesPerSector);
        EXPECT_EQ(g.MediaType, PLAT_MEDIA_FIXED);
    }
}

TEST(DiskImage, ReadsAtAndPastTheEnd)
{
    const std::string dir = TempDir("plat_read");
    // 33068 bytes: 64 whole sectors and 300 bytes more. A 512-byte read at 32768 can therefore
    // return only 300.
    const std::vector<u8> bytes = Pattern(64 * 512 + 300, 7);
    UseDiskImages(WriteFile(dir, "r.img", bytes));
    Device d = OpenDisk(0);
    ASSERT_TRUE(d);
    struct Case
    {
        u64 u64Offset;
        u32 nBytes;
        u32 nExpected;
    };
    const u64 size = bytes.size();
    const Case cases[] = {
        {0, 512, 512},
        {512 * 63, 512, 512},
        {512 * 64, 512, 300},       // the partial sector at the end: a short count
        {size - 1, 10, 1},
        {size, 512, 0},             // at the end
        {size + 4096, 512, 0},      // past it
        {1ull << 62, 512, 0},
        {123, 1000, 1000},          // anywhere, any length
        {0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.u64Offset);
        // Filled with a marker and 16 bytes longer than the request, so that a write beyond the
        // requested length can be seen.
        std::vector<u8> buffer(c.nBytes + 16, 0xEE);
        // A value no case expects, so a call that returns 0 without setting the count fails the
        // next check, also where the expected count is 0.
        u32 nRead = 12345;
        ASSERT_EQ(PlatReadAt(d.get(), c.u64Offset, buffer.data(), c.nBytes, &nRead), 0);
        EXPECT_EQ(nRead, c.nExpected);
        // Skipped for empty reads, because with offsets such as 1 << 62 the address bytes.data() +
        // offset would lie far outside the vector.
        if (c.nExpected)
        {
            EXPECT_EQ(memcmp(buffer.data(), bytes.data() + c.u64Offset, c.nExpected), 0);
        }
        // Every byte after the returned count must still be the marker: the unfilled rest of a
        // short read as well as the 16 extra bytes.
        EXPECT_EQ(std::count(buffer.begin() + c.nExpected, buffer.end(), 0xEE),
                  static_cast<long>(buffer.size() - c.nExpected));
    }
    u8 small[16];
    u32 nRead = 0;
    // 1 << 63 does not fit a signed 64-bit file offset, so it is refused with 87. The table above
    // has 1 << 62, which does fit and is simply past the end: status 0 and no bytes.
    EXPECT_EQ(PlatReadAt(d.get(), 1ull << 63, small, sizeof small, &nRead), 87);
    EXPECT_EQ(PlatReadAt(nullptr, 0, small, sizeof small, &nRead), 87);
    EXPECT_EQ(PlatReadAt(d.get(), 0, nullptr, sizeof small, &nRead), 87);
}

TEST(DiskImage, AFullPassLeavesTheImageUntouched)
{
    const std::string dir = TempDir("plat_untouched");
    const std::vector<u8> bytes = Pattern(8 * 1024 * 1024 + 4096 + 77, 99);
    const std::string path = WriteFile(dir, "u.img", bytes);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const u64 hashBefore = Fnv1a(ReadFileBytes(path));
    // Let a write, were there one, show in the modification time.
    usleep(20000);

    // The same file is listed twice, with the default sector size and with 4096, so the loop below
    // reads it through both entries.
    UseDiskImages(path + ":" + path + "@4096");
    for (int nIndex : {0, 1})
    {
        Device d = OpenDisk(nIndex);
        ASSERT_TRUE(d);
        std::vector<u8> seen;
        std::vector<u8> chunk(1 << 20);
        u64 u64Offset = 0;
        // Steps alternate between 1 MiB and 777 bytes, so most reads start off a sector boundary.
        // Seven such pairs cover 7345471 of the 8392781 bytes; the fifteenth read asks for 1 MiB,
        // gets 1047310 and ends the loop as a short read.
        for (u32 nStep = 1 << 20;; nStep = nStep == (1 << 20) ? 777 : 1 << 20)
        {
            u32 nRead = 0;
            ASSERT_EQ(PlatReadAt(d.get(), u64Offset, chunk.data(), nStep, &nRead), 0);
            seen.insert(seen.end(), chunk.begin(), chunk.begin() + nRead);
            u64Offset += nRead;
            if (nRead < nStep)
                break;
        }
        EXPECT_EQ(seen, bytes);
    }

    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(Fnv1a(ReadFileBytes(path)), hashBefore);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // A program can set the modification time back, but doing so updates the change time.
    // Comparing both also catches a write that was covered up. The access time is left out, since
    // reading may move it.
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

// A rejected entry takes no index: with a missing image before b, b becomes drive 0. The sizes
// 1000, 256 and 8192 drop their entry rather than fall back to 512, and empty entries between
// colons are skipped.
TEST(DiskImage, UnusableImagesAreLeftOutAndTheNextMovesUp)
{
    const std::string dir = TempDir("plat_table");
    const std::string a = WriteFile(dir, "a.img", Pattern(4096, 1));
    const std::string b = WriteFile(dir, "b.img", Pattern(8192, 2));
    const std::string c = WriteFile(dir, "c.img", Pattern(1024, 3));
    const std::string sub = dir + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    const std::string fifo = dir + "/pipe";
    // A plain blocking open of a FIFO for reading waits until a writer appears. None ever does
    // here, so code that opened it that way would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);

    struct Case
    {
        const char* pszName;
        std::string strImages;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"in the order given", b + ":" + a + ":" + c, {b, a, c}},
        {"the same image twice", a + ":" + a, {a, a}},
        {"a missing image", dir + "/missing.img:" + b, {b}},
        {"a directory", sub + ":" + a, {a}},
        {"a directory with a sector size", sub + "@4096:" + c, {c}},
        {"a FIFO", fifo + ":" + c, {c}},
        {"a sector size that is no power of two", a + "@1000:" + b, {b}},
        {"a sector size too small", a + "@256:" + b, {b}},
        {"a sector size too large", a + "@8192:" + b, {b}},
        {"empty entries", "::" + a + "::" + b + ":", {a, b}},
        {"nothing", "", {}},
    };
    for (const Case& cs : cases)
    {
        SCOPED_TRACE(cs.pszName);
        UseDiskImages(cs.strImages);
        EXPECT_EQ(TablePaths(), cs.expected);
        for (size_t i = 0; i < cs.expected.size(); ++i)
        {
            Device d = OpenDisk(static_cast<int>(i));
            ASSERT_TRUE(d);
            u64 u64Length = 0;
            ASSERT_EQ(PlatGetLengthInfo(d.get(), &u64Length), 0);
            // The three images have different lengths (4096, 8192 and 1024), so an index that
            // leads to the wrong file shows here.
            EXPECT_EQ(u64Length, ReadFileBytes(cs.expected[i]).size());
        }
        int status = 0;
        // The index just after the last entry must fail, which shows that a dropped image leaves
        // no extra drive at the end. For the empty list this is index 0.
        EXPECT_FALSE(OpenDisk(static_cast<int>(cs.expected.size()), &status));
        EXPECT_NE(status, 0);
    }
}

TEST(DiskImage, TheTableIsKeptUntilRefreshed)
{
    const std::string dir = TempDir("plat_refresh");
    const std::string a = WriteFile(dir, "a.img", Pattern(4096, 1));
    UseDiskImages(a);
    ASSERT_EQ(PlatGetDiskCount(), 1);
    Device open = OpenDisk(0);
    ASSERT_TRUE(open);
    // Changes only the variable, with no refresh. The count has to stay at 1 until
    // PlatRefreshDevices reads the list again and finds two entries.
    setenv("QDR_DISK_IMAGES", (a + ":" + a).c_str(), 1);
    EXPECT_EQ(PlatGetDiskCount(), 1);
    PlatRefreshDevices();
    EXPECT_EQ(PlatGetDiskCount(), 2);
    // A handle opened before the refresh still reads.
    u8 buffer[16];
    u32 nRead = 0;
    EXPECT_EQ(PlatReadAt(open.get(), 0, buffer, sizeof buffer, &nRead), 0);
    EXPECT_EQ(nRead, sizeof buffer);
}

TEST(DiskImage, DeviceNames)
{
    const std::string dir = TempDir("plat_names");
    UseDiskImages(WriteFile(dir, "n.img", Pattern(4096, 5)));
    // The prefix matches in either case and must be followed by digits alone, up to the end of the
    // name. 99999999999 is more than a 32-bit int holds and must be refused, not wrapped to some
    // valid index. Drive 1 is well formed but not in a table of one image.
    const struct
    {
        const char* pszPath;
        bool bOpens;
    } cases[] = {
        {"\\\\.\\PHYSICALDRIVE0", true},
        {"\\\\.\\physicaldrive0", true},
        {"\\\\.\\PHYSICALDRIVE1", false},
        {"\\\\.\\PHYSICALDRIVE", false},
        {"\\\\.\\PHYSICALDRIVE-1", false},
        {"\\\\.\\PHYSICALDRIVE0x", false},
        {"\\\\.\\PHYSICALDRIVE99999999999", false},
        {"\\\\.\\CDROM0", false},
        {"\\\\.\\C:", false},
        {"\\\\.\\", false},
        {"PHYSICALDRIVE0", false},
        {"/dev/null", false},
        {"", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszPath);
        HPLATDEVICE h = nullptr;
        const int status = PlatOpenDevice(c.pszPath, &h);
        EXPECT_EQ(status == 0, c.bOpens);
        // Status and handle must agree: a handle comes back exactly when the status is 0.
        EXPECT_EQ(h != nullptr, c.bOpens);
        if (h)
        {
            EXPECT_EQ(PlatCloseDevice(h), 0);
        }
    }
    HPLATDEVICE h = nullptr;
    EXPECT_NE(PlatOpenDevice(nullptr, &h), 0);
    EXPECT_NE(PlatOpenDevice("\\\\.\\PHYSICALDRIVE0", nullptr), 0);
    EXPECT_NE(PlatCloseDevice(nullptr), 0);
}

TEST(DiskImage, ImagesTakeNoScsiCommands)
{
    const std::string dir = TempDir("plat_scsi");
    UseDiskImages(WriteFile(dir, "s.img", Pattern(4096, 5)));
    Device d = OpenDisk(0);
    ASSERT_TRUE(d);
    PlatScsiAddress address{};
    // An image has no SCSI address to report, so the query must fail rather than return the zeroed
    // structure as if it were an answer.
    EXPECT_NE(PlatGetScsiAddress(d.get(), &address), 0);
    const u8 cdb[10] = {0x25};
    u8 data[8] = {};
    u8 sense[18] = {};
    // Command, data and sense buffers are all supplied with their true sizes, so no missing buffer
    // can account for the refusal.
    EXPECT_NE(PlatScsiPassThrough(d.get(), cdb, sizeof cdb, data, sizeof data, sense, sizeof sense, 4), 0);
}

TEST(DiskImage, StorageDescriptorNamesTheImageFile)
{
    const std::string dir = TempDir("plat_descriptor");
    const std::string path = WriteFile(dir, "my disk.img", Pattern(4096, 5));
    UseDiskImages(path + "@4096");
    Device d = OpenDisk(0);
    ASSERT_TRUE(d);

    // Reads a little-endian u32 from any offset, aligned or not. The top byte is cast before the
    // shift because a u8 is promoted to int, and 0x80 or more shifted by 24 would run into the
    // sign bit.
    auto u32At = [](const std::vector<u8>& v, size_t o) {
        return static_cast<u32>(v[o] | (v[o + 1] << 8) | (v[o + 2] << 16) | (static_cast<u32>(v[o + 3]) << 24));
    };
    std::vector<u8> buffer(10240, 0xEE);
    ASSERT_EQ(PlatQueryStorageProperty(d.get(), buffer.data(), static_cast<u32>(buffer.size())), 0);
    const u32 nSize = u32At(buffer, PLAT_SDD_SIZE);
    // An offset of 0 means that the descriptor has no such text.
    EXPECT_EQ(u32At(buffer, PLAT_SDD_VENDOR_OFFSET), 0u);
    const u32 nProduct = u32At(buffer, PLAT_SDD_PRODUCT_OFFSET);
    ASSERT_GE(nProduct, 36u);
    ASSERT_LT(nProduct, nSize);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data() + nProduct), "my disk.img");
    // sizeof counts the closing zero, 11 + 1 = 12 bytes, so the product text is the last thing in
    // the descriptor and its zero is included in the size.
    EXPECT_EQ(nSize, nProduct + sizeof "my disk.img");
    EXPECT_EQ(u32At(buffer, PLAT_SDD_BUS_TYPE), PLAT_BUS_UNKNOWN);

    // Every byte stays within the buffer; a text that does not fit is clipped
    // and still ends in zero.
    for (u32 nBuffer : {36u, 37u, 38u, 40u, 47u, 48u, 60u})
    {
        SCOPED_TRACE(nBuffer);
        // Eight marker bytes follow the size that is passed on. If the text starts at 36, it needs
        // 48 bytes in all: 47 clips one letter, 37 leaves room for the zero alone and 36 for no
        // text.
        std::vector<u8> small(nBuffer + 8, 0xEE);
        ASSERT_EQ(PlatQueryStorageProperty(d.get(), small.data(), nBuffer), 0);
        EXPECT_EQ(std::count(small.begin() + nBuffer, small.end(), 0xEE), 8);
        const u32 nUsed = u32At(small, PLAT_SDD_SIZE);
        EXPECT_LE(nUsed, nBuffer);
        const u32 nOffset = u32At(small, PLAT_SDD_PRODUCT_OFFSET);
        if (nOffset)
        {
            const std::string text(reinterpret_cast<const char*>(small.data() + nOffset));
            // Strictly less, so that the closing zero also lies inside the buffer.
            EXPECT_LT(nOffset + text.size(), nBuffer);
            EXPECT_EQ(std::string("my disk.img").substr(0, text.size()), text);
        }
    }
    // One byte less than the smallest buffer accepted above. This is an error, not a clipped
    // result.
    std::vector<u8> tiny(35);
    EXPECT_NE(PlatQueryStorageProperty(d.get(), tiny.data(), static_cast<u32>(tiny.size())), 0);
    EXPECT_NE(PlatQueryStorageProperty(d.get(), nullptr, 100), 0);
}

TEST(DiskImage, ThreadsShareAHandleAndTheTable)
{
    const std::string dir = TempDir("plat_threads");
    const std::vector<u8> bytes = Pattern(4 << 20, 11);
    const std::string path = WriteFile(dir, "t.img", bytes);
    UseDiskImages(path);
    Device d = OpenDisk(0);
    ASSERT_TRUE(d);
    // pread keeps no shared position: four readers of one handle, each its
    // own quarter, while another thread rebuilds the table.
    std::vector<std::thread> threads;
    // One counter for each reader. Each thread changes only its own element, so no lock is needed,
    // and the totals are read after the joins.
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            std::vector<u8> chunk(4096);
            const u64 quarter = bytes.size() / 4;
            // Each quarter is 1 MiB, or 256 chunks, and is read four times, so the reads have a
            // good chance of overlapping the 200 refreshes.
            for (int pass = 0; pass < 4; ++pass)
                for (u64 o = t * quarter; o < (t + 1) * quarter; o += chunk.size())
                {
                    u32 nRead = 0;
                    if (PlatReadAt(d.get(), o, chunk.data(), static_cast<u32>(chunk.size()), &nRead) != 0 ||
                        nRead != chunk.size() || memcmp(chunk.data(), bytes.data() + o, chunk.size()) != 0)
                        ++bad[t];
                }
        });
    threads.emplace_back([] {
        for (int i = 0; i < 200; ++i)
        {
            PlatRefreshDevices();
            // The table must show its one image after each refresh; a count of 0 would mean that a
            // rebuild had lost it.
            if (PlatGetDiskCount() != 1)
                ADD_FAILURE() << "the table lost its image";
        }
    });
    // All threads must be joined before d, bytes and bad go out of scope, since the readers use
    // them by reference. Destroying a thread that is still joinable would also end the process.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(bad, std::vector<int>(4, 0));
}
