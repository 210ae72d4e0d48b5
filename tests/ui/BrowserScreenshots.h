// Screenshots of the file browser: the file list over a FAT volume's listing
// (as sleuthkit's fls prints it, with the files' bytes as icat extracts
// them, both made by scripts/screenshots.sh), the thumbnail view of its
// photo folder, the three tabs of the previewer and the filter, find and
// legend dialogs.
#pragma once

#include "browser/FileListController.h"
#include "browser/KAdvancedFilterDlg.h"
#include "browser/KFindFileDialog.h"
#include "browser/KIconLegendDlg.h"
#include "browser/KPreviewerDlg.h"
#include "browser/ThumbnailModel.h"
#include "browser/TreeItemModel.h"
#include "kernel/GuiKernel.h"
#include "tests/browser/BrowserFixture.h"
#include "tests/browser/FlsListing.h"
#include "tests/fsframe/TreeText.h"

#include <QFile>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>

namespace browser_screenshots
{
struct KListing
{
    KFatFileNode store;
    KNodeTree tree;
    KMemoryFileSystem fileSystem;
};

// The listing and the files' bytes that scripts/screenshots.sh extracted.
inline bool LoadListing(const QString& strInput, KListing* pListing)
{
    if (!LoadFlsListing(strInput + "/listing.txt", pListing->store, pListing->tree))
        return false;
    for (int i = 0; i < pListing->store.GetCount(); ++i)
    {
        tagFatFileNode* pRecord = pListing->store.GetRecord(i);
        QFile data(strInput + "/files/" + QString::number(pRecord->nId));
        if (!(pRecord->wAttributes & FA_FOLDER) && data.open(QIODevice::ReadOnly))
            pListing->fileSystem.mapData[pRecord] = data.readAll();
    }
    return true;
}

inline QModelIndex SelectFolder(KFileListController& controller, KNodeTree& tree, const char* pszName)
{
    KFileTreeView* pFolders = controller.GetFolderTree();
    const QModelIndex index = pFolders->GetTreeModel()->IndexOfNode(FindNode(tree, pszName));
    pFolders->expand(index.parent());
    pFolders->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return index;
}

inline void Shoot(const QString& strDir, const QString& strInput,
                  const std::function<void(QWidget*, const QString&, const QString&)>& save)
{
    auto pListing = std::make_unique<KListing>();
    if (!LoadListing(strInput, pListing.get()))
    {
        std::fprintf(stderr, "no listing in %s: file browser not grabbed\n", qPrintable(strInput));
        return;
    }
    KNodeTree& tree = pListing->tree;
    GetGuiKernel()->SetCurrentFileSystem(&pListing->fileSystem);
    {
        KFileListController controller;
        controller.resize(900, 520);
        controller.show();
        controller.SetNodeTree(&tree);
        tree.SetCheck(FindNode(tree, "Documents"), 1);
        tree.SetCheck(FindNode(tree, "holiday_01.jpg"), 1);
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
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        save(&controller, strDir, "browser-thumbnails-camera.png");
        SelectFolder(controller, tree, "Photos");
        for (int i = 0; i < 100 && (pThumbs->IsWorkerBusy() || i < 5); ++i)
        {
            QCoreApplication::processEvents();
            QThread::msleep(20);
        }
        save(&controller, strDir, "browser-thumbnails-photos.png");
        controller.SetNodeTree(nullptr);
    }
    auto bytesOf = [&](const char* pszName) {
        const auto it = pListing->fileSystem.mapData.find(tree.GetRecord(FindNode(tree, pszName)));
        return it == pListing->fileSystem.mapData.end() ? QByteArray() : it->second;
    };
    const QByteArray text = bytesOf("letter.html");
    const QByteArray photo = bytesOf("IMG_0001.jpg");
    {
        KPreviewerDlg dlg(text.constData(), int(text.size()));
        dlg.setWindowTitle("letter.html");
        dlg.show();
        save(&dlg, strDir, "previewer-text.png");
        dlg.Form().tabWidget->setCurrentIndex(1);
        save(&dlg, strDir, "previewer-hex.png");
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
