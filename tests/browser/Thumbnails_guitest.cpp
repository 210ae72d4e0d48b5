// The thumbnail pipeline over real pictures made by ImageMagick: decoding to
// the thumbnail box (an 8000 x 6000 photo included), the fallback icon of a
// damaged JPEG, which files are asked for, the tile's geometry, aborts on a
// folder change and the kernel's stop-and-wait.
#include "browser/FileListViews.h"
#include "browser/FileIconProvider.h"
#include "browser/ThumbnailDelegate.h"
#include "browser/ThumbnailModel.h"
#include "browser/ThumbnailWorker.h"
#include "kernel/GuiKernel.h"
#include "tests/browser/BrowserFixture.h"
#include "tests/browser/FatImage.h"
#include "tests/fsframe/TreeText.h"
#include "tests/kernel/GuiFixture.h"

#include <QFile>
#include <QtTest>

namespace
{
// Gives an empty array when the file cannot be opened, so a caller cannot tell a missing file from
// an empty one.
QByteArray ReadFixture(const QString& strDir, const char* pszName)
{
    QFile file(strDir + "/" + pszName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The second number identifies an entry and the third names its parent: inner.txt has parent 11,
// which is sub. Names are unique because the tests find nodes by name. A size of 1 in photos and
// other is replaced by SetBytes; the sizes in bounds stay as listed, since only the record is
// examined there.
const std::vector<KListingEntry> kListing = {
    {"photos", 10, 0, true, 0, 0, 0, 0, 0},
    {"wide.jpg", 20, 10, false, 1, 0, 0, 0, 0},
    {"long.png", 21, 10, false, 1, 0, 0, RS_DELETED, 0},
    {"small.png", 22, 10, false, 1, 0, 0, 0, 0},
    {"big.jpg", 23, 10, false, 1, 0, 0, 0, 0},
    {"damaged.jpg", 24, 10, false, 1, 0, 0, 0, 0},
    {"notes.txt", 25, 10, false, 1, 0, 0, 0, 0},
    {"sub", 11, 10, true, 0, 0, 0, 0, 0},
    {"inner.txt", 26, 11, false, 5, 0, 0, 0, 0},
    {"bounds", 12, 0, true, 0, 0, 0, 0, 0},
    {"limit.jpg", 30, 12, false, 10485760, 0, 0, 0, 0},
    {"below.jpg", 31, 12, false, 10485759, 0, 0, 0, 0},
    {"packed.jpg", 32, 12, false, 1000, 0, 0, 0, FA_COMPRESSED},
    {"secret.jpg", 33, 12, false, 1000, 0, 0, 0, FA_ENCRYPTED},
    {"other", 13, 0, true, 0, 0, 0, 0, 0},
    {"copy.png", 34, 13, false, 1, 0, 0, 0, 0},
};
}  // namespace

// The tests share one tree and one in-memory file system, which initTestCase fills and hands to
// the kernel. Each test makes its own view or model on that tree. A test that gives the kernel
// another file system has to put this one back, because the later tests read through it.
class ThumbnailsTest : public QObject
{
    Q_OBJECT

private:
    QString strDir;
    KFatFileNode store;
    KNodeTree tree;
    // Its data is keyed by record pointer, so the tree must not be rebuilt once SetBytes has run.
    // Its count of opened files grows over all tests; compare differences, not totals.
    KMemoryFileSystem fileSystem;

    HTreeNode Node(const char* pszName) { return FindNode(tree, pszName); }
    // Searches the items of the folder now shown and gives null for a node outside it. Most
    // callers use the result unchecked, so the name must belong to that folder. After a folder
    // change, look the item up again rather than keep the pointer.
    KItemParam* ItemOf(KFileListThumbnailView& view, const char* pszName)
    {
        KThumbnailModel* pModel = view.GetThumbnailModel();
        for (int i = 0; i < pModel->rowCount(); ++i)
            if (pModel->GetItem(i)->hNode == Node(pszName))
                return pModel->GetItem(i);
        return nullptr;
    }
    // Sets the record's size together with the bytes, so that the two agree. The name must already
    // be in the tree.
    void SetBytes(const char* pszName, const QByteArray& bytes)
    {
        tagFileNodeHeader* pRecord = tree.GetRecord(Node(pszName));
        pRecord->u64Size = static_cast<u64>(bytes.size());
        fileSystem.mapData[pRecord] = bytes;
    }

private slots:
    // QtTest runs this before the tests, and a skip here skips them all. The listing has to be
    // built before SetBytes can find any record.
    void initTestCase()
    {
        strDir = GuiFixtureDir("photos");
        if (strDir.isEmpty())
            QSKIP("ImageMagick's convert is needed for the pictures (package imagemagick)");
        QCOMPARE(BuildListing(store, tree, kListing), 0);
        for (const char* pszName : {"wide.jpg", "long.png", "small.png", "big.jpg", "damaged.jpg", "notes.txt"})
            SetBytes(pszName, ReadFixture(strDir, pszName));
        SetBytes("copy.png", ReadFixture(strDir, "small.png"));
        GetGuiKernel()->SetCurrentFileSystem(&fileSystem);
    }

    // The file system is a member of this object, so the kernel must let go of its pointer before
    // the object is destroyed.
    void cleanupTestCase() { GetGuiKernel()->SetCurrentFileSystem(nullptr); }

    void DecodesToTheBox_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        // The factor is 120 / 300 = 0.4, and 200 * 0.4 = 80.
        QTest::newRow("300 x 200 is fitted to 120 x 80") << "wide.jpg" << QSize(120, 80);
        // Wider than the box, yet kept at full size by the decoder; it is scaled only when the
        // tile is painted, as TileGeometry checks.
        QTest::newRow("1000 x 100 stays as it is") << "long.png" << QSize(1000, 100);
        QTest::newRow("100 x 100 stays as it is") << "small.png" << QSize(100, 100);
        QTest::newRow("an 8000 x 6000 photo decodes straight to 120 x 90") << "big.jpg" << QSize(120, 90);
        QTest::newRow("a damaged JPEG gives nothing") << "damaged.jpg" << QSize();
        QTest::newRow("text gives nothing") << "notes.txt" << QSize();
    }

    void DecodesToTheBox()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QImage image = KPrepareThumbnailThread::DecodeThumbnail(ReadFixture(strDir, qPrintable(name)));
        // A null QImage reports 0 x 0, while the QSize() in the data rows is -1 x -1, so the null
        // case has to be mapped before comparing.
        QCOMPARE(image.isNull() ? QSize() : image.size(), size);
        QVERIFY(KPrepareThumbnailThread::DecodeThumbnail(QByteArray()).isNull());
    }

    void TileGeometry()
    {
        KThumbnailViewItemDelegate delegate;
        KThumbnailModel model;
        model.SetNodeTree(&tree);
        model.SetFolder(Node("photos"));
        // Puts the picture strFile on the item of pszName. Picture and record can thus be combined
        // freely: the picture decides the painted area, the record decides the overlay. The
        // thumbnail is set directly, so no worker or kernel takes part.
        auto tileOf = [&](const char* pszName, const QString& strFile) {
            for (int i = 0; i < model.rowCount(); ++i)
            {
                KItemParam* pItem = model.GetItem(i);
                if (pItem->hNode != Node(pszName))
                    continue;
                pItem->pixThumbnail = QPixmap::fromImage(
                    KPrepareThumbnailThread::DecodeThumbnail(ReadFixture(strDir, qPrintable(strFile))));
                return delegate.MakeTile(model.index(i, 0), pItem, false).toImage();
            }
            return QImage();
        };
        const QRgb grey = qRgb(235, 235, 235);
        // 1000 x 100 is painted 120 x 12, centred: rows 58 to 69.
        const QImage wide = tileOf("small.png", "long.png");
        QCOMPARE(wide.size(), QSize(128, 128));
        // The picture covers columns 4 to 123, as (128 - 120) / 2 = 4, and rows from (128 - 12) /
        // 2 = 58. The probes lie just inside and just outside these edges.
        QCOMPARE(wide.pixel(64, 63), qRgb(255, 0, 0));
        QCOMPARE(wide.pixel(64, 56), grey);
        QCOMPARE(wide.pixel(5, 63), qRgb(255, 0, 0));
        QCOMPARE(wide.pixel(3, 63), grey);
        // 100 x 100 at its own size: columns and rows 14 to 113.
        const QImage small = tileOf("small.png", "small.png");
        QCOMPARE(small.pixel(15, 15), qRgb(255, 0, 0));
        QCOMPARE(small.pixel(12, 64), grey);
        QCOMPARE(small.pixel(0, 0), qRgb(0, 0, 0));
        // The deleted overlay at (2, 2) on long.png's tile.
        const QImage deleted = tileOf("long.png", "small.png");
        // Both tiles carry the same picture, and (4, 4) lies in the margin outside columns and
        // rows 14 to 113, so a difference there can come only from the record's state.
        QVERIFY(deleted.pixel(4, 4) != small.pixel(4, 4));
    }

    void ThumbnailsOfAFolderAppear()
    {
        KFileListThumbnailView view;
        view.resize(800, 600);
        view.show();
        // Tiles ask for their thumbnails when they are painted, so the view has to be on screen
        // before any request can be expected.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.SetNodeTree(&tree);
        const int nOpenedBefore = fileSystem.nOpened;
        view.ShowFolder(Node("photos"));
        QTRY_VERIFY_WITH_TIMEOUT(!ItemOf(view, "big.jpg")->pixThumbnail.isNull(), 10000);
        // The damaged picture and the text never get a thumbnail to wait for. Only an idle worker
        // shows that they have been dealt with as well.
        QTRY_VERIFY(!view.IsWorkerBusy());
        QCOMPARE(ItemOf(view, "big.jpg")->pixThumbnail.size(), QSize(120, 90));
        QCOMPARE(ItemOf(view, "wide.jpg")->pixThumbnail.size(), QSize(120, 80));
        QCOMPARE(ItemOf(view, "long.png")->pixThumbnail.size(), QSize(1000, 100));
        QCOMPARE(ItemOf(view, "small.png")->pixThumbnail.size(), QSize(100, 100));
        // A damaged JPEG and a text file keep the system icon; each was read once.
        KItemParam* pDamaged = ItemOf(view, "damaged.jpg");
        QVERIFY(pDamaged->pixThumbnail.isNull());
        // The flag stays set after a failed decode, which keeps later repaints from reading the
        // file again.
        QVERIFY(pDamaged->bRequested);
        QVERIFY(!pDamaged->pixIcon.isNull());
        QVERIFY(ItemOf(view, "notes.txt")->pixThumbnail.isNull());
        QVERIFY(ItemOf(view, "sub")->pixThumbnail.isNull());
        QVERIFY(!ItemOf(view, "sub")->bRequested);
        // The six files directly in photos, including the deleted long.png; the folder sub is not
        // opened.
        QCOMPARE(fileSystem.nOpened - nOpenedBefore, 6);
        // Repainting asks for nothing again.
        view.viewport()->repaint();
        // Gives a wrongly repeated request time to open its file before the count is compared
        // again.
        QTest::qWait(50);
        QCOMPARE(fileSystem.nOpened - nOpenedBefore, 6);
        view.SetNodeTree(nullptr);
    }

    void ThumbnailsThroughTheFatReadersStreams()
    {
        const QString strFat = GuiFixtureDir("fat_listing");
        if (strFat.isEmpty())
            QSKIP("mkfs.fat, mtools, sleuthkit and ImageMagick are needed");
        KFatImage image;
        QVERIFY(image.Open(strFat + "/fat.img"));
        GetGuiKernel()->SetCurrentFileSystem(image.pFileSystem);
        {
            KFileListThumbnailView view;
            view.resize(800, 600);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            view.SetNodeTree(&image.tree);
            view.ShowFolder(FindNode(image.tree, "Camera"));
            KThumbnailModel* pModel = view.GetThumbnailModel();
            auto item = [&](const char* pszName) {
                for (int i = 0; i < pModel->rowCount(); ++i)
                    if (pModel->GetItem(i)->hNode == FindNode(image.tree, pszName))
                        return pModel->GetItem(i);
                // The cast gives both return statements the same type; with a plain nullptr the
                // lambda's return type could not be deduced.
                return static_cast<KItemParam*>(nullptr);
            };
            // Checked first because the lines below use these items without a null test.
            QVERIFY(item("IMG_0001.JPG") && item("IMG_0003.JPG") && item("IMG_0004.JPG"));
            QTRY_VERIFY_WITH_TIMEOUT(!item("IMG_0003.JPG")->pixThumbnail.isNull(), 10000);
            QTRY_VERIFY(!view.IsWorkerBusy());
            QCOMPARE(item("IMG_0001.JPG")->pixThumbnail.size(), QSize(120, 80));
            QCOMPARE(item("IMG_0003.JPG")->pixThumbnail.size(), QSize(120, 90));
            QVERIFY(item("IMG_0004.JPG")->pixThumbnail.isNull());
            QVERIFY(item("IMG_0004.JPG")->bRequested);
            view.SetNodeTree(nullptr);
        }
        // The image is destroyed at the end of this test, so the kernel must not keep pointing to
        // its file system.
        GetGuiKernel()->SetCurrentFileSystem(&fileSystem);
    }

    void OnlySmallPlainFilesAreAskedFor()
    {
        KFileListThumbnailView view;
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.SetNodeTree(&tree);
        view.ShowFolder(Node("bounds"));
        // One byte below the bound is asked for once the tiles are painted.
        QTRY_VERIFY(ItemOf(view, "below.jpg")->bRequested);
        QTRY_VERIFY(!view.IsWorkerBusy());
        QVERIFY(!ItemOf(view, "limit.jpg")->bRequested);
        QVERIFY(!ItemOf(view, "packed.jpg")->bRequested);
        QVERIFY(!ItemOf(view, "secret.jpg")->bRequested);
    }

    void EveryRequestInTurnIsAnswered()
    {
        // This view is never shown, so no painting adds requests of its own: each round has just
        // the one made by hand.
        KFileListThumbnailView view;
        view.resize(400, 300);
        view.SetNodeTree(&tree);
        view.ShowFolder(Node("other"));
        KItemParam* pItem = ItemOf(view, "copy.png");
        QVERIFY(pItem);
        // Row 0 is copy.png, the only entry of the folder other.
        const QModelIndex index = view.model()->index(0, 0);
        // Each request is queued as soon as the previous answer arrives, while
        // the worker leaves its loop or has just left it: the worker starts
        // again or goes on, and no request stays in the queue unanswered.
        for (int i = 0; i < 200; ++i)
        {
            pItem->pixThumbnail = QPixmap();
            // Back to the state before any request, so that the thumbnail found below can only be
            // the answer to this round.
            pItem->bRequested = 0;
            view.on_preparePreviewItem(index, pItem);
            QElapsedTimer timer;
            timer.start();
            // Handling events lets the worker's answer reach this thread. The short sleep makes
            // the next request follow the answer closely; a longer one would let the worker come
            // to rest first and miss the overlap. The time limit turns a lost request into a
            // failure that names its round.
            while (pItem->pixThumbnail.isNull() && timer.elapsed() < 5000)
            {
                QCoreApplication::processEvents();
                QThread::usleep(100);
            }
            QVERIFY2(!pItem->pixThumbnail.isNull(), qPrintable(QString("request %1 was lost").arg(i)));
        }
        QTRY_VERIFY(!view.IsWorkerBusy());
    }

    void FolderChangesAbortAndStartAfresh()
    {
        KFileListThumbnailView view;
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.SetNodeTree(&tree);
        // Change folders while the worker reads and decodes: every request
        // of the shown folder is answered in the end, none of an old one.
        for (int i = 0; i < 20; ++i)
        {
            // Even rounds show photos and odd ones other. The loop ends on other, so the call
            // after it is a real folder change again.
            view.ShowFolder(Node(i % 2 ? "other" : "photos"));
            view.viewport()->repaint();
            QCoreApplication::processEvents();
        }
        view.ShowFolder(Node("photos"));
        QTRY_VERIFY_WITH_TIMEOUT(!ItemOf(view, "big.jpg")->pixThumbnail.isNull(), 10000);
        QTRY_VERIFY(!ItemOf(view, "small.png")->pixThumbnail.isNull());
        QTRY_VERIFY(!ItemOf(view, "wide.jpg")->pixThumbnail.isNull());
        // The kernel stops the worker and waits for it; the tiles ask again.
        view.ShowFolder(Node("other"));
        view.viewport()->repaint();
        GetGuiKernel()->StopJobs();
        // Checked at once, without retrying: the worker must already have stopped when StopJobs
        // returns.
        QVERIFY(!view.IsWorkerBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!ItemOf(view, "copy.png")->pixThumbnail.isNull(), 10000);
    }
};

QTEST_MAIN(ThumbnailsTest)
#include "Thumbnails_guitest.moc"
