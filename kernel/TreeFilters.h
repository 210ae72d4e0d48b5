// The two tree filters of the file list: the quick filter by kind (normal,
// deleted, lost) and the advanced filter by name patterns, size, date and
// kind. Each is a node test for KNodeTree::CopyFiltered, which asks it about
// leaves only; a test looks at the leaf's record and at its ancestors.
#pragma once

#include "fsframe/NodeTree.h"
#include "platform/PlatformTypes.h"

#include <QString>

#include <vector>

// Context of QuickFilterTest.
struct KQuickFilterParam
{
    u8 bShowNormal = 1;
    u8 bShowDeleted = 1;
    u8 bShowLost = 1;
    // The tree being copied, whose parent links the test walks; the kernel
    // sets it.
    const KNodeTree* pSourceTree = nullptr;
};

// Context of AdvancedFilterTest, filled by the advanced filter dialog.
struct KFilterParam
{
    u8 bUsePattern = 0;     // a leaf passes only when its name matches one of vecPatterns
    u8 bUseSize = 0;        // records with a valid size pass only inside [s64MinSize, s64MaxSize]
    u8 bUseDate = 0;        // records with the chosen valid time pass only inside [ftFrom, ftTo]
    u8 bShowDeleted = 0;
    u8 bShowLost = 0;       // RS_LOST and RS_RAW
    u8 bShowNormal = 0;
    i64 s64MinSize = 0;
    i64 s64MaxSize = 0;
    FILETIME ftFrom{0, 0};  // the first day at 00:00:00.000, no time-zone conversion
    FILETIME ftTo{0, 0};    // the last day at 23:59:59.000
    std::vector<QString> vecPatterns;  // '*' and '?' wildcards, matched case-insensitively
    int nDateType = 0;      // 0 creation time, 1 modification time
    // The tree being copied; the kernel sets it.
    const KNodeTree* pSourceTree = nullptr;
};

// Node tests with the CopyFiltered signature; nonzero keeps the leaf. The
// context is a KQuickFilterParam or a KFilterParam; a context without a
// source tree keeps every leaf.
int QuickFilterTest(HTreeNode hLeaf, void* pContext);
int AdvancedFilterTest(HTreeNode hLeaf, void* pContext);
