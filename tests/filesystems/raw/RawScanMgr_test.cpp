/*
 * Runs KRawScanMgr objects against a registry of raw file types that a KRegistryOn takes from a
 * fake factory for the length of a scope. The registry is shared: a flag set through one manager
 * is seen by later ones, and the types are released when the KRegistryOn scope ends, not when a
 * manager goes. A factory must therefore outlive its KRegistryOn, which in turn is set up before
 * the managers that use it. One test sets up no fake and reads the library's own types.
 */
#include "filesystems/raw/RawScanMgr.h"
#include "tests/filesystems/raw/FakeRawTypes.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
struct tagFactoryOfFive
{
    KFakeRawType jpg{"jpg", "JPEG Image"};
    KFakeRawType png{"png", "PNG Image"};
    KFakeRawType bad{"bad", "Unusable"};
    KFakeRawType gif{"gif", "GIF Image"};
    KFakeRawFactory factory;

    tagFactoryOfFive()
    {
        bad.bUsable = 0;
        // The null stands at position 2 and the unusable type at 3, so the usable ones sit at 0, 1
        // and 4.
        factory.vecTypes = {&jpg, &png, nullptr, &bad, &gif};
    }
};
}  // namespace

TEST(RawScanMgr, NullAndUnusableTypesLeaveGapsInTheIds)
{
    tagFactoryOfFive five;
    {
        KRegistryOn registry(&five.factory);
        KRawScanMgr mgr;
        ASSERT_EQ(mgr.GetTypeCount(), 3);
        // An id is 4096 plus the position in the factory's list, gaps counted, while GetType's
        // index runs without gaps: gif is index 2 but id 4096 + 4 = 4100.
        const struct
        {
            const char* pszExtension;
            const char* pszDescription;
            int nId;
        } expected[] = {{"jpg", "JPEG Image", 4096}, {"png", "PNG Image", 4097}, {"gif", "GIF Image", 4100}};
        for (int i = 0; i < 3; ++i)
        {
            tagRawFileType entry{};
            ASSERT_EQ(mgr.GetType(i, entry), 1);
            EXPECT_EQ(entry.strExtension, expected[i].pszExtension);
            EXPECT_EQ(entry.strDescription, expected[i].pszDescription);
            EXPECT_EQ(entry.nTypeId, expected[i].nId);
            EXPECT_EQ(entry.bEnabled, 1);
            EXPECT_EQ(entry.nFoundCount, 0);
        }
        // The unusable type was released at once, the others are kept.
        EXPECT_EQ(five.bad.nReleased, 1);
        EXPECT_EQ(five.jpg.nReleased, 0);
    }
    EXPECT_EQ(five.jpg.nReleased, 1);
    EXPECT_EQ(five.gif.nReleased, 1);
    // Still 1: the type dropped at load is not released a second time.
    EXPECT_EQ(five.bad.nReleased, 1);
}

TEST(RawScanMgr, IndexesOutOfRange)
{
    tagFactoryOfFive five;
    KRegistryOn registry(&five.factory);
    KRawScanMgr mgr;
    tagRawFileType entry{};
    // A marker value: a refused GetType must leave the caller's entry as it was.
    entry.nTypeId = 77;
    EXPECT_EQ(mgr.GetType(-1, entry), 0);
    EXPECT_EQ(mgr.GetType(3, entry), 0);
    EXPECT_EQ(entry.nTypeId, 77);
    EXPECT_EQ(mgr.IsTypeEnabled(-1), 0);
    EXPECT_EQ(mgr.IsTypeEnabled(3), 0);
    mgr.SetTypeEnabled(3, 0);
    mgr.SetTypeEnabled(-1, 0);
    mgr.SetFoundCount(3, 5);
    // The out-of-range writes above must not land on a neighbouring type.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mgr.IsTypeEnabled(i), 1);

    mgr.SetTypeEnabled(1, 0);
    mgr.SetFoundCount(2, 9);
    EXPECT_EQ(mgr.IsTypeEnabled(1), 0);
    ASSERT_EQ(mgr.GetType(2, entry), 1);
    EXPECT_EQ(entry.nFoundCount, 9);
    EXPECT_EQ(mgr.ResetFoundCounts(), 3);
    ASSERT_EQ(mgr.GetType(2, entry), 1);
    EXPECT_EQ(entry.nFoundCount, 0);
}

TEST(RawScanMgr, FlagsLastAcrossFrontEndsAndNothingReloads)
{
    tagFactoryOfFive five;
    KRegistryOn registry(&five.factory);
    {
        // This manager is gone before the loop starts, so the cleared flag must be kept outside
        // it.
        KRawScanMgr first;
        first.SetTypeEnabled(0, 0);
    }
    for (int i = 0; i < 10; ++i)
    {
        auto pMgr = std::make_unique<KRawScanMgr>();
        KRawScanMgr onStack;
        EXPECT_EQ(pMgr->GetTypeCount(), 3);
        EXPECT_EQ(onStack.IsTypeEnabled(0), 0);
    }
    EXPECT_EQ(five.jpg.nReleased, 0);
    EXPECT_EQ(five.png.nReleased, 0);
}

TEST(RawScanMgr, EmptyFactoryGivesAnEmptyRegistry)
{
    KFakeRawFactory empty;
    KRegistryOn registry(&empty);
    KRawScanMgr mgr;
    EXPECT_EQ(mgr.GetTypeCount(), 0);
    EXPECT_EQ(mgr.ResetFoundCounts(), 0);
}

TEST(RawScanMgr, TheLibraryIsLoadedFromTheStart)
{
    KRawScanMgr mgr;
    ASSERT_GT(mgr.GetTypeCount(), 80);
    tagRawFileType entry{};
    ASSERT_EQ(mgr.GetType(0, entry), 1);
    EXPECT_EQ(entry.nTypeId, RAW_TYPE_ID_BASE);
    bool bJpeg = false;
    // GetType returns 0 one past the last type, which ends the loop.
    for (int i = 0; mgr.GetType(i, entry); ++i)
        bJpeg |= entry.strExtension == "jpg" && entry.strDescription == "JPEG Image";
    EXPECT_TRUE(bJpeg);
}

// A type whose texts do not fit their buffers: an empty text each, never the
// other one's.
TEST(RawScanMgr, TextsThatDoNotFitAreEmpty)
{
    KFakeRawType longExtension{std::string(300, 'e'), "Long Extension"};
    KFakeRawType longDescription{"abc", std::string(300, 'd')};
    KFakeRawFactory factory;
    factory.vecTypes = {&longExtension, &longDescription};
    KRegistryOn registry(&factory);
    KRawScanMgr mgr;
    tagRawFileType entry{};
    ASSERT_EQ(mgr.GetType(0, entry), 1);
    EXPECT_EQ(entry.strDescription, "Long Extension");
    EXPECT_EQ(entry.strExtension, "");
    ASSERT_EQ(mgr.GetType(1, entry), 1);
    EXPECT_EQ(entry.strDescription, "");
    EXPECT_EQ(entry.strExtension, "abc");
}
