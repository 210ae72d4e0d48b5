/*
 * Pins the factory table that maps type numbers to reader constructors, and checks that a manager
 * built on it agrees with it. Both refusal tests search the table themselves for a constructor and
 * compare that with what the manager creates, once by number and once by a scanned volume's
 * partition type.
 */
#include "filesystems/FileSystemFactories.h"

#include "device/VolumeManager.h"
#include "fsframe/FileSystem.h"
#include "tests/common/Fixture.h"

#include <gtest/gtest.h>

namespace
{
TEST(FileSystemFactories, TableHoldsEveryTypeInItsOrder)
{
    std::vector<int> vecTypes;
    for (const tagFileSystemFactory& factory : GetFileSystemFactories())
        vecTypes.push_back(factory.nType);
    // Comparing whole vectors fixes both order and count: type 6 comes last, after 9, so the table
    // is not in numeric order.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 7, 8, 9, 6}), vecTypes);
}

TEST(FileSystemFactories, TypesWithoutReadersAreRefused)
{
    KFileSystemMgr manager(GetFileSystemFactories());
    for (int nType = -1; nType <= FS_NONE; ++nType)
    {
        const tagFileSystemFactory* pFactory = nullptr;
        for (const tagFileSystemFactory& factory : GetFileSystemFactories())
            if (factory.nType == nType)
                pFactory = &factory;
        if (!pFactory || !pFactory->pfnCreate)
        {
            EXPECT_EQ(nullptr, manager.Create(nType)) << nType;
        }
    }
    EXPECT_EQ(0, manager.GetCount());
}

TEST(FileSystemFactories, CreateForVolumeRefusesTypesWithoutReaders)
{
    UseDiskImages(FixtureFile("vol_mbr", "mbr.img"));
    KVolumeManager volumes;
    ASSERT_EQ(0, volumes.ScanVolumes(0));
    KFileSystemMgr manager(GetFileSystemFactories());
    for (int i = 0; i < volumes.GetVolumeCount(); ++i)
    {
        const int nType = FileSystemTypeForPartition(volumes.GetVolumeInfo(i)->nPartitionType);
        bool bReader = false;
        for (const tagFileSystemFactory& factory : GetFileSystemFactories())
        {
            if (factory.nType == nType && factory.pfnCreate)
                bReader = true;
        }
        IFileSystem* pFileSystem = manager.CreateForVolume(volumes.GetVolumeIO(i));
        EXPECT_EQ(bReader, pFileSystem != nullptr) << i;
    }
    // The file systems were created on these volumes' readers, so they are released before the
    // volumes are cleared.
    manager.ReleaseAll();
    volumes.ClearVolumes();
}
}  // namespace
