// The file list tools over the tree of a fuzzed FAT volume in memory (see
// FatFuzzImage.h): the exported listing and a find sequence through every
// match.
#include "filesystems/fat/FatFileSystem.h"
#include "fsframe/DirectoryListing.h"
#include "fsframe/FileListTools.h"
#include "fsframe/NodeTree.h"
#include "tests/fuzz/FatFuzzImage.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    KImageVolume volume(FuzzFatImage(pData, nSize));
    KFatFileSystem fat;
    fat.SetVolumeIO(&volume);
    if (fat.LoadRecords(-1) != 0 || fat.GetFileNode()->GetCount() == 0)
        return 0;
    KNodeTree tree;
    fat.BuildTree(&tree);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!WriteDirectoryListing(&tree, tree.GetRoot(), QString(), &buffer))
        abort();
    // Every match once, then the sequence starts over.
    std::vector<HTreeNode> vecFound;
    const u32 nNodes = tree.GetNodeCount();
    for (u32 n = 0; n <= nNodes + 1; ++n)
        if (!FindNextInTree(tree, 0, QStringLiteral("*a*"), false, vecFound))
            return 0;
    abort();
}
