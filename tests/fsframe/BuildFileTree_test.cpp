/*
 * Checks how KBuildFileTree turns a flat store of records, linked by id and parent id, into a
 * tree. Each test describes records as tagRec rows, AddRecords writes them into a store through a
 * layout of id offsets, Build links them, and TreeText renders the result as indented lines to
 * compare. Build can also append made-up folders to the store, so the store is output as well as
 * input, and tests that need a clean start create a new one. Further tests cover progress and
 * cancelling, refused arguments, repeated builds, and all seven record types.
 */
#include "fsframe/BuildFileTree.h"

#include "tests/fsframe/TreeText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// One record of a hand-made store.
enum RecKind
{
    RK_ROOT,        // 0x85 folder
    RK_LOST,        // 0x85 folder from the reader, source lost
    RK_DIR,         // 0x9F folder
    RK_FILE,        // 0x9F file
    RK_ODD_FOLDER,  // folder bit without RF_ATTRIBUTES_VALID
};

// Ids are signed 64-bit here so that one row type serves both 32-bit and 64-bit stores. The name
// is only borrowed, so its text must live until AddRecords has copied it.
struct tagRec
{
    const char* pszName;
    i64 s64Id;
    i64 s64ParentId;
    RecKind kind;
    i64 s64Size;
};

// The root names itself as parent (0 and 0). The rows here put it first in the store.
const tagRec kRoot = {"root", 0, 0, RK_ROOT, 0};
// Has id 1 below the root. Pruning removes it when nothing was placed in it, which is why many
// expected trees lack it.
const tagRec kLost = {"Lost Files", 1, 0, RK_LOST, 0};

tagRec Dir(const char* pszName, i64 s64Id, i64 s64ParentId)
{
    return {pszName, s64Id, s64ParentId, RK_DIR, 0};
}

// The default size is not 0 because a file of size 0 is never shown, and a test would then lose
// the file for the wrong reason.
tagRec File(const char* pszName, i64 s64Id, i64 s64ParentId, i64 s64Size = 10)
{
    return {pszName, s64Id, s64ParentId, RK_FILE, s64Size};
}

// Where a store keeps the ids in its tail (offsets from the tail start).
struct tagIdLayout
{
    int nIdOffset;
    int nParentOffset;
    int nWidth;  // 4 or 8 bytes
};

// Appends to whatever the store already holds, so a test can call it again to add records between
// builds. It returns void because ASSERT_NE needs that; a failed assertion leaves this function
// only, and the calling test runs on.
void AddRecords(KFileNode& store, const std::vector<tagRec>& vecRecs, const tagIdLayout& layout)
{
    for (const tagRec& rec : vecRecs)
    {
        tagFileNodeHeader* pRecord = store.AddRecord(static_cast<int>(strlen(rec.pszName)));
        ASSERT_NE(pRecord, nullptr);
        // Copies the name without its terminating zero, matching the length given to AddRecord.
        memcpy(pRecord->pszName, rec.pszName, strlen(rec.pszName));
        switch (rec.kind)
        {
        case RK_ROOT:
            pRecord->wFlags = 0x85;
            pRecord->wAttributes = FA_FOLDER;
            break;
        case RK_LOST:
            pRecord->wFlags = 0x85;
            pRecord->wAttributes = FA_FOLDER;
            pRecord->bySource = RS_LOST;
            break;
        case RK_DIR:
            pRecord->wFlags = 0x9F;
            pRecord->wAttributes = FA_FOLDER;
            break;
        case RK_FILE:
            pRecord->wFlags = 0x9F;
            pRecord->wAttributes = 0x20;
            break;
        case RK_ODD_FOLDER:
            // The folder attribute stays set while the flag that vouches for it is cleared. Build
            // therefore places the record like a file, yet pruning still sees its folder bit.
            pRecord->wFlags = 0x9F & ~RF_ATTRIBUTES_VALID;
            pRecord->wAttributes = FA_FOLDER;
            break;
        }
        // A negative size is stored as a huge unsigned value: -5 becomes 2^64 - 5. Build has to
        // read it as signed to drop it, while 2^62 stays positive and is shown.
        pRecord->u64Size = static_cast<u64>(rec.s64Size);
        u8* pTail = RecordTail(pRecord);
        const u64 u64Id = static_cast<u64>(rec.s64Id);
        const u64 u64ParentId = static_cast<u64>(rec.s64ParentId);
        // With a width of 4 this takes the low half of the value on a little-endian machine:
        // 0x80000005 is stored as 05 00 00 80. With a width of 8 the sign survives too.
        memcpy(pTail + layout.nIdOffset, &u64Id, static_cast<size_t>(layout.nWidth));
        memcpy(pTail + layout.nParentOffset, &u64ParentId, static_cast<size_t>(layout.nWidth));
    }
}

// Id in the first four tail bytes, parent id in the next four. The NTFS and FAT stores are both
// filled this way.
const tagIdLayout kNarrowLayout = {0, 4, 4};

// Records the calls a build makes and cancels at the given IsCanceled call.
class KRecordingClient : public IProgress_Client
{
public:
    void SetStage(u16 wStage) override { m_vecStages.push_back(wStage); }
    void SetMaxValue(i64 s64Max) override { m_s64Max = s64Max; }
    // Requires each value to be strictly above the last. Counting starts from 0, so reporting 0,
    // or the same value twice, already clears the flag.
    void SetValue(i64 s64Value) override
    {
        if (s64Value <= m_s64Value)
            m_bMonotonic = false;
        m_s64Value = s64Value;
    }
    void Start() override { ++m_nStarts; }
    void End() override { ++m_nEnds; }
    // Answers yes at exactly one poll, the one whose number equals m_nCancelAt, and no again
    // afterwards. Build must therefore stop at the first yes. The count starts at 1, so the
    // default of -1 never cancels.
    int IsCanceled() override { return ++m_nPolls == m_nCancelAt; }

    std::vector<u16> m_vecStages;
    // Starts at -1 so that a maximum of 0 can be told from no call at all.
    i64 m_s64Max = -1;
    i64 m_s64Value = 0;
    bool m_bMonotonic = true;
    int m_nStarts = 0;
    int m_nEnds = 0;
    int m_nPolls = 0;
    int m_nCancelAt = -1;
};

typedef KBuildFileTree<tagNtfsFileNode, KNtfsFileNode> KNtfsBuild;

// bPrune goes to Build as its last argument. The expected text has one line per node, indented by
// two spaces per level.
struct tagBuildCase
{
    const char* pszName;
    std::vector<tagRec> vecRecs;
    int bPrune;
    const char* pszExpected;
};

// Covers ordering, orphans, shared ids, cycles and filtered records. Each case runs on its own
// store, as made-up folders from one case would otherwise carry over into the next.
TEST(BuildFileTreeTest, BuildsTheExpectedTree)
{
    // Folders are linked in id order, which decides where a cycle is cut. With A (5, parent 6) and
    // B (6, parent 5), A goes below B first; B below A would then close the loop, so B goes to
    // Lost Files with A still under it. In the three-folder case C, with the highest id, is the
    // one moved. When Lost Files itself lies below the folder to be moved, as with Fifty, the
    // folder goes under the root instead.
    const std::vector<tagBuildCase> vecCases = {
        {"folders and files, pruned: children in the order added",
         {kRoot, kLost, Dir("A", 10, 0), Dir("B", 11, 10), File("a1", 20, 10), File("b1", 21, 11), File("a2", 22, 10),
          File("c", 23, 0)},
         1,
         "root\n  A\n    B\n      b1\n    a1\n    a2\n  c\n"},
        {"not pruned: every list reversed, empty folders kept",
         {kRoot, kLost, Dir("A", 10, 0), Dir("B", 11, 10), File("a1", 20, 10), File("b1", 21, 11), File("a2", 22, 10),
          File("c", 23, 0)},
         0,
         "root\n  c\n  A\n    a2\n    a1\n    B\n      b1\n  Lost Files\n"},
        {"sub-folders by id whatever the record order, files by record number",
         {kRoot, kLost, Dir("Z", 30, 0), Dir("Y", 20, 0), File("f2", 41, 0), File("f1", 40, 0), File("z", 42, 30),
          File("y", 43, 20)},
         1,
         "root\n  Y\n    y\n  Z\n    z\n  f2\n  f1\n"},
        {"orphans go into one made-up folder per missing parent id",
         {kRoot, kLost, Dir("A", 10, 0), File("x1", 30, 77), File("x2", 31, 77), File("y", 32, 90),
          File("x3", 33, 77), File("a", 34, 10)},
         1,
         "root\n  Lost Files\n    $Dir1\n      x1\n      x2\n      x3\n    $Dir2\n      y\n  A\n    a\n"},
        {"a folder whose parent is missing goes under Lost Files with its files",
         {kRoot, kLost, Dir("C", 20, 99), File("c1", 21, 20)},
         1,
         "root\n  Lost Files\n    C\n      c1\n"},
        {"folders sharing an id each show the files; sub-folders go to the first",
         {kRoot, kLost, Dir("Nine", 9, 0), Dir("Nine-again", 9, 0), File("f1", 30, 9), File("f2", 31, 9),
          Dir("sub", 40, 9), File("s", 41, 40)},
         1,
         "root\n  Nine\n    sub\n      s\n    f1\n    f2\n  Nine-again\n    f1\n    f2\n"},
        {"a folder that is its own parent is not shown; its files are orphans",
         {kRoot, kLost, Dir("Self", 30, 30), File("s1", 31, 30), File("self-file", 32, 32)},
         1,
         "root\n  Lost Files\n    $Dir1\n      s1\n"},
        {"two folders naming each other: only the closing link is cut",
         {kRoot, kLost, Dir("A", 5, 6), Dir("B", 6, 5), File("a", 7, 5), File("b", 8, 6)},
         1,
         "root\n  Lost Files\n    B\n      A\n        a\n      b\n"},
        {"a longer cycle: only the closing link is cut",
         {kRoot, kLost, Dir("A", 5, 7), Dir("B", 6, 5), Dir("C", 7, 6), File("a", 8, 5), File("b", 9, 6),
          File("c", 10, 7)},
         1,
         "root\n  Lost Files\n    C\n      A\n        B\n          b\n        a\n      c\n"},
        {"a folder below its own descendant joins Lost Files, not a loop",
         {kRoot, kLost, Dir("Top", 10, 0), Dir("Mid", 11, 13), Dir("Low", 12, 11), Dir("Back", 13, 12),
          File("t", 20, 10), File("m", 21, 11)},
         1,
         "root\n  Lost Files\n    Back\n      Mid\n        m\n  Top\n    t\n"},
        {"id 0, size 0 and negative sizes are never shown",
         {kRoot, kLost, Dir("A", 10, 0), File("zero-id", 0, 10, 5), File("empty", 30, 10, 0),
          File("negative", 31, 10, -5), File("ok", 32, 10, 5), Dir("dir-id-0", 0, 10), File("huge", 33, 10, 1LL << 62)},
         1,
         "root\n  A\n    ok\n    huge\n"},
        {"orphans pass the same tests as placed records",
         {kRoot, kLost, Dir("A", 10, 0), File("a", 20, 10), File("late-empty", 50, 999, 0),
          File("late-zero-id", 0, 999, 5), Dir("late-folder", 0, 999), File("late-self", 999, 999),
          File("late-negative", 52, 999, -1), File("late-ok", 51, 999, 5)},
         1,
         "root\n  Lost Files\n    $Dir1\n      late-ok\n  A\n    a\n"},
        {"a folder record without valid attributes is placed like a file, not pruned",
         {kRoot, kLost, Dir("A", 10, 0), {"odd", 30, 10, RK_ODD_FOLDER, 5}, {"odd-empty", 31, 10, RK_ODD_FOLDER, 0},
          File("inside-odd", 32, 30)},
         0,
         "root\n  A\n    odd\n  Lost Files\n    $Dir1\n      inside-odd\n"},
        {"a folder record without valid attributes is placed like a file, then pruned by its folder bit",
         {kRoot, kLost, Dir("A", 10, 0), {"odd", 30, 10, RK_ODD_FOLDER, 5}, {"odd-empty", 31, 10, RK_ODD_FOLDER, 0},
          File("inside-odd", 32, 30), File("a", 33, 10)},
         1,
         "root\n  Lost Files\n    $Dir1\n      inside-odd\n  A\n    a\n"},
        {"a store of only the root", {kRoot}, 1, "root\n"},
        {"only the root, not pruned", {kRoot}, 0, "root\n"},
        {"root and Lost Files, pruned", {kRoot, kLost}, 1, "root\n"},
        {"root and Lost Files, not pruned", {kRoot, kLost}, 0, "root\n  Lost Files\n"},
        {"without Lost Files what cannot be placed is not shown",
         {kRoot, Dir("A", 10, 0), File("a", 20, 10), File("orphan", 21, 77), Dir("B", 30, 99), File("b", 31, 30)},
         1,
         "root\n  A\n    a\n"},
        {"only the root and orphans", {kRoot, File("orphan", 21, 77)}, 1, "root\n"},
        {"Lost Files below a folder that names it as parent: the closing link is cut",
         {kRoot, {"Lost Files", 1, 50, RK_LOST, 0}, Dir("Fifty", 50, 1), File("f", 60, 50), File("o", 61, 88)},
         1,
         "root\n  Fifty\n    Lost Files\n      $Dir1\n        o\n    f\n"},
        {"Lost Files found by its id wherever it is stored",
         {kRoot, Dir("A", 3, 0), File("a", 20, 3), File("o", 21, 77), kLost},
         1,
         "root\n  Lost Files\n    $Dir1\n      o\n  A\n    a\n"},
    };
    for (const tagBuildCase& c : vecCases)
    {
        SCOPED_TRACE(c.pszName);
        KNtfsFileNode store;
        AddRecords(store, c.vecRecs, kNarrowLayout);
        KNodeTree tree;
        KNtfsBuild builder;
        // No progress server is passed, so this also shows that a build runs without one.
        EXPECT_EQ(builder.Build(&store, &tree, nullptr, 0, c.bPrune), 0);
        EXPECT_EQ(TreeText(tree), c.pszExpected);
        // Comparing the text again after BreakCycles proves that it found no link to cut: Build
        // has already removed every cycle itself.
        EXPECT_EQ(tree.BreakCycles(), 1);
        EXPECT_EQ(TreeText(tree), c.pszExpected) << "the built tree holds no cycle";
    }
}

// A file is not placed in a folder when one of the folder's ancestors carries
// the file's id, or names the file as its parent while carrying the folder's
// id: on FAT a directory can reuse a deleted file's first cluster. Such a file
// is an orphan instead.
template <typename TRecord, typename TStore>
void ExpectAncestorCases(const std::vector<tagBuildCase>& vecCases)
{
    // Runs the same rows for any record type whose ids fit the narrow layout. Unlike the general
    // cases it does not call BreakCycles.
    for (const tagBuildCase& c : vecCases)
    {
        SCOPED_TRACE(c.pszName);
        TStore store;
        AddRecords(store, c.vecRecs, kNarrowLayout);
        KNodeTree tree;
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's argument list.
        EXPECT_EQ((KBuildFileTree<TRecord, TStore>().Build(&store, &tree, nullptr, 0, c.bPrune)), 0);
        EXPECT_EQ(TreeText(tree), c.pszExpected);
    }
}

// Only ancestors of the folder count, not the folder itself, its children, its siblings or other
// branches. The last case reuses ids in all of those places and still expects every file where its
// parent id puts it.
TEST(BuildFileTreeTest, FilesNamedByAnAncestorAreOrphans)
{
    // In the grandparent case "reused" has id 10 and parent P (11), but P lies in G, which has id
    // 10, so the file becomes an orphan. In the shared-id loop, s (9, parent 5) belongs in P (5,
    // parent 9) and is shown there. P2 also has id 5 but lies below P, which carries that id and
    // names 9 as its parent, so no second copy is made; Q and P2 are then empty and pruned.
    const std::vector<tagBuildCase> vecCases = {
        {"a file whose id equals its parent's id is never shown",
         {kRoot, kLost, Dir("P", 10, 0), File("self", 10, 10), File("p", 11, 10)},
         1,
         "root\n  P\n    p\n"},
        {"a file whose id equals its grandparent's id",
         {kRoot, kLost, Dir("G", 10, 0), Dir("P", 11, 10), File("g", 12, 10), File("reused", 10, 11),
          File("p", 13, 11)},
         1,
         "root\n  Lost Files\n    $Dir1\n      reused\n  G\n    P\n      p\n    g\n"},
        {"a file whose id equals a more distant ancestor's, not pruned",
         {kRoot, kLost, Dir("A", 10, 0), Dir("B", 11, 10), Dir("C", 12, 11), File("far", 10, 12),
          File("c", 13, 12)},
         0,
         "root\n  A\n    B\n      C\n        c\n  Lost Files\n    $Dir1\n      far\n"},
        {"two folders naming each other: the file that carries the upper one's id is an orphan",
         {kRoot, kLost, Dir("A", 5, 6), Dir("B", 6, 5), File("a", 6, 5), File("b", 5, 6)},
         1,
         "root\n  Lost Files\n    B\n      b\n    $Dir1\n      a\n"},
        {"a two-folder loop through a shared id: the copy below the loop is not made",
         {kRoot, kLost, Dir("P", 5, 9), Dir("Q", 8, 5), Dir("P2", 5, 8), File("s", 9, 5)},
         1,
         "root\n  Lost Files\n    P\n      s\n"},
        {"a root that names the file as its parent: no copy below a folder sharing the root's id",
         {{"root", 3, 9, RK_ROOT, 0}, kLost, Dir("Three", 3, 7), File("s", 9, 3), File("t", 10, 3)},
         1,
         "root\n  Lost Files\n    Three\n      t\n  s\n  t\n"},
        {"ids of children, siblings and other branches do not count",
         {kRoot, kLost, Dir("A", 10, 0), Dir("B", 11, 10), Dir("C", 12, 0), Dir("D", 13, 12), File("childs", 11, 10),
          File("siblings", 12, 10), File("cousins", 13, 11), File("b", 14, 11), File("d", 15, 13)},
         1,
         "root\n  A\n    B\n      cousins\n      b\n    childs\n    siblings\n  C\n    D\n      d\n"},
    };
    // Both record types must give the same trees from the same rows.
    ExpectAncestorCases<tagNtfsFileNode, KNtfsFileNode>(vecCases);
    ExpectAncestorCases<tagFatFileNode, KFatFileNode>(vecCases);
}

// The depth matters as much as the count: a build that recursed without limit or capped the
// nesting would fail here.
TEST(BuildFileTreeTest, DeepTreesKeepEveryFile)
{
    // A chain of 3,000 folders with two files each: nothing is refused.
    constexpr int nDepth = 3000;
    std::vector<std::string> vecNames;
    // The rows keep c_str() pointers into these strings. Growing the vector would move the strings
    // and leave those pointers dangling, so room for all 9,000 names (3,000 folders and 6,000
    // files) is reserved first.
    vecNames.reserve(3 * nDepth);
    std::vector<tagRec> vecRecs = {kRoot, kLost};
    std::string strExpected = "root\n";
    for (int i = 0; i < nDepth; ++i)
    {
        const i64 s64Folder = 100 + i;
        const std::string strIndent(2 * static_cast<size_t>(i + 1), ' ');
        vecNames.push_back("d" + std::to_string(i));
        // Folder ids run from 100 to 3099, each naming the previous one as parent; the first names
        // the root's id 0.
        vecRecs.push_back(Dir(vecNames.back().c_str(), s64Folder, i ? s64Folder - 1 : 0));
        strExpected += strIndent + vecNames.back() + "\n";
    }
    // Files are stored deepest folder first, the order in which the tree lists them.
    for (int i = nDepth - 1; i >= 0; --i)
    {
        for (int j = 0; j < 2; ++j)
        {
            vecNames.push_back("f" + std::to_string(i) + "." + std::to_string(j));
            // File ids start at 100000, clear of all the folder ids, so the rule about files that
            // carry an ancestor's id never applies.
            vecRecs.push_back(File(vecNames.back().c_str(), 100000 + 2 * i + j, 100 + i));
        }
    }
    // Pre-order with sub-folders first: the chain down, then the files back up.
    std::string strTail;
    for (int i = nDepth - 1; i >= 0; --i)
    {
        // A file sits one level below its folder: d0 is indented by 2 spaces and its files by 4.
        const std::string strIndent(2 * static_cast<size_t>(i + 2), ' ');
        strTail += strIndent + "f" + std::to_string(i) + ".0\n" + strIndent + "f" + std::to_string(i) + ".1\n";
    }
    strExpected += strTail;
    KFatFileNode store;
    AddRecords(store, vecRecs, kNarrowLayout);
    KNodeTree tree;
    ASSERT_EQ((KBuildFileTree<tagFatFileNode, KFatFileNode>().Build(&store, &tree, nullptr, 0, 1)), 0);
    // The count stays at 9,002 (root, Lost Files, 3,000 folders and 6,000 files), so no file was
    // treated as an orphan.
    EXPECT_EQ(store.GetCount(), static_cast<int>(vecRecs.size())) << "no made-up folder";
    EXPECT_EQ(TreeText(tree, NULL_TREE_NODE, false, 100000), strExpected);
}

// Made-up folders are appended to the store as ordinary records, so tree nodes can point at them
// as at any other record.
TEST(BuildFileTreeTest, MadeUpFoldersAreStoreRecords)
{
    KNtfsFileNode store;
    AddRecords(store, {kRoot, kLost, File("x", 30, 77), File("y", 31, 90)}, kNarrowLayout);
    KNodeTree tree;
    ASSERT_EQ(KNtfsBuild().Build(&store, &tree, nullptr, 0, 1), 0);
    // Four records were added, and the two distinct parent ids without a folder, 77 and 90, bring
    // one folder each.
    ASSERT_EQ(store.GetCount(), 6);
    // New records follow the existing ones, numbered in the order in which their parent ids first
    // turn up among the orphans.
    const struct
    {
        int nRecord;
        const char* pszName;
        u32 nId;
    } vecExpected[] = {{4, "$Dir1", 77}, {5, "$Dir2", 90}};
    for (const auto& e : vecExpected)
    {
        const tagNtfsFileNode* pRecord = store.GetRecord(e.nRecord);
        EXPECT_STREQ(pRecord->pszName, e.pszName);
        // Packed fields are copied out before the comparisons take them by reference.
        const u16 wFlags = pRecord->wFlags;
        const u8 bySource = pRecord->bySource;
        const u16 wAttributes = pRecord->wAttributes;
        const u32 nId = pRecord->nRecordNumber;
        const u32 nParentId = pRecord->nParentRecordNumber;
        const size_t nNameLength = pRecord->byNameLength;
        const u64 u64FirstSector = pRecord->u64FirstSector;
        EXPECT_EQ(wFlags, 0x87);
        EXPECT_EQ(bySource, RS_LOST);
        EXPECT_EQ(wAttributes, FA_FOLDER);
        EXPECT_EQ(nId, e.nId);
        // The folder carries the id its orphans name as parent, both as its own id and as its
        // parent id. A stored folder that is its own parent is not shown, so a later build has to
        // tell the two apart.
        EXPECT_EQ(nParentId, e.nId);
        EXPECT_EQ(nNameLength, strlen(e.pszName));
        EXPECT_EQ(u64FirstSector, NO_FIRST_SECTOR);
    }
}

// A rebuild meets the $Dir records of the build before it. It must fill them again, neither adding
// a second set nor dropping them as folders that are their own parents.
TEST(BuildFileTreeTest, RebuildReusesTheMadeUpFolders)
{
    KNtfsFileNode store;
    AddRecords(store, {kRoot, kLost, Dir("A", 10, 0), File("a", 20, 10), File("x", 30, 77), File("y", 31, 90)},
               kNarrowLayout);
    const char* pszExpected = "root\n  Lost Files\n    $Dir1\n      x\n    $Dir2\n      y\n  A\n    a\n";
    KNodeTree tree;
    ASSERT_EQ(KNtfsBuild().Build(&store, &tree, nullptr, 0, 1), 0);
    EXPECT_EQ(TreeText(tree), pszExpected);
    // Eight records: the six added and two made-up folders.
    const int nCount = store.GetCount();
    for (int i = 0; i < 2; ++i)
    {
        // The tree still holds the previous result, so the equal text also shows that Build clears
        // it first.
        ASSERT_EQ(KNtfsBuild().Build(&store, &tree, nullptr, 0, 1), 0);
        EXPECT_EQ(store.GetCount(), nCount) << "no second set of made-up folders";
        EXPECT_EQ(TreeText(tree), pszExpected);
    }
    // A new orphan after the first build gets the next number, once.
    AddRecords(store, {File("z", 32, 95)}, kNarrowLayout);
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(KNtfsBuild().Build(&store, &tree, nullptr, 0, 1), 0);
        // Two more than before: the file z and its folder $Dir3. The second pass must leave the
        // count there.
        EXPECT_EQ(store.GetCount(), nCount + 2);
        EXPECT_EQ(TreeText(tree),
                  "root\n  Lost Files\n    $Dir1\n      x\n    $Dir2\n      y\n    $Dir3\n      z\n  A\n    a\n");
    }
}

// Cancelling is not an error: Build still returns 0 and leaves the part built so far, pruned if
// that was asked for.
TEST(BuildFileTreeTest, ReportsProgressAndStopsWhenCancelled)
{
    const std::vector<tagRec> vecRecs = {kRoot,           kLost,           Dir("A", 10, 0), Dir("B", 11, 10),
                                         File("a", 20, 10), File("b", 21, 11), File("c", 22, 10), File("o", 23, 77)};
    struct
    {
        const char* pszName;
        int nCancelAt;
        int bPrune;
        const char* pszExpected;
        // One poll comes before each record is placed, so a build cancelled at poll n has placed n
        // - 1. Cancelling at 5 leaves Lost Files, A, B and a placed, hence 4; pruning then removes
        // the empty B and Lost Files. The root is not counted, so the full run ends at 7 of 8.
        i64 s64Value;
    } vecCases[] = {
        {"not cancelled: every shown record counted once", -1, 1,
         "root\n  Lost Files\n    $Dir1\n      o\n  A\n    B\n      b\n    a\n    c\n", 7},
        {"cancelled while linking folders, pruned: the root alone", 2, 1, "root\n", 1},
        {"cancelled while linking folders, not pruned: the folders so far", 3, 0, "root\n  A\n  Lost Files\n", 2},
        {"cancelled while placing files: the files so far", 5, 1, "root\n  A\n    a\n", 4},
        {"cancelled while placing orphans", 7, 1, "root\n  A\n    B\n      b\n    a\n    c\n", 6},
    };
    for (const auto& c : vecCases)
    {
        SCOPED_TRACE(c.pszName);
        KNtfsFileNode store;
        AddRecords(store, vecRecs, kNarrowLayout);
        KRecordingClient client;
        client.m_nCancelAt = c.nCancelAt;
        KNodeTree tree;
        // The tree is the build's target and also its progress server, passed as the third
        // argument below; it hands the calls on to this client.
        tree.SetProgressClient(&client);
        EXPECT_EQ(KNtfsBuild().Build(&store, &tree, &tree, 0, c.bPrune), 0);
        EXPECT_EQ(TreeText(tree), c.pszExpected);
        EXPECT_EQ(client.m_vecStages, std::vector<u16>{PS_BUILD_TREE});
        // The maximum is the number of records before the build; the made-up $Dir1 does not raise
        // it.
        EXPECT_EQ(client.m_s64Max, static_cast<i64>(vecRecs.size()));
        EXPECT_EQ(client.m_s64Value, c.s64Value);
        EXPECT_TRUE(client.m_bMonotonic);
        EXPECT_EQ(client.m_nStarts, 1);
        // Holds for the cancelled cases as well: every Start is matched by one End.
        EXPECT_EQ(client.m_nEnds, 1);
    }
}

// Covers an empty store, a null store, a store of another record type and a null tree.
TEST(BuildFileTreeTest, RefusesWhatItCannotBuild)
{
    KNtfsFileNode empty;
    KNtfsFileNode store;
    AddRecords(store, {kRoot, kLost, File("a", 20, 0)}, kNarrowLayout);
    KHfsPlusFileNode foreign;
    // Given a record so that it is refused for its type and not for being empty.
    foreign.AddRecordWithName("root");
    KNodeTree tree;
    // Fills the tree first; otherwise the check that a refused build clears it would prove
    // nothing.
    ASSERT_EQ(KNtfsBuild().Build(&store, &tree, nullptr, 0, 1), 0);
    ASSERT_NE(tree.GetRoot(), NULL_TREE_NODE);

    KRecordingClient client;
    // Kept as a separate pointer so that the server stays valid in the call that passes a null
    // tree.
    IProgress_Server* pServer = &tree;
    tree.SetProgressClient(&client);
    EXPECT_EQ(KNtfsBuild().Build(&empty, &tree, pServer, 0, 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(tree.GetRoot(), NULL_TREE_NODE) << "the tree is cleared first";
    EXPECT_EQ(KNtfsBuild().Build(nullptr, &tree, pServer, 0, 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(KNtfsBuild().Build(&foreign, &tree, pServer, 0, 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(KNtfsBuild().Build(&store, nullptr, pServer, 0, 1), ERROR_INVALID_PARAMETER);
    // Refusals come before any progress is reported, so the client sees neither Start nor End.
    EXPECT_EQ(client.m_nStarts, 0);
    EXPECT_EQ(client.m_nEnds, 0);
}

// Without a bound, 300 files under each of 300 folders would make 90,000 file nodes.
TEST(BuildFileTreeTest, CopiesUnderSharedIdsAreBounded)
{
    // 300 folders share id 9 and 300 files name it as parent: every file is
    // shown under the first folder, further copies stop at the record count.
    KNtfsFileNode store;
    AddRecords(store, {kRoot, kLost}, kNarrowLayout);
    for (int i = 0; i < 300; ++i)
        AddRecords(store, {Dir("nine", 9, 0), File("f", 100 + i, 9)}, kNarrowLayout);
    KNodeTree tree;
    ASSERT_EQ(KNtfsBuild().Build(&store, &tree, nullptr, 0, 0), 0);
    const u32 nRecords = static_cast<u32>(store.GetCount());
    // The store holds 602 records, so at most 1,204 nodes are allowed.
    EXPECT_LE(tree.GetNodeCount(), 2 * nRecords);
    int nFirst = 0;
    const HTreeNode hFirst = FindNode(tree, "nine");
    for (HTreeNode h = tree.GetFirstChild(hFirst); h; h = tree.GetNextSibling(h))
        ++nFirst;
    EXPECT_EQ(nFirst, 300);
}

TEST(BuildFileTreeTest, SameStoreSameTree)
{
    // A scrambled volume: random parents, cycles, duplicates and orphans.
    KNtfsFileNode store;
    std::vector<tagRec> vecRecs = {kRoot, kLost};
    std::vector<std::string> vecNames;
    // Reserved up front because the rows point into these strings, as in the deep-tree test.
    vecNames.reserve(4000);
    // A fixed seed makes the scrambled volume the same on every run, so a failure can be repeated.
    u32 nSeed = 12345;
    auto next = [&nSeed]() {
        nSeed = nSeed * 1103515245u + 12345u;
        // Drops the low 8 bits, which repeat quickly in a generator of this kind, and yields ids
        // from 0 to 599. With 4,000 records, ids are shared several times over.
        return (nSeed >> 8) % 600;
    };
    for (int i = 0; i < 4000; ++i)
    {
        vecNames.push_back("n" + std::to_string(i));
        const bool bFolder = i % 5 == 0;
        // Values in a braced list are evaluated from left to right, so the id, parent and size
        // draws keep a fixed order. File sizes run from -50 to 549, which mixes in some that must
        // not be shown.
        vecRecs.push_back({vecNames.back().c_str(), static_cast<i64>(next()), static_cast<i64>(next()),
                           bFolder ? RK_DIR : RK_FILE, bFolder ? 0 : static_cast<i64>(next()) - 50});
    }
    AddRecords(store, vecRecs, kNarrowLayout);
    KNodeTree first, second;
    ASSERT_EQ(KNtfsBuild().Build(&store, &first, nullptr, 0, 1), 0);
    // The store now also holds the made-up folders of the first build, so equal trees depend on
    // their being reused.
    ASSERT_EQ(KNtfsBuild().Build(&store, &second, nullptr, 0, 1), 0);
    const std::string strFirst = TreeText(first, NULL_TREE_NODE, false, 1000000);
    EXPECT_EQ(strFirst, TreeText(second, NULL_TREE_NODE, false, 1000000));
    EXPECT_EQ(second.BreakCycles(), 1);
    EXPECT_EQ(strFirst, TreeText(second, NULL_TREE_NODE, false, 1000000));
}

// The seven instances, each filled through its own tail layout.
template <typename TRecord, typename TStore, int ID, int PARENT, int WIDTH, int SKIP, bool WIDE_IDS>
struct tagInstance
{
    // Passes the template arguments on under fixed names, so that the typed test can reach them
    // through TypeParam.
    typedef TRecord Record;
    typedef TStore Store;
    static constexpr tagIdLayout kLayout = {ID, PARENT, WIDTH};
    static constexpr int kSkipNoParent = SKIP;
    static constexpr bool kWideIds = WIDE_IDS;
};

template <typename T>
class BuildFileTreeInstanceTest : public ::testing::Test
{
};

// Six types keep the id at the tail start with the parent id right after it, HFS+ using 8 bytes
// for each. The raw type has its ids at offsets 4 and 8, and is the only one built with the skip
// option on.
typedef ::testing::Types<tagInstance<tagCDRomFileNode, KCDRomFileNode, 0, 4, 4, 0, false>,
                         tagInstance<tagIsoJolietFileNode, KIsoJolietFileNode, 0, 4, 4, 0, false>,
                         tagInstance<tagUdfFileNode, KUdfFileNode, 0, 4, 4, 0, false>,
                         tagInstance<tagFatFileNode, KFatFileNode, 0, 4, 4, 0, false>,
                         tagInstance<tagNtfsFileNode, KNtfsFileNode, 0, 4, 4, 0, false>,
                         tagInstance<tagHfsPlusFileNode, KHfsPlusFileNode, 0, 8, 8, 0, true>,
                         tagInstance<tagRawFileNode, KRawFileNode, 4, 8, 4, 1, false>>
    Instances;
TYPED_TEST_SUITE(BuildFileTreeInstanceTest, Instances);

TYPED_TEST(BuildFileTreeInstanceTest, ReadsItsOwnIdLayout)
{
    typedef typename TypeParam::Record TRecord;
    typedef typename TypeParam::Store TStore;
    TStore store;
    std::string strExpected;
    if (TypeParam::kWideIds)
    {
        // Signed 64-bit ids: negative ids sort first, ids above 2^32 stay apart from small ones.
        AddRecords(store,
                   {kRoot, kLost, Dir("neg", -3, 0), Dir("big", 0x100000005LL, 0), Dir("five", 5, 0),
                    File("in-big", 0x100000006LL, 0x100000005LL), File("in-five", 7, 5), File("in-neg", 8, -3),
                    File("orphan", 9, -7), File("orphan2", 10, 0x100000001LL), Dir("neg-dir", -9, -3),
                    File("in-neg-dir", 11, -9), Dir("mid", 0x80000001LL, 0), File("in-mid", 12, 0x80000001LL)},
                   TypeParam::kLayout);
        // Cutting ids to 32 bits would show at once: "big" (0x100000005) would merge with "five",
        // and orphan2's parent 0x100000001 would look like Lost Files with its id 1. "mid"
        // (0x80000001) must sort after five, not among the negative ids.
        strExpected = "root\n  neg\n    neg-dir\n      in-neg-dir\n    in-neg\n  Lost Files\n    $Dir1\n      orphan\n"
                      "    $Dir2\n      orphan2\n  five\n    in-five\n  mid\n    in-mid\n  big\n    in-big\n";
    }
    else
    {
        // Unsigned 32-bit ids: 0x80000005 sorts after 7.
        AddRecords(store,
                   {kRoot, kLost, Dir("high", 0x80000005LL, 0), Dir("low", 7, 0), File("in-high", 20, 0x80000005LL),
                    File("in-low", 21, 7), File("orphan", 22, 0xFFFFFFF0LL), File("no-parent", 23, 0xFFFFFFFFLL)},
                   TypeParam::kLayout);
        // Parent id 0xFFFFFFFF stands for no parent when the skip option is on, and such a file is
        // not shown. With it off the same id is one more unknown parent and gets $Dir2. 0xFFFFFFF0
        // makes an orphan folder either way.
        strExpected = TypeParam::kSkipNoParent
                          ? "root\n  Lost Files\n    $Dir1\n      orphan\n  low\n    in-low\n  high\n    in-high\n"
                          : "root\n  Lost Files\n    $Dir1\n      orphan\n    $Dir2\n      no-parent\n  low\n    in-low\n"
                            "  high\n    in-high\n";
    }
    KNodeTree tree;
    KBuildFileTree<TRecord, TStore> builder;
    ASSERT_EQ(builder.Build(&store, &tree, nullptr, TypeParam::kSkipNoParent, 1), 0);
    EXPECT_EQ(TreeText(tree), strExpected);
    // The made-up folder carries the orphan's parent id as its own ids.
    const HTreeNode hDir = FindNode(tree, "$Dir1");
    // Stops the test here on failure, since the next step reads the record of this node.
    ASSERT_NE(hDir, NULL_TREE_NODE);
    const TRecord* pDir = static_cast<const TRecord*>(tree.GetRecord(hDir));
    // Narrow ids must come back unsigned: 0xFFFFFFF0 as 4294967280, not as -16.
    EXPECT_EQ(pDir->GetId(), TypeParam::kWideIds ? -7 : 0xFFFFFFF0LL);
    EXPECT_EQ(pDir->GetParentId(), pDir->GetId());
    // Resolved at compile time, so the track index need not exist in the other record types.
    if constexpr (std::is_same_v<TRecord, tagCDRomFileNode>)
    {
        const i32 nTrackIndex = pDir->nTrackIndex;
        // A made-up folder belongs to no track, which -1 marks.
        EXPECT_EQ(nTrackIndex, -1);
    }
}
}  // namespace
