// The system file icons: one theme request per extension and size, the
// extension rules, the sizes and the drawn fallbacks.
#include "browser/FileIconProvider.h"

#include <QIcon>
#include <QtTest>

// Checks the icon provider from outside, by comparing pixmaps, image contents and two counters,
// theme requests made and icons cached. Each test builds its own providers, so the counters start
// at zero and the expected numbers hold whatever order the tests run in. The constructor argument
// picks the size: 1 gives 16x16 icons and 0 gives 32x32. Equal pointers show that the shared
// generic icon came back, while equal images show that two lookups gave the same picture.
class FileIconProviderTest : public QObject
{
    Q_OBJECT

private slots:
    void FolderAndFileIconsAtBothSizes()
    {
        KFileIconProvider small(1);
        KFileIconProvider large(0);
        QCOMPARE(small.GetFolderPixmap()->size(), QSize(16, 16));
        QCOMPARE(large.GetFolderPixmap()->size(), QSize(32, 32));
        QVERIFY(!small.GetFileIconPixmap()->isNull());
        QVERIFY(!large.GetFileIconPixmap()->isNull());
        QVERIFY(small.GetFolderPixmap()->toImage() != small.GetFileIconPixmap()->toImage());
        // These compare addresses: repeated calls hand out one shared provider for a size, and the
        // two sizes have separate ones.
        QCOMPARE(GetSmallIconProvider(), GetSmallIconProvider());
        QVERIFY(GetSmallIconProvider() != GetLargeIconProvider());
    }

    void OneRequestPerExtension()
    {
        // Without this theme icon the picture lookup below could not differ from the generic file
        // icon, so the test is skipped and not failed.
        if (!QIcon::hasThemeIcon(QStringLiteral("image-x-generic")))
            QSKIP("the Adwaita icon theme is needed (package adwaita-icon-theme)");
        KFileIconProvider provider(1);
        const QImage pdf = provider.GetIconForName("report.PDF")->toImage();
        QCOMPARE(provider.GetThemeRequestCount(), 1);
        // "report.PDF" and "notes.pdf" share one entry because case is ignored; the count staying
        // at 1 shows that the second answer came from the cache.
        QCOMPARE(provider.GetIconForName("notes.pdf")->toImage(), pdf);
        QCOMPARE(provider.GetThemeRequestCount(), 1);
        QCOMPARE(provider.GetCacheSize(), size_t(1));
        // A picture's icon is its own, not the generic file's.
        const QImage jpeg = provider.GetIconForName("photo.jpeg")->toImage();
        QVERIFY(jpeg != provider.GetFileIconPixmap()->toImage());
        QCOMPARE(provider.GetIconForExtension("JPEG")->toImage(), jpeg);
        QCOMPARE(provider.GetThemeRequestCount(), 2);
        // The part after the last dot.
        provider.GetIconForName("archive.tar.gz");
        // "archive.tar.gz" adds one request, for "gz"; asking for "gz" directly then leaves the
        // count at 3.
        QCOMPARE(provider.GetThemeRequestCount(), 3);
        provider.GetIconForExtension("gz");
        QCOMPARE(provider.GetThemeRequestCount(), 3);
        // The large provider keeps its own cache.
        KFileIconProvider large(0);
        large.GetIconForName("x.pdf");
        QCOMPARE(large.GetThemeRequestCount(), 1);
        QCOMPARE(large.GetIconForName("x.pdf")->size(), QSize(32, 32));
        QCOMPARE(provider.GetIconForName("x.pdf")->size(), QSize(16, 16));
    }

    void ExtensionRules_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("requests");
        QTest::newRow("ten characters after the dot: generic, no request") << QByteArray("a.abcdefghij") << 0;
        QTest::newRow("nine characters after the dot are looked up") << QByteArray("a.abcdefghi") << 1;
        QTest::newRow("a dotless name is its own extension") << QByteArray("README") << 1;
        // With no dot the whole name counts as the extension, so the limit of nine characters
        // applies to it: README has six and is looked up, READMEFILE has ten and is not.
        QTest::newRow("a dotless name of ten characters: generic") << QByteArray("READMEFILE") << 0;
        QTest::newRow("a name ending in a dot: the empty extension") << QByteArray("name.") << 1;
    }

    void ExtensionRules()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, requests);
        KFileIconProvider provider(1);
        const QPixmap* pIcon = provider.GetIconForName(name.constData());
        QCOMPARE(provider.GetThemeRequestCount(), requests);
        if (requests == 0)
            QCOMPARE(pIcon, provider.GetFileIconPixmap());
        // A null name or extension gives the generic icon without a request, which the unchanged
        // count at the end confirms.
        QCOMPARE(provider.GetIconForName(nullptr), provider.GetFileIconPixmap());
        QCOMPARE(provider.GetIconForExtension(nullptr), provider.GetFileIconPixmap());
        // 32 characters or more are never looked up.
        const QByteArray strLong(32, 'x');
        QCOMPARE(provider.GetIconForExtension(strLong.constData()), provider.GetFileIconPixmap());
        QCOMPARE(provider.GetThemeRequestCount(), requests);
    }

    void UnknownExtensionsAreNotCached()
    {
        KFileIconProvider provider(1);
        QCOMPARE(provider.GetIconForExtension("qqzz"), provider.GetFileIconPixmap());
        QCOMPARE(provider.GetIconForExtension("qqzz"), provider.GetFileIconPixmap());
        // A failed lookup leaves nothing in the cache, so asking twice for "qqzz" costs two
        // requests.
        QCOMPARE(provider.GetThemeRequestCount(), 2);
        QCOMPARE(provider.GetCacheSize(), size_t(0));
    }
};

// QPixmap needs a running GUI application, which this macro creates before the tests start.
QTEST_MAIN(FileIconProviderTest)
#include "FileIconProvider_guitest.moc"
