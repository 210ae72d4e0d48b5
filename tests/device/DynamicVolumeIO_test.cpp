// The dynamic volume readers' sector mapping, over disk images whose every
// sector is stamped with its disk and sector number.
#include "device/DynamicVolumeIO.h"
#include "device/VolumeManager.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace
{
namespace fs = std::filesystem;
constexpr u64 DISK_SECTORS = 2048;

struct tagStamp
{
    u32 nDisk;
    u32 nSector;
    bool operator==(const tagStamp&) const = default;
};

class DynamicVolumeIOTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strDir = TempDir("dynio");
        std::string strImages;
        for (u32 d = 0; d < 3; ++d)
        {
            const std::string strPath = m_strDir + "/d" + std::to_string(d) + ".img";
            std::vector<u8> vec(DISK_SECTORS * 512);
            for (u32 s = 0; s < DISK_SECTORS; ++s)
            {
                memcpy(&vec[s * 512], &d, 4);
                memcpy(&vec[s * 512 + 4], &s, 4);
            }
            std::ofstream(strPath, std::ios::binary).write(reinterpret_cast<const char*>(vec.data()), vec.size());
            strImages += (d ? ":" : "") + strPath;
        }
        UseDiskImages(strImages);
    }

    void TearDown() override
    {
        UseDiskImages("");
        std::error_code ec;
        fs::remove_all(m_strDir, ec);
    }

    static tagVolumeInfo Volume(int nType, u64 u64Sectors, int nStripe, std::vector<tagVolumeExtent> vecExtents)
    {
        tagVolumeInfo info;
        info.nVolumeType = nType;
        info.u64Sectors = u64Sectors;
        info.nStripeSize = nStripe;
        info.vecExtents = std::move(vecExtents);
        return info;
    }

    static tagVolumeExtent Extent(int nColumn, int nDisk, u64 u64Start, u64 u64Offset, u64 u64Sectors)
    {
        tagVolumeExtent e;
        e.nColumn = nColumn;
        e.nDeviceType = nDisk >= 0 ? DT_HARDDISK : -1;
        e.nDeviceIndex = nDisk;
        e.u64StartSector = u64Start;
        e.u64VolumeOffset = u64Offset;
        e.u64Sectors = u64Sectors;
        return e;
    }

    std::unique_ptr<IVolumeIO> Open(tagVolumeInfo info)
    {
        return std::unique_ptr<IVolumeIO>(KVolumeManager().CreateVolumeIO(&info, 5));
    }

    static std::vector<tagStamp> Stamps(IVolumeIO* p, u64 u64Lba, u32 nCount, int* pnStatus = nullptr)
    {
        std::vector<u8> vec(nCount * 512u);
        const int nStatus = p->ReadSectors(u64Lba, vec.data(), nCount);
        if (pnStatus)
            *pnStatus = nStatus;
        std::vector<tagStamp> out(nCount);
        for (u32 i = 0; i < nCount; ++i)
            memcpy(&out[i], &vec[i * 512u], sizeof(tagStamp));
        return out;
    }

    std::string m_strDir;
};

TEST_F(DynamicVolumeIOTest, SpannedCrossesIntoTheNextExtent)
{
    auto p = Open(Volume(VT_SPANNED, 200, 0, {Extent(0, 0, 0, 0, 100), Extent(0, 1, 500, 100, 100)}));
    ASSERT_NE(nullptr, p);
    int nStatus = -1;
    const std::vector<tagStamp> v = Stamps(p.get(), 95, 10, &nStatus);
    ASSERT_EQ(0, nStatus);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ((tagStamp{0, 95 + i}), v[i]);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ((tagStamp{1, 500 + i}), v[5 + i]);
    EXPECT_NE(0, p->ReadSectors(199, std::vector<u8>(1024).data(), 2));
}

TEST_F(DynamicVolumeIOTest, StripeMapping)
{
    auto p = Open(Volume(VT_STRIPED, 3 * 512, 128,
                         {Extent(0, 0, 10, 0, 512), Extent(1, 1, 20, 0, 512), Extent(2, 2, 30, 0, 512)}));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ((tagStamp{2, 44 + 30}), Stamps(p.get(), 300, 1)[0]);
    EXPECT_EQ((tagStamp{0, 128 + 10}), Stamps(p.get(), 384, 1)[0]);
    // One request over three units.
    const std::vector<tagStamp> v = Stamps(p.get(), 120, 140);
    EXPECT_EQ((tagStamp{0, 120 + 10}), v[0]);
    EXPECT_EQ((tagStamp{1, 0 + 20}), v[8]);
    EXPECT_EQ((tagStamp{2, 0 + 30}), v[136]);

    // A request of several rows, from inside a unit, equals reading it unit
    // by unit.
    int nStatus = -1;
    const std::vector<tagStamp> big = Stamps(p.get(), 61, 1300, &nStatus);
    ASSERT_EQ(0, nStatus);
    for (u32 i = 0; i < 1300; ++i)
    {
        const u64 u64Lba = 61 + i, u = u64Lba / 128;
        const u32 nMember = static_cast<u32>(u % 3);
        ASSERT_EQ((tagStamp{nMember, static_cast<u32>((u / 3) * 128 + u64Lba % 128 + 10 * (nMember + 1))}), big[i])
            << i;
    }
    // A member without its disk fails the large request as it fails a small one.
    auto q = Open(Volume(VT_STRIPED, 3 * 512, 128,
                         {Extent(0, 0, 10, 0, 512), Extent(1, -1, 20, 0, 512), Extent(2, 2, 30, 0, 512)}));
    ASSERT_NE(nullptr, q);
    std::vector<u8> vecBuf(1300 * 512);
    EXPECT_NE(0, q->ReadSectors(61, vecBuf.data(), 1300));
    EXPECT_EQ(0, q->ReadSectors(0, vecBuf.data(), 128));
    EXPECT_NE(0, q->ReadSectors(0, vecBuf.data(), 129));
}

// A member whose disk sector numbers would wrap past the largest one fails
// the large request as it fails a small one, rather than reading near the
// disk's start.
TEST_F(DynamicVolumeIOTest, StripeMemberNearTheLargestSectorNumber)
{
    auto p = Open(Volume(VT_STRIPED, 2 * 512, 128, {Extent(0, 0, ~0ull - 100, 0, 512), Extent(1, 1, 20, 0, 512)}));
    ASSERT_NE(nullptr, p);
    std::vector<u8> vecBuf(512 * 512);
    // From unit 2 (member 0, its sector 228), so member 0's first sector
    // would wrap to 127.
    EXPECT_NE(0, p->ReadSectors(2 * 128 + 100, vecBuf.data(), 512));
    EXPECT_NE(0, p->ReadSectors(2 * 128 + 100, vecBuf.data(), 1));
    EXPECT_EQ((tagStamp{1, 20 + 5}), Stamps(p.get(), 128 + 5, 1)[0]);
}

TEST_F(DynamicVolumeIOTest, Raid5Mapping)
{
    const tagVolumeInfo info = Volume(VT_RAID5, 2 * 512, 128,
                                      {Extent(0, 0, 0, 0, 512), Extent(1, 1, 0, 0, 512), Extent(2, 2, 0, 0, 512)});
    auto p = Open(info);
    ASSERT_NE(nullptr, p);
    // Units 0 and 1 on members 0 and 1 of row 0; units 2 and 3 on members 2 and 0 of row 1.
    EXPECT_EQ((tagStamp{0, 0}), Stamps(p.get(), 0, 1)[0]);
    EXPECT_EQ((tagStamp{1, 5}), Stamps(p.get(), 128 + 5, 1)[0]);
    EXPECT_EQ((tagStamp{2, 128}), Stamps(p.get(), 256, 1)[0]);
    EXPECT_EQ((tagStamp{0, 128 + 7}), Stamps(p.get(), 384 + 7, 1)[0]);

    // Member 1 missing: unit 1 is member 0 xor the parity (member 2).
    tagVolumeInfo missing = info;
    missing.vecExtents[1] = Extent(1, -1, 0, 0, 512);
    auto q = Open(missing);
    ASSERT_NE(nullptr, q);
    const tagStamp rebuilt = Stamps(q.get(), 128 + 5, 1)[0];
    EXPECT_EQ((tagStamp{0 ^ 2, 5 ^ 5}), rebuilt);

    // Two members missing: no reader.
    missing.vecExtents[2] = Extent(2, -1, 0, 0, 512);
    EXPECT_EQ(nullptr, Open(missing));
}

// A rebuilt piece needs room for the request only: the largest stripe unit a
// database may give rebuilds one sector as a small one does.
TEST_F(DynamicVolumeIOTest, Raid5RebuildWithHugeStripe)
{
    auto p = Open(Volume(VT_RAID5, 1024, 0x7FFFFFFF,
                         {Extent(0, -1, 0, 0, 512), Extent(1, 1, 0, 0, 512), Extent(2, 2, 0, 0, 512)}));
    ASSERT_NE(nullptr, p);
    int nStatus = -1;
    const tagStamp rebuilt = Stamps(p.get(), 5, 1, &nStatus)[0];
    ASSERT_EQ(0, nStatus);
    EXPECT_EQ((tagStamp{2 ^ 1, 5 ^ 5}), rebuilt);
}

TEST_F(DynamicVolumeIOTest, MirrorFallsBackToTheSecondMember)
{
    // The first member's extent lies past its disk's end, so it fails to read.
    auto p = Open(Volume(VT_MIRRORED, 100, 0, {Extent(0, 0, DISK_SECTORS - 10, 0, 100), Extent(0, 1, 40, 0, 100)}));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ((tagStamp{1, 40 + 50}), Stamps(p.get(), 50, 1)[0]);
    EXPECT_EQ((tagStamp{0, DISK_SECTORS - 10 + 2}), Stamps(p.get(), 2, 1)[0]);
    // Neither member present: no reader.
    EXPECT_EQ(nullptr, Open(Volume(VT_MIRRORED, 100, 0, {Extent(0, -1, 0, 0, 100), Extent(0, -1, 0, 0, 100)})));
}

TEST_F(DynamicVolumeIOTest, GeometryAndIdentity)
{
    auto p = Open(Volume(VT_SIMPLE, 16065000, 0, {Extent(0, 0, 0, 0, 16065000)}));
    ASSERT_NE(nullptr, p);
    DiskGeometry g{};
    ASSERT_EQ(0, p->GetGeometry(&g));
    EXPECT_EQ(1000u, g.nCylinders);
    EXPECT_EQ(255u, g.nHeads);
    EXPECT_EQ(63u, g.nSectorsPerTrack);
    EXPECT_EQ(512u, g.nBytesPerSector);
    EXPECT_EQ(16065000u, g.u64TotalSectors);
    int nType = 0;
    ASSERT_EQ(0, p->GetVolumeType(&nType));
    EXPECT_EQ(VT_SIMPLE, nType);
    ASSERT_EQ(0, p->GetDeviceType(&nType));
    EXPECT_EQ(DT_HARDDISK, nType);
    EXPECT_EQ(5, p->GetIndex());
    EXPECT_FALSE(p->IsRemovable());
    std::string str;
    ASSERT_EQ(0, p->GetDescription(&str));
    EXPECT_NE(std::string::npos, str.find("d0.img;")) << str;
}

// Entries that would divide by zero or read outside the volume fail cleanly.
TEST_F(DynamicVolumeIOTest, DegenerateEntries)
{
    std::vector<u8> buf(512 * 4);
    auto s = Open(Volume(VT_STRIPED, 100, 0, {Extent(0, 0, 0, 0, 100)}));
    ASSERT_NE(nullptr, s);
    EXPECT_NE(0, s->ReadSectors(0, buf.data(), 1));
    auto r = Open(Volume(VT_RAID5, 100, 64, {Extent(0, 0, 0, 0, 100)}));
    EXPECT_EQ(nullptr, r);
    auto e = Open(Volume(VT_SPANNED, 100, 0, {}));
    ASSERT_NE(nullptr, e);
    EXPECT_NE(0, e->ReadSectors(0, buf.data(), 1));
    auto z = Open(Volume(VT_SPANNED, 100, 0, {Extent(0, 0, 0, 0, 0), Extent(0, 1, 0, 0, 100)}));
    ASSERT_NE(nullptr, z);
    EXPECT_EQ((tagStamp{1, 3}), Stamps(z.get(), 3, 1)[0]);
    // A stripe whose volume size outgrows its members stops at the members' end.
    auto big = Open(Volume(VT_STRIPED, 1000, 128, {Extent(0, 0, 0, 0, 128), Extent(1, 1, 0, 0, 128)}));
    ASSERT_NE(nullptr, big);
    EXPECT_EQ(0, big->ReadSectors(255, buf.data(), 1));
    EXPECT_NE(0, big->ReadSectors(256, buf.data(), 1));
}
}  // namespace
