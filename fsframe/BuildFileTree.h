// Turns a reader's flat record store into the display tree: folders are
// linked by the identifiers in the record tails, files are merged into their
// folders, and whatever cannot be placed goes under "Lost Files" in made-up
// folders "$Dir1", "$Dir2" ... named after the missing parent. No identifier is
// trusted: cycles, self-references and duplicates never hang or loop.
#pragma once

#include "fsframe/FileNodes.h"
#include "fsframe/NodeTree.h"
#include "fsframe/Progress.h"

// Parent id that means "no parent" when a reader asks to skip such records.
constexpr i64 TREE_NO_PARENT_ID = 0xFFFFFFFFLL;
// Every reader gives its "Lost Files" folder this id.
constexpr i64 TREE_LOST_FILES_ID = 1;
// wFlags of the made-up "$Dir" folders.
constexpr u16 TREE_MADE_UP_FOLDER_FLAGS = 0x87;

// TRecord is the reader's record type (its tail gives GetId/GetParentId),
// TStore its store class. Holds no state: two builds may run at once on
// different stores and trees.
template <typename TRecord, typename TStore>
class KBuildFileTree
{
public:
    virtual ~KBuildFileTree() {}

    // Clears pTree and fills it from pStore (record 0 is the root). Made-up
    // folders are appended to the store once and found again by a rebuild.
    // bSkipNoParent hides records whose parent id is TREE_NO_PARENT_ID; bPrune
    // removes empty folders and lists children in the order they were added.
    // 0 when done (also when cancelled or out of nodes midway: the tree keeps
    // what was built), ERROR_NOT_ENOUGH_MEMORY when the work lists or a folder
    // node cannot be allocated, ERROR_INVALID_PARAMETER for an empty or
    // foreign store or a null tree.
    int Build(KFileNode* pStore, KNodeTree* pTree, IProgress_Server* pProgress, int bSkipNoParent, int bPrune);
};

extern template class KBuildFileTree<tagCDRomFileNode, KCDRomFileNode>;
extern template class KBuildFileTree<tagIsoJolietFileNode, KIsoJolietFileNode>;
extern template class KBuildFileTree<tagUdfFileNode, KUdfFileNode>;
extern template class KBuildFileTree<tagFatFileNode, KFatFileNode>;
extern template class KBuildFileTree<tagNtfsFileNode, KNtfsFileNode>;
extern template class KBuildFileTree<tagHfsPlusFileNode, KHfsPlusFileNode>;
extern template class KBuildFileTree<tagRawFileNode, KRawFileNode>;
