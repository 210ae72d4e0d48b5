// Screenshots of the file browser: the file list over the FAT volume of the
// demo disk as the FAT reader lists it, the thumbnail view of its photo
// folders, the three tabs of the previewer and the filter, find and legend
// dialogs.
#pragma once

#include "browser/FileListController.h"
#include "browser/KAdvancedFilterDlg.h"
#include "browser/KFindFileDialog.h"
#include "browser/KIconLegendDlg.h"
#include "browser/KPreviewerDlg.h"
#include "browser/ThumbnailModel.h"
#include "browser/TreeItemModel.h"
#include "fsframe/OutStream.h"
#include "kernel/GuiKernel.h"
#include "tests/browser/FatImage.h"

#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace browser_screenshots
{
// The first node whose name matches ignoring case (the reader shows short
// names as they are stored), or null.
inline HTreeNode FindByName(const KNodeTree& tree, const char* pszName)
{
    // The search runs depth first on its own stack. The child pushed last is taken first, so with
    // children A, B and C the subtree of C is searched before B; this decides which node wins when
    // a name occurs twice.
    std::vector<HTreeNode> vecStack;
    if (tree.GetRoot())
        vecStack.push_back(tree.GetRoot());
    while (!vecStack.empty())
    {
        const HTreeNode h = vecStack.back();
        vecStack.pop_back();
        const char* pszNode = tree.GetRecordName(h);
        // A node without a name cannot match, but its children are still searched.
        if (pszNode && QString::fromUtf8(pszNode).compare(QString::fromUtf8(pszName), Qt::CaseInsensitive) == 0)
            return h;
        for (HTreeNode c = tree.GetFirstChild(h); c; c = tree.GetNextSibling(c))
            vecStack.push_back(c);
    }
    return NULL_TREE_NODE;
}

inline QModelIndex SelectFolder(KFileListController& controller, KNodeTree& tree, const char* pszName)
{
    KFileTreeView* pFolders = controller.GetFolderTree();
    const QModelIndex index = pFolders->GetTreeModel()->IndexOfNode(FindByName(tree, pszName));
    // Opening the parent makes the folder's row visible in the tree. The selection then replaces
    // any earlier one, which moves the controller's right-hand view to this folder.
    pFolders->expand(index.parent());
    pFolders->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return index;
}

// The whole data of a file through the reader's stream.
inline QByteArray ReadFile(IFileSystem* pFileSystem, const tagFileNodeHeader* pRecord)
{
    // The caller owns the stream that OpenStream returns, and the smart pointer frees it on each
    // way out. A null record is never passed on.
    std::unique_ptr<IOutStream> pStream(pRecord ? pFileSystem->OpenStream(pRecord) : nullptr);
    u64 u64Size = 0;
    // A stream that is absent, has no size or is longer than 20 MB gives an empty array, which
    // also bounds the allocation below.
    if (!pStream || pStream->GetSize(&u64Size) != STREAM_DONE || u64Size > 20 * 1024 * 1024)
        return QByteArray();
    QByteArray bytes(static_cast<qsizetype>(u64Size), 0);
    u64 u64Done = 0;
    pStream->Read(bytes.data(), u64Size, &u64Done);
    // The count of bytes read sets the final length, not the status of the read, so a file that
    // breaks off early still gives its first part. The minimum keeps the length within the buffer.
    bytes.truncate(static_cast<qsizetype>(std::min(u64Done, u64Size)));
    return bytes;
}

// Takes the pictures one after another on the calling thread; the save callback receives each
// widget with the directory and the image name. An image without a FAT volume ends the function
// with a message on stderr and no pictures.
inline void Shoot(const QString& strDir, const QString& strImage,
                  const std::function<void(QWidget*, const QString&, const QString&)>& save)
{
    auto pImage = std::make_unique<KFatImage>();
    if (!pImage->Open(strImage))
    {
        std::fprintf(stderr, "no FAT volume in %s: file browser not grabbed\n", qPrintable(strImage));
        return;
    }
    KNodeTree& tree = pImage->tree;
    // Stays set while the controller and the dialogs exist and is cleared at the end, so that the
    // kernel keeps no pointer taken from pImage after that is destroyed.
    GetGuiKernel()->SetCurrentFileSystem(pImage->pFileSystem);
    {
        KFileListController controller;
        controller.resize(900, 520);
        controller.show();
        controller.SetNodeTree(&tree);
        tree.SetCheck(FindByName(tree, "Documents"), 1);
        tree.SetCheck(FindByName(tree, "holiday_01.jpg"), 1);
        controller.GetFolderTree()->expandAll();
        save(&controller, strDir, "browser-list-root.png");
        SelectFolder(controller, tree, "Photos");
        save(&controller, strDir, "browser-list-photos.png");
        SelectFolder(controller, tree, "Documents");
        controller.GetDetailList()->sortByColumn(1, Qt::DescendingOrder);
        save(&controller, strDir, "browser-list-by-size.png");
        SelectFolder(controller, tree, "Camera");
        controller.changeToThumbnailViewMode();
        KFileListThumbnailView* pThumbs = controller.GetThumbnailView();
        // The worker reads the pictures; the tiles repaint as they arrive.
        for (int i = 0; i < 100 && (pThumbs->IsWorkerBusy() || i < 5); ++i)
        {
            // Results from the worker and repaints reach the widgets only when this thread handles
            // its events. At least 5 rounds run, in case the worker is not busy yet, and at most
            // 100, so the sleeps add up to between 0.1 and 2 seconds.
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        save(&controller, strDir, "browser-thumbnails-camera.png");
        SelectFolder(controller, tree, "Photos");
        for (int i = 0; i < 100 && (pThumbs->IsWorkerBusy() || i < 5); ++i)
        {
            // Another folder brings other pictures, so the same wait is needed again before the
            // grab.
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        save(&controller, strDir, "browser-thumbnails-photos.png");
        // The controller gives up the tree while both still exist, since the tree belongs to
        // pImage and the controller goes at the end of this block.
        controller.SetNodeTree(nullptr);
    }
    auto bytesOf = [&](const char* pszName) {
        return ReadFile(pImage->pFileSystem, tree.GetRecord(FindByName(tree, pszName)));
    };
    // Both arrays are declared outside the dialog blocks because the dialogs are given only a
    // pointer and a length, and the bytes must outlive them.
    const QByteArray text = bytesOf("letter.html");
    const QByteArray photo = bytesOf("IMG_0001.jpg");
    {
        KPreviewerDlg dlg(text.constData(), int(text.size()));
        dlg.setWindowTitle("letter.html");
        dlg.show();
        save(&dlg, strDir, "previewer-text.png");
        dlg.Form().tabWidget->setCurrentIndex(1);
        save(&dlg, strDir, "previewer-hex.png");
        // The HTML bytes are shown on the image tab here on purpose to get its unsupported state;
        // the photo's dialog below is grabbed on the tab it opens with.
        dlg.Form().tabWidget->setCurrentIndex(2);
        save(&dlg, strDir, "previewer-image-unsupported.png");
    }
    {
        KPreviewerDlg dlg(photo.constData(), int(photo.size()));
        dlg.setWindowTitle("IMG_0001.jpg");
        dlg.show();
        save(&dlg, strDir, "previewer-image.png");
    }
    {
        // The filter dialog is made while the damaged partition module is set. Afterwards the
        // module is RM_UNDELETE, whatever it was before this function.
        GetGuiKernel()->SetRecoveryModule(RM_DAMAGED_PARTITION);
        KAdvancedFilterDlg dlg;
        dlg.show();
        save(&dlg, strDir, "dialog-advanced-filter.png");
        GetGuiKernel()->SetRecoveryModule(RM_UNDELETE);
    }
    {
        KFindFileDialog dlg;
        dlg.show();
        save(&dlg, strDir, "dialog-find.png");
    }
    {
        KIconLegendDlg dlg;
        dlg.show();
        save(&dlg, strDir, "dialog-icon-legend.png");
    }
    GetGuiKernel()->SetCurrentFileSystem(nullptr);
}
}  // namespace browser_screenshots
