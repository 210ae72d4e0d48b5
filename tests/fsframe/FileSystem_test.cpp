/*
 * Checks that ScannedInfo survives a trip through QVariant under its registered type name, and
 * that TotalFilesFound adds up the file counters in 64 bits.
 */
#include "fsframe/FileSystem.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QMetaType>
#include <QVariant>

TEST(FileSystem, ScannedInfoTravelsAsANamedMetaType)
{
    const int nId = RegisterScannedInfoMetaType();
    EXPECT_EQ(nId, RegisterScannedInfoMetaType());
    const QMetaType type = QMetaType::fromName(QByteArray("ScannedInfo"));
    ASSERT_TRUE(type.isValid());
    EXPECT_EQ(nId, type.id());

    ScannedInfo info{};
    info.nHfsPlusFolders = 7;
    info.nReserved = 9;
    const QVariant v = QVariant::fromValue(info);
    const ScannedInfo back = v.value<ScannedInfo>();
    EXPECT_EQ(7u, back.nHfsPlusFolders);
    EXPECT_EQ(9u, back.nReserved);
}

TEST(FileSystem, TotalFilesCountsTheFileCountersOnly)
{
    ScannedInfo info{};
    info.nFatBootRecords = 1000;  // not files
    info.nFatFolders = 1000;
    info.nHfsPlusFolders = 1000;
    // These five are powers of two with the sum 31, so a counter left out or added twice changes
    // the result.
    info.nFatFiles = 1;
    info.nNtfsFileRecords = 2;
    info.nFilesIdentified = 4;
    info.nIso9660Files = 8;
    info.nUdfFiles = 16;
    // Added in 32 bits, this and the 31 would wrap to 30.
    info.nHfsPlusFiles = 0xFFFFFFFF;
    EXPECT_EQ(31ULL + 0xFFFFFFFFULL, TotalFilesFound(info));
}
