/*
 * Maps file system and volume type numbers to display names, and checks that each lookup replaces
 * the old text and gives a fallback for numbers it does not know.
 */
#include "device/TypeNames.h"

#include "device/VolumeInfo.h"

#include <gtest/gtest.h>

TEST(GetFsTypeName, Table)
{
    struct Case { int nType; const char* pszName; };
    // The bare numbers 0, 5 and 12 get the same text as PT_UNKNOWN, so the lookup never leaves the
    // string empty or old.
    const Case cases[] = {{PT_FAT12, "FAT12"}, {PT_FAT16, "FAT16"}, {PT_NTFS, "NTFS"}, {PT_FAT32, "FAT32"},
                          {PT_HFSPLUS, "HFS+"}, {PT_UNKNOWN, "Unidentified"}, {0, "Unidentified"},
                          {12, "Unidentified"}, {5, "Unidentified"}};
    for (const Case& c : cases)
    {
        std::string str = "old";
        GetFsTypeName(c.nType, str);
        EXPECT_EQ(str, c.pszName) << c.nType;
    }
}

TEST(GetVolumeTypeName, Table)
{
    struct Case { int nType; const char* pszName; };
    // Lost and deleted partitions share one name. The CD-ROM and unsupported types, like the
    // unlisted 0 and 8, fall back to "Basic Partition".
    const Case cases[] = {{VT_BASIC, "Basic Partition"}, {VT_SIMPLE, "Simple Volume"},
                          {VT_STRIPED, "Striped Volume"}, {VT_SPANNED, "Spanned Volume"},
                          {VT_MIRRORED, "Mirrored Volume"}, {VT_RAID5, "RAID-5 Volume"},
                          {VT_LOST_PARTITION, "Deleted Partition"}, {VT_DELETED_PARTITION, "Deleted Partition"},
                          {VT_PHYSICAL_DISK, "Physical Disk"}, {VT_CDROM_DRIVE, "Basic Partition"},
                          {VT_UNSUPPORTED, "Basic Partition"}, {0, "Basic Partition"}, {8, "Basic Partition"}};
    for (const Case& c : cases)
    {
        std::string str = "old";
        GetVolumeTypeName(c.nType, str);
        EXPECT_EQ(str, c.pszName) << c.nType;
    }
}
