/*
 * Tests the tree of file records: linking, check marks with running totals, counting, copying,
 * grafting, pruning and the repair of damaged links. Most tests build a tree from indented text,
 * call one operation and compare the tree printed back as text, so a wrong order or level shows as
 * a text difference. Nodes are reached through numeric handles and point to records kept in a
 * separate store, which has to stay alive while the tree reads them. Several tests write links by
 * hand to form cycles, and one builds a very deep chain, to show that the walks end and do not
 * depend on the call stack.
 */
#include "fsframe/NodeTree.h"

#include "tests/fsframe/TreeText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
class NodeTreeTest : public ::testing::Test
{
protected:
    // In the text, two spaces are one level, a slash after the name makes a folder and =N gives
    // the size. A trailing ! marks a record without valid size, a ? one without valid attributes.
    // Tests call this several times, and each call starts a new tree, so handles taken before it
    // must not be used afterwards.
    void Make(const std::string& strText) { MakeTree(tree, store, strText); }
    // Looks a node up by name. A missing name is recorded as a failure but does not stop the test;
    // the null handle then goes on to the caller. Use it with names that occur once, or fetch the
    // handle before an operation that duplicates the name.
    HTreeNode Node(const char* pszName)
    {
        const HTreeNode h = FindNode(tree, pszName);
        EXPECT_NE(h, NULL_TREE_NODE) << pszName;
        return h;
    }
    std::string Text(HTreeNode h = NULL_TREE_NODE) { return TreeText(tree, h); }
    std::string Marks() { return TreeText(tree, NULL_TREE_NODE, true); }

    // Declared before the tree, so it is destroyed after it and the records outlive the nodes that
    // point to them.
    KNtfsFileNode store;
    KNodeTree tree;
};

// The sizes use different decimal places for A (10 to 30), B (100 and 200) and c (1000), so a
// wrong total tells which part was missed. All six files together make 1360.
const char* const kSample = "root/\n"
                            "  A/\n"
                            "    a1 =10\n"
                            "    a2 =20\n"
                            "    a3 =30\n"
                            "  B/\n"
                            "    B1/\n"
                            "      b1 =100\n"
                            "    b2 =200\n"
                            "  c =1000\n";
const char* const kSamplePrinted = "root\n  A\n    a1\n    a2\n    a3\n  B\n    B1\n      b1\n    b2\n  c\n";

TEST_F(NodeTreeTest, NodesArePackedAndHandlesAreNumbers)
{
    // Three 4-byte links and an 8-byte record pointer take 20 bytes, which leaves a single byte
    // and no room for padding.
    EXPECT_EQ(sizeof(tagTreeNode), 21u);
    EXPECT_EQ(sizeof(HTreeNode), 4u);
    EXPECT_EQ(tree.GetRoot(), NULL_TREE_NODE);
    const HTreeNode hRoot = tree.CreateRoot(nullptr);
    EXPECT_NE(hRoot, NULL_TREE_NODE);
    EXPECT_EQ(tree.CreateRoot(nullptr), hRoot) << "an existing root is returned unchanged";
    // Null and unknown handles give null everywhere.
    for (HTreeNode h : {NULL_TREE_NODE, HTreeNode(12345), HTreeNode(0xFFFFFFFFu)})
    {
        EXPECT_EQ(tree.GetParent(h), NULL_TREE_NODE);
        EXPECT_EQ(tree.GetFirstChild(h), NULL_TREE_NODE);
        EXPECT_EQ(tree.GetNextSibling(h), NULL_TREE_NODE);
        EXPECT_EQ(tree.GetRecord(h), nullptr);
        EXPECT_EQ(tree.GetRecordName(h), nullptr);
        EXPECT_EQ(tree.GetNode(h), nullptr);
        // A child of an unknown parent must be refused, or it would be a node that no walk from
        // the root can reach.
        EXPECT_EQ(tree.AddChild(h, nullptr), NULL_TREE_NODE);
        tree.SetCheck(h, 1);
    }
    EXPECT_EQ(tree.GetRecordName(hRoot), nullptr) << "a node without record has no name";
    EXPECT_EQ(tree.LoadState(nullptr), 0);
    EXPECT_EQ(tree.SaveState(nullptr), 0);
}

TEST_F(NodeTreeTest, AddChildPutsNewChildrenFirst)
{
    tagNtfsFileNode* pRoot = store.AddRecordWithName("root");
    tagNtfsFileNode* pFirst = store.AddRecordWithName("first");
    tagNtfsFileNode* pSecond = store.AddRecordWithName("second");
    const HTreeNode hRoot = tree.CreateRoot(pRoot);
    const HTreeNode hFirst = tree.AddChild(hRoot, pFirst);
    const HTreeNode hSecond = tree.AddChild(hRoot, pSecond);
    EXPECT_EQ(Text(), "root\n  second\n  first\n");
    EXPECT_EQ(tree.GetParent(hFirst), hRoot);
    EXPECT_EQ(tree.GetNextSibling(hSecond), hFirst);
    EXPECT_EQ(tree.GetRecord(hFirst), pFirst);

    // LinkFirstChild takes only unlinked nodes that are not the root or the parent.
    const HTreeNode hLoose = tree.NewNode();
    EXPECT_EQ(tree.GetCheck(hLoose), TC_UNCHECKED);
    EXPECT_EQ(tree.LinkFirstChild(hFirst, hRoot), 0);
    EXPECT_EQ(tree.LinkFirstChild(hFirst, hFirst), 0);
    // hSecond already stands in the root's list. A node has one sibling link, so accepting it in a
    // second list would tie the two lists together.
    EXPECT_EQ(tree.LinkFirstChild(hFirst, hSecond), 0);
    EXPECT_EQ(tree.LinkFirstChild(hFirst, hLoose), 1);
    EXPECT_EQ(tree.GetFirstChild(hFirst), hLoose);
    EXPECT_EQ(tree.GetParent(hLoose), hFirst);

    // SetParent changes the parent link only.
    tree.SetParent(hLoose, hSecond);
    EXPECT_EQ(tree.GetParent(hLoose), hSecond);
    // The node still stands in the list of hFirst although its parent link now names hSecond. A
    // caller that uses SetParent has to bring the child lists into line itself.
    EXPECT_EQ(tree.GetFirstChild(hFirst), hLoose);
    EXPECT_EQ(tree.GetFirstChild(hSecond), NULL_TREE_NODE);

    tree.Clear();
    EXPECT_EQ(tree.GetRoot(), NULL_TREE_NODE);
    EXPECT_EQ(tree.GetNodeCount(), 0u);
    EXPECT_EQ(tree.GetRecord(hFirst), nullptr) << "old handles are unknown after Clear";
}

TEST_F(NodeTreeTest, ManyNodesKeepTheirNumbersAndRecords)
{
    // Many blocks of the pool: every node is found again by its number.
    const tagNtfsFileNode* pRecord = store.AddRecordWithName("x");
    const HTreeNode hRoot = tree.CreateRoot(const_cast<tagNtfsFileNode*>(pRecord));
    std::vector<HTreeNode> vecNodes;
    // The records are the made-up addresses 1, 2, 3 and so on: unique, so a mix-up of two nodes
    // shows, but not readable. AddChild, GetRecord and GetParent therefore must not look into a
    // record. The extra 7 nodes leave the last block partly filled.
    for (int i = 0; i < 3 * KNodeTree::NODES_PER_BLOCK + 7; ++i)
        vecNodes.push_back(tree.AddChild(hRoot, reinterpret_cast<tagFileNodeHeader*>(static_cast<uintptr_t>(i + 1))));
    for (size_t i = 0; i < vecNodes.size(); ++i)
    {
        ASSERT_EQ(tree.GetRecord(vecNodes[i]), reinterpret_cast<tagFileNodeHeader*>(static_cast<uintptr_t>(i + 1)));
        ASSERT_EQ(tree.GetParent(vecNodes[i]), hRoot);
    }
    EXPECT_EQ(tree.GetNodeCount(), vecNodes.size() + 1);
}

// One step of a check-mark scenario and what it must leave.
struct tagCheckStep
{
    const char* pszNode;
    // Both 1 and 2 are used to check a node and 0 to uncheck it. The printed marks differ from
    // this: [0] is unchecked, [1] partly checked and [2] checked.
    int nCheck;
    u64 u64Bytes;
    int nFiles;
    const char* pszMarks;  // the tree with its marks afterwards, or null
};

struct tagCheckCase
{
    const char* pszName;
    const char* pszTree;
    // Run in order on the same tree, so the totals of a step include what earlier steps left
    // checked.
    std::vector<tagCheckStep> vecSteps;
};

TEST_F(NodeTreeTest, CheckMarksAndTotals)
{
    // The second case adds up as 100 for b1, 300 with b2, 360 with the 60 of A and 1360 with c.
    // Taking a1 away leaves 1350 and turns A and the root back to partly checked. In the last case
    // only the file ok counts, giving 9 bytes and 1 file; the childless folder gets its mark but
    // is no file.
    const std::vector<tagCheckCase> vecCases = {
        {"folder with one of three files checked",
         kSample,
         {{"a2", 1, 20, 1, nullptr},
          {"A", 1, 60, 3, "root [1]\n  A [2]\n    a1 [2]\n    a2 [2]\n    a3 [2]\n  B [0]\n    B1 [0]\n      b1 [0]\n"
                          "    b2 [0]\n  c [0]\n"},
          {"A", 0, 0, 0, "root [0]\n  A [0]\n    a1 [0]\n    a2 [0]\n    a3 [0]\n  B [0]\n    B1 [0]\n      b1 [0]\n"
                         "    b2 [0]\n  c [0]\n"}}},
        {"partial marks up the tree and the last child completing them",
         kSample,
         {{"b1", 1, 100, 1, "root [1]\n  A [0]\n    a1 [0]\n    a2 [0]\n    a3 [0]\n  B [1]\n    B1 [2]\n      b1 [2]\n"
                            "    b2 [0]\n  c [0]\n"},
          {"b2", 1, 300, 2, nullptr},
          {"A", 1, 360, 5, nullptr},
          {"c", 1, 1360, 6, "root [2]\n  A [2]\n    a1 [2]\n    a2 [2]\n    a3 [2]\n  B [2]\n    B1 [2]\n      b1 [2]\n"
                            "    b2 [2]\n  c [2]\n"},
          {"a1", 0, 1350, 5, "root [1]\n  A [1]\n    a1 [0]\n    a2 [2]\n    a3 [2]\n  B [2]\n    B1 [2]\n      b1 [2]\n"
                             "    b2 [2]\n  c [2]\n"},
          {"root", 0, 0, 0, nullptr}}},
        {"checking twice counts once",
         kSample,
         {{"c", 1, 1000, 1, nullptr}, {"c", 2, 1000, 1, nullptr}, {"root", 1, 1360, 6, nullptr},
          {"c", 0, 360, 5, nullptr}, {"c", 0, 360, 5, nullptr}}},
        {"files without valid size or attributes are marked but not counted",
         "root/\n  F/\n    nosize =5!\n    noattr =7?\n    ok =9\n    empty/\n",
         {{"F", 1, 9, 1, "root [2]\n  F [2]\n    nosize [2]\n    noattr [2]\n    ok [2]\n    empty [2]\n"},
          {"nosize", 0, 9, 1, "root [1]\n  F [1]\n    nosize [0]\n    noattr [2]\n    ok [2]\n    empty [2]\n"},
          {"F", 0, 0, 0, nullptr}}},
    };
    for (const tagCheckCase& c : vecCases)
    {
        SCOPED_TRACE(c.pszName);
        Make(c.pszTree);
        for (const tagCheckStep& step : c.vecSteps)
        {
            SCOPED_TRACE(std::string(step.pszNode) + " -> " + std::to_string(step.nCheck));
            tree.SetCheck(Node(step.pszNode), step.nCheck);
            // Start values that no step expects, so a call that leaves the outputs untouched fails
            // even where 0 is right.
            u64 u64Bytes = 99;
            int nFiles = 99;
            tree.GetCheckedTotals(&u64Bytes, &nFiles);
            EXPECT_EQ(u64Bytes, step.u64Bytes);
            EXPECT_EQ(nFiles, step.nFiles);
            if (step.pszMarks)
            {
                EXPECT_EQ(Marks(), step.pszMarks);
            }
        }
    }
}

// New children under checked nodes: a checked leaf that becomes a parent
// leaves the totals, and the marks above the unchecked newcomers are set again.
struct tagGrowCase
{
    const char* pszName;
    const char* pszCheck;   // checked before the tree grows
    const char* pszTarget;  // the node that gets children
    char cHow;              // 'g' graft of the cd tree, 'c' copy of A's subtree, 'a' one new child
    u64 u64Bytes;           // totals right after
    int nFiles;
    const char* pszMarks;   // the tree with its marks right after
    u64 u64AllBytes;        // totals with everything checked: the counted leaves
    int nAllFiles;
};

TEST_F(NodeTreeTest, TotalsAndMarksFollowNewChildrenOfCheckedNodes)
{
    // Four files with 42 bytes in all. The totals after checking everything follow from that: a
    // graft under f takes away its 5 and adds the 100 of x, 42 - 5 + 100 = 137; copying the
    // children of A into A adds 30, which makes 72 and six files.
    const char* const pszTree = "root/\n  A/\n    a1 =10\n    a2 =20\n  f =5\n  g =7\n";
    // Two cases graft this same tree, so a graft has to copy its nodes and leave the source as it
    // was.
    KNtfsFileNode graftStore;
    KNodeTree grafted;
    MakeTree(grafted, graftStore, "cd/\n  x =100\n");
    const std::vector<tagGrowCase> vecCases = {
        {"graft under a checked file", "f", "f", 'g', 0, 0,
         "root [0]\n  A [0]\n    a1 [0]\n    a2 [0]\n  f [0]\n    cd [0]\n      x [0]\n  g [0]\n", 137, 4},
        {"graft under a checked file with a checked sibling", "root", "f", 'g', 37, 3,
         "root [1]\n  A [2]\n    a1 [2]\n    a2 [2]\n  f [0]\n    cd [0]\n      x [0]\n  g [2]\n", 137, 4},
        {"copy into a checked folder", "A", "A", 'c', 30, 2,
         "root [1]\n  A [1]\n    a2 [0]\n    a1 [0]\n    a1 [2]\n    a2 [2]\n  f [0]\n  g [0]\n", 72, 6},
        {"one new child of a checked file", "g", "g", 'a', 0, 0,
         "root [0]\n  A [0]\n    a1 [0]\n    a2 [0]\n  f [0]\n  g [0]\n    g [0]\n", 42, 4},
    };
    for (const tagGrowCase& c : vecCases)
    {
        SCOPED_TRACE(c.pszName);
        Make(pszTree);
        tree.SetCheck(Node(c.pszCheck), 1);
        // Fetched before the tree grows, because the last case adds a second node named g and a
        // search by name would then be ambiguous.
        const HTreeNode hTarget = Node(c.pszTarget);
        // The three ways must keep the same books. A checked file that gets children stops being a
        // counted leaf, so its size leaves the totals at once: with everything checked, 42 - 5 =
        // 37 bytes and 3 files remain after the graft under f.
        if (c.cHow == 'g')
            ASSERT_EQ(tree.GraftTree(hTarget, &grafted), 1);
        else if (c.cHow == 'c')
            ASSERT_EQ(tree.CopySubtree(hTarget, Node("A")), 1);
        else
            ASSERT_NE(tree.AddChild(hTarget, tree.GetRecord(hTarget)), NULL_TREE_NODE);
        u64 u64Bytes = 99;
        int nFiles = 99;
        tree.GetCheckedTotals(&u64Bytes, &nFiles);
        EXPECT_EQ(u64Bytes, c.u64Bytes);
        EXPECT_EQ(nFiles, c.nFiles);
        EXPECT_EQ(Marks(), c.pszMarks);
        // Checking and unchecking everything afterwards counts the leaves once.
        tree.SetCheck(tree.GetRoot(), 1);
        tree.GetCheckedTotals(&u64Bytes, &nFiles);
        EXPECT_EQ(u64Bytes, c.u64AllBytes);
        EXPECT_EQ(nFiles, c.nAllFiles);
        // Back to exactly 0 only if unchecking takes away the same leaves that checking added. One
        // leaf too many would wrap the unsigned byte total.
        tree.SetCheck(tree.GetRoot(), 0);
        tree.GetCheckedTotals(&u64Bytes, &nFiles);
        EXPECT_EQ(u64Bytes, 0u);
        EXPECT_EQ(nFiles, 0);
    }
}

TEST_F(NodeTreeTest, CountFilesCountsEveryFileBelow)
{
    // The files a, d and b count, 10 + 3 + 100 = 113. The two records without valid size or valid
    // attributes are left out of both the bytes and the number.
    Make("root/\n  A/\n    a =10\n    nosize =5!\n    D/\n      d =3\n  b =100\n  noattr =7?\n");
    u64 u64Bytes = 99;
    int nFiles = 99;
    tree.CountFiles(&u64Bytes, &nFiles);
    EXPECT_EQ(u64Bytes, 113u);
    EXPECT_EQ(nFiles, 3);
    // CountFilesBelow adds to what the counters hold and leaves the node itself out.
    u64Bytes = 1;
    nFiles = 1;
    // Starting from 1 and 1, the files a and d below A give 1 + 10 + 3 = 14 bytes and 1 + 2 = 3
    // files.
    tree.CountFilesBelow(Node("A"), &u64Bytes, &nFiles);
    EXPECT_EQ(u64Bytes, 14u);
    EXPECT_EQ(nFiles, 3);
    tree.CountFilesBelow(Node("a"), &u64Bytes, &nFiles);
    EXPECT_EQ(nFiles, 3);
    // With nothing to count, the null counters must not be written to.
    tree.CountFilesBelow(NULL_TREE_NODE, nullptr, nullptr);
}

struct tagFilterCase
{
    const char* pszName;
    const char* pszSource;
    const char* pszSuffix;  // keep leaves whose name ends so; null: no filter
    const char* pszExpected;
};

// The handle belongs to the source tree, not to the copy being built, so the context carries the
// source along with the suffix. The name goes straight into a std::string, which needs a non-null
// pointer: every node that reaches this filter must have a named record.
int KeepSuffix(HTreeNode hNode, void* pContext)
{
    const auto* pSource = static_cast<const std::pair<const KNodeTree*, const char*>*>(pContext);
    const std::string strName = pSource->first->GetRecordName(hNode);
    const std::string strSuffix = pSource->second;
    // The length is compared first, because the start position of the comparison would wrap for a
    // name shorter than the suffix. For a.txt and .txt the comparison starts at 5 - 4 = 1.
    return strName.size() >= strSuffix.size() && strName.compare(strName.size() - strSuffix.size(), strSuffix.size(),
                                                                  strSuffix) == 0;
}

TEST_F(NodeTreeTest, CopyFilteredKeepsWhatTheFilterKeepsAndPrunes)
{
    // The copy comes out with each list reversed, as children are put first when added: a1, a2
    // become a2, a1. A folder such as A stays for the sake of a.txt although its own name does not
    // end in the suffix, while B, left without children, goes.
    const std::vector<tagFilterCase> vecCases = {
        {"no filter: everything, each list reversed", "root/\n  A/\n    a1\n    a2\n  b\n  E/\n", nullptr,
         "root\n  b\n  A\n    a2\n    a1\n"},
        {"a filter that rejects every leaf leaves the root alone", "root/\n  A/\n    a1\n    A2/\n      x\n  b\n",
         "never", "root\n"},
        {"kept leaves keep their folders", "root/\n  A/\n    a.txt\n    a.bin\n  B/\n    b.bin\n  c.txt\n", ".txt",
         "root\n  c.txt\n  A\n    a.txt\n"},
        {"a leaf that is a folder record goes when rejected", "root/\n  empty/\n  keep.txt\n", ".txt",
         "root\n  keep.txt\n"},
        {"an empty folder without valid attributes goes as well", "root/\n  A/\n    odd/?\n  keep.txt\n", nullptr,
         "root\n  keep.txt\n"},
    };
    for (const tagFilterCase& c : vecCases)
    {
        SCOPED_TRACE(c.pszName);
        Make(c.pszSource);
        KNodeTree copy;
        // Only its address is handed over, so it has to live until CopyFiltered has returned.
        std::pair<const KNodeTree*, const char*> context(&tree, c.pszSuffix);
        copy.SetFilterContext(&context);
        EXPECT_EQ(copy.GetFilterContext(), &context);
        // Without a suffix no filter may be passed, since KeepSuffix would build a string from the
        // null pointer.
        EXPECT_EQ(copy.CopyFiltered(&tree, c.pszSuffix ? KeepSuffix : nullptr), 1);
        EXPECT_EQ(TreeText(copy), c.pszExpected);
        EXPECT_EQ(copy.GetCheck(copy.GetRoot()), TC_UNCHECKED);
    }
}

TEST_F(NodeTreeTest, CopyingTwiceRestoresTheOrder)
{
    const char* pszText = "root/\n  A/\n    a1\n    a2\n    a3\n  b\n  c\n";
    Make(pszText);
    // Checked in the source so that the search for [2] below can tell whether marks are carried
    // over into a copy.
    tree.SetCheck(Node("a2"), 1);
    KNodeTree once, twice;
    ASSERT_EQ(once.CopyFiltered(&tree, nullptr), 1);
    ASSERT_EQ(twice.CopyFiltered(&once, nullptr), 1);
    EXPECT_EQ(TreeText(twice), "root\n  A\n    a1\n    a2\n    a3\n  b\n  c\n");
    EXPECT_EQ(TreeText(twice, NULL_TREE_NODE, true).find("[2]"), std::string::npos) << "copies start unchecked";
    KNodeTree empty, target;
    EXPECT_EQ(target.CopyFiltered(&empty, nullptr), 0);
    EXPECT_EQ(target.CopyFiltered(nullptr, nullptr), 0);
    // A copy that fails must not leave a root behind.
    EXPECT_EQ(target.GetRoot(), NULL_TREE_NODE);
}

TEST_F(NodeTreeTest, CopiesOfCyclicTreesEnd)
{
    // B's list goes on into its ancestor A: a folder that is its own descendant.
    Make("root/\n  c\n  A/\n    B/\n      b\n    a\n");
    // Written directly into the node, since LinkFirstChild refuses nodes that are already linked
    // and so could not produce this cycle.
    tree.GetNode(Node("b"))->hNextSibling = Node("A");
    KNodeTree copy;
    ASSERT_EQ(copy.CopyFiltered(&tree, nullptr), 1);
    // A reached again below B is copied but not expanded, so it is empty and pruned.
    EXPECT_EQ(TreeText(copy), "root\n  A\n    a\n    B\n      b\n  c\n");

    // Copying a subtree into its own descendant copies only the nodes that existed before.
    Make("root/\n  A/\n    a\n    B/\n      b\n");
    // The children of A are copied, not A itself: B and a arrive in reversed order in front of the
    // b that was there. The new B holds only b, because the copies added during the walk are not
    // copied again.
    EXPECT_EQ(tree.CopySubtree(Node("B"), Node("A")), 1);
    EXPECT_EQ(Text(), "root\n  A\n    a\n    B\n      B\n        b\n      a\n      b\n");
}

TEST_F(NodeTreeTest, GraftTree)
{
    Make("root/\n  A/\n  b\n");
    KNtfsFileNode otherStore;
    KNodeTree other;
    MakeTree(other, otherStore, "cd/\n  track1/\n    x\n    y\n");
    const HTreeNode hA = Node("A");
    const u32 nNodes = tree.GetNodeCount();
    EXPECT_EQ(tree.GraftTree(NULL_TREE_NODE, &other), 0);
    EXPECT_EQ(tree.GraftTree(HTreeNode(9999), &other), 0);
    KNodeTree empty;
    EXPECT_EQ(tree.GraftTree(hA, &empty), 0);
    EXPECT_EQ(tree.GraftTree(hA, nullptr), 0);
    EXPECT_EQ(tree.GetNodeCount(), nNodes) << "failed grafts change nothing";
    EXPECT_EQ(Text(), "root\n  A\n  b\n");

    EXPECT_EQ(tree.GraftTree(hA, &other), 1);
    // Unlike CopySubtree, a graft brings the root of the other tree along, here cd. The lists
    // below it are reversed, so y comes before x.
    EXPECT_EQ(Text(), "root\n  A\n    cd\n      track1\n        y\n        x\n  b\n");
    // The new nodes point to the same records as the grafted tree, so the store of that tree must
    // outlive their use here.
    EXPECT_EQ(tree.GetRecord(tree.GetFirstChild(hA)), other.GetRecord(other.GetRoot()));

    // A tree grafted into itself copies what it held before the graft.
    Make("root/\n  A/\n    a\n");
    EXPECT_EQ(tree.GraftTree(Node("a"), &tree), 1);
    EXPECT_EQ(Text(), "root\n  A\n    a\n      root\n        A\n          a\n");
}

struct tagPruneCase
{
    const char* pszName;
    const char* pszTree;
    const char* pszStart;  // null: the root
    // Selects the variant that also reverses the child lists while it prunes.
    bool bReverse;
    const char* pszExpected;
};

TEST_F(NodeTreeTest, PruneEmptyFolders)
{
    // Emptiness moves upwards: E2 goes first, which empties E1 and then E. So a folder can be
    // judged only after all its children. The start node is exempt, and X, which lies outside the
    // start node E, stays even though it is empty.
    const std::vector<tagPruneCase> vecCases = {
        {"nested empty folders go, files and full folders stay",
         "root/\n  E/\n    E1/\n      E2/\n  F/\n    f\n    G/\n  g\n", nullptr, false, "root\n  F\n    f\n  g\n"},
        {"the start node stays even when empty", "root/\n  E/\n    E1/\n", "E", false, "root\n  E\n"},
        {"only below the start node", "root/\n  E/\n    E1/\n  X/\n", "E", false, "root\n  E\n  X\n"},
        {"a childless folder record goes by its folder bit, whether its attributes are valid or not",
         "root/\n  odd/?\n  E/\n  f\n", nullptr, false, "root\n  f\n"},
        {"a file record without valid attributes stays", "root/\n  E/\n  noattr?\n", nullptr, false,
         "root\n  noattr\n"},
        {"reversing while pruning", "root/\n  A/\n    a1\n    a2\n    E/\n  b\n  c\n", nullptr, true,
         "root\n  c\n  b\n  A\n    a2\n    a1\n"},
        {"a root without children", "root/\n", nullptr, true, "root\n"},
    };
    for (const tagPruneCase& c : vecCases)
    {
        SCOPED_TRACE(c.pszName);
        Make(c.pszTree);
        const HTreeNode hStart = c.pszStart ? Node(c.pszStart) : NULL_TREE_NODE;
        if (c.bReverse)
            tree.PruneEmptyFoldersAndReverse(hStart);
        else
            tree.PruneEmptyFolders(hStart);
        EXPECT_EQ(Text(), c.pszExpected);
    }
}

// A hand-made damaged link: node pszFrom's field gets node pszTo.
struct tagBadLink
{
    const char* pszFrom;
    char cField;  // 'c' first child, 's' next sibling
    const char* pszTo;
};

struct tagCycleCase
{
    const char* pszName;
    const char* pszTree;
    std::vector<tagBadLink> vecLinks;
    const char* pszExpected;
};

TEST_F(NodeTreeTest, BreakCyclesCutsOnlyTheClosingLink)
{
    // A link is cut when it leads to a node already reached, so the first way to a node wins: a
    // stays below A and only the link from b to it is dropped. Where the damage overwrote the sole
    // link to a node, as with B's first child, that node (b1) cannot come back.
    const std::vector<tagCycleCase> vecCases = {
        {"a sound tree stays as it is", kSample, {}, kSamplePrinted},
        {"a child link to the root", "root/\n  A/\n    a\n", {{"a", 'c', "root"}}, "root\n  A\n    a\n"},
        {"a list that runs on into an ancestor keeps the children before it",
         "root/\n  c\n  A/\n    B/\n      b1\n      b2\n    x\n",
         {{"b2", 's', "A"}},
         "root\n  c\n  A\n    B\n      b1\n      b2\n    x\n"},
        {"a first child that is an ancestor", "root/\n  A/\n    B/\n      b1\n", {{"B", 'c', "A"}},
         "root\n  A\n    B\n"},
        {"a node that is its own child", "root/\n  A/\n    a\n", {{"A", 'c', "A"}}, "root\n  A\n"},
        {"a sibling list that loops", "root/\n  A/\n  B/\n  C/\n", {{"C", 's', "A"}}, "root\n  A\n  B\n  C\n"},
        {"a node in two lists stays in the first", "root/\n  A/\n    a\n  B/\n    b\n", {{"b", 's', "a"}},
         "root\n  A\n    a\n  B\n    b\n"},
    };
    for (const tagCycleCase& c : vecCases)
    {
        SCOPED_TRACE(c.pszName);
        Make(c.pszTree);
        for (const tagBadLink& link : c.vecLinks)
        {
            // The cases damage one link at most, so both searches by name still run over a sound
            // tree.
            tagTreeNode* pNode = tree.GetNode(Node(link.pszFrom));
            if (link.cField == 'c')
                pNode->hFirstChild = Node(link.pszTo);
            else
                pNode->hNextSibling = Node(link.pszTo);
        }
        // The result is 1 for the sound tree as well, so it does not tell whether a link was cut.
        EXPECT_EQ(tree.BreakCycles(), 1);
        EXPECT_EQ(Text(), c.pszExpected);
    }
}

TEST_F(NodeTreeTest, WalksOverDamagedLinksEnd)
{
    // Marks, counts and pruning on a cyclic tree end and do not fault.
    Make("root/\n  A/\n    B/\n      b =5\n");
    tree.GetNode(Node("b"))->hFirstChild = Node("A");
    // Together with the line above, the cycle is closed in both directions: down from A over B and
    // b to A, and up from A over b and B to A. SetCheck walks both ways and needs a stop in each.
    tree.GetNode(Node("A"))->hParent = Node("b");
    tree.SetCheck(Node("A"), 1);
    // The counts are not compared, as a cyclic tree has no agreed total. What matters is that the
    // calls return and leave the chain A, B, b for BreakCycles to restore.
    u64 u64Bytes = 0;
    int nFiles = 0;
    tree.CountFiles(&u64Bytes, &nFiles);
    tree.PruneEmptyFolders(NULL_TREE_NODE);
    KNodeTree copy;
    EXPECT_EQ(copy.CopyFiltered(&tree, nullptr), 1);
    EXPECT_EQ(tree.BreakCycles(), 1);
    EXPECT_EQ(Text(), "root\n  A\n    B\n      b\n");
}

TEST_F(NodeTreeTest, DeepTreesNeedNoRecursion)
{
    // A chain 200,000 folders deep with one file at the bottom.
    tagNtfsFileNode* pFolder = store.AddRecordWithName("d");
    pFolder->wFlags = 0x9F;
    pFolder->wAttributes = FA_FOLDER;
    tagNtfsFileNode* pFile = store.AddRecordWithName("f");
    pFile->wFlags = 0x9F;
    pFile->u64Size = 42;
    HTreeNode hNode = tree.CreateRoot(pFolder);
    for (int i = 0; i < 200000; ++i)
        hNode = tree.AddChild(hNode, pFolder);
    const HTreeNode hLeaf = tree.AddChild(hNode, pFile);
    // The mark has to climb the whole chain. Each folder has a single child, so a checked leaf
    // makes all of them, up to the root, checked and not partly checked.
    tree.SetCheck(hLeaf, 1);
    EXPECT_EQ(tree.GetCheck(tree.GetRoot()), TC_CHECKED);
    // The same chain walked downwards, once to clear and once to set. The 42 bytes must be counted
    // once after that, not once per round.
    tree.SetCheck(tree.GetRoot(), 0);
    tree.SetCheck(tree.GetRoot(), 1);
    u64 u64Bytes = 0;
    int nFiles = 0;
    tree.GetCheckedTotals(&u64Bytes, &nFiles);
    EXPECT_EQ(u64Bytes, 42u);
    EXPECT_EQ(nFiles, 1);
    EXPECT_EQ(tree.BreakCycles(), 1);
    KNodeTree copy;
    ASSERT_EQ(copy.CopyFiltered(&tree, nullptr), 1);
    EXPECT_EQ(copy.GetNodeCount(), tree.GetNodeCount());
    // Now the lowest node is a childless folder. Its removal empties its parent, and so on upwards
    // until just the root, the start node, is left.
    tree.GetNode(hLeaf)->pRecord = pFolder;  // now every folder is empty
    tree.PruneEmptyFolders(NULL_TREE_NODE);
    EXPECT_EQ(tree.GetFirstChild(tree.GetRoot()), NULL_TREE_NODE);
}
}  // namespace
