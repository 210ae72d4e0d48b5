// The three item models over a volume's listing: the model tester, rows and
// parents, column texts, colours, check states, overlays and the sorting of
// the detail list by every column.
#include "browser/FileIconProvider.h"
#include "browser/FileListItemModel.h"
#include "browser/ModelRules.h"
#include "browser/ThumbnailModel.h"
#include "browser/TreeItemModel.h"
#include "tests/browser/BrowserFixture.h"
#include "tests/browser/FatImage.h"
#include "tests/browser/FlsListing.h"
#include "tests/fsframe/TreeText.h"
#include "tests/kernel/GuiFixture.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QtTest>

namespace
{
// 2012-07-05 09:03:07 as a FILETIME value.
constexpr u64 kJuly2012 = 129859525870000000ULL;
// A FILETIME value counts steps of 100 ns, so an hour is 3600 s x 10,000,000 = 36,000,000,000.
constexpr u64 kHour = 36000000000ULL;

// The same fields as a listing line: name, id, parent id, folder flag, size, creation,
// modification, source bits, attributes. Sizes sit on or near unit limits: 1023 is the last value
// in bytes, 1536 is 1.5 KB, 1073741823 is one byte short of a GB, and 1099511627776 is exactly a
// TB. In "docs" the creation and modification offsets differ, so the two time columns sort
// differently. a.txt has two source bits, to test which overlay wins.
const std::vector<KListingEntry> kListing = {
    {"DCIM", 10, 0, true, 0, kJuly2012, kJuly2012, 0, 0},
    {"100PHOTO", 11, 10, true, 0, kJuly2012, kJuly2012, 0, 0},
    {"IMG_0001.JPG", 20, 11, false, 1536, kJuly2012 + kHour, kJuly2012 + 3 * kHour, 0, 0},
    {"img_0002.jpg", 21, 11, false, 100, kJuly2012 + 2 * kHour, kJuly2012 + 2 * kHour, RS_DELETED, 0},
    {"docs", 12, 0, true, 0, kJuly2012, kJuly2012, 0, 0},
    {"Report.PDF", 22, 12, false, 1572864, kJuly2012 + 5 * kHour, kJuly2012, 0, FA_COMPRESSED},
    {"notes.txt", 23, 12, false, 5, 0, 0, 0, FA_ENCRYPTED},
    {"a.txt", 24, 12, false, 1023, kJuly2012 + 4 * kHour, kJuly2012 + 4 * kHour, RS_DELETED | RS_RAW, 0},
    {"B.TXT", 25, 12, false, 1099511627776ULL, kJuly2012 + 3 * kHour, kJuly2012 + kHour, RS_RAW, 0},
    {"sub", 13, 12, true, 0, kJuly2012 + 9 * kHour, kJuly2012 + 9 * kHour, RS_LOST, 0},
    {"deep.bin", 26, 13, false, 1073741823, kJuly2012, kJuly2012, 0, 0},
    {"music", 14, 0, true, 0, kJuly2012, kJuly2012, 0, 0},
    {"song.mp3", 27, 14, false, 4096, kJuly2012, kJuly2012, 0, 0},
    {"readme", 28, 0, false, 10, kJuly2012, kJuly2012, 0, 0},
};

// Turns a pixmap from a model into an image in one fixed format, because pixmaps have no
// comparison by content and images of different formats would not compare equal.
QImage ImageOf(const QVariant& value)
{
    return value.value<QPixmap>().toImage().convertToFormat(QImage::Format_ARGB32);
}
}  // namespace

// Checks the tree, list and thumbnail models directly, without views. Two tests also walk a FAT
// volume, once from a sleuthkit listing and once through the FAT reader, with Qt's model tester
// attached to report broken index, parent or signal rules. The other tests use the small tree
// built from kListing: its nodes are looked up by name, passed to a model as the folder to show,
// and the answers compared with values worked out from the listing. That tree is shared by the
// tests, so marks set on it have to be cleared again.
class ItemModelsTest : public QObject
{
    Q_OBJECT

private:
    // Filled once by initTestCase(); the models read the tree through a pointer and the tests do
    // not rebuild it.
    KFatFileNode store;
    KNodeTree tree;

    // Searches by bare name, so the names in kListing must differ from each other; img_0002.jpg
    // and IMG_0001.JPG differ in more than case.
    HTreeNode Node(const char* pszName) { return FindNode(tree, pszName); }

    // Returns column 0 in the model's present row order, without sorting, so it can be compared
    // directly with an expected sort order.
    QStringList ListNames(const KFileListItemModel& model)
    {
        QStringList names;
        for (int i = 0; i < model.rowCount(); ++i)
            names << model.data(model.index(i, 0)).toString();
        return names;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(BuildListing(store, tree, kListing), 0);
        QVERIFY(tree.GetRoot() != NULL_TREE_NODE);
        // "deep.bin" sits three levels down, in docs/sub, so finding it shows that nested parents
        // were linked.
        QVERIFY(Node("deep.bin") != NULL_TREE_NODE);
    }

    void TesterPassesOnAllThreeModels()
    {
        KTreeItemModel treeModel;
        // The testers are attached while the models are still empty, so they also watch the change
        // from no tree to a full one.
        QAbstractItemModelTester treeTester(&treeModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
        treeModel.SetNodeTree(&tree);
        treeModel.revert();
        KFileListItemModel listModel;
        QAbstractItemModelTester listTester(&listModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
        listModel.SetNodeTree(&tree);
        KThumbnailModel thumbModel;
        QAbstractItemModelTester thumbTester(&thumbModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
        thumbModel.SetNodeTree(&tree);
        // "FAT32" is not in kListing; it is the name of the root that BuildListing makes. "readme"
        // is a file and has no children, so it gives the models an empty folder.
        for (const char* pszFolder : {"FAT32", "docs", "100PHOTO", "sub", "readme"})
        {
            listModel.SetFolder(Node(pszFolder));
            thumbModel.SetFolder(Node(pszFolder));
            // Each of the five folders is sorted by four columns in both directions, 40 sorts in
            // all, with the tester listening to the layout changes.
            for (int nColumn = 0; nColumn < 4; ++nColumn)
                for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder})
                    listModel.sort(nColumn, order);
        }
        // The folder is taken away before the tree, so the testers see an attached tree without a
        // folder as well as no tree.
        listModel.SetFolder(NULL_TREE_NODE);
        thumbModel.SetFolder(NULL_TREE_NODE);
        treeModel.SetNodeTree(nullptr);
        listModel.SetNodeTree(nullptr);
        thumbModel.SetNodeTree(nullptr);
    }

    void TesterOverAFatImageListing()
    {
        // An empty path means that the image could not be made on this machine, so the test is
        // skipped.
        const QString strDir = GuiFixtureDir("fat_listing");
        if (strDir.isEmpty())
            QSKIP("mkfs.fat, mtools, sleuthkit and ImageMagick are needed");
        // Declared before the models and therefore destroyed after them, so no model outlives the
        // tree it points to.
        KFatFileNode fatStore;
        KNodeTree fatTree;
        QVERIFY(LoadFlsListing(strDir + "/listing.txt", fatStore, fatTree));
        KTreeItemModel treeModel;
        QAbstractItemModelTester treeTester(&treeModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
        KFileListItemModel listModel;
        QAbstractItemModelTester listTester(&listModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
        KThumbnailModel thumbModel;
        QAbstractItemModelTester thumbTester(&thumbModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
        treeModel.SetNodeTree(&fatTree);
        listModel.SetNodeTree(&fatTree);
        thumbModel.SetNodeTree(&fatTree);
        // Every folder the tree model shows, walked through the model itself.
        std::vector<QModelIndex> vecStack = {treeModel.index(0, 0)};
        QStringList folders;
        // A depth-first walk with its own stack. It starts at the root and uses only indexes that
        // the tree model gave out, so a folder the model cannot reach will be missing from the
        // list compared below.
        while (!vecStack.empty())
        {
            const QModelIndex folder = vecStack.back();
            vecStack.pop_back();
            folders << folder.data().toString();
            const HTreeNode hFolder = treeModel.GetNode(folder);
            listModel.SetFolder(hFolder);
            thumbModel.SetFolder(hFolder);
            // The sort leaves the list by size, descending; the next SetFolder() must bring back
            // the order by name.
            listModel.sort(1, Qt::DescendingOrder);
            for (int i = 0; i < treeModel.rowCount(folder); ++i)
            {
                const QModelIndex child = treeModel.index(i, 0, folder);
                // Going down to a child and back up has to give the same index, or a view would
                // draw the branch in the wrong place.
                QCOMPARE(treeModel.parent(child), folder);
                vecStack.push_back(child);
            }
        }
        // The stack visits the last child first, so the names are sorted before they are compared.
        folders.sort();
        // The empty folder is not shown; the deleted one is.
        QCOMPARE(folders, (QStringList{"Camera", "Docs", "FAT32", "Many", "Old", "Photos", "Trash"}));
        // The folder of 300 files, and the deleted one with its overlay.
        listModel.SetFolder(FindNode(fatTree, "Many"));
        QCOMPARE(listModel.rowCount(), 300);
        // The last sort of the walk was by size, so this first row also shows that a new folder
        // starts out by name again.
        QCOMPARE(listModel.data(listModel.index(0, 0)).toString(), QString("file number 1.txt"));
        QCOMPARE(listModel.data(listModel.index(0, 1)).toString(), QString("7 B"));
        // FAT overwrites the first character of a deleted short name, and sleuthkit prints an
        // underscore in its place; this is the deleted IMG_0002.JPG.
        const HTreeNode hDeleted = FindNode(fatTree, "_MG_0002.JPG");
        QVERIFY(hDeleted);
        QCOMPARE(OverlayFor(fatTree.GetRecord(hDeleted)), &DeletedOverlay());
        listModel.SetFolder(NULL_TREE_NODE);
        thumbModel.SetFolder(NULL_TREE_NODE);
    }

    void TesterOverTheFatReadersTree()
    {
        const QString strDir = GuiFixtureDir("fat_listing");
        if (strDir.isEmpty())
            QSKIP("mkfs.fat, mtools, sleuthkit and ImageMagick are needed");
        // Holds the tree made by the FAT reader itself, in contrast to the test before, which
        // builds one from sleuthkit's text.
        KFatImage image;
        QVERIFY(image.Open(strDir + "/fat.img"));
        KTreeItemModel treeModel;
        QAbstractItemModelTester treeTester(&treeModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
        KFileListItemModel listModel;
        QAbstractItemModelTester listTester(&listModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
        KThumbnailModel thumbModel;
        QAbstractItemModelTester thumbTester(&thumbModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
        treeModel.SetNodeTree(&image.tree);
        listModel.SetNodeTree(&image.tree);
        thumbModel.SetNodeTree(&image.tree);
        // Walk every folder through the tree model; collect the list model's
        // names with their folders, as sleuthkit names them.
        QStringList names;
        // Pairs each folder with its path prefix. The root's prefix is empty, so the names come
        // out as fls prints them, without a leading slash.
        std::vector<std::pair<QModelIndex, QString>> vecStack = {{treeModel.index(0, 0), QString()}};
        while (!vecStack.empty())
        {
            // The pair is copied, not referenced, because pop_back() on the next line destroys the
            // element.
            const auto [folder, strPath] = vecStack.back();
            vecStack.pop_back();
            const HTreeNode hFolder = treeModel.GetNode(folder);
            listModel.SetFolder(hFolder);
            thumbModel.SetFolder(hFolder);
            // Both models show the same children of a folder, files and folders alike, and may
            // differ only in their order.
            QCOMPARE(thumbModel.rowCount(), listModel.rowCount());
            for (int i = 0; i < listModel.rowCount(); ++i)
            {
                const tagFileNodeHeader* pRecord = image.tree.GetRecord(listModel.GetNode(listModel.index(i, 0)));
                // Deleted entries are left out here and in the expected names, since the two
                // programs need not name them alike.
                if (!(pRecord->bySource & RS_DELETED))
                    names << strPath + listModel.data(listModel.index(i, 0)).toString();
            }
            listModel.sort(1, Qt::DescendingOrder);
            for (int i = 0; i < treeModel.rowCount(folder); ++i)
            {
                const QModelIndex child = treeModel.index(i, 0, folder);
                QCOMPARE(treeModel.parent(child), folder);
                // The prefix grows by one folder and a slash, so a file in "Photos" is collected
                // as "Photos/" and its name.
                vecStack.push_back({child, strPath + child.data().toString() + "/"});
            }
        }
        // The oracle: fls's entries that are not deleted, empty folders and
        // empty files aside (the tree leaves them out).
        QFile listing(strDir + "/listing.txt");
        QVERIFY(listing.open(QIODevice::ReadOnly));
        QStringList expected;
        for (const QByteArray& line : listing.readAll().split('\n'))
        {
            const QList<QByteArray> fields = line.split('\t');
            // Drops the lines that have no counterpart among the collected names: incomplete
            // lines, entries marked with " * " as deleted, lines that are neither files nor
            // folders, the volume label, the folder "Empty", and files whose seventh field, the
            // size, is 0.
            if (fields.size() < 7 || line.contains(" * ") || !(line.startsWith("r/r") || line.startsWith("d/d")) ||
                fields[1].contains("(Volume Label Entry)") || fields[1] == "Empty" ||
                (line.startsWith("r/r") && fields[6] == "0"))
                continue;
            expected << QString::fromUtf8(fields[1]);
        }
        // Short names compare ignoring case: the reader shows them as stored.
        for (QString& strName : names)
            strName = strName.toLower();
        for (QString& strName : expected)
            strName = strName.toLower();
        // The walk and fls list the entries in different orders, so both sides are sorted and
        // compared as sets of paths.
        names.sort();
        expected.sort();
        QCOMPARE(names, expected);
        listModel.SetFolder(NULL_TREE_NODE);
        thumbModel.SetFolder(NULL_TREE_NODE);
    }

    void TreeShowsFoldersOnlyWithRowsAndParents()
    {
        KTreeItemModel model;
        // Before a tree is attached the model is empty and gives out no index, not even for the
        // root.
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.index(0, 0).isValid());
        model.SetNodeTree(&tree);
        // The top level is a single row, the root; the volume's folders are its children.
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.columnCount(), 1);
        const QModelIndex root = model.index(0, 0);
        QCOMPARE(model.GetNode(root), tree.GetRoot());
        QVERIFY(!model.index(1, 0).isValid());
        QVERIFY(!model.index(0, 1).isValid());
        // An invalid parent marks the root as a top-level row, which stops a view from looking
        // further up.
        QVERIFY(!model.parent(root).isValid());
        // The root's folders; readme is a file and "Lost Files" was empty.
        QStringList names;
        for (int i = 0; i < model.rowCount(root); ++i)
            names << model.data(model.index(i, 0, root)).toString();
        names.sort();
        QCOMPARE(names, (QStringList{"DCIM", "docs", "music"}));
        // The row count is one past the last valid row, so asking for it must give an invalid
        // index.
        QVERIFY(!model.index(model.rowCount(root), 0, root).isValid());
        // A folder whose children are all files has no expansion mark.
        const QModelIndex music = model.IndexOfNode(Node("music"));
        QVERIFY(music.isValid());
        // "music" contains only song.mp3, which the tree model does not show; a mark here would
        // open to nothing.
        QVERIFY(!model.hasChildren(music));
        QCOMPARE(model.rowCount(music), 0);
        const QModelIndex photos = model.IndexOfNode(Node("100PHOTO"));
        QCOMPARE(model.parent(photos), model.IndexOfNode(Node("DCIM")));
        QCOMPARE(model.parent(model.parent(photos)), root);
        // The user role carries the node handle as a number, which lets code that has only an
        // index get back to the node.
        QCOMPARE(model.data(photos, Qt::UserRole).toLongLong(), qint64(Node("100PHOTO")));
        // Files have no place in this model, so the search for one ends in an invalid index and
        // not in its folder's.
        QVERIFY(!model.IndexOfNode(Node("readme")).isValid());
        QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::SizeHintRole).toSize(), QSize(280, 20));
        // Headers are answered for column 3 as well, although this model reports a single column.
        QCOMPARE(model.headerData(3, Qt::Horizontal, Qt::SizeHintRole).toSize(), QSize(90, 20));
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("File Name"));
        QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
                 Qt::AlignRight | Qt::AlignVCenter);
    }

    void ListBoundsAndFlatness()
    {
        KFileListItemModel model;
        model.SetNodeTree(&tree);
        // A tree alone shows nothing; the list stays empty until a folder is set.
        QCOMPARE(model.rowCount(), 0);
        model.SetFolder(Node("docs"));
        // "docs" has five direct children, the folder "sub" and four files; "deep.bin" inside
        // "sub" is not counted.
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.columnCount(), 4);
        // Valid rows are 0 to 4 and valid columns 0 to 3; one step outside on either side gives an
        // invalid index.
        QVERIFY(!model.index(5, 0).isValid());
        QVERIFY(!model.index(-1, 0).isValid());
        QVERIFY(!model.index(0, 4).isValid());
        const QModelIndex first = model.index(0, 0);
        // The list is flat: rows have no children even when they stand for a folder, so "sub"
        // cannot be opened in place.
        QCOMPARE(model.rowCount(first), 0);
        QVERIFY(!model.hasChildren(first));
        QVERIFY(!model.index(0, 0, first).isValid());
        QVERIFY(!model.parent(first).isValid());
        model.SetFolder(Node("music"));
        QCOMPARE(ListNames(model), QStringList{"song.mp3"});
        model.SetFolder(NULL_TREE_NODE);
        QCOMPARE(model.rowCount(), 0);
        // An empty folder gives empty lists.
        KThumbnailModel thumbs;
        thumbs.SetNodeTree(&tree);
        // "readme" is a file without children, which makes it act as an empty folder.
        thumbs.SetFolder(Node("readme"));
        QCOMPARE(thumbs.rowCount(), 0);
        thumbs.SetFolder(Node("100PHOTO"));
        QCOMPARE(thumbs.rowCount(), 2);
        QVERIFY(!thumbs.index(2, 0).isValid());
        QVERIFY(!thumbs.index(0, 1).isValid());
        const u32 nGeneration = thumbs.GetGeneration();
        thumbs.SetFolder(Node("100PHOTO"));
        // The generation changes even when the same folder is set again, so a result that belongs
        // to the earlier contents can be told apart by its number.
        QVERIFY(thumbs.GetGeneration() != nGeneration);
        const QModelIndex item = thumbs.index(0, 0);
        // For thumbnails the user role holds the address of the row's item as an integer, unlike
        // the tree model, which gives the node handle. The casts turn it back into a pointer to
        // compare with GetItem().
        QCOMPARE(reinterpret_cast<KItemParam*>(static_cast<quintptr>(thumbs.data(item, Qt::UserRole).toLongLong())),
                 thumbs.GetItem(0));
        // Even without a loaded picture a tile has a pixmap of the full 128x128, so the layout
        // does not depend on the contents.
        QCOMPARE(thumbs.data(item, Qt::DecorationRole).value<QPixmap>().size(), QSize(128, 128));
    }

    void ColumnTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::newRow("name") << "Report.PDF" << 0 << "Report.PDF";
        QTest::newRow("a few bytes") << "notes.txt" << 1 << "5 B";
        QTest::newRow("1023 bytes") << "a.txt" << 1 << "1023 B";
        // 1536 / 1024 = 1.5, written with two decimals; sizes below 1024 are shown as whole bytes
        // without decimals.
        QTest::newRow("1.5 KB") << "IMG_0001.JPG" << 1 << "1.50 KB";
        QTest::newRow("1.5 MB") << "Report.PDF" << 1 << "1.50 MB";
        // The unit is chosen before rounding. 1073741823 is below 1 GB and so stays in MB, where
        // 1023.999999 is rounded to 1024.00.
        QTest::newRow("just below a GB rounds to 1024.00 MB") << "deep.bin" << 1 << "1024.00 MB";
        QTest::newRow("a TB") << "B.TXT" << 1 << "1.00 TB";
        QTest::newRow("4 KB") << "song.mp3" << 1 << "4.00 KB";
        QTest::newRow("a folder has no size") << "sub" << 1 << "";
        QTest::newRow("times without leading zeros") << "deep.bin" << 2 << "2012-7-5 9:3:7";
        // The entry was modified three hours after 09:03:07, so the hour becomes 12; month, day,
        // minute and second keep no leading zero.
        QTest::newRow("modification") << "IMG_0001.JPG" << 3 << "2012-7-5 12:3:7";
        // A time of 0 means that none is recorded and gives an empty text, not the first day of
        // the FILETIME range.
        QTest::newRow("zero creation time") << "notes.txt" << 2 << "";
        QTest::newRow("zero modification time") << "notes.txt" << 3 << "";
    }

    void ColumnTexts()
    {
        QFETCH(QString, name);
        QFETCH(int, column);
        QFETCH(QString, text);
        const HTreeNode hNode = Node(name.toUtf8().constData());
        QVERIFY(hNode);
        KFileListItemModel list;
        list.SetNodeTree(&tree);
        // The list finds rows only in the folder it shows, so the node's parent has to be set
        // first.
        list.SetFolder(tree.GetParent(hNode));
        int nRow = list.RowOfNode(hNode);
        QVERIFY(nRow >= 0);
        QCOMPARE(list.data(list.index(nRow, column)).toString(), text);
        // Twice: the second answer comes from the row cache.
        QCOMPARE(list.data(list.index(nRow, column)).toString(), text);
        KTreeItemModel treeModel;
        treeModel.SetNodeTree(&tree);
        // FormatColumn() takes a node and not an index, so the tree model can be asked about files
        // and columns it does not show. The three models have to give the same text.
        QCOMPARE(treeModel.FormatColumn(hNode, column), text);
        KThumbnailModel thumbs;
        thumbs.SetNodeTree(&tree);
        QCOMPARE(thumbs.FormatColumn(hNode, column), text);
    }

    void SizeTextsAtTheEdges()
    {
        // Each limit belongs to the larger unit: 1024 is already 1.00 KB, while 1023 is still
        // written in bytes.
        QCOMPARE(FormatSizeText(1024), QString("1.00 KB"));
        QCOMPARE(FormatSizeText(1099511627776ULL), QString("1.00 TB"));
        QCOMPARE(FormatSizeText(1073741824ULL), QString("1.00 GB"));
        QCOMPARE(FormatSizeText(0), QString("0 B"));
    }

    void ColoursChecksAndOverlays()
    {
        KFileListItemModel model;
        model.SetNodeTree(&tree);
        model.SetFolder(Node("docs"));
        // Finds the row again at each call, so a check does not depend on where the sorting has
        // put the name.
        auto rowOf = [&](const char* pszName) { return model.index(model.RowOfNode(Node(pszName)), 0); };
        // Report.PDF has the compressed attribute and is blue, notes.txt the encrypted one and is
        // green; a.txt has neither and returns no brush, which leaves the colour to the view.
        QCOMPARE(model.data(rowOf("Report.PDF"), Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 255));
        QCOMPARE(model.data(rowOf("notes.txt"), Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 128, 0));
        QVERIFY(!model.data(rowOf("a.txt"), Qt::ForegroundRole).isValid());
        // Check states follow the tree's marks.
        QCOMPARE(model.data(rowOf("sub"), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // The mark is set on the tree and not through the model; the changed answer shows that the
        // model keeps no copy of the check state.
        tree.SetCheck(Node("sub"), 1);
        QCOMPARE(model.data(rowOf("sub"), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        tree.SetCheck(Node("a.txt"), 1);
        KTreeItemModel treeModel;
        treeModel.SetNodeTree(&tree);
        // "sub" and a.txt are checked while the other three files in "docs" are not, so the folder
        // is partly checked.
        QCOMPARE(treeModel.data(treeModel.IndexOfNode(Node("docs")), Qt::CheckStateRole).toInt(),
                 int(Qt::PartiallyChecked));
        // Clears the marks on the shared tree so that later tests start with none.
        tree.SetCheck(tree.GetRoot(), 0);
        // The check box belongs to column 0; an answer in the size column would make a view draw a
        // second box.
        QVERIFY(!model.data(model.index(0, 1), Qt::CheckStateRole).isValid());
        // Overlays: deleted before RAW before lost; a normal file has none.
        const QPixmap base = *GetSmallIconProvider()->GetIconForName("a.txt");
        // Builds the expected picture with the same overlay function, so the model must use the
        // icon of the extension and the overlay of the record together.
        QCOMPARE(ImageOf(model.data(rowOf("a.txt"), Qt::DecorationRole)),
                 ImageOf(IconWithOverlay(base, tree.GetRecord(Node("a.txt")))));
        // a.txt is both deleted and RAW, and the deleted overlay wins. B.TXT has only the RAW bit
        // and "sub" only the lost bit, so each shows its own.
        QCOMPARE(OverlayFor(tree.GetRecord(Node("a.txt"))), &DeletedOverlay());
        QCOMPARE(OverlayFor(tree.GetRecord(Node("B.TXT"))), &RawOverlay());
        QCOMPARE(OverlayFor(tree.GetRecord(Node("sub"))), &LostOverlay());
        QCOMPARE(OverlayFor(tree.GetRecord(Node("notes.txt"))), nullptr);
        // Comparing with the bare icon proves that an overlay was drawn at all; the check above
        // would also pass if both sides had left it out.
        QVERIFY(ImageOf(model.data(rowOf("a.txt"), Qt::DecorationRole)) != ImageOf(QVariant(base)));
        QCOMPARE(ImageOf(model.data(rowOf("notes.txt"), Qt::DecorationRole)),
                 ImageOf(QVariant(*GetSmallIconProvider()->GetIconForName("notes.txt"))));
        QVERIFY(!DeletedOverlay().isNull() && !LostOverlay().isNull() && !RawOverlay().isNull());
        // The root row: the drive, or the CD drive in the CD/DVD module.
        const QPixmap drive(":/XJQ/Resources/drive.png");
        const QModelIndex root = treeModel.index(0, 0);
        QCOMPARE(ImageOf(treeModel.data(root, Qt::DecorationRole)), ImageOf(QVariant(drive)));
        // The flag changes the root's icon on the next request, with no new tree attached. The
        // size is checked as well, because the CD drive must fit the same 16x16 place.
        treeModel.SetRootIsCdDrive(1);
        const QImage cd = ImageOf(treeModel.data(root, Qt::DecorationRole));
        QCOMPARE(cd.size(), QSize(16, 16));
        QVERIFY(cd != ImageOf(QVariant(drive)));
    }

    void SortByEveryColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("names");
        // Folders first in both orders; names compare ignoring case, so B.TXT
        // comes between a.txt and notes.txt.
        QTest::newRow("name ascending") << 0 << int(Qt::AscendingOrder)
                                        << QStringList{"sub", "a.txt", "B.TXT", "notes.txt", "Report.PDF"};
        // The files are reversed but "sub" stays on top, so descending is not the ascending list
        // read backwards.
        QTest::newRow("name descending") << 0 << int(Qt::DescendingOrder)
                                         << QStringList{"sub", "Report.PDF", "notes.txt", "B.TXT", "a.txt"};
        // The sizes behind this order are 5, 1023, 1572864 and 1099511627776 bytes, compared as
        // numbers. As texts, "1.00 TB" would come before "5 B".
        QTest::newRow("size ascending") << 1 << int(Qt::AscendingOrder)
                                        << QStringList{"sub", "notes.txt", "a.txt", "Report.PDF", "B.TXT"};
        QTest::newRow("size descending: folders still first")
            << 1 << int(Qt::DescendingOrder) << QStringList{"sub", "B.TXT", "Report.PDF", "a.txt", "notes.txt"};
        // Measured from the common start time, B.TXT was created 3 hours later, a.txt 4 and
        // Report.PDF 5. notes.txt has the time 0 and therefore sorts as the oldest.
        QTest::newRow("creation ascending") << 2 << int(Qt::AscendingOrder)
                                            << QStringList{"sub", "notes.txt", "B.TXT", "a.txt", "Report.PDF"};
        QTest::newRow("creation descending") << 2 << int(Qt::DescendingOrder)
                                             << QStringList{"sub", "Report.PDF", "a.txt", "B.TXT", "notes.txt"};
        // Here Report.PDF is at the start time itself, B.TXT one hour later and a.txt four, so
        // mixing up the two time columns would show in the order.
        QTest::newRow("modification ascending") << 3 << int(Qt::AscendingOrder)
                                                << QStringList{"sub", "notes.txt", "Report.PDF", "B.TXT", "a.txt"};
        QTest::newRow("modification descending")
            << 3 << int(Qt::DescendingOrder) << QStringList{"sub", "a.txt", "B.TXT", "Report.PDF", "notes.txt"};
    }

    void SortByEveryColumn()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, names);
        KFileListItemModel model;
        model.SetNodeTree(&tree);
        model.SetFolder(Node("docs"));
        // Texts cached before the sort follow their rows.
        for (int i = 0; i < model.rowCount(); ++i)
            model.data(model.index(i, 0));
        // The loop above has filled the row cache in name order. If the cached texts did not move
        // with their nodes, the names read next would still be in the old order.
        model.sort(column, Qt::SortOrder(order));
        QCOMPARE(ListNames(model), names);
        // A new folder comes sorted by name ascending whatever came before.
        model.SetFolder(Node("100PHOTO"));
        // Setting the folder drops the chosen column and direction. Ignoring case puts
        // IMG_0001.JPG before img_0002.jpg, as their digits decide.
        QCOMPARE(ListNames(model), (QStringList{"IMG_0001.JPG", "img_0002.jpg"}));
    }

    void SortOfAHundredThousandRows()
    {
        KFatFileNode bigStore;
        KNodeTree bigTree;
        std::vector<KListingEntry> vecEntries;
        std::vector<std::string> vecNames;
        const int nFiles = 100000;
        // The entries keep pointers into these strings, so the vector gets its full size first and
        // must not grow or change once they are taken.
        vecNames.reserve(nFiles);
        // 7919 shares no factor with 100000, so the remainders run through each number from 0 to
        // 99999 once. The names are unique but far from sorted, which gives the sort real work.
        // The largest product, about 792 million, still fits an int.
        for (int i = 0; i < nFiles; ++i)
            vecNames.push_back("f" + std::to_string((i * 7919) % nFiles) + ".dat");
        // File i has the size i + 1, so no two sizes are equal and the row of each file after the
        // sort is known exactly.
        for (int i = 0; i < nFiles; ++i)
            vecEntries.push_back({vecNames[size_t(i)].c_str(), u32(100 + i), 0, false, u64(i) + 1, 0, 0, 0, 0});
        QCOMPARE(BuildListing(bigStore, bigTree, vecEntries), 0);
        KFileListItemModel model;
        model.SetNodeTree(&bigTree);
        QElapsedTimer timer;
        timer.start();
        // The timer covers two sorts: setting the folder sorts by name, and the next call sorts by
        // size.
        model.SetFolder(bigTree.GetRoot());
        model.sort(1, Qt::DescendingOrder);
        QCOMPARE(model.rowCount(), nFiles);
        for (int i = 0; i < nFiles; i += 997)
        {
            const u64 u64Size = bigTree.GetRecord(model.GetNode(model.index(i, 0)))->u64Size;
            // The largest file, 100000 bytes, is in row 0 and each row below is one byte smaller,
            // so row 997 must hold 99003. Checking each 997th row samples the whole length
            // cheaply.
            QCOMPARE(u64Size, u64(nFiles - i));
        }
        QVERIFY2(timer.elapsed() < 5000, "sorting a large folder stays fast");
        KTreeItemModel treeModel;
        QAbstractItemModelTester tester(&treeModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
        treeModel.SetNodeTree(&bigTree);
        // The root has 100000 files but no folders, so in the tree model it has no rows.
        QCOMPARE(treeModel.rowCount(treeModel.index(0, 0)), 0);
    }
};

QTEST_MAIN(ItemModelsTest)
#include "ItemModels_guitest.moc"
