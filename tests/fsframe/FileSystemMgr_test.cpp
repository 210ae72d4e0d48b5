/*
 * Checks that the manager creates file systems from a table of factories, keeps them in creation
 * order and deletes them once. The table kFakes puts counting fakes in place of real classes, so
 * s_nAlive shows what is alive after a step without looking into the manager. The first test goes
 * through creation, lookup and release by type code; the second scans two disk images and lets the
 * partition type of a volume choose its file system.
 */
#include "fsframe/FileSystemMgr.h"

#include "device/VolumeManager.h"
#include "fsframe/FileSystem.h"
#include "tests/common/Fixture.h"
#include "tests/fsframe/NullFileSystem.h"

#include <gtest/gtest.h>

namespace
{
// Raised and lowered by the fakes' constructor and destructor. The first test compares it with
// absolute numbers, so it has to be 0 when that test starts.
int s_nAlive = 0;

// A file system that only counts how many of it are alive.
class KFakeFileSystem : public KNullFileSystem
{
public:
    KFakeFileSystem() { ++s_nAlive; }
    ~KFakeFileSystem() override { --s_nAlive; }
    void SetVolumeIO(IVolumeIO* pVolume) override { m_pVolume = pVolume; }
    IVolumeIO* GetVolumeIO() override { return m_pVolume; }

private:
    IVolumeIO* m_pVolume = nullptr;
};

IFileSystem* NewFake() { return new KFakeFileSystem; }
IFileSystem* NewNothing() { return nullptr; }

// Every code makes a fake, but FS_UDF, whose allocation "fails", and FS_CDROM,
// whose reader does not exist.
const tagFileSystemFactory kFakes[] = {
    {FS_FAT12, NewFake}, {FS_FAT16, NewFake}, {FS_FAT32, NewFake},   {FS_NTFS, NewFake},    {FS_HFSPLUS, NewFake},
    {FS_RAW, NewFake},   {FS_CDROM, nullptr}, {FS_ISO9660, NewFake}, {FS_JOLIET, NewFake}, {FS_UDF, NewNothing},
};

TEST(FileSystemMgr, CreateAndRelease)
{
    {
        KFileSystemMgr manager(kFakes);
        // Three of the seven codes yield an object: FS_NTFS, FS_FAT12 and FS_JOLIET, which take
        // the indexes 0, 1 and 2.
        const struct
        {
            int nType;
            bool bMade;
        } cases[] = {{FS_NTFS, true}, {FS_NONE, false}, {-1, false}, {FS_UDF, false},
                     {FS_CDROM, false}, {FS_FAT12, true}, {FS_JOLIET, true}};
        std::vector<int> vecTypes;
        for (const auto& c : cases)
        {
            IFileSystem* pFileSystem = manager.Create(c.nType);
            EXPECT_EQ(c.bMade, pFileSystem != nullptr) << c.nType;
            if (pFileSystem)
            {
                vecTypes.push_back(c.nType);
                EXPECT_EQ(pFileSystem, manager.GetFileSystem(manager.GetCount() - 1));
            }
        }
        // An assertion, since the loop below indexes vecTypes up to 2 and would run past its end
        // after a failed creation.
        ASSERT_EQ(3, manager.GetCount());
        EXPECT_EQ(3, s_nAlive);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(vecTypes[size_t(i)], manager.GetFileSystemType(i));
        EXPECT_EQ(FS_NONE, manager.GetFileSystemType(3));
        EXPECT_EQ(FS_NONE, manager.GetFileSystemType(-1));
        EXPECT_EQ(nullptr, manager.GetFileSystem(3));
        EXPECT_EQ(nullptr, manager.GetFileSystem(-1));

        // A file system of another manager is not touched.
        KFileSystemMgr other(kFakes);
        IFileSystem* pForeign = other.Create(FS_RAW);
        EXPECT_EQ(0, manager.Release(pForeign));
        EXPECT_EQ(0, manager.Release(nullptr));
        EXPECT_EQ(4, s_nAlive);
        EXPECT_EQ(1, other.Release(pForeign));
        // The object is already deleted here, so the manager may compare the pointer but must not
        // follow it.
        EXPECT_EQ(0, other.Release(pForeign));
        EXPECT_EQ(3, s_nAlive);

        // Index 1 holds the FS_FAT12 fake. Once it goes, FS_JOLIET moves down from 2 to 1, so
        // indexes do not stay fixed across a release.
        IFileSystem* pMiddle = manager.GetFileSystem(1);
        EXPECT_EQ(1, manager.Release(pMiddle));
        EXPECT_EQ(2, manager.GetCount());
        EXPECT_EQ(FS_JOLIET, manager.GetFileSystemType(1));
        manager.ReleaseAll();
        EXPECT_EQ(0, manager.GetCount());
        EXPECT_EQ(0, s_nAlive);
        // These two are still alive when the scope closes, which gives the destructor something to
        // release.
        manager.Create(FS_FAT32);
        manager.Create(FS_HFSPLUS);
    }
    // The destructor released what was left.
    EXPECT_EQ(0, s_nAlive);
}

TEST(FileSystemMgr, CreateForVolumeByPartitionType)
{
    UseDiskImages(FixtureFile("vol_mbr", "mbr.img") + ":" + FixtureFile("vol_gpt", "gpt.img"));
    KVolumeManager volumes;
    ASSERT_EQ(0, volumes.ScanVolumes(0));
    KFileSystemMgr manager(kFakes);
    int nCreated = 0;
    for (int i = 0; i < volumes.GetVolumeCount(); ++i)
    {
        const tagVolumeInfo* pInfo = volumes.GetVolumeInfo(i);
        SCOPED_TRACE(i);
        ASSERT_NE(nullptr, manager.CreateForVolume(pInfo->pVolumeIo));
        ++nCreated;
        EXPECT_EQ(FileSystemTypeForPartition(pInfo->nPartitionType), manager.GetFileSystemType(nCreated - 1));
    }
    // Disks and the GPT partitions of no known file system get the RAW search.
    const struct
    {
        int nPartitionType, nType;
    } mapping[] = {{PT_FAT12, FS_FAT12}, {PT_FAT16, FS_FAT16}, {PT_FAT32, FS_FAT32}, {PT_NTFS, FS_NTFS},
                   {PT_HFSPLUS, FS_HFSPLUS}, {PT_UNKNOWN, FS_RAW}, {0, FS_RAW}, {0x83, FS_RAW}};
    for (const auto& m : mapping)
        EXPECT_EQ(m.nType, FileSystemTypeForPartition(m.nPartitionType)) << m.nPartitionType;

    // A reader that is not the one stored at its own index gets nothing.
    tagVolumeInfo copy = *volumes.GetVolumeInfo(1);
    // Same volume data and same index 1 as the stored reader, but another object: the match goes
    // by the reader's identity, not by its index.
    IVolumeIO* pStranger = volumes.CreateVolumeIO(&copy, 1);
    ASSERT_NE(nullptr, pStranger);
    EXPECT_EQ(nullptr, manager.CreateForVolume(pStranger));
    delete pStranger;
    // An index like 999 has to be refused before it is used to read the list.
    IVolumeIO* pFarAway = volumes.CreateVolumeIO(&copy, 999);
    ASSERT_NE(nullptr, pFarAway);
    EXPECT_EQ(nullptr, manager.CreateForVolume(pFarAway));
    delete pFarAway;
    EXPECT_EQ(nullptr, manager.CreateForVolume(nullptr));
    EXPECT_EQ(nCreated, manager.GetCount());
    manager.ReleaseAll();
    volumes.ClearVolumes();
}

}  // namespace
