// The file browser over a tree of 1,000,000 files: building the views'
// models, showing a folder, scrolling it from top to bottom and sorting it by
// size, for a big folder of 10,000 and of 100,000 files, printed side by side
// so that a step that grows faster than the folder shows. Runs offscreen.

#include "browser/FileListController.h"
#include "browser/FileListItemModel.h"
#include "browser/ThumbnailModel.h"
#include "browser/TreeItemModel.h"
#include "fsframe/FileNodes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Times the same browser steps twice, once per size of the big folder, while the total number of
// files stays the same so that the folder size is what differs. Run builds a tree with MakeTree,
// attaches it to a KFileListController and then drives its views through selection, scrolling,
// sorting and the switch to thumbnails. One timer is restarted before each step, and the repaints
// fall inside the timed part. main prints the two sets of figures next to each other.
constexpr int TOTAL_FILES = 1000000;

struct KRandom
{
    u64 u64State;
    u32 Next()
    {
        u64State = u64State * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift keeps the top 31 bits, so results run from 0 to 2,147,483,647. The low bits of
        // a generator that wraps at 64 bits repeat after short periods and are dropped.
        return static_cast<u32>(u64State >> 33);
    }
};

// A root with one big folder of nBig files and the other files in folders of
// 1,000; names and sizes are random.
void MakeTree(KFatFileNode& store, KNodeTree& tree, int nBig, HTreeNode* phBig)
{
    KRandom random{12345};
    // A null parent makes the record the root, so the first call must be the one for the root. For
    // a file the size is drawn here, after the caller has drawn the name; changing that order
    // changes the whole tree, which the fixed seed otherwise keeps the same from run to run.
    auto add = [&](HTreeNode hParent, const char* pszName, bool bFolder) {
        tagFatFileNode* pRecord = store.AddRecordWithName(pszName);
        pRecord->wFlags = 0x9F;
        pRecord->wAttributes = bFolder ? FA_FOLDER : 0x20;
        pRecord->u64Size = bFolder ? 0 : random.Next() % 100000000;
        pRecord->bySource = RS_NORMAL;
        return hParent ? tree.AddChild(hParent, pRecord) : tree.CreateRoot(pRecord);
    };
    const HTreeNode hRoot = add(NULL_TREE_NODE, "FAT32", true);
    *phBig = add(hRoot, "big", true);
    char szName[32];
    for (int i = 0; i < nBig; ++i)
    {
        std::snprintf(szName, sizeof(szName), "IMG_%08u.JPG", random.Next());
        add(*phBig, szName, false);
    }
    HTreeNode hFolder = NULL_TREE_NODE;
    // The test on i % 1000 also holds for i = 0, so hFolder is set before the first file is added.
    // With nBig = 10,000 the remaining 990,000 files fill folder00000 to folder00989.
    for (int i = 0; i < TOTAL_FILES - nBig; ++i)
    {
        if (i % 1000 == 0)
        {
            std::snprintf(szName, sizeof(szName), "folder%05d", i / 1000);
            hFolder = add(hRoot, szName, true);
        }
        std::snprintf(szName, sizeof(szName), "file%08u.dat", random.Next());
        add(hFolder, szName, false);
    }
}

// Handles the events that are pending now, so that work queued by one step is not charged to the
// next.
void Settle()
{
    QCoreApplication::processEvents();
}

struct KFigures
{
    double dBuildTree = 0;
    double dAttach = 0;
    double dShowFolder = 0;
    double dScroll = 0;
    int nPages = 0;
    double dSortBySize = 0;
    double dSortByName = 0;
    double dThumbnails = 0;
};

// Reads the timer without restarting it; each step has to call restart() itself.
double Ms(QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

KFigures Run(int nBig)
{
    KFigures figures;
    KFatFileNode store;
    KNodeTree tree;
    HTreeNode hBig = NULL_TREE_NODE;
    QElapsedTimer timer;
    timer.start();
    MakeTree(store, tree, nBig, &hBig);
    figures.dBuildTree = Ms(timer);

    KFileListController controller;
    controller.resize(1000, 700);
    controller.show();
    Settle();
    timer.restart();
    controller.SetNodeTree(&tree);
    // repaint() paints at once, where update() would just queue the painting and leave it out of
    // the figure.
    controller.GetFolderTree()->repaint();
    controller.GetDetailList()->repaint();
    figures.dAttach = Ms(timer);

    KFileTreeView* pFolders = controller.GetFolderTree();
    KFileTreeView* pList = controller.GetDetailList();
    const QModelIndex big = pFolders->GetTreeModel()->IndexOfNode(hBig);
    timer.restart();
    // The selection is the only trigger: nothing is set on the list directly, so the figure covers
    // the whole way from the click to the painted folder.
    pFolders->selectionModel()->select(big, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    pList->repaint();
    Settle();
    figures.dShowFolder = Ms(timer);

    QScrollBar* pBar = pList->verticalScrollBar();
    timer.restart();
    // setValue() clamps to the maximum, which ends the loop. With a maximum of 100 and a page step
    // of 30 the bar goes to 30, 60, 90 and 100, four pages. A list that fits the view gives no
    // pages at all.
    while (pBar->value() < pBar->maximum())
    {
        pBar->setValue(pBar->value() + pBar->pageStep());
        pList->viewport()->repaint();
        ++figures.nPages;
    }
    figures.dScroll = Ms(timer);

    timer.restart();
    pList->sortByColumn(1, Qt::DescendingOrder);
    pList->viewport()->repaint();
    figures.dSortBySize = Ms(timer);
    timer.restart();
    // Runs after the sort by size, so the list is not already in name order.
    pList->sortByColumn(0, Qt::AscendingOrder);
    pList->viewport()->repaint();
    figures.dSortByName = Ms(timer);

    timer.restart();
    controller.changeToThumbnailViewMode();
    controller.GetThumbnailView()->viewport()->repaint();
    Settle();
    figures.dThumbnails = Ms(timer);
    // Detaches the views while the tree and its store still exist; both are locals of this
    // function.
    controller.SetNodeTree(nullptr);
    return figures;
}
}  // namespace

int main(int argc, char** argv)
{
    // Must happen before QApplication is constructed, which is when the platform is chosen. A
    // value already set is kept, so the run can also be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const KFigures small = Run(10000);
    const KFigures large = Run(100000);
    std::printf("file browser over %d files, one folder of 10,000 / 100,000 files (ms)\n", TOTAL_FILES);
    std::printf("%-44s %12s %12s\n", "step", "10,000", "100,000");
    auto row = [](const char* pszStep, double a, double b) { std::printf("%-44s %12.1f %12.1f\n", pszStep, a, b); };
    row("build the tree of 1,000,000 files", small.dBuildTree, large.dBuildTree);
    row("attach: models built, root shown", small.dAttach, large.dAttach);
    row("show the big folder (sorted by name)", small.dShowFolder, large.dShowFolder);
    row("scroll it from top to bottom", small.dScroll, large.dScroll);
    row("  per page", small.nPages ? small.dScroll / small.nPages : 0, large.nPages ? large.dScroll / large.nPages : 0);
    row("sort it by size", small.dSortBySize, large.dSortBySize);
    row("sort it by name", small.dSortByName, large.dSortByName);
    row("switch to thumbnails of the folder", small.dThumbnails, large.dThumbnails);
    return 0;
}
