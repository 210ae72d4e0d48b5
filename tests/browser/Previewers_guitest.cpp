// The text and hex previewers and the preview dialog: line splitting, the
// hex rows and metrics, the scroll ranges, and the tab a picture or a text
// opens on.
#include "browser/KPreviewerDlg.h"
#include "browser/Previewers.h"
#include "tests/kernel/GuiFixture.h"

#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QtTest>

// Each test builds its own widgets, so no state passes from one test to the next.
class PreviewersTest : public QObject
{
    Q_OBJECT

private slots:
    void LineSplitting_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QByteArray() << QStringList{};
        QTest::newRow("CR LF CR LF gives no blank line") << QByteArray("a\r\n\r\nb") << QStringList{"a", "b"};
        // The length is passed because the literal holds a NUL: without it QByteArray would stop
        // there and lose the d. The seven bytes are a, CR, b, LF, c, NUL and d.
        QTest::newRow("lone CR, lone LF and NUL end lines") << QByteArray("a\rb\nc\0d", 7)
                                                             << QStringList{"a", "b", "c", "d"};
        QTest::newRow("LF CR is two terminators") << QByteArray("a\n\rb") << QStringList{"a", "b"};
        QTest::newRow("runs of NUL") << QByteArray("\0\0x\0\0", 5) << QStringList{"x"};
        QTest::newRow("unterminated last line") << QByteArray("one\ntwo") << QStringList{"one", "two"};
        QTest::newRow("UTF-8") << QByteArray("gr\xc3\xbc\xc3\x9f")
                               << QStringList{QString::fromUtf8("gr\xc3\xbc\xc3\x9f")};
    }

    void LineSplitting()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        KTextPreviewr text;
        text.SetData(bytes.constData(), int(bytes.size()));
        QStringList got;
        for (size_t i = 0; i < text.GetLines().size(); ++i)
            got << text.LineText(i);
        QCOMPARE(got, lines);
        QCOMPARE(text.font().pixelSize(), 12);
        QCOMPARE(text.LineHeight(), 18);
    }

    void HexRowsAndMetrics()
    {
        KHexPreviewer hex;
        // Sixteen bytes fill a row, so the 17th, 0x7F, stands alone in a second row.
        const QByteArray bytes("0123456789ABCDE \x7f", 17);
        hex.SetData(bytes.constData(), int(bytes.size()));
        QCOMPARE(hex.OffsetWidth(), 92);
        QCOMPARE(hex.HexWidth(), 328);
        QCOMPARE(hex.TextWidth(), 116);
        QCOMPARE(hex.LineHeight(), 24);
        QCOMPARE(hex.DataRows(), 2);
        QCOMPARE(hex.RowOffsetText(0), QString("00000000"));
        // 26 * 16 = 416 = 0x1A0. Row 26 lies far past the two data rows: the offset follows from
        // the row number alone.
        QCOMPARE(hex.RowOffsetText(26), QString("000001A0"));
        QCOMPARE(hex.RowHexText(0),
                 QString("30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 20 "));
        // The 16th byte is a space: 20 in the hex column, but a dot here.
        QCOMPARE(hex.RowCharText(0), QString("0123456789ABCDE."));
        QCOMPARE(hex.RowHexText(1), QString("7F "));
        QCOMPARE(hex.RowCharText(1).size(), 1);
        QCOMPARE(hex.RowCharText(2), QString());
    }

    void ScrollRanges()
    {
        KHexPreviewer hex;
        hex.resize(436, 24 * 11);
        // The window must be exposed before anything is measured, since the expected values come
        // from the real viewport, which scroll bars can make smaller than the widget.
        hex.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hex));
        hex.SetData(nullptr, 0);
        QCOMPARE(hex.verticalScrollBar()->maximum(), 0);
        const QByteArray bytes(16 * 100, 'x');
        hex.SetData(bytes.constData(), int(bytes.size()));
        // One line of 24 pixels is not available to data. A viewport 264 pixels high would hold 11
        // lines, so 10 data rows, and 100 rows would then scroll from 0 to 90.
        const int nVisible = hex.viewport()->height() / 24 - 1;
        QCOMPARE(hex.VisibleDataRows(), nVisible);
        QCOMPARE(hex.verticalScrollBar()->maximum(), 100 - nVisible);
        QCOMPARE(hex.verticalScrollBar()->pageStep(), nVisible);
        // Narrower than 536 pixels: the difference scrolls.
        QCOMPARE(hex.horizontalScrollBar()->maximum(), 536 - hex.viewport()->width());
        // At 700 pixels the columns, 92 + 328 + 116 = 536 pixels, fit even beside a vertical
        // scroll bar, so the horizontal range collapses to 0.
        hex.resize(700, 300);
        QCoreApplication::processEvents();
        QCOMPARE(hex.horizontalScrollBar()->maximum(), 0);

        KTextPreviewr text;
        text.resize(300, 18 * 5);
        text.show();
        QVERIFY(QTest::qWaitForWindowExposed(&text));
        QByteArray lines;
        for (int i = 0; i < 50; ++i)
            lines += "line " + QByteArray::number(i) + "\n";
        text.SetData(lines.constData(), int(lines.size()));
        // Unlike the hex view, the whole height is for lines: 90 pixels give 5 lines and a maximum
        // of 45. The final LF adds no 51st line.
        const int nLines = text.viewport()->height() / 18;
        QCOMPARE(text.verticalScrollBar()->maximum(), 50 - nLines);
        QCOMPARE(text.verticalScrollBar()->pageStep(), nLines);
        text.SetData(nullptr, 0);
        QCOMPARE(text.verticalScrollBar()->maximum(), 0);
        QCOMPARE(text.GetLines().size(), size_t(0));
    }

    void DialogOpensOnTheRightTab()
    {
        const QString strDir = GuiFixtureDir("photos");
        // The skip ends the whole test, so the text and the empty input below are not checked
        // either.
        if (strDir.isEmpty())
            QSKIP("ImageMagick's convert is needed for the pictures (package imagemagick)");
        QFile photo(strDir + "/wide.jpg");
        QVERIFY(photo.open(QIODevice::ReadOnly));
        const QByteArray jpeg = photo.readAll();
        {
            KPreviewerDlg dlg(jpeg.constData(), int(jpeg.size()));
            QCOMPARE(dlg.Form().tabWidget->currentIndex(), 2);
            QCOMPARE(dlg.GetImageLabel()->pixmap().size(), QSize(300, 200));
            QCOMPARE(dlg.Form().tabWidget->tabText(2), QString("Image"));
            // The dialog is never shown, so isVisible would be false here in any case; isHidden is
            // true only for a child that was hidden explicitly.
            QVERIFY(dlg.Form().pushButton->isHidden());
            QCOMPARE(dlg.Form().hexWidget->DataRows(), int((jpeg.size() + 15) / 16));
        }
        const QByteArray text("plain text\r\nsecond line\r\n");
        KPreviewerDlg dlg(text.constData(), int(text.size()));
        QCOMPARE(dlg.Form().tabWidget->currentIndex(), 0);
        QCOMPARE(dlg.GetImageLabel()->text(), QString("Image previewer does not support this file type."));
        QCOMPARE(dlg.Form().textWidget->GetLines().size(), size_t(2));
        QCOMPARE(dlg.windowTitle(), QString("Previewer"));
        KPreviewerDlg empty(nullptr, 0);
        QCOMPARE(empty.Form().hexWidget->DataRows(), 0);
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(PreviewersTest)
#include "Previewers_guitest.moc"
