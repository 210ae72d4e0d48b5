// What the file list page's tools do without a window: the find sequence
// over the current tree, the preview's limits and its chunked read.
#pragma once

#include "fsframe/NodeTree.h"
#include "fsframe/OutStream.h"

#include <QString>

#include <functional>
#include <vector>

// A file is previewed when its size is above 0 and at most 20 MiB; it is
// read in chunks of 0xFC00 bytes.
constexpr i64 PREVIEW_MAX_BYTES = 20 * 1024 * 1024;
constexpr u32 PREVIEW_CHUNK_BYTES = 0xFC00;

// The pattern of a find text: "*text*" when "Match Word" is off and the text
// holds no '*', else the text as typed.
QString FindPattern(const QString& strText, bool bMatchWord);

// Depth first from hFolder (null: the root): the first child of a folder, in
// sibling order, whose name matches the pattern (MatchWildcard) and is not in
// vecFound, looking at a folder's children before the subtrees of its
// subfolders. Files and folders alike; null when none. The walk is iterative.
HTreeNode FindNextMatchingNode(const KNodeTree& tree, HTreeNode hFolder, const QString& strPattern,
                               bool bCaseSensitive, const std::vector<HTreeNode>& vecFound);

// One press of Find Next: from hStart, then from the top when nothing was
// found and hStart was given. The match is appended to vecFound; without one
// vecFound is emptied, so the next search starts over. Null when none.
HTreeNode FindNextInTree(const KNodeTree& tree, HTreeNode hStart, const QString& strPattern, bool bCaseSensitive,
                         std::vector<HTreeNode>& vecFound);

// Why a record cannot be previewed, tested in this order; 0 when it can be.
enum PreviewRefusal
{
    PREVIEW_ALLOWED = 0,
    PREVIEW_DIRECTORY = 1,
    PREVIEW_COMPRESSED = 2,
    PREVIEW_ENCRYPTED = 3,
};
int PreviewRefusalOf(const tagFileNodeHeader& record);
// The refusal's message, %1 being the program's name.
QString PreviewRefusalText(int nRefusal, const QString& strProgram);

bool PreviewSizeAllowed(i64 s64Size);
// The number of steps of the preview's progress: size / 0xFC00 + 1.
int PreviewSteps(i64 s64Size);

// Reads a stream of s64Size bytes into pBuffer in chunks: step i reads the
// next chunk (0xFC00 bytes or what remains); a read other than done, or a
// chunk shorter than 0xFC00, ends the loop; fnStep(i) follows each full
// chunk. The bytes read.
u64 ReadPreviewData(IOutStream* pStream, u8* pBuffer, i64 s64Size, const std::function<void(int)>& fnStep);
