// Lost-partition quick scan over disk images made by mkntfs, mkfs.fat and
// sfdisk: file systems at cylinder starts, one track after them and at 1 MiB
// boundaries are found; look-alikes and the volume list's own partitions are
// not; progress, cancel, reader lifetimes and the stored result state.
#include "device/PartitionQuickScanner.h"
#include "device/VolumeManager.h"
#include "fsframe/StorageManager.h"
#include "platform/ByteReader.h"
#include "tests/common/Fixture.h"
#include "tests/fsframe/MemoryStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr u64 CYLINDER = 16065;  // 255 heads x 63 sectors

struct tagExpected
{
    u64 u64Start;
    int nType;
    u64 u64Sectors;
    std::string strLabel;
};

std::string Image(const std::string& strFile)
{
    return FixtureFile("qscan_disks", strFile);
}

// The global list built from the one image; with bDiskOnly only the disk's
// own entry is kept, as when no partition of it was ever listed.
void UseDisk(const std::string& strImage, bool bDiskOnly = false)
{
    UseDiskImages(strImage);
    KVolumeManager volumes;
    volumes.ScanVolumes(0);
    VolumeInfoArray& list = VolumeInfoArray::Global();
    while (bDiskOnly && list.Size() > 1)
        list.RemoveAt(list.Size() - 1);
}

std::vector<tagExpected> Found(KPartitionQuickScanner& scanner)
{
    std::vector<tagExpected> found;
    for (int i = 0; i < scanner.GetCount(); ++i)
    {
        const tagVolumeInfo& info = scanner.GetAt(i);
        found.push_back({info.vecExtents.empty() ? ~0ull : info.vecExtents[0].u64StartSector, info.nPartitionType,
                         info.u64Sectors, info.strLabel});
    }
    return found;
}

std::string Describe(const std::vector<tagExpected>& list)
{
    std::string s;
    for (const tagExpected& e : list)
        s += std::to_string(e.u64Start) + " type " + std::to_string(e.nType) + " sectors " +
             std::to_string(e.u64Sectors) + " \"" + e.strLabel + "\"\n";
    return s;
}

// Records every progress call; answers IsCanceled with 1 from call
// nCancelAfter + 1 on.
class KRecordingClient : public IProgress_Client
{
public:
    explicit KRecordingClient(int nCancelAfter = -1) : m_nCancelAfter(nCancelAfter) {}
    void SetStage(u16 wStage) override { vecCalls.push_back("stage " + std::to_string(wStage)); }
    void SetMaxValue(i64 s64Max) override { vecCalls.push_back("max " + std::to_string(s64Max)); }
    void SetValue(i64 s64Value) override { vecCalls.push_back("value " + std::to_string(s64Value)); }
    void Start() override { vecCalls.push_back("start"); }
    void End() override { vecCalls.push_back("end"); }
    int IsCanceled() override { return m_nCancelAfter >= 0 && ++nAsked > m_nCancelAfter; }

    std::vector<std::string> vecCalls;
    int nAsked = 0;

private:
    int m_nCancelAfter;
};

// The calls of a scan of nCylinders that ran to the end.
std::vector<std::string> FullRun(int nCylinders)
{
    std::vector<std::string> calls = {"max " + std::to_string(nCylinders), "start"};
    for (int c = 0; c < nCylinders; ++c)
        calls.push_back("value " + std::to_string(c));
    calls.push_back("end");
    return calls;
}

struct tagScan
{
    KVolumeManager volumes;
    KPartitionQuickScanner scanner{&volumes};

    void Run(IProgress_Client* pClient = nullptr)
    {
        scanner.SetVolumeIO(volumes.GetVolumeIO(0));
        scanner.SetProgressClient(pClient);
        scanner.Scan();
        scanner.SetProgressClient(nullptr);
    }
};

const std::vector<tagExpected> LOST_IMG = {
    {1 * CYLINDER, PT_NTFS, 16383, "LOSTNTFS"},           // probe 1, NTFS at L
    {3 * CYLINDER, PT_FAT16, 32760, "FAT16CYL"},          // probe 2
    {6 * CYLINDER + 63, PT_FAT32, 81900, "FAT32TRK"},     // probe 6, FAT32 at L + S
    {12 * CYLINDER, PT_HFSPLUS, 8192, ""},                // probe 7: 1,024 blocks of 4,096 bytes
    {208896, PT_FAT16, 16380, "FAT16WIN"},                // 1 MiB boundary inside cylinder 13's two tracks
    {16 * CYLINDER + 63, PT_HFSPLUS, 4096, ""},           // probe 8
    {327680, PT_NTFS, 16383, "NTFSMIB"},                  // 1 MiB boundary, own read
    {368640, PT_HFSPLUS, 8192, ""},                       // 1 MiB boundary: 2,048 blocks of 2,048 bytes
    {811008, PT_FAT16, 8190, "FAT16TAIL"},                // 1 MiB boundary behind the last whole cylinder
};
}  // namespace

TEST(PartitionQuickScanner, FindsWhatEachDiskHolds)
{
    std::vector<tagExpected> listed = LOST_IMG;
    listed.erase(listed.begin() + 2);  // the FAT32 its MBR still lists
    const struct
    {
        const char* pszImage;
        bool bDiskOnly;
        std::vector<tagExpected> expected;
    } cases[] = {
        {"lost.img", false, LOST_IMG},
        {"listed.img", false, listed},
        // FAT12 floppy (cylinder 1), FAT16 whose first FAT begins F0 FF FF
        // (2), NTFS declaring 8,192-byte file records (6), HFS+ with block
        // size 768 (10) and with no blocks (10 + S) are refused; the controls
        // are found, and the NTFS running past the disk's end is clipped to it.
        {"rejects.img",
         false,
         {{4 * CYLINDER, PT_FAT16, 16380, "FAT16OK"},
          {8 * CYLINDER, PT_NTFS, 16383, "NTFSOK"},
          {11 * CYLINDER, PT_HFSPLUS, 2048, ""},
          {12 * CYLINDER, PT_NTFS, 1000 + CYLINDER, "PASTEND"}}},
        // Deleted NTFS at sector 63: probe 4 of cylinder 0; once the volume
        // list's gap search holds it, it is not listed twice.
        {"ntfs63.img", true, {{63, PT_NTFS, 16383, "SECTOR63"}}},
        {"ntfs63.img", false, {}},
        {"tiny.img", false, {}},
        // Probe 5's position is a 1 MiB boundary as well: listed once.
        {"aligned.img", false, {{257 * CYLINDER + 63, PT_FAT16, 16380, "TRACKMIB"}}},
        // 4,096-byte sectors: HFS+ blocks must be whole sectors.
        {"hfs4k.img", false, {{1 * CYLINDER, PT_HFSPLUS, 100, ""}, {17920, PT_HFSPLUS, 20, ""}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.pszImage) + (c.bDiskOnly ? " (disk alone listed)" : ""));
        const std::string strImage = c.pszImage;
        UseDisk(Image(strImage) + (strImage == "hfs4k.img" ? "@4096" : ""), c.bDiskOnly);
        tagScan scan;
        ASSERT_GE(scan.volumes.GetVolumeCount(), 1);
        ASSERT_EQ(scan.volumes.GetVolumeInfo(0)->nVolumeType, VT_PHYSICAL_DISK);
        scan.Run();
        const std::vector<tagExpected> found = Found(scan.scanner);
        EXPECT_EQ(Describe(found), Describe(c.expected));
        for (int i = 0; i < scan.scanner.GetCount(); ++i)
        {
            const tagVolumeInfo& info = scan.scanner.GetAt(i);
            EXPECT_EQ(info.nVolumeType, VT_LOST_PARTITION);
            EXPECT_TRUE(info.strName.empty());
            EXPECT_EQ(info.pVolumeIo, nullptr);
            EXPECT_EQ(info.nStripeSize, 0);
            ASSERT_EQ(info.vecExtents.size(), 1u);
            const tagVolumeExtent& e = info.vecExtents[0];
            EXPECT_EQ(e.nColumn, 0);
            EXPECT_EQ(e.nDeviceType, DT_HARDDISK);
            EXPECT_EQ(e.nDeviceIndex, 0);
            EXPECT_EQ(e.u64VolumeOffset, 0u);
            EXPECT_EQ(e.u64Sectors, info.u64Sectors);
        }
    }
}

// Volumes once missed: a FAT32 whose root directory names a file in its last
// cluster (sleuthkit's fsstat gives the cluster range), a FAT16 with one FAT,
// and HFS+ volumes last mounted by Linux and by xorriso.
TEST(PartitionQuickScanner, FindsVolumesAtTheEdgesOfTheirRules)
{
    const std::string strFsstat = FixtureFile("qscan_edges", "fsstat.txt");
    const std::vector<u8> fsstat = ReadFileBytes(strFsstat);
    const std::string strText(fsstat.begin(), fsstat.end());
    const size_t nAt = strText.find("Total Cluster Range: 2 - ");
    ASSERT_NE(nAt, std::string::npos);
    const u64 u64LastCluster = std::stoull(strText.substr(nAt + 25));
    // The FAT32 has one sector per cluster: LAST.TXT's sector is its cluster.
    const std::vector<u8> istat = ReadFileBytes(FixtureFile("qscan_edges", "istat_last.txt"));
    const std::string strIstat(istat.begin(), istat.end());
    const u64 u64LastSector = std::stoull(strIstat.substr(strIstat.find("Sectors:") + 8));
    const std::vector<u8> boot = ReadFileBytes(FixtureFile("qscan_edges", "edges.img"), CYLINDER * 512, 512);
    ASSERT_EQ(boot.size(), 512u);
    const u64 u64DataStart = LoadLE16(&boot[14]) + u64(boot[16]) * LoadLE32(&boot[36]);
    EXPECT_EQ(u64LastSector - u64DataStart + 2, u64LastCluster) << "LAST.TXT lies in the last cluster";

    UseDisk(FixtureFile("qscan_edges", "edges.img"));
    tagScan scan;
    ASSERT_GE(scan.volumes.GetVolumeCount(), 1);
    scan.Run();
    const std::vector<tagExpected> expected = {
        {1 * CYLINDER, PT_FAT32, 81888, "FILLED"},
        {7 * CYLINDER, PT_FAT16, 32736, "ONEFAT"},
        {9 * CYLINDER, PT_HFSPLUS, 8192, ""},
        {11 * CYLINDER, PT_HFSPLUS, 40, ""},
    };
    EXPECT_EQ(Describe(Found(scan.scanner)), Describe(expected));
}

TEST(PartitionQuickScanner, ReportsProgressPerCylinderAndStopsWhenCanceled)
{
    UseDisk(Image("lost.img"));
    const int nCylinders = static_cast<int>(400 * 2048 / CYLINDER);
    {
        tagScan scan;
        KRecordingClient client;
        scan.Run(&client);
        EXPECT_EQ(client.vecCalls, FullRun(nCylinders));
    }
    {
        // Canceled after four cylinders: what they hold is kept, the rest
        // (and the boundaries behind the last cylinder) is not probed.
        tagScan scan;
        KRecordingClient client(4);
        scan.Run(&client);
        std::vector<std::string> expected = FullRun(4);
        expected[0] = "max " + std::to_string(nCylinders);
        EXPECT_EQ(client.vecCalls, expected);
        EXPECT_EQ(client.nAsked, 5);
        EXPECT_EQ(Describe(Found(scan.scanner)), Describe({LOST_IMG[0], LOST_IMG[1]}));
    }
    {
        // No whole cylinder: no value is reported.
        UseDisk(Image("tiny.img"));
        tagScan scan;
        KRecordingClient client;
        scan.Run(&client);
        EXPECT_EQ(client.vecCalls, FullRun(0));
        EXPECT_EQ(scan.scanner.GetCount(), 0);
    }
}

TEST(PartitionQuickScanner, NeedsDiskAndVolumeManagerAndOutlivesTheReader)
{
    UseDisk(Image("rejects.img"));
    KVolumeManager volumes;
    {
        KPartitionQuickScanner scanner;  // no volume manager: nothing happens
        KRecordingClient client;
        scanner.SetProgressClient(&client);
        scanner.SetVolumeIO(volumes.GetVolumeIO(0));
        scanner.Scan();
        EXPECT_TRUE(client.vecCalls.empty());
        EXPECT_EQ(scanner.GetVolumeIndex(), 0);
    }
    KPartitionQuickScanner scanner(&volumes);
    EXPECT_EQ(scanner.GetVolumeIndex(), -1);
    KRecordingClient client;
    scanner.SetProgressClient(&client);
    scanner.Scan();  // no disk: nothing happens
    EXPECT_TRUE(client.vecCalls.empty());

    // The list is rebuilt between SetVolumeIO and Scan: the old reader is
    // gone, the scan reads through the new one.
    scanner.SetVolumeIO(volumes.GetVolumeIO(0));
    volumes.ScanVolumes(0);
    scanner.Scan();
    EXPECT_EQ(scanner.GetCount(), 4);
    EXPECT_EQ(scanner.GetVolumeIndex(), 0);

    // The disk's entry moved: it is found again by its device.
    VolumeInfoArray::Global().Entries().insert(VolumeInfoArray::Global().Entries().begin(), tagVolumeInfo{});
    scanner.Scan();
    EXPECT_EQ(scanner.GetCount(), 4);
    EXPECT_EQ(scanner.GetVolumeIndex(), 1);
    VolumeInfoArray::Global().RemoveAt(0);
    scanner.Scan();
    EXPECT_EQ(scanner.GetVolumeIndex(), 0);

    // Without the list the index is still answered and a scan does nothing.
    volumes.ClearVolumes();
    client.vecCalls.clear();
    EXPECT_EQ(scanner.GetVolumeIndex(), 0);
    scanner.Scan();
    EXPECT_TRUE(client.vecCalls.empty());
    EXPECT_EQ(scanner.GetCount(), 4);

    scanner.Clear();
    EXPECT_EQ(scanner.GetVolumeIndex(), -1);
    EXPECT_EQ(scanner.GetCount(), 0);
    // Outside the list: one shared empty entry.
    EXPECT_EQ(&scanner.GetAt(-1), &scanner.GetAt(0));
    EXPECT_TRUE(scanner.GetAt(0).vecExtents.empty());
    EXPECT_EQ(scanner.GetAt(0).nPartitionType, PT_UNKNOWN);
}

namespace
{
// A stream over bytes in memory; writes fail once nWriteLimit bytes are taken.
class KMemoryStream : public IStorageManager
{
public:
    explicit KMemoryStream(std::vector<u8> bytes = {}) : vecBytes(std::move(bytes)) {}
    int Read(void* pBuffer, int nCount, int* pnDone) override
    {
        const size_t n = std::min(static_cast<size_t>(nCount), vecBytes.size() - nPos);
        if (n)
            memcpy(pBuffer, vecBytes.data() + nPos, n);
        nPos += n;
        *pnDone = static_cast<int>(n);
        return 1;
    }
    int Write(const void* pData, int nCount, int* pnDone) override
    {
        ++nWrites;
        if (vecBytes.size() + nCount > nWriteLimit)
        {
            *pnDone = 0;
            return 0;
        }
        vecBytes.insert(vecBytes.end(), static_cast<const u8*>(pData), static_cast<const u8*>(pData) + nCount);
        *pnDone = nCount;
        return 1;
    }

    std::vector<u8> vecBytes;
    size_t nPos = 0;
    size_t nWriteLimit = ~size_t(0);
    int nWrites = 0;
};

void Put32(std::vector<u8>& v, u32 n)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<u8>(n >> (8 * i)));
}

void Put64(std::vector<u8>& v, u64 n)
{
    Put32(v, static_cast<u32>(n));
    Put32(v, static_cast<u32>(n >> 32));
}

// One stored entry, byte by byte as the result file lays it out.
std::vector<u8> StoredEntry(u32 nType, u64 u64Sectors, const std::string& strLabel, u32 nDeviceIndex, u64 u64Start,
                            i64 s64LabelBytes = -1)
{
    std::vector<u8> v;
    Put32(v, 0);                  // stripe
    Put32(v, nType);              // partition type
    Put32(v, VT_LOST_PARTITION);  // volume type
    Put64(v, u64Sectors);
    Put32(v, static_cast<u32>(s64LabelBytes >= 0 ? s64LabelBytes : i64(strLabel.size() + 1)));
    v.insert(v.end(), strLabel.begin(), strLabel.end());
    v.push_back(0);
    Put32(v, 0);                  // column
    Put32(v, DT_HARDDISK);
    Put32(v, nDeviceIndex);
    Put32(v, 0);                  // padding
    Put64(v, u64Start);
    Put64(v, 0);                  // offset in volume
    Put64(v, u64Sectors);
    return v;
}

std::vector<u8> StoredState(u32 nCount, const std::vector<std::vector<u8>>& vecEntries)
{
    std::vector<u8> v;
    Put32(v, nCount);
    for (const auto& e : vecEntries)
        v.insert(v.end(), e.begin(), e.end());
    return v;
}

// The volume list holds only whole disks of the given sizes, DT_HARDDISK 0,
// 1, ... in order, while it lives; stored entries are checked against them.
struct tagListedDisks
{
    explicit tagListedDisks(const std::vector<u64>& vecSectors)
    {
        VolumeInfoArray& list = VolumeInfoArray::Global();
        list.Clear();
        for (size_t i = 0; i < vecSectors.size(); ++i)
        {
            tagVolumeInfo disk;
            disk.nVolumeType = VT_PHYSICAL_DISK;
            disk.vecExtents.push_back({0, DT_HARDDISK, static_cast<i32>(i), 0, 0, vecSectors[i]});
            disk.u64Sectors = vecSectors[i];
            EXPECT_TRUE(list.Append(disk));
        }
    }
    ~tagListedDisks() { VolumeInfoArray::Global().Clear(); }
};

const std::vector<u8> ENTRY_NTFS = StoredEntry(PT_NTFS, 16383, "DATA", 1, 63);
const std::vector<u8> ENTRY_HFS = StoredEntry(PT_HFSPLUS, 8192, "", 1, 192780);
}  // namespace

TEST(PartitionQuickScanner, StoredStateHasTheResultFileLayout)
{
    const tagListedDisks disks({1000000, 1000000});
    KPartitionQuickScanner scanner;
    const std::vector<u8> state = StoredState(2, {ENTRY_NTFS, ENTRY_HFS});
    KMemoryStream in(state);
    ASSERT_EQ(scanner.LoadState(&in), 1);
    EXPECT_EQ(Describe(Found(scanner)), Describe({{63, PT_NTFS, 16383, "DATA"}, {192780, PT_HFSPLUS, 8192, ""}}));
    for (int i = 0; i < 2; ++i)
    {
        const tagVolumeInfo& info = scanner.GetAt(i);
        EXPECT_EQ(info.nVolumeType, VT_LOST_PARTITION);
        EXPECT_TRUE(info.strName.empty());
        EXPECT_EQ(info.pVolumeIo, nullptr);
        ASSERT_EQ(info.vecExtents.size(), 1u);
        EXPECT_EQ(info.vecExtents[0].nDeviceType, DT_HARDDISK);
        EXPECT_EQ(info.vecExtents[0].nDeviceIndex, 1);
        EXPECT_EQ(info.vecExtents[0].u64Sectors, info.u64Sectors);
    }
    KMemoryStream out;
    EXPECT_EQ(scanner.SaveState(&out), 1);
    EXPECT_EQ(out.vecBytes, state);

    EXPECT_EQ(scanner.SaveState(nullptr), 0);
    EXPECT_EQ(scanner.LoadState(nullptr), 0);
    KMemoryStream failing;
    failing.nWriteLimit = 0;  // the count cannot be written: the rest is skipped
    EXPECT_EQ(scanner.SaveState(&failing), 1);
    EXPECT_EQ(failing.nWrites, 1);
}

TEST(PartitionQuickScanner, ScanResultSurvivesTheResultFile)
{
    UseDisk(Image("lost.img"));
    tagScan scan;
    scan.Run();
    ASSERT_EQ(scan.scanner.GetCount(), static_cast<int>(LOST_IMG.size()));
    // A label longer than a stored label may be is clipped on a character boundary.
    std::string strLong;
    for (int i = 0; i < 700; ++i)
        strLong += "\xC3\xA9";  // U+00E9, two bytes in UTF-8
    scan.scanner.GetAt(0).strLabel = strLong;

    const std::string strPath = TempDir("qscan_state") + "/lost-partition.rss";
    {
        KStorageManager out;
        ASSERT_EQ(out.Open(strPath, 1), 1);
        EXPECT_EQ(scan.scanner.SaveState(&out), 1);
        ASSERT_EQ(out.Close(), 1);
    }
    KPartitionQuickScanner loaded;
    KStorageManager in;
    ASSERT_EQ(in.Open(strPath, 0), 1);
    ASSERT_EQ(loaded.LoadState(&in), 1);
    std::vector<tagExpected> expected = LOST_IMG;
    expected[0].strLabel = strLong.substr(0, QUICK_SCAN_MAX_LABEL_BYTES - 2);
    EXPECT_EQ(Describe(Found(loaded)), Describe(expected));
    for (int i = 0; i < loaded.GetCount(); ++i)
    {
        const tagVolumeInfo& a = scan.scanner.GetAt(i);
        const tagVolumeInfo& b = loaded.GetAt(i);
        EXPECT_EQ(b.nVolumeType, a.nVolumeType);
        EXPECT_EQ(b.pVolumeIo, nullptr);
        ASSERT_EQ(b.vecExtents.size(), 1u);
        EXPECT_EQ(b.vecExtents[0].nDeviceType, a.vecExtents[0].nDeviceType);
        EXPECT_EQ(b.vecExtents[0].nDeviceIndex, a.vecExtents[0].nDeviceIndex);
        EXPECT_EQ(b.vecExtents[0].u64StartSector, a.vecExtents[0].u64StartSector);
        EXPECT_EQ(b.vecExtents[0].u64Sectors, a.vecExtents[0].u64Sectors);
    }
}

TEST(PartitionQuickScanner, TruncatedOrDamagedStateIsRefusedSafely)
{
    const tagListedDisks disks({1000000, 1000000});
    const std::vector<u8> state = StoredState(2, {ENTRY_NTFS, ENTRY_HFS});
    // Every truncation keeps the entries that arrived whole.
    for (size_t n = 0; n < state.size(); ++n)
    {
        KPartitionQuickScanner scanner;
        KMemoryStream in(std::vector<u8>(state.begin(), state.begin() + n));
        EXPECT_EQ(scanner.LoadState(&in), 1) << n;
        const int nWhole = n >= 4 + ENTRY_NTFS.size() ? 1 : 0;
        EXPECT_EQ(scanner.GetCount(), nWhole) << n;
    }

    const std::string strCapped(QUICK_SCAN_MAX_LABEL_BYTES - 1, 'x');
    const struct
    {
        const char* pszWhat;
        std::vector<u8> bytes;
        int nResult;
        int nCount;
    } cases[] = {
        {"label length 0", StoredState(1, {StoredEntry(PT_NTFS, 1, "", 0, 63, 0)}), 0, 0},
        {"label length above the cap", StoredState(1, {StoredEntry(PT_NTFS, 1, "", 0, 63, QUICK_SCAN_MAX_LABEL_BYTES + 1)}), 0, 0},
        {"label length of 4 GiB", StoredState(1, {StoredEntry(PT_NTFS, 1, "", 0, 63, 0xFFFFFFFF)}), 0, 0},
        {"label at the cap", StoredState(1, {StoredEntry(PT_NTFS, 1, strCapped, 0, 63)}), 1, 1},
        {"damaged second entry", StoredState(2, {ENTRY_NTFS, StoredEntry(PT_NTFS, 1, "", 0, 63, 5000)}), 0, 1},
        {"count of 4 billion, one entry", StoredState(0xFFFFFFFF, {ENTRY_NTFS}), 1, 1},
        {"count of 0 before an entry", StoredState(0, {ENTRY_NTFS}), 1, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszWhat);
        KPartitionQuickScanner scanner;
        KMemoryStream in(c.bytes);
        EXPECT_EQ(scanner.LoadState(&in), c.nResult);
        EXPECT_EQ(scanner.GetCount(), c.nCount);
    }
}

// Stored extents are untrusted: each is checked against the disk it names as
// the volume list holds it. An entry that starts at or past the disk's end, or
// on a disk the list does not hold, is left out; one whose end runs past the
// disk's end is cut at it; the entries around them load as stored.
TEST(PartitionQuickScanner, StoredExtentsAreKeptInsideTheirDisk)
{
    constexpr u64 DISK = 100000;
    const tagListedDisks disks({2 * DISK, DISK});
    const struct
    {
        const char* pszWhat;
        u32 nDeviceIndex;
        u64 u64Start, u64Sectors;
        bool bKept;
        u64 u64Loaded;  // sectors after loading
    } cases[] = {
        {"inside the disk", 1, 63, 16383, true, 16383},
        {"past the disk's end", 1, 3 * DISK, 500, false, 0},
        {"straddling the disk's end", 1, DISK - 10000, 20000, true, 10000},
        {"starting at the disk's end", 1, DISK, 1, false, 0},
        {"ending at the disk's last sector", 1, DISK - 100, 100, true, 100},
        {"a length that wraps around", 1, DISK - 1, ~0ull, true, 1},
        {"on a disk the list does not hold", 5, 63, 100, false, 0},
        {"on the larger disk", 0, DISK + 5, DISK - 5, true, DISK - 5},
    };
    std::vector<std::vector<u8>> vecEntries;
    std::vector<tagExpected> vecExpected;
    for (const auto& c : cases)
    {
        vecEntries.push_back(StoredEntry(PT_NTFS, c.u64Sectors, c.pszWhat, c.nDeviceIndex, c.u64Start));
        if (c.bKept)
            vecExpected.push_back({c.u64Start, PT_NTFS, c.u64Loaded, c.pszWhat});
    }
    KMemoryStorage in(StoredState(static_cast<u32>(vecEntries.size()), vecEntries));
    KPartitionQuickScanner scanner;
    ASSERT_EQ(scanner.LoadState(&in), 1);
    EXPECT_EQ(Describe(Found(scanner)), Describe(vecExpected));
    for (int i = 0; i < scanner.GetCount(); ++i)
    {
        const tagVolumeInfo& info = scanner.GetAt(i);
        ASSERT_EQ(info.vecExtents.size(), 1u);
        EXPECT_EQ(info.vecExtents[0].u64Sectors, info.u64Sectors) << info.strLabel;
    }

    // The scanner's own volume manager reads the same list.
    KVolumeManager volumes;
    KPartitionQuickScanner managed(&volumes);
    KMemoryStorage again(StoredState(static_cast<u32>(vecEntries.size()), vecEntries));
    ASSERT_EQ(managed.LoadState(&again), 1);
    EXPECT_EQ(Describe(Found(managed)), Describe(vecExpected));
}
