// The file browser widget: check boxes of the three views set the tree's
// marks and totals, select and deselect all, recover, the list/thumbnail
// switch, sorting by clicks on each column header, activation and the up
// button.
#include "browser/FileListController.h"
#include "browser/FileListItemModel.h"
#include "browser/ThumbnailModel.h"
#include "browser/TreeItemModel.h"
#include "kernel/PixmapButton.h"
#include "tests/browser/BrowserFixture.h"
#include "tests/fsframe/TreeText.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QHeaderView>
#include <QSignalSpy>
#include <QtTest>

namespace
{
// Each entry gives name, id, parent id (0 for the root), folder flag, size, creation time,
// modification time, source bits and attributes. The three files in "docs" have values that put
// them in a different order for each column. The sizes make the totals easy to tell apart: "docs"
// with its subfolder holds 700 + 300 + 200 + 100 = 1300 bytes in 4 files, and the whole tree 1300
// + 5000 + 40 = 6340 in 6.
const std::vector<KListingEntry> kListing = {
    {"docs", 10, 0, true, 0, 0, 0, 0, 0},
    {"old", 11, 10, true, 0, 0, 0, RS_DELETED, 0},
    {"gone.doc", 20, 11, false, 700, 0, 0, RS_DELETED, 0},
    {"b.txt", 21, 10, false, 300, 3000, 1000, 0, 0},
    {"a.txt", 22, 10, false, 200, 1000, 3000, 0, 0},
    {"C.txt", 23, 10, false, 100, 2000, 2000, 0, 0},
    {"pics", 12, 0, true, 0, 0, 0, 0, 0},
    {"p1.jpg", 24, 12, false, 5000, 0, 0, 0, 0},
    {"top.bin", 25, 0, false, 40, 0, 0, 0, 0},
};

// Handles the events already queued, so that pending layout and paint work is done before a test
// asks for rectangles.
void Settle()
{
    QCoreApplication::processEvents();
}
}  // namespace

// Drives a real, shown controller with mouse clicks, slots and model indexes, then reads the
// results from the node tree, the views and the controller's signals. One tree is built for the
// whole run, while each test gets a new controller attached to it. Most tests first pick a folder
// in the folder tree, which fills the list on the right, and then act on rows found by node name.
// Check marks live in the tree and outlast a controller, so init() clears them before each test.
class FileListControllerTest : public QObject
{
    Q_OBJECT

private:
    // The store and the tree are filled once in initTestCase() and shared by the tests; a test may
    // change marks but must leave the nodes as they are.
    KFatFileNode store;
    KNodeTree tree;
    // Owned by the fixture: init() creates it and cleanup() deletes it, so it is valid only while
    // a test runs.
    KFileListController* pController = nullptr;

    // Finds a node by its bare name, without a path, so names in kListing have to stay unique.
    HTreeNode Node(const char* pszName) { return FindNode(tree, pszName); }
    KFileTreeView* List() { return pController->GetDetailList(); }
    KFileTreeView* Folders() { return pController->GetFolderTree(); }

    // Reads the first column through the current view, so the same helper serves the list and the
    // thumbnails and returns the names in the order the model has them.
    QStringList ListNames()
    {
        QStringList names;
        QAbstractItemModel* pModel = pController->GetCurrentView()->GetModel();
        for (int i = 0; i < pModel->rowCount(); ++i)
            names << pModel->index(i, 0).data().toString();
        return names;
    }
    // Looks the row up anew at each call, because a sort or a change of folder moves rows. The
    // node has to be in the folder now shown by the list.
    QModelIndex ListRow(const char* pszName)
    {
        const int nRow = List()->GetListModel()->RowOfNode(Node(pszName));
        return List()->model()->index(nRow, 0);
    }
    // Changes the selection as a click on the folder would, without needing the row to be visible.
    // A failing QVERIFY here leaves only this helper; the calling test runs on, with the failure
    // recorded.
    void SelectFolder(const char* pszName)
    {
        const QModelIndex index = Folders()->GetTreeModel()->IndexOfNode(Node(pszName));
        QVERIFY(index.isValid());
        Folders()->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Clicks the centre of the row's check box. The row is scrolled into view first, since the
    // rectangle is in viewport coordinates and a click outside the visible part would miss it.
    void ClickCheck(KFileTreeView* pView, const QModelIndex& index)
    {
        pView->scrollTo(index);
        const QRect rc = pView->CheckRect(index);
        QVERIFY(!rc.isEmpty());
        QTest::mouseClick(pView->viewport(), Qt::LeftButton, {}, rc.center());
    }
    // Sets both results to zero before asking the tree, so callers can reuse the same variables
    // without an earlier figure showing through.
    void Totals(u64* pBytes, int* pFiles)
    {
        *pBytes = 0;
        *pFiles = 0;
        tree.GetCheckedTotals(pBytes, pFiles);
    }

private slots:
    // QtTest runs this once, before the first test; 0 from BuildListing means success.
    void initTestCase() { QCOMPARE(BuildListing(store, tree, kListing), 0); }

    void init()
    {
        // Unchecking the root clears its whole subtree, so marks set by an earlier test do not
        // disturb the totals of the next one.
        tree.SetCheck(tree.GetRoot(), 0);
        pController = new KFileListController;
        pController->resize(900, 500);
        pController->show();
        // The window has to be on screen before the tests send clicks, because row and header
        // positions depend on the final layout.
        QVERIFY(QTest::qWaitForWindowExposed(pController));
        pController->SetNodeTree(&tree);
        Settle();
    }

    // QtTest calls this after each test, failed ones included, so a controller with its views
    // never stays attached into the next test.
    void cleanup()
    {
        delete pController;
        pController = nullptr;
    }

    void AttachingShowsTheRootSortedByName()
    {
        // Attaching a tree selects the root by itself; no test code has selected anything yet.
        const QModelIndexList selected = Folders()->selectionModel()->selectedIndexes();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(Folders()->NodeOf(selected.first()), tree.GetRoot());
        QVERIFY(Folders()->isExpanded(Folders()->model()->index(0, 0)));
        QCOMPARE(ListNames(), (QStringList{"docs", "pics", "top.bin"}));
        // Attaching the same tree again shows the root again.
        SelectFolder("docs");
        // Folders come before files and letter case is ignored, so "old" leads and "C.txt" follows
        // "b.txt".
        QCOMPARE(ListNames(), (QStringList{"old", "a.txt", "b.txt", "C.txt"}));
        // Passing the tree that is already attached still resets the selection from "docs" to the
        // root.
        pController->SetNodeTree(&tree);
        QCOMPARE(ListNames(), (QStringList{"docs", "pics", "top.bin"}));
    }

    void CheckBoxesSetMarksAndTotals()
    {
        // Counts one signal for each box click. The test makes five of them (a.txt, old, docs
        // twice, root); the click on a row's text must add none.
        QSignalSpy checked(pController, &KFileListController::itemChecked);
        SelectFolder("docs");
        u64 u64Bytes;
        int nFiles;
        // A file's box: the file alone, the folder partly, the row not selected.
        ClickCheck(List(), ListRow("a.txt"));
        QCOMPARE(tree.GetCheck(Node("a.txt")), int(TC_CHECKED));
        // One marked file out of several makes each folder above it partly checked, up to the
        // root.
        QCOMPARE(tree.GetCheck(Node("docs")), int(TC_PARTIAL));
        QCOMPARE(tree.GetCheck(tree.GetRoot()), int(TC_PARTIAL));
        QCOMPARE(checked.count(), 1);
        // A click on the box is kept apart from selection, so the row stays unselected.
        QVERIFY(List()->selectionModel()->selectedIndexes().isEmpty());
        QCOMPARE(ListRow("a.txt").data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        Totals(&u64Bytes, &nFiles);
        QCOMPARE(nFiles, 1);
        QCOMPARE(u64Bytes, u64(200));
        // Clicking the row's text selects it and leaves the mark.
        const QRect rcRow = List()->visualRect(ListRow("b.txt"));
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, QPoint(rcRow.left() + 60, rcRow.center().y()));
        QCOMPARE(tree.GetCheck(Node("b.txt")), int(TC_UNCHECKED));
        QCOMPARE(List()->selectionModel()->selectedRows().size(), 1);
        // A folder's box in the list checks its subtree.
        ClickCheck(List(), ListRow("old"));
        // "gone.doc" is inside "old" and not shown in the list, yet it gets the mark: 200 + 700 =
        // 900 bytes in two files.
        QCOMPARE(tree.GetCheck(Node("gone.doc")), int(TC_CHECKED));
        Totals(&u64Bytes, &nFiles);
        QCOMPARE(nFiles, 2);
        QCOMPARE(u64Bytes, u64(900));
        // The folder tree's box on a partly checked folder checks all of it.
        const QModelIndex docs = Folders()->GetTreeModel()->IndexOfNode(Node("docs"));
        // A partly checked folder goes to fully checked, not to unchecked, which adds b.txt and
        // C.txt: 900 + 300 + 100 = 1300.
        ClickCheck(Folders(), docs);
        QCOMPARE(tree.GetCheck(Node("docs")), int(TC_CHECKED));
        Totals(&u64Bytes, &nFiles);
        QCOMPARE(nFiles, 4);
        QCOMPARE(u64Bytes, u64(1300));
        // ... and again unchecks it.
        ClickCheck(Folders(), docs);
        QCOMPARE(tree.GetCheck(Node("docs")), int(TC_UNCHECKED));
        Totals(&u64Bytes, &nFiles);
        QCOMPARE(nFiles, 0);
        // The root's box: everything.
        ClickCheck(Folders(), Folders()->model()->index(0, 0));
        Totals(&u64Bytes, &nFiles);
        QCOMPARE(nFiles, 6);
        QCOMPARE(u64Bytes, u64(6340));
        QCOMPARE(checked.count(), 5);
    }

    // init() leaves C.txt unchecked, and the click followed by a double click on the same spot has
    // to end there again: the double click must undo the mark set by the click and not be
    // swallowed.
    void DoubleClickOnACheckBoxLeavesIt()
    {
        SelectFolder("docs");
        const QRect rc = List()->CheckRect(ListRow("C.txt"));
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, rc.center());
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, rc.center());
        QCOMPARE(tree.GetCheck(Node("C.txt")), int(TC_UNCHECKED));
    }

    void SelectAllAndDeselectAll()
    {
        QSignalSpy checked(pController, &KFileListController::itemChecked);
        // "Select all" works on the folder chosen in the tree, not on selected list rows. With no
        // folder chosen it sets no mark and sends no signal, although the list's rows are
        // selected.
        Folders()->selectionModel()->clearSelection();
        List()->selectAll();
        pController->on_menu_select_all_clicked();
        QCOMPARE(tree.GetCheck(tree.GetRoot()), int(TC_UNCHECKED));
        QCOMPARE(checked.count(), 0);
        SelectFolder("pics");
        // Tool button 1 is "select all" and button 2 is "deselect all". "pics" holds a single
        // file, so checking it leaves the root partly checked, and unchecking it clears the root
        // again.
        QTest::mouseClick(pController->GetToolButton(1), Qt::LeftButton);
        QCOMPARE(tree.GetCheck(Node("p1.jpg")), int(TC_CHECKED));
        QCOMPARE(tree.GetCheck(tree.GetRoot()), int(TC_PARTIAL));
        QCOMPARE(checked.count(), 1);
        QTest::mouseClick(pController->GetToolButton(2), Qt::LeftButton);
        QCOMPARE(tree.GetCheck(tree.GetRoot()), int(TC_UNCHECKED));
        QCOMPARE(checked.count(), 2);
    }

    void RecoverOneItem()
    {
        QSignalSpy recover(pController, &KFileListController::recoverSelectedItem);
        // This mark is set beforehand to show that recovering one item first drops marks made
        // elsewhere; otherwise "pics" would be recovered along with it.
        tree.SetCheck(Node("pics"), 1);
        SelectFolder("docs");
        // Nothing selected on the right: nothing happens.
        pController->on_menu_save_selected_file_clicked();
        QCOMPARE(recover.count(), 0);
        // Making a row current in the view also selects it, which is what the recover command
        // looks at.
        List()->setCurrentIndex(ListRow("old"));
        QTest::mouseClick(pController->GetToolButton(4), Qt::LeftButton);
        QCOMPARE(recover.count(), 1);
        // For a folder the signal carries the folder that contains it, here "docs", while the mark
        // goes on "old" itself. For a file, as further down, it carries the file's own node.
        QCOMPARE(recover.takeFirst().at(0).value<HTreeNode>(), Node("docs"));
        QCOMPARE(tree.GetCheck(Node("pics")), int(TC_UNCHECKED));
        QCOMPARE(tree.GetCheck(Node("old")), int(TC_CHECKED));
        List()->setCurrentIndex(ListRow("b.txt"));
        pController->on_menu_save_selected_file_clicked();
        // takeFirst() removed the earlier signal from the spy, so the first one left belongs to
        // this call.
        QCOMPARE(recover.takeFirst().at(0).value<HTreeNode>(), Node("b.txt"));
        QCOMPARE(tree.GetCheck(Node("old")), int(TC_UNCHECKED));
    }

    void ListAndThumbnailsShowTheSameFolder()
    {
        SelectFolder("docs");
        QCOMPARE(pController->GetViewMode(), u8(0));
        // The action of the mode in use is checked and disabled, so it cannot be triggered again;
        // switching swaps the two.
        QVERIFY(pController->GetListAction()->isChecked() && !pController->GetListAction()->isEnabled());
        pController->GetThumbnailAction()->trigger();
        QCOMPARE(pController->GetViewMode(), u8(1));
        QVERIFY(pController->GetThumbnailView()->isVisible());
        QVERIFY(!List()->isVisible());
        QVERIFY(pController->GetThumbnailAction()->isChecked() && !pController->GetThumbnailAction()->isEnabled());
        QVERIFY(pController->GetListAction()->isEnabled());
        // The current view is handed out as an interface pointer. The cast converts the widget
        // pointer to the same type, so that both sides name the same part of the object.
        QCOMPARE(pController->GetCurrentView(), static_cast<IFileListView*>(pController->GetThumbnailView()));
        // Sibling order, unsorted.
        QStringList names = ListNames();
        // Sorting here makes the check independent of the order of the tiles. It is a plain sort
        // of names, so the folder "old" comes last and not first.
        names.sort(Qt::CaseInsensitive);
        QCOMPARE(names, (QStringList{"a.txt", "b.txt", "C.txt", "old"}));
        // A check click on a tile.
        KFileListThumbnailView* pThumbs = pController->GetThumbnailView();
        // Finds the tile by its node, as its row is not known in advance; -1 would give an invalid
        // index.
        const int nRow = [&] {
            for (int i = 0; i < pThumbs->model()->rowCount(); ++i)
                if (pThumbs->NodeOf(pThumbs->model()->index(i, 0)) == Node("b.txt"))
                    return i;
            return -1;
        }();
        const QModelIndex tile = pThumbs->model()->index(nRow, 0);
        const QRect rc = pThumbs->CheckRect(tile);
        // The box has to lie inside its own tile, or a click on it could reach a neighbour.
        QVERIFY(pThumbs->visualRect(tile).contains(rc));
        QTest::mouseClick(pThumbs->viewport(), Qt::LeftButton, {}, rc.center());
        QCOMPARE(tree.GetCheck(Node("b.txt")), int(TC_CHECKED));
        pController->changeToListViewMode();
        QCOMPARE(pController->GetViewMode(), u8(0));
        QVERIFY(List()->isVisible());
        // Back in the list, the same folder is shown with its sorting, folders first.
        QCOMPARE(ListNames(), (QStringList{"old", "a.txt", "b.txt", "C.txt"}));
    }

    void HeaderClicksSortByEachColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("ascending");
        // The expected orders follow from kListing. For example, creation times 1000, 2000 and
        // 3000 give a.txt, C.txt, b.txt, and modification times in the opposite direction give
        // b.txt, C.txt, a.txt. The folder leads in each of them.
        QTest::newRow("name") << 0 << QStringList{"old", "a.txt", "b.txt", "C.txt"};
        QTest::newRow("size") << 1 << QStringList{"old", "C.txt", "a.txt", "b.txt"};
        QTest::newRow("creation") << 2 << QStringList{"old", "a.txt", "C.txt", "b.txt"};
        QTest::newRow("modification") << 3 << QStringList{"old", "b.txt", "C.txt", "a.txt"};
    }

    void HeaderClicksSortByEachColumn()
    {
        QFETCH(int, column);
        QFETCH(QStringList, ascending);
        SelectFolder("docs");
        QHeaderView* pHeader = List()->header();
        // Aims at the middle of the header section, away from the edges where a press would start
        // a resize.
        const QPoint pos(pHeader->sectionViewportPosition(column) + pHeader->sectionSize(column) / 2,
                         pHeader->height() / 2);
        // Descending is not the plain reverse, because the folder stays on top. For the name
        // column this builds old, C.txt, b.txt, a.txt.
        QStringList descending = {ascending.first()};
        for (int i = ascending.size() - 1; i > 0; --i)
            descending << ascending.at(i);
        // Two clicks give both orders, whichever the header starts with.
        QTest::mouseClick(pHeader->viewport(), Qt::LeftButton, {}, pos);
        // Reads the direction from the header after the first click, since the column may already
        // have been the sorted one.
        const bool bAscending = pHeader->sortIndicatorOrder() == Qt::AscendingOrder;
        QCOMPARE(pHeader->sortIndicatorSection(), column);
        QCOMPARE(ListNames(), bAscending ? ascending : descending);
        QTest::mouseClick(pHeader->viewport(), Qt::LeftButton, {}, pos);
        QCOMPARE(ListNames(), bAscending ? descending : ascending);
    }

    void ActivationAndTheUpButton()
    {
        QSignalSpy preview(pController, &KFileListController::previewSelectedItem);
        SelectFolder("docs");
        // Activating a file asks for a preview with the file's node; activating a folder, as
        // below, opens it by moving the selection in the folder tree.
        pController->on_list_item_activated(ListRow("a.txt"));
        QCOMPARE(preview.count(), 1);
        QCOMPARE(preview.takeFirst().at(0).value<HTreeNode>(), Node("a.txt"));
        pController->on_list_item_activated(ListRow("old"));
        QCOMPARE(Folders()->NodeOf(Folders()->selectionModel()->selectedIndexes().first()), Node("old"));
        QCOMPARE(ListNames(), QStringList{"gone.doc"});
        // Tool button 0 goes up one level: from "old" to "docs", then from "docs" to the root.
        QTest::mouseClick(pController->GetToolButton(0), Qt::LeftButton);
        QCOMPARE(ListNames(), (QStringList{"old", "a.txt", "b.txt", "C.txt"}));
        QTest::mouseClick(pController->GetToolButton(0), Qt::LeftButton);
        QCOMPARE(ListNames(), (QStringList{"docs", "pics", "top.bin"}));
        // At the root nothing happens.
        QTest::mouseClick(pController->GetToolButton(0), Qt::LeftButton);
        QCOMPARE(Folders()->NodeOf(Folders()->selectionModel()->selectedIndexes().first()), tree.GetRoot());
        // A folder that is no child of the tree's selection does nothing.
        SelectFolder("docs");
        // The index is taken while "docs" is shown and used after the list has moved to "pics", so
        // its folder is not among the children of the selected one.
        const QModelIndex old = ListRow("old");
        SelectFolder("pics");
        pController->on_list_item_activated(old);
        QCOMPARE(Folders()->NodeOf(Folders()->selectionModel()->selectedIndexes().first()), Node("pics"));
    }

    void ContextMenus()
    {
        // Chooses the entry named strChoice of the menu that opens next.
        auto choose = [](const QString& strChoice) {
            // The timer is started before the menu opens, so the choice is made from the event
            // loop even if the call that opens the menu blocks until it closes. The text is
            // captured by value because choose() has returned by then.
            QTimer::singleShot(50, [strChoice] {
                auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                // If no menu has opened after 50 ms nothing is pressed, and the check that follows
                // in the test fails by timeout.
                if (!pMenu)
                    return;
                for (QAction* pAction : pMenu->actions())
                    if (pAction->text() == strChoice)
                        pMenu->setActiveAction(pAction);
                // Return triggers the entry made active just before, as a user at the keyboard
                // would do.
                QTest::keyClick(pMenu, Qt::Key_Return);
            });
        };
        SelectFolder("docs");
        choose("Change to Thumbnail View");
        // The list's menu comes through Qt's context-menu event after the press.
        const QRect rcRow = List()->visualRect(ListRow("b.txt"));
        const QPoint pos(rcRow.left() + 60, rcRow.center().y());
        // The event carries the position twice: relative to the viewport to find the row, and on
        // the screen to place the menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, List()->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(List()->viewport(), &event);
        // Waits with the event loop running, so it does not matter whether the menu's effect comes
        // at once or later.
        QTRY_COMPARE(pController->GetViewMode(), u8(1));
        // A right click on a tile opens the menu before the click selects
        // that tile: "Recover..." acts on the tile selected before.
        KFileListThumbnailView* pThumbs = pController->GetThumbnailView();
        QModelIndex first, second;
        for (int i = 0; i < pThumbs->model()->rowCount(); ++i)
        {
            const QModelIndex index = pThumbs->model()->index(i, 0);
            if (pThumbs->NodeOf(index) == Node("a.txt"))
                first = index;
            if (pThumbs->NodeOf(index) == Node("C.txt"))
                second = index;
        }
        QVERIFY(first.isValid() && second.isValid());
        // a.txt is the selected tile and C.txt the one clicked, so the node in the signal tells
        // which of the two the command used.
        pThumbs->setCurrentIndex(first);
        QSignalSpy recover(pController, &KFileListController::recoverSelectedItem);
        choose("Recover...");
        const QRect rcTile = pThumbs->visualRect(second);
        QTest::mouseClick(pThumbs->viewport(), Qt::RightButton, {}, rcTile.center());
        QTRY_COMPARE(recover.count(), 1);
        QCOMPARE(recover.takeFirst().at(0).value<HTreeNode>(), Node("a.txt"));
        QCOMPARE(tree.GetCheck(Node("a.txt")), int(TC_CHECKED));
        // Once the menu is closed the click goes on to its normal work, and the clicked tile
        // becomes the current one.
        QCOMPARE(pThumbs->NodeOf(pThumbs->currentIndex()), Node("C.txt"));
        choose("Change to List View");
        QTest::mouseClick(pThumbs->viewport(), Qt::RightButton, {}, rcTile.center());
        QTRY_COMPARE(pController->GetViewMode(), u8(0));
    }

    void DetachingEmptiesTheViews()
    {
        // A null tree detaches the controller and leaves both models without rows, the folder
        // tree's root row included.
        pController->SetNodeTree(nullptr);
        QCOMPARE(List()->model()->rowCount(), 0);
        QCOMPARE(Folders()->model()->rowCount(), 0);
        // These commands have no tree and no selection to work on; the test only needs them to
        // return.
        pController->on_menu_select_all_clicked();
        pController->on_button_up_folder_clicked();
        pController->on_menu_save_selected_file_clicked();
    }
};

QTEST_MAIN(FileListControllerTest)
#include "FileListController_guitest.moc"
