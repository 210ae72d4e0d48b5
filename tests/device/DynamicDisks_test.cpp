// Dynamic disks end to end: disk groups written by the test LDM writer are
// read by ldmtool (the independent oracle) and by the volume list; the
// dynamic volumes' readers return the bytes written across their members; a
// FAT32 made inside each volume reads back whole through the reader.
#include "device/VolumeManager.h"
#include "tests/common/Fixture.h"
#include "tests/common/LdmImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>

namespace
{
namespace fs = std::filesystem;

// One case of the suite. Every test runs once per row, and SetUp turns the row into a disk group
// and its image files.
struct tagRow
{
    // Also part of the group name, the temporary directory and the gtest case name, so it must be
    // unique and hold only letters, digits and underscores.
    const char* pszName;
    int nLayout;
    int nDisks;
    u64 u64Member;          // sectors of each member
    int nMissing;           // disk left out of the scan, -1 for none
    bool bBinaryGuids;
    bool bExtraFields;
    int nVolumeType;
    const char* pszLdmType; // ldmtool's name of the type
};

// Members large enough for a FAT32 of more than 65,525 one-sector clusters.
const tagRow s_rows[] = {
    {"simple", LDM_GEN_SIMPLE, 1, 69632, -1, false, true, VT_SIMPLE, "simple"},
    {"spanned", LDM_GEN_SPANNED, 2, 34816, -1, false, false, VT_SPANNED, "spanned"},
    {"striped", LDM_GEN_STRIPED, 3, 23296, -1, true, false, VT_STRIPED, "striped"},
    {"mirrored", LDM_GEN_MIRRORED, 2, 69632, -1, false, false, VT_MIRRORED, "mirrored"},
    {"raid5", LDM_GEN_RAID5, 3, 34816, -1, false, true, VT_RAID5, "RAID5"},
    {"raid5_missing", LDM_GEN_RAID5, 3, 34816, 1, false, false, VT_RAID5, "RAID5"},
    {"mirrored_missing", LDM_GEN_MIRRORED, 2, 69632, 0, true, false, VT_MIRRORED, "mirrored"},
    {"spanned_missing", LDM_GEN_SPANNED, 2, 34816, 1, false, false, VT_SPANNED, "spanned"},
};

// Runs the command through the shell and returns its standard output. The status is the raw one
// from pclose, zero on success; when popen fails it is left as the caller set it.
std::string RunCommand(const std::string& strCommand, int* pnStatus = nullptr)
{
    std::string strOut;
    FILE* p = popen(strCommand.c_str(), "r");
    if (!p)
        return strOut;
    char buf[4096];
    size_t n;
    // Reads until the pipe ends and appends by count, so output with zero bytes survives and the
    // child can finish writing before pclose waits for it.
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        strOut.append(buf, n);
    const int nStatus = pclose(p);
    if (pnStatus)
        *pnStatus = nStatus;
    return strOut;
}

// The shell's "command -v" prints something only for a command it can find, so non-empty output is
// the answer.
bool HaveTool(const char* pszTool)
{
    return RunCommand(std::string("command -v ") + pszTool + " 2>/dev/null").size() > 0;
}

// Finds the first string value of the key anywhere in the text, empty when there is none. This is
// a pattern, not a parser: it needs exactly one space on each side of the colon, and the key goes
// into the regex unescaped.
std::string JsonText(const std::string& strJson, const std::string& strKey)
{
    std::smatch m;
    const std::regex re("\"" + strKey + "\" : \"([^\"]*)\"");
    return std::regex_search(strJson, m, re) ? m[1].str() : std::string();
}

// Same matching as JsonText, for unsigned decimal numbers. A missing key gives -1, which no match
// can produce.
i64 JsonNumber(const std::string& strJson, const std::string& strKey)
{
    std::smatch m;
    const std::regex re("\"" + strKey + "\" : ([0-9]+)");
    return std::regex_search(strJson, m, re) ? std::stoll(m[1].str()) : -1;
}

// Returns the quoted strings of a flat array, empty when the key is missing. The list ends at the
// first closing bracket, so nested arrays are not handled.
std::vector<std::string> JsonList(const std::string& strJson, const std::string& strKey)
{
    std::vector<std::string> vec;
    const size_t nAt = strJson.find("\"" + strKey + "\" : [");
    if (nAt == std::string::npos)
        return vec;
    const size_t nEnd = strJson.find(']', nAt);
    // The key's length plus 5 lands on the opening bracket: for the key g, the bracket is at
    // offset 6 of the match. The regex below skips it, since it picks out quoted strings only.
    const std::string strList = strJson.substr(nAt + strKey.size() + 5, nEnd - nAt - strKey.size() - 5);
    const std::regex re("\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(strList.begin(), strList.end(), re); it != std::sregex_iterator(); ++it)
        vec.push_back((*it)[1].str());
    return vec;
}

// Describes a group with a single volume that has one member on each disk.
tagLdmGenGroup GroupOf(const tagRow& row)
{
    tagLdmGenGroup group;
    group.strName = std::string("Dg_") + row.pszName;
    group.nDisks = row.nDisks;
    // The 4,096 sectors beyond the member leave space for what the disk holds besides it; a member
    // of 69,632 gives a disk of 73,728 sectors.
    group.u64DiskSectors = row.u64Member + 4096;
    group.bBinaryDiskGuids = row.bBinaryGuids;
    // Depends on the row alone, so each run uses the same seed: layout times ten plus the disk
    // count.
    group.nSeed = static_cast<u32>(row.nLayout * 10 + row.nDisks);
    tagLdmGenVolume vol;
    vol.strName = "Volume1";
    vol.nLayout = row.nLayout;
    // Member i lies on disk i. The reader test relies on this order when it works out where a
    // missing disk's gap begins.
    for (int i = 0; i < row.nDisks; ++i)
        vol.vecDisks.push_back(i);
    vol.u64MemberSectors = row.u64Member;
    vol.strHint = "F:";
    vol.bExtraFields = row.bExtraFields;
    group.vecVolumes.push_back(vol);
    return group;
}

// SetUp writes an image for every disk, the missing one included. Tests may then write volume data
// to all members, and only after that call ScanDynamic, which shows the program just the present
// disks.
class DynamicDisksTest : public ::testing::TestWithParam<tagRow>
{
protected:
    void SetUp() override
    {
        const tagRow& row = GetParam();
        m_group = GroupOf(row);
        m_layout = PlanLdmGroup(m_group);
        m_strDir = TempDir(std::string("ldm_") + row.pszName);
        for (int i = 0; i < row.nDisks; ++i)
            m_vecPaths.push_back(m_strDir + "/disk" + std::to_string(i) + ".img");
        // A fatal failure here keeps the test body from running, while TearDown still cleans up.
        ASSERT_TRUE(WriteLdmImages(m_group, m_vecPaths));
        for (int i = 0; i < row.nDisks; ++i)
            if (i != row.nMissing)
                m_vecPresent.push_back(i);
    }

    void TearDown() override
    {
        // The list is cleared first, then the disk setting, and the image files go last, so no
        // listed volume is left pointing at a deleted image.
        KVolumeManager().ClearVolumes();
        UseDiskImages("");
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(m_strDir, ec);
    }

    // The present disks as the program's disks, in order; returns the list
    // entry of the dynamic volume, or null.
    const tagVolumeInfo* ScanDynamic()
    {
        // Paths are joined with colons in group order. For raid5_missing that is disk0.img and
        // disk2.img, so the group's disk 2 becomes the program's disk 1.
        std::string strImages;
        for (int i : m_vecPresent)
            strImages += (strImages.empty() ? "" : ":") + m_vecPaths[static_cast<size_t>(i)];
        UseDiskImages(strImages);
        // The manager is local, yet callers use the returned entry after it is gone: the tests
        // count on the volume list outliving the object that scanned it.
        KVolumeManager manager;
        EXPECT_EQ(0, manager.ScanVolumes(0));
        const tagVolumeInfo* pFound = nullptr;
        for (int i = 0; i < manager.GetVolumeCount(); ++i)
        {
            const tagVolumeInfo* pInfo = manager.GetVolumeInfo(i);
            if (pInfo->nVolumeType != VT_PHYSICAL_DISK)
            {
                // A non-fatal check, because gtest's fatal ones cannot be used in a function that
                // returns a value.
                EXPECT_EQ(nullptr, pFound) << "one dynamic volume expected";
                pFound = pInfo;
            }
        }
        return pFound;
    }

    // The disk number the program gives disk nDisk of the group, -1 when missing.
    int ProgramIndex(int nDisk) const
    {
        // The position among the present disks is the program's number. In raid5_missing, disk 0
        // gives 0, disk 2 gives 1 and disk 1 gives -1.
        for (size_t i = 0; i < m_vecPresent.size(); ++i)
            if (m_vecPresent[i] == nDisk)
                return static_cast<int>(i);
        return -1;
    }

    // Passes the same present disks as ScanDynamic does, so both sides judge the same set.
    std::string Ldmtool(const std::string& strArgs)
    {
        std::string strDevices;
        for (int i : m_vecPresent)
            strDevices += " -d '" + m_vecPaths[static_cast<size_t>(i)] + "'";
        return RunCommand("ldmtool" + strDevices + " " + strArgs + " 2>/dev/null");
    }

    tagLdmGenGroup m_group;
    tagLdmGenLayout m_layout;
    std::string m_strDir;
    // Indexed by the group's disk number, missing disk included.
    std::vector<std::string> m_vecPaths;
    // Group disk numbers in ascending order, without the missing one.
    std::vector<int> m_vecPresent;
};

// The volume list shows what ldmtool shows: type, size, stripe, and every
// partition's disk, start and size.
TEST_P(DynamicDisksTest, VolumeMatchesLdmtool)
{
    const tagRow& row = GetParam();
    if (!HaveTool("ldmtool"))
        GTEST_SKIP() << "ldmtool is not installed (Debian package ldmtool)";
    const std::string strScan = Ldmtool("scan");
    // The scan prints a bare array, so it is wrapped in an object under the key g, spaced the way
    // JsonList expects.
    const std::vector<std::string> vecGroups = JsonList("{\"g\" : " + strScan + "}", "g");
    ASSERT_EQ(1u, vecGroups.size()) << strScan;
    const std::string strGroup = vecGroups.front();
    EXPECT_EQ(m_layout.strGroupGuid, strGroup);
    const std::string strVolume = Ldmtool("show volume " + strGroup + " Volume1");
    ASSERT_EQ(row.pszLdmType, JsonText(strVolume, "type")) << strVolume;

    const tagVolumeInfo* pInfo = ScanDynamic();
    ASSERT_NE(nullptr, pInfo);
    EXPECT_EQ(row.nVolumeType, pInfo->nVolumeType);
    EXPECT_EQ(JsonNumber(strVolume, "size"), static_cast<i64>(pInfo->u64Sectors));
    EXPECT_EQ(JsonNumber(strVolume, "chunk-size"), pInfo->nStripeSize);
    ASSERT_NE(nullptr, pInfo->pVolumeIo);

    const std::vector<std::string> vecParts = JsonList(strVolume, "partitions");
    // Must hold before the loop, which pairs extents with ldmtool's partitions by position.
    ASSERT_EQ(vecParts.size(), pInfo->vecExtents.size());
    for (size_t i = 0; i < vecParts.size(); ++i)
    {
        const std::string strPart = Ldmtool("show partition " + strGroup + " " + vecParts[i]);
        const std::string strDiskName = JsonText(strPart, "disk");
        const std::string strDisk = Ldmtool("show disk " + strGroup + " " + strDiskName);
        // The name's position in the planned layout is the group's disk number.
        int nDisk = -1;
        for (size_t d = 0; d < m_layout.vecDiskNames.size(); ++d)
            if (m_layout.vecDiskNames[d] == strDiskName)
                nDisk = static_cast<int>(d);
        // An unknown name has to stop here: ProgramIndex would also turn -1 into -1 and pass for a
        // missing disk.
        ASSERT_GE(nDisk, 0) << strPart;
        const tagVolumeExtent& extent = pInfo->vecExtents[i];
        EXPECT_EQ(JsonNumber(strPart, "size"), static_cast<i64>(extent.u64Sectors)) << vecParts[i];
        EXPECT_EQ(ProgramIndex(nDisk), extent.nDeviceIndex) << vecParts[i];
        // For a missing disk the extent must carry device -1, checked above; its size is still
        // compared, but there is no start on a disk to check.
        if (nDisk == row.nMissing)
        {
            EXPECT_NE(std::string::npos, strDisk.find("\"present\" : false")) << strDisk;
            continue;
        }
        EXPECT_EQ(DT_HARDDISK, extent.nDeviceType);
        // ldmtool counts a partition's start from the disk's data area, while the extent counts
        // from the start of the disk, so data-start is added.
        EXPECT_EQ(JsonNumber(strDisk, "data-start") + JsonNumber(strPart, "start"),
                  static_cast<i64>(extent.u64StartSector))
            << vecParts[i];
    }

    // The records themselves carry ldmtool's names.
    tagLdmDatabase database;
    // Any present disk will do, as each one in a group carries a copy of the database.
    std::vector<u8> vecDisk = ReadFileBytes(m_vecPaths[static_cast<size_t>(m_vecPresent.front())]);
    KMemorySectorReader reader(vecDisk.data(), vecDisk.size(), 512);
    tagLdmDisk disk;
    disk.pReader = &reader;
    disk.u64TotalSectors = reader.TotalSectors();
    // The header found here is stored in the disk record that ReadLdmRecords takes next, so the
    // order matters.
    ASSERT_EQ(1, KVolumeManager::FindPrivHead(reader, disk.u64TotalSectors, &disk.head));
    ASSERT_EQ(1, KVolumeManager::ReadLdmRecords(disk, &database));
    ASSERT_EQ(1u, database.vecVolumes.size());
    EXPECT_EQ(JsonText(strVolume, "name"), database.vecVolumes[0].strName);
    EXPECT_EQ(JsonText(strVolume, "hint"), database.vecVolumes[0].strHint);
    ASSERT_EQ(vecParts.size(), database.vecPartitions.size());
    for (size_t i = 0; i < vecParts.size(); ++i)
        EXPECT_EQ(vecParts[i], database.vecPartitions[i].strName);
}

// Every byte written across the members reads back through the reader, in
// requests that cross stripe units and members; with a member missing, a
// mirror and RAID-5 still read it all, a spanned volume up to the gap.
TEST_P(DynamicDisksTest, ReaderReturnsWrittenBytes)
{
    const tagRow& row = GetParam();
    const u64 u64Sectors = m_layout.vecPlacements[0].u64VolumeSectors;
    std::vector<u8> vecData(static_cast<size_t>(u64Sectors * 512));
    // A fixed seed repeats the same bytes on each run, and random data exposes swapped stripe
    // units or members that a uniform fill would hide.
    std::mt19937_64 rng(42);
    for (size_t i = 0; i + 8 <= vecData.size(); i += 8)
    {
        const u64 v = rng();
        memcpy(&vecData[i], &v, 8);
    }
    // The missing member's share goes to its image too, but the scan never sees that file, so
    // those bytes can only come from the other mirror or from parity.
    ASSERT_TRUE(WriteLdmVolumeData(m_group, 0, vecData.data(), u64Sectors, LdmFileSink(m_vecPaths)));
    const tagVolumeInfo* pInfo = ScanDynamic();
    ASSERT_NE(nullptr, pInfo);
    IVolumeIO* pVolumeIo = pInfo->pVolumeIo;
    ASSERT_NE(nullptr, pVolumeIo);
    int nType = 0;
    ASSERT_EQ(0, pVolumeIo->GetVolumeType(&nType));
    EXPECT_EQ(row.nVolumeType, nType);

    // The sectors readable: all, or those before the missing member.
    u64 u64Readable = u64Sectors;
    // For spanned_missing this is 1 × 34,816, the whole first member; mirror and RAID-5 rows keep
    // the full size.
    if (row.nMissing >= 0 && row.nLayout == LDM_GEN_SPANNED)
        u64Readable = static_cast<u64>(row.nMissing) * row.u64Member;
    std::vector<u8> vecRead(1000 * 512);
    for (u64 u64Lba = 0; u64Lba < u64Readable;)
    {
        // Sizes alternate: 77 at sector 0, 1,000 at 77, 77 again at 1,077, because 1,077 divides
        // by three. The odd starts drift across unit borders, and the last request is cut to what
        // remains.
        const u32 nCount = static_cast<u32>(std::min<u64>(u64Lba % 3 ? 1000 : 77, u64Readable - u64Lba));
        ASSERT_EQ(0, pVolumeIo->ReadSectors(u64Lba, vecRead.data(), nCount)) << u64Lba;
        ASSERT_EQ(0, memcmp(vecRead.data(), &vecData[u64Lba * 512], nCount * 512u)) << u64Lba;
        u64Lba += nCount;
    }
    if (u64Readable < u64Sectors)
    {
        // The first sector of the gap must fail rather than return made-up data.
        EXPECT_NE(0, pVolumeIo->ReadSectors(u64Readable, vecRead.data(), 1));
    }
    // Never past the volume's end.
    EXPECT_NE(0, pVolumeIo->ReadSectors(u64Sectors, vecRead.data(), 1));
    // A request that starts on the last sector but runs over the end must fail as well.
    EXPECT_NE(0, pVolumeIo->ReadSectors(u64Sectors - 1, vecRead.data(), 2));
}

// A FAT32 made by mkfs.fat and filled by mtools, written into the volume,
// reads back byte for byte through the reader, and fsck.fat and sleuthkit
// accept the copy and list its files.
TEST_P(DynamicDisksTest, Fat32InsideVolume)
{
    const tagRow& row = GetParam();
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("fsck.fat") || !HaveTool("fls"))
        GTEST_SKIP() << "needs dosfstools, mtools and sleuthkit";
    if (row.nMissing >= 0 && row.nLayout == LDM_GEN_SPANNED)
        GTEST_SKIP() << "a spanned volume without a member holds no whole file system";
    const u64 u64Sectors = m_layout.vecPlacements[0].u64VolumeSectors;
    const std::string strFat = m_strDir + "/fat.img";
    const std::string strDump = m_strDir + "/dump.img";
    {
        // Each stream is a temporary, closed at the end of its statement, so the files are
        // complete before mcopy reads them. The 300,003 bytes need 586 one-sector clusters, a
        // chain long enough to cross stripe units.
        std::ofstream(m_strDir + "/a.bin", std::ios::binary) << std::string(300000, 'a') + "end";
        std::ofstream(m_strDir + "/b.txt") << "dynamic volume\n";
    }
    // Starts as a failure, so a shell that could not be launched does not pass for success.
    int nStatus = -1;
    // The steps are chained with &&, so a zero status means all of them worked. The image is made
    // exactly as large as the volume, with one-sector clusters to reach the FAT32 cluster count.
    RunCommand("truncate -s " + std::to_string(u64Sectors * 512) + " '" + strFat + "' && mkfs.fat -F 32 -s 1 -n LDMVOL '" +
                   strFat + "' >/dev/null 2>&1 && mmd -i '" + strFat + "' ::/DIR && mcopy -i '" + strFat + "' '" +
                   m_strDir + "/a.bin' ::/DIR/A.BIN && mcopy -i '" + strFat + "' '" + m_strDir + "/b.txt' ::/B.TXT",
               &nStatus);
    ASSERT_EQ(0, nStatus);
    const std::vector<u8> vecFat = ReadFileBytes(strFat);
    // The write below takes this many sectors from the buffer, so the size must match first.
    ASSERT_EQ(u64Sectors * 512, vecFat.size());
    ASSERT_TRUE(WriteLdmVolumeData(m_group, 0, vecFat.data(), u64Sectors, LdmFileSink(m_vecPaths)));

    // Scanned only after the FAT32 is in place, since the type and label checked next come from
    // the volume's contents.
    const tagVolumeInfo* pInfo = ScanDynamic();
    ASSERT_NE(nullptr, pInfo);
    EXPECT_EQ(PT_FAT32, pInfo->nPartitionType);
    EXPECT_EQ("LDMVOL", pInfo->strLabel);
    IVolumeIO* pVolumeIo = pInfo->pVolumeIo;
    ASSERT_NE(nullptr, pVolumeIo);
    {
        // The inner block closes the stream, so the dump is fully written before it is compared
        // and handed to the tools.
        std::ofstream out(strDump, std::ios::binary);
        std::vector<u8> vecChunk(2048 * 512);
        for (u64 u64Lba = 0; u64Lba < u64Sectors;)
        {
            // The last read is shortened when the size is no multiple of 2,048; 69,888 sectors
            // would take 34 full reads and one of 256.
            const u32 nCount = static_cast<u32>(std::min<u64>(2048, u64Sectors - u64Lba));
            ASSERT_EQ(0, pVolumeIo->ReadSectors(u64Lba, vecChunk.data(), nCount)) << u64Lba;
            out.write(reinterpret_cast<const char*>(vecChunk.data()), nCount * 512);
            u64Lba += nCount;
        }
    }
    EXPECT_TRUE(ReadFileBytes(strDump) == vecFat);
    // The -n option only checks and changes nothing, so the later tools see the dump as it was
    // read.
    RunCommand("fsck.fat -n '" + strDump + "' >/dev/null 2>&1", &nStatus);
    EXPECT_EQ(0, nStatus);
    const std::string strList = RunCommand("fls -r -p '" + strDump + "' 2>&1");
    EXPECT_NE(std::string::npos, strList.find("DIR/A.BIN")) << strList;
    EXPECT_NE(std::string::npos, strList.find("B.TXT")) << strList;
    // Errors are merged into the output, so a failed fcat shows its message in the mismatch.
    EXPECT_EQ(std::string(300000, 'a') + "end", RunCommand("fcat DIR/A.BIN '" + strDump + "' 2>&1"));
}

// Three tests over eight rows give 24 cases, each ending in its row's name, which lets a filter
// pick out a single layout.
INSTANTIATE_TEST_SUITE_P(Layouts, DynamicDisksTest, ::testing::ValuesIn(s_rows),
                         [](const ::testing::TestParamInfo<tagRow>& info) { return std::string(info.param.pszName); });
}  // namespace
