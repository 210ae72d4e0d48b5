// The advanced filter dialog (its patterns, sizes and dates as a table, each
// applied to a tree by the kernel's filter), the find form and the icon
// legend.
#include "browser/KAdvancedFilterDlg.h"
#include "browser/KFindFileDialog.h"
#include "browser/KIconLegendDlg.h"
#include "browser/ModelRules.h"
#include "kernel/GuiKernel.h"
#include "platform/PlatformTime.h"
#include "tests/browser/BrowserFixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace
{
// The kernel's constructor takes a factory table, but the test builds its tree from records
// directly, so the one entry carries no factory.
const tagFileSystemFactory s_noReaders[] = {{FS_FAT32, nullptr}};

// FILETIME counts units of 100 nanoseconds, so the optional milliseconds matter: 500 of them put a
// time 5,000,000 units past the whole second.
u64 FileTimeOf(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond, int nMilliseconds = 0)
{
    SYSTEMTIME st{};
    st.wYear = u16(nYear);
    st.wMonth = u16(nMonth);
    st.wDay = u16(nDay);
    st.wHour = u16(nHour);
    st.wMinute = u16(nMinute);
    st.wSecond = u16(nSecond);
    st.wMilliseconds = u16(nMilliseconds);
    FILETIME ft{};
    PlatSystemTimeToFileTime(&st, &ft);
    return FileTimeToU64(ft);
}

// Names left below the root, sorted.
QString Names(const KNodeTree& tree)
{
    // The stack visits siblings in no useful order; the sort at the end makes the result
    // comparable. An empty tree gives an empty string, as does a root with nothing below it.
    QStringList names;
    std::vector<HTreeNode> vecStack;
    if (tree.GetRoot())
        vecStack.push_back(tree.GetRoot());
    while (!vecStack.empty())
    {
        const HTreeNode h = vecStack.back();
        vecStack.pop_back();
        if (h != tree.GetRoot())
            names << QString::fromUtf8(tree.GetRecordName(h));
        for (HTreeNode c = tree.GetFirstChild(h); c; c = tree.GetNextSibling(c))
            vecStack.push_back(c);
    }
    names.sort();
    return names.join(QLatin1Char(' '));
}
}  // namespace

// Qt Test runs the private slots as tests, initTestCase first, and calls X once for each row of
// X_data. The dialogs are made anew in each test, but the kernel behind GetGuiKernel is shared, so
// a test that changes its module has to put it back.
class DialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { GetGuiKernel()->SetRecoveryModule(RM_UNDELETE); }

    void Patterns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("patterns");
        QTest::newRow("empty: names with a dot") << "" << QStringList{"*.*"};
        QTest::newRow("a plain word: the whole name or a part") << "abc" << QStringList{"abc", "*abc*"};
        QTest::newRow("a star: as typed") << "*.jpg" << QStringList{"*.jpg"};
        QTest::newRow("semicolon") << "*.jpg;*.png" << QStringList{"*.jpg", "*.png"};
        // Splitting does not trim, so the second pattern keeps its leading blank and asks for a
        // name that starts with one.
        QTest::newRow("comma and blank keep the blank") << "*.jpg, *.png" << QStringList{"*.jpg", " *.png"};
        // An empty piece is dropped only at the end of the text: "a.txt," gives one pattern, while
        // "a,,b" in the next row gives three.
        QTest::newRow("a trailing comma adds nothing") << "a.txt," << QStringList{"a.txt"};
        QTest::newRow("two commas give an empty pattern") << "a,,b" << QStringList{"a", "", "b"};
        QTest::newRow("a preset") << "*.zip,*.rar,*.cab" << QStringList{"*.zip", "*.rar", "*.cab"};
    }

    void Patterns()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, patterns);
        KAdvancedFilterDlg dlg;
        dlg.Form().comboBoxName->setEditText(text);
        // The dialog is not run with exec. The click is handled before mouseClick returns, so the
        // result and the parameters can be read at once.
        QTest::mouseClick(dlg.Form().btnOK, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        const KFilterParam* pParam = dlg.GetFilterParam();
        QCOMPARE(pParam->bUsePattern, u8(1));
        QStringList got;
        // Copied into a QStringList because QCOMPARE wants both sides of one type, and it can then
        // report the index that differs.
        for (const QString& s : pParam->vecPatterns)
            got << s;
        QCOMPARE(got, patterns);
        QCOMPARE(dlg.IsFilterUsed(), u8(1));
    }

    void Presets()
    {
        KAdvancedFilterDlg dlg;
        QCOMPARE(dlg.Form().comboBoxName->count(), 5);
        QCOMPARE(dlg.Form().comboBoxName->itemText(0), QString("*.doc,*.xls,*.ppt,*.pub,*.docx,*.xls"));
        QCOMPARE(dlg.Form().comboBoxName->itemText(4), QString("*.pdf,*.swf"));
        // The presets are only offered; the edit text starts empty, which is the case that yields
        // "*.*" in Patterns.
        QCOMPARE(dlg.Form().comboBoxName->currentText(), QString());
        QCOMPARE(dlg.Form().comboBoxDate->itemText(0), QString("Creation"));
        QCOMPARE(dlg.Form().comboBoxDate->itemText(1), QString("Modification"));
        QCOMPARE(dlg.Form().dateEdit_from->date(), QDate::currentDate());
        QVERIFY(dlg.Form().useFileName->isChecked());
        QCOMPARE(dlg.size(), QSize(522, 307));
        QCOMPARE(dlg.windowTitle(), QString("Advanced Filter"));
    }

    void FiltersATree_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("useName");
        QTest::addColumn<double>("fromKB");
        QTest::addColumn<double>("toKB");
        QTest::addColumn<QDate>("fromDay");
        QTest::addColumn<QDate>("toDay");
        QTest::addColumn<int>("dateType");
        QTest::addColumn<QString>("names");
        // A default QDate is invalid, and FiltersATree takes that as "no date filter". In the same
        // way a fromKB of -1 leaves the size filter off.
        const QDate none;
        // "note" has no dot and goes. "docs" has none either, but stays because files in it pass;
        // in the other rows too it stays only with a child that is kept.
        QTest::newRow("defaults: names with a dot")
            << "" << true << -1.0 << 0.0 << none << none << 0 << "a.jpg b.JPG c.png docs early.txt late.txt";
        QTest::newRow("a word: whole name or part")
            << "note" << true << -1.0 << 0.0 << none << none << 0 << "docs note";
        QTest::newRow("a word inside names") << "a" << true << -1.0 << 0.0 << none << none << 0
                                             << "a.jpg docs early.txt late.txt";
        QTest::newRow("pictures ignoring case") << "*.jpg;*.png" << true << -1.0 << 0.0 << none << none << 0
                                                << "a.jpg b.JPG c.png docs";
        // 1.5 * 1024 = 1536 and 2 * 1024 = 2048, both included. a.jpg with 1535 bytes and note
        // with 2049 miss the range by one byte each.
        QTest::newRow("1.5 to 2 KB keeps 1536 to 2048 bytes")
            << "" << false << 1.5 << 2.0 << none << none << 0 << "b.JPG c.png docs";
        // early.txt, created at 23:59:59.000, is kept; late.txt and note, created half a second
        // later, are not, although they fall on the same day.
        QTest::newRow("one day of creation: 00:00:00 to 23:59:59.000")
            << "" << false << -1.0 << 0.0 << QDate(2020, 3, 1) << QDate(2020, 3, 1) << 0 << "a.jpg docs early.txt";
        // c.png tells the two date types apart: it was created on 2 March but modified on 1 March,
        // so it is dropped here.
        QTest::newRow("a day of modification, not of creation")
            << "" << false << -1.0 << 0.0 << QDate(2020, 3, 2) << QDate(2020, 3, 2) << 1 << "b.JPG docs";
        // The files modified at 23:59:59.500 on 1 March return, since the range now runs on to the
        // end of 2 March.
        QTest::newRow("two days of modification")
            << "" << false << -1.0 << 0.0 << QDate(2020, 3, 1) << QDate(2020, 3, 2) << 1
            << "a.jpg b.JPG c.png docs early.txt late.txt note";
        // The two days are not swapped, so no time lies in the range, and the folder goes along
        // with its files.
        QTest::newRow("a first day after the last keeps nothing dated")
            << "" << false << -1.0 << 0.0 << QDate(2020, 3, 2) << QDate(2020, 3, 1) << 0 << "";
    }

    void FiltersATree()
    {
        QFETCH(QString, text);
        QFETCH(bool, useName);
        QFETCH(double, fromKB);
        QFETCH(double, toKB);
        QFETCH(QDate, fromDay);
        QFETCH(QDate, toDay);
        QFETCH(int, dateType);
        QFETCH(QString, names);
        // The first two times are the ends of the range for 1 March, the third lies just beyond it
        // and the fourth is well inside the next day.
        const u64 early = FileTimeOf(2020, 3, 1, 0, 0, 0);
        const u64 late = FileTimeOf(2020, 3, 1, 23, 59, 59);
        const u64 tooLate = FileTimeOf(2020, 3, 1, 23, 59, 59, 500);
        const u64 day2 = FileTimeOf(2020, 3, 2, 12, 0, 0);
        // Parent 10 is docs and parent 0 the root. Ids start at 10 because BuildListing gives 0 to
        // the root and 1 to "Lost Files". That folder stays empty and is dropped by the builder,
        // so no row expects it. A source of 0 becomes RS_NORMAL.
        const std::vector<KListingEntry> listing = {
            {"docs", 10, 0, true, 0, early, early, 0, 0},
            {"a.jpg", 20, 10, false, 1535, early, early, 0, 0},
            {"b.JPG", 21, 10, false, 1536, day2, day2, 0, 0},
            {"c.png", 22, 10, false, 2048, day2, early, 0, 0},
            {"note", 23, 10, false, 2049, tooLate, tooLate, 0, 0},
            {"early.txt", 24, 0, false, 10, late, tooLate, 0, 0},
            {"late.txt", 25, 0, false, 10, tooLate, tooLate, 0, 0},
        };
        KGuiKernel kernel(s_noReaders);
        // Comes before BuildListing, which fills the current tree that SetFilter narrows at the
        // end.
        kernel.ResetTrees();
        KFatFileNode store;
        QCOMPARE(BuildListing(store, *kernel.GetCurrentTree(), listing), 0);
        KAdvancedFilterDlg dlg;
        Ui::KAdvancedFilterDlgClass& ui = dlg.Form();
        ui.useFileName->setChecked(useName);
        ui.comboBoxName->setEditText(text);
        ui.useSize->setChecked(fromKB >= 0);
        if (fromKB >= 0)
        {
            ui.size_from->setValue(fromKB);
            ui.size_to->setValue(toKB);
        }
        ui.useDate->setChecked(fromDay.isValid());
        if (fromDay.isValid())
        {
            ui.dateEdit_from->setDate(fromDay);
            ui.dateEdit_to->setDate(toDay);
            ui.comboBoxDate->setCurrentIndex(dateType);
        }
        QTest::mouseClick(ui.btnOK, Qt::LeftButton);
        const KFilterParam* pParam = dlg.GetFilterParam();
        // The show boxes are hidden in the undelete module but stay checked, so all three flags
        // are 1 and a record's source does not affect the rows. The sum is an int, as QCOMPARE
        // needs.
        QCOMPARE(pParam->bShowDeleted + pParam->bShowLost + pParam->bShowNormal, 3);
        if (fromDay.isValid())
        {
            // The first day starts at midnight with no time zone shift. The end of the range is
            // tested only through the names: late is kept, tooLate is not.
            QCOMPARE(FileTimeToU64(pParam->ftFrom),
                     FileTimeOf(fromDay.year(), fromDay.month(), fromDay.day(), 0, 0, 0));
            QCOMPARE(pParam->nDateType, dateType);
        }
        kernel.SetFilter(pParam);
        QCOMPARE(Names(*kernel.GetCurrentTree()), names);
    }

    void DoNotUseFilter()
    {
        KAdvancedFilterDlg dlg;
        dlg.show();
        QVERIFY(dlg.Form().groupBox->isEnabled());
        QTest::mouseClick(dlg.Form().btnRadioDoNotUseFilter, Qt::LeftButton);
        QVERIFY(!dlg.Form().btnRadioUseFilter->isChecked());
        QVERIFY(!dlg.Form().groupBox->isEnabled());
        QTest::mouseClick(dlg.Form().btnOK, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.IsFilterUsed(), u8(0));
        // Cancel must differ from choosing no filter: that choice is still Accepted, with
        // IsFilterUsed giving 0, while Cancel gives Rejected.
        KAdvancedFilterDlg cancelled;
        cancelled.show();
        QTest::mouseClick(cancelled.Form().btnCancel, Qt::LeftButton);
        QCOMPARE(cancelled.result(), int(QDialog::Rejected));
    }

    void ShowBoxesOutsideUndeleteOnly()
    {
        {
            KAdvancedFilterDlg dlg;
            // isVisible is false for any widget whose window is not shown, so without show the
            // next check would pass whatever the module.
            dlg.show();
            QVERIFY(!dlg.Form().showDeletedFiles->isVisible());
            QVERIFY(dlg.Form().showDeletedFiles->isChecked());
        }
        // Set before the second dialog is made; the first one, in its own scope, is already gone.
        GetGuiKernel()->SetRecoveryModule(RM_DAMAGED_PARTITION);
        KAdvancedFilterDlg dlg;
        dlg.show();
        QVERIFY(dlg.Form().showDeletedFiles->isVisible());
        dlg.Form().showLostFiles->setChecked(false);
        QTest::mouseClick(dlg.Form().btnOK, Qt::LeftButton);
        QCOMPARE(dlg.GetFilterParam()->bShowLost, u8(0));
        QCOMPARE(dlg.GetFilterParam()->bShowDeleted, u8(1));
        // Restores what initTestCase set, for the tests that run after this one on the same
        // kernel.
        GetGuiKernel()->SetRecoveryModule(RM_UNDELETE);
    }

    void FindForm()
    {
        KFindFileDialog dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.windowTitle(), QString("Find File"));
        QSignalSpy findNext(dlg.Form().btnFindNext, &QPushButton::clicked);
        dlg.SetFocusToFileName();
        QTest::keyClicks(dlg.Form().lineEdit, "IMG_*.JPG");
        QCOMPARE(dlg.Form().lineEdit->text(), QString("IMG_*.JPG"));
        // Return in the line edit reaches the dialog's default button, so the spy must count
        // exactly one click on Find Next.
        QTest::keyClick(dlg.Form().lineEdit, Qt::Key_Return);
        QCOMPARE(findNext.count(), 1);
        // Emptied first, so the length below comes from the 300 typed characters alone: 255 are
        // taken and the other 45 ignored.
        dlg.Form().lineEdit->clear();
        QTest::keyClicks(dlg.Form().lineEdit, QString(300, QLatin1Char('x')));
        QCOMPARE(dlg.Form().lineEdit->text().size(), 255);
        QCOMPARE(dlg.Form().checkBoxMatchCase->text(), QString("Match Case"));
        QCOMPARE(dlg.Form().checkBoxMatchWord->text(), QString("Match Word"));
        QTest::mouseClick(dlg.Form().btnCancel, Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
    }

    void LegendListsEveryOverlayAndColour()
    {
        KIconLegendDlg dlg;
        QVERIFY(!dlg.isModal());
        QCOMPARE(dlg.size(), QSize(201, 196));
        QCOMPARE(dlg.windowTitle(), QString("Icons Legend"));
        Ui::KIconLegendDlgClass& ui = dlg.Form();
        const struct
        {
            QLabel* pPicture;
            QLabel* pText;
            const QPixmap& overlay;
            const char* pszText;
        } rows[] = {
            {ui.label_2, ui.label_3, DeletedOverlay(), "Deleted file/folder"},
            {ui.label_5, ui.label_4, LostOverlay(), "Lost folder"},
            {ui.label_7, ui.label_6, RawOverlay(), "RAW file"},
        };
        for (const auto& row : rows)
        {
            // QPixmap has no equality operator, so the pictures are compared as images, pixel by
            // pixel.
            QCOMPARE(row.pPicture->pixmap().toImage(), row.overlay.toImage());
            QVERIFY(row.pPicture->maximumSize().width() <= 16);
            QCOMPARE(row.pText->text(), QString(row.pszText));
        }
        // Zeroed except for one attribute, so that attribute alone decides the colour. Taking the
        // expected colour from ForegroundFor ties the legend to the rule itself, not to a copied
        // value.
        tagFileNodeHeader compressed{};
        compressed.wAttributes = FA_COMPRESSED;
        tagFileNodeHeader encrypted{};
        encrypted.wAttributes = FA_ENCRYPTED;
        QCOMPARE(ui.label_9->palette().color(QPalette::Active, QPalette::WindowText),
                 ForegroundFor(&compressed).value<QBrush>().color());
        QCOMPARE(ui.label_10->palette().color(QPalette::Inactive, QPalette::WindowText),
                 ForegroundFor(&encrypted).value<QBrush>().color());
        // The disabled text is a fixed grey and does not follow the attribute's colour.
        QCOMPARE(ui.label_9->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(118, 116, 108));
        QCOMPARE(ui.label_9->text(), QString("NTFS compressed file"));
        QCOMPARE(ui.label_10->text(), QString("NTFS encrypted file"));
        QVERIFY(ui.label->font().bold());
    }
};

// Supplies main with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(DialogsTest)
#include "Dialogs_guitest.moc"
