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
#include "platform/PlatformTime.h"
#include "tests/browser/BrowserFixture.h"
#include "tests/fsframe/TreeText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>

namespace browser_screenshots
{
// "2026-12-31 13:02:52 (UTC)" as a FILETIME value; 0 for the zero date.
inline u64 ParseFlsTime(const QString& strText)
{
    const QDateTime time = QDateTime::fromString(strText.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!time.isValid())
        return 0;
    SYSTEMTIME st{};
    st.wYear = u16(time.date().year());
    st.wMonth = u16(time.date().month());
    st.wDay = u16(time.date().day());
    st.wHour = u16(time.time().hour());
    st.wMinute = u16(time.time().minute());
    st.wSecond = u16(time.time().second());
    FILETIME ft{};
    return PlatSystemTimeToFileTime(&st, &ft) ? FileTimeToU64(ft) : 0;
}

struct KListing
{
    KFatFileNode store;
    KNodeTree tree;
    KMemoryFileSystem fileSystem;
    std::vector<std::string> vecNames;
};

// Lines of "fls -r -p -l": type, '*' when deleted, inode, path, four
// times, size. Record ids are the inodes; a path's parent is found by name.
inline bool LoadListing(const QString& strInput, KListing* pListing)
{
    QFile file(strInput + "/listing.txt");
    if (!file.open(QIODevice::ReadOnly))
        return false;
    std::vector<KListingEntry> vecEntries;
    std::map<QString, u32> mapFolders;
    std::vector<std::pair<u32, QString>> vecFiles;
    QTextStream in(&file);
    pListing->vecNames.reserve(10000);
    while (!in.atEnd())
    {
        const QStringList fields = in.readLine().split(QLatin1Char('\t'));
        if (fields.size() < 7)
            continue;
        QStringList head = fields[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (head.size() < 2 || (head[0] != "r/r" && head[0] != "d/d") || fields[1].contains("(Volume Label Entry)"))
            continue;
        const bool bDeleted = head.size() > 2 && head[1] == "*";
        const u32 nInode = head.last().remove(QLatin1Char(':')).toUInt();
        const QString strPath = fields[1];
        const qsizetype nSlash = strPath.lastIndexOf(QLatin1Char('/'));
        const QString strParent = nSlash < 0 ? QString() : strPath.left(nSlash);
        pListing->vecNames.push_back(strPath.mid(nSlash + 1).toStdString());
        KListingEntry entry{};
        entry.nId = nInode;
        entry.nParentId = strParent.isEmpty() ? 0 : mapFolders[strParent];
        entry.bFolder = head[0] == "d/d";
        entry.u64Size = fields[6].toULongLong();
        entry.u64Modification = ParseFlsTime(fields[2]);
        entry.u64Creation = ParseFlsTime(fields[5]);
        entry.bySource = bDeleted ? RS_DELETED : 0;
        if (entry.bFolder)
            mapFolders[strPath] = nInode;
        else
            vecFiles.emplace_back(nInode, strPath);
        vecEntries.push_back(entry);
    }
    for (size_t i = 0; i < vecEntries.size(); ++i)
        vecEntries[i].pszName = pListing->vecNames[i].c_str();
    if (BuildListing(pListing->store, pListing->tree, vecEntries) != 0)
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
