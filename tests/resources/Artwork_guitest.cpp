// The image bundle: every picture the program's sources and forms name under
// ":/XJQ/Resources/" loads, at the size its page draws it (button skins are
// strips of four frames).
#include <QDirIterator>
#include <QPixmap>
#include <QRegularExpression>
#include <QtTest>

#include <map>

namespace
{
// Width and height of each picture; 0 x 0 where only the look is ours.
const std::map<QString, QSize> s_sizes = {
    {"desktop.png", {800, 600}},
    {"rpagetopbk.png", {45, 64}},
    {"undeleterecovery.png", {400, 64}},
    {"undelete.png", {1212, 106}},
    {"completerecovery.png", {1212, 106}},
    {"partitionrecovery.png", {1212, 106}},
    {"photorecovery.png", {1212, 106}},
    {"cdrecovery.png", {1212, 106}},
    {"butt1.png", {404, 43}},
    {"butt2.png", {404, 43}},
    {"butt3.png", {404, 43}},
    {"but1.png", {640, 46}},
    {"but2.png", {640, 46}},
    {"but3.png", {640, 46}},
    {"but4.png", {640, 46}},
    {"but5.png", {640, 46}},
    {"wen.png", {108, 27}},
    {"darkbtn.png", {288, 21}},
    {"normalbtn.png", {288, 21}},
    {"ardeval.png", {138, 33}},
    {"disk.png", {48, 48}},
    {"removabledrv.png", {48, 48}},
    {"cddrive.png", {0, 0}},
    {"drive.png", {16, 16}},
    {"folder.png", {16, 16}},
    {"folder_large.png", {32, 32}},
    {"file.png", {16, 16}},
    {"file_large.png", {32, 32}},
    {"deleteiocn.png", {16, 16}},
    {"unknowicon.png", {16, 16}},
    {"rawicon.png", {16, 16}},
    {"pause.png", {16, 16}},
    {"next.png", {0, 0}},
    {"scan.png", {0, 0}},
    {"back.png", {0, 0}},
    {"savefile.png", {0, 0}},
    {"upfolder.png", {0, 0}},
    {"fileplus.png", {0, 0}},
    {"filedec.png", {0, 0}},
    {"viewstyle.png", {0, 0}},
    {"filesave.png", {0, 0}},
    {"xjq.png", {0, 0}},
};

// Every ":/XJQ/Resources/<name>" in the program's sources and forms.
QStringList NamesInSources()
{
    // An unset variable gives an empty string and the search then looks under /kernel, /browser
    // and /ui. A list that comes out too short is caught by the minimum count in the first test.
    const QString strSource = qEnvironmentVariable("QDR_SOURCE_DIR");
    // Group 1 is the bare file name. The character set has no slash or dash, so a picture in a
    // subfolder or with a dash in its name is not picked up.
    const QRegularExpression name(QStringLiteral(":/XJQ/Resources/([A-Za-z0-9_]+\\.png)"));
    QStringList names;
    for (const char* pszDir : {"kernel", "browser", "ui"})
    {
        QDirIterator it(strSource + "/" + pszDir, {"*.cpp", "*.h", "*.ui"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            QFile file(it.next());
            // An unreadable file is passed over silently, and pictures named only there are not
            // checked.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString strText = QString::fromUtf8(file.readAll());
            for (auto match = name.globalMatch(strText); match.hasNext();)
                names << match.next().captured(1);
        }
    }
    // One picture can be named in several places. Duplicates go so that each is loaded once and
    // the minimum count means distinct pictures.
    names.removeDuplicates();
    names.sort();
    return names;
}
}  // namespace

// The two tests work in opposite directions: the first goes from the names in the sources to the
// size table, the second from the table to the bundle, which also covers rows that no source
// names.
class ArtworkTest : public QObject
{
    Q_OBJECT

private slots:
    void EveryNamedPictureLoadsAtItsSize()
    {
        const QStringList names = NamesInSources();
        // Without a minimum, an empty list would let the loop below pass without checking a
        // picture.
        QVERIFY2(names.size() >= 20, "the sources name the bundle's pictures");
        for (const QString& strName : names)
        {
            // A picture newly named in the sources needs a row in the table, or this lookup fails.
            const auto it = s_sizes.find(strName);
            QVERIFY2(it != s_sizes.end(), qPrintable(strName + " is named by the sources but has no size here"));
            QPixmap pixmap;
            QVERIFY2(pixmap.load(":/XJQ/Resources/" + strName), qPrintable(strName + " does not load"));
            // A size of 0 x 0 counts as empty in Qt, so such a picture only has to load.
            if (!it->second.isEmpty())
                QCOMPARE(pixmap.size(), it->second);
        }
    }

    void TheWholeBundleIsThere()
    {
        for (const auto& [strName, size] : s_sizes)
        {
            QPixmap pixmap;
            QVERIFY2(pixmap.load(":/XJQ/Resources/" + strName), qPrintable(strName + " does not load"));
            if (!size.isEmpty())
                QCOMPARE(pixmap.size(), size);
            // Strips hold four frames of equal width.
            if (strName.startsWith("but") || strName.endsWith("recovery.png") || strName.endsWith("btn.png") ||
                strName == "wen.png")
                QCOMPARE(pixmap.width() % 4, 0);
            // Nothing is blank: every picture has pixels of at least two colours.
            const QImage image = pixmap.toImage();
            // The top left pixel is the reference, and both loops stop at the first pixel that
            // differs from it. The value includes alpha, so a difference in transparency alone is
            // enough.
            const QRgb first = image.pixel(0, 0);
            bool bVaried = false;
            for (int y = 0; y < image.height() && !bVaried; ++y)
                for (int x = 0; x < image.width() && !bVaried; ++x)
                    bVaried = image.pixel(x, y) != first;
            QVERIFY2(bVaried, qPrintable(strName + " is one flat colour"));
        }
    }
};

// The macro creates the application object before the tests run, which QPixmap needs.
QTEST_MAIN(ArtworkTest)
#include "Artwork_guitest.moc"
