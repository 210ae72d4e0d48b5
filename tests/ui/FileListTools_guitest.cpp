// The file list page's tools over a FAT volume made by mkfs.fat and mtools
// (tests/fixtures/list_tools.sh), driven through the page's buttons with the
// modal dialogs answered from a timer: find by name (wildcards, case, whole
// names, a folder's subtree first), the advanced filter applied and cleared,
// the previews opened from the list, the icon legend, and the exported list
// compared with sleuthkit's fls listing of the same image.
#include "browser/KAdvancedFilterDlg.h"
#include "browser/KFindFileDialog.h"
#include "browser/KIconLegendDlg.h"
#include "browser/KPreviewerDlg.h"
#include "browser/TreeItemModel.h"
#include "fsframe/FileSystem.h"
#include "kernel/GuiKernel.h"
#include "tests/filesystems/fat/FatTestSupport.h"
#include "tests/kernel/GuiFixture.h"
#include "ui/KFileListPage.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <sstream>

namespace
{
// Answers modal dialogs while a button's request runs: message boxes with
// the given button (their titles and texts are kept), any other dialog
// through the handler.
class KModalAnswerer : public QObject
{
public:
    // Create the object before the click that opens a dialog. A modal dialog runs its own event
    // loop inside that click, and the timer fires in this loop, so the answer comes while the
    // click has not yet returned.
    explicit KModalAnswerer(std::function<void(QWidget*)> fnHandler = {},
                            QMessageBox::StandardButton button = QMessageBox::Yes)
        : m_fnHandler(std::move(fnHandler)), m_button(button)
    {
        connect(&m_timer, &QTimer::timeout, this, &KModalAnswerer::Answer);
        m_timer.start(10);
    }
    // The two lists run in parallel with one entry per answered box. Both empty after a click
    // means that no message box appeared.
    QStringList titles, texts;

private:
    // Deals with the topmost modal dialog at each tick. Without a handler, a dialog that is not a
    // message box stays open and the click that opened it does not return.
    void Answer()
    {
        QWidget* pModal = QApplication::activeModalWidget();
        if (auto* pBox = qobject_cast<QMessageBox*>(pModal))
        {
            titles << pBox->windowTitle();
            texts << pBox->text();
            // A box may lack the wanted button. An information box that has only OK is closed with
            // OK although Yes was asked for, and a box with neither gets its first button pressed.
            QAbstractButton* pButton = pBox->button(m_button);
            if (!pButton)
                pButton = pBox->button(QMessageBox::Ok);
            (pButton ? pButton : pBox->buttons().front())->click();
        }
        else if (pModal && m_fnHandler)
        {
            // The handler is called again at each tick while the dialog stays open, so it has to
            // close the dialog itself.
            m_fnHandler(pModal);
        }
    }
    std::function<void(QWidget*)> m_fnHandler;
    QMessageBox::StandardButton m_button;
    QTimer m_timer;
};

// Gives an empty string for a null tree and for a node without a name, so callers can compare the
// result directly.
QString NameOf(const KNodeTree* pTree, HTreeNode h)
{
    const char* pszName = pTree ? pTree->GetRecordName(h) : nullptr;
    return pszName ? QString::fromLocal8Bit(pszName) : QString();
}

// The node at a '/'-separated path below the root ("" is the root).
HTreeNode NodeAt(const KNodeTree* pTree, const QString& strPath)
{
    // Names are compared with their case. Empty parts are dropped, so "/README.TXT", which the
    // preview test builds from an empty folder name, means README.TXT directly below the root. If
    // the last part is not found the result is the null node.
    HTreeNode h = pTree ? pTree->GetRoot() : NULL_TREE_NODE;
    for (const QString& strPart : strPath.split('/', Qt::SkipEmptyParts))
    {
        HTreeNode c = pTree->GetFirstChild(h);
        while (c && NameOf(pTree, c) != strPart)
            c = pTree->GetNextSibling(c);
        h = c;
    }
    return h;
}

// A file that cannot be opened looks like an empty one, so a caller that expects contents must
// check that the result is not empty.
QByteArray Contents(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bytes a hex previewer shows, read back from its row texts.
QByteArray HexBytes(const KHexPreviewer* pHex)
{
    // Each row's text is hex digits with spaces between them. With the spaces removed, a row such
    // as "41 42" decodes to the two bytes of AB, and the rows joined together are the data shown.
    QByteArray bytes;
    for (int r = 0; r < pHex->DataRows(); ++r)
        bytes += QByteArray::fromHex(pHex->RowHexText(r).remove(' ').toLatin1());
    return bytes;
}

// What a preview dialog showed.
struct tagShownPreview
{
    // The defaults stand for no dialog: an empty title and tab -1 remain when the handler below
    // never saw a previewer.
    QString strTitle;
    QByteArray bytes;
    int nTab = -1;
    QSize imageSize;
    int nTextLines = 0;
    bool bJobsHeld = false;
};

// The handler keeps only the pointer, so the struct must live longer than the answerer that holds
// the handler.
std::function<void(QWidget*)> TakePreview(tagShownPreview* pShown)
{
    return [pShown](QWidget* pModal) {
        auto* pDialog = qobject_cast<KPreviewerDlg*>(pModal);
        // Another kind of modal dialog is left alone, and the struct then keeps its defaults.
        if (!pDialog)
            return;
        // All values are copied while the dialog is still open, because its widgets may be gone
        // once the button's click returns.
        pShown->strTitle = pDialog->windowTitle();
        pShown->bytes = HexBytes(pDialog->Form().hexWidget);
        pShown->nTab = pDialog->Form().tabWidget->currentIndex();
        pShown->imageSize = pDialog->GetImageLabel()->pixmap().size();
        pShown->nTextLines = static_cast<int>(pDialog->Form().textWidget->GetLines().size());
        // Has to be read in here: the hold lasts only as long as the preview, and the test checks
        // that it has ended after the click.
        pShown->bJobsHeld = GetGuiKernel()->AreJobsHeld();
        pDialog->accept();
    };
}
// The page with the export's file chosen by the test instead of the save
// dialog.
class KTestFileListPage : public KFileListPage
{
public:
    // An empty path plays the part of a user who cancels the save dialog.
    QString strExportFile;

protected:
    QString ChooseExportFile() override { return strExportFile; }
};
}  // namespace

// The tests share one page, one tree and one image, all set up in initTestCase, and run in the
// order of declaration. A test that filters the tree or leaves the page must put the full tree
// back for those after it.
class FileListToolsTest : public QObject
{
    Q_OBJECT

    QString m_strFixture;
    // Serves as the kernel's result directory and is deleted with the test object.
    QTemporaryDir m_results;
    std::unique_ptr<KTestFileListPage> m_page;

    KFileTreeView* Folders() { return m_page->ui.filetreelistView->GetFolderTree(); }
    QAbstractItemView* RightView() { return m_page->ui.filetreelistView->GetCurrentView()->GetView(); }

    // Selects a folder in the folder tree, so the right-hand view lists it.
    void SelectFolder(const QString& strPath)
    {
        // The checks in this helper return from the helper only. After a failure here the calling
        // test still runs on, with the old folder selected.
        const HTreeNode h = NodeAt(GetGuiKernel()->GetCurrentTree(), strPath);
        QVERIFY2(h, qPrintable(strPath));
        const QModelIndex index = Folders()->GetTreeModel()->IndexOfNode(h);
        QVERIFY(index.isValid());
        Folders()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
    }

    // The right-hand view's row of a node of the folder shown.
    QModelIndex RowOf(HTreeNode h)
    {
        // Rows are matched by the node handle that the model keeps as internal id, not by name. A
        // node that is not in the folder shown, or is filtered out, gives an invalid index.
        QAbstractItemModel* pModel = RightView()->model();
        for (int r = 0; r < pModel->rowCount(); ++r)
            if (static_cast<HTreeNode>(pModel->index(r, 0).internalId()) == h)
                return pModel->index(r, 0);
        return QModelIndex();
    }

    // A fresh find form: one press closes the open one, the next opens anew.
    KFindFileDialog* FreshFindForm()
    {
        // Works for a form that is visible or absent. For one hidden by its Close button the first
        // press already shows a form, and the second would close it again.
        if (m_page->GetFindDialog())
            m_page->ui.btnFindFile->click();
        m_page->ui.btnFindFile->click();
        return m_page->GetFindDialog();
    }

    // Presses Find Next until "No files find.": the names found, in order.
    // Each match must be the selected row of the right-hand view, inside
    // the folder selected in the folder tree.
    QStringList FindAll(const QString& strText, bool bMatchCase, bool bMatchWord)
    {
        // The form must be open already. Errors are added to the returned names as "unexpected"
        // entries, since the test macros cannot return from a function with a result; the caller's
        // comparison then fails and shows the text.
        KFindFileDialog* pForm = m_page->GetFindDialog();
        pForm->Form().lineEdit->setText(strText);
        pForm->Form().checkBoxMatchCase->setChecked(bMatchCase);
        pForm->Form().checkBoxMatchWord->setChecked(bMatchWord);
        const KNodeTree* pTree = GetGuiKernel()->GetCurrentTree();
        QStringList found;
        // Twenty presses are far more than the longest expected result of four names, so a search
        // that never reports its end still stops.
        for (int i = 0; i < 20; ++i)
        {
            // A new answerer for each press, so its texts belong to this press alone.
            KModalAnswerer answer;
            pForm->Form().btnFindNext->click();
            if (!answer.texts.isEmpty())
            {
                // The closing box must be the only one and carry the right title, and the page
                // must have dropped its recorded matches, so that the next press starts over.
                if (answer.texts != QStringList{"No files find."} || answer.titles != QStringList{"Information"} ||
                    !m_page->GetFoundNodes().empty())
                    found << "unexpected: " + answer.texts.join('|');
                return found;
            }
            // Each press must record exactly one more match: with two names collected so far, the
            // page has to hold three nodes now.
            if (m_page->GetFoundNodes().size() != static_cast<size_t>(found.size() + 1))
                return found << "unexpected: no match recorded";
            const HTreeNode h = m_page->GetFoundNodes().back();
            const QModelIndexList folders = Folders()->selectionModel()->selectedIndexes();
            const QModelIndexList rows = RightView()->selectionModel()->selectedIndexes();
            // The parent of the match has to be the folder selected on the left, and the selected
            // row on the right has to carry the node itself, so an equal name in another folder
            // does not pass.
            if (folders.isEmpty() || Folders()->NodeOf(folders.first()) != pTree->GetParent(h) || rows.isEmpty() ||
                static_cast<HTreeNode>(rows.first().internalId()) != h)
                return found << "unexpected: " + NameOf(pTree, h) + " not shown";
            found << NameOf(pTree, h);
        }
        return found << "unexpected: no end";
    }

private slots:
    void initTestCase()
    {
        // An empty path means that the fixture could not be made. A skip in this function skips
        // the other tests of the class as well.
        m_strFixture = GuiFixtureDir(QStringLiteral("list_tools"));
        if (m_strFixture.isEmpty())
            QSKIP("tests/fixtures/list_tools.sh failed (mkfs.fat and mtools are needed)");
        QVERIFY(m_results.isValid());
        KGuiKernel* pKernel = GetGuiKernel();
        pKernel->SetResultDirectory(m_results.path());
        // Must be set before RefreshDevices, which builds the device list that the volume is
        // looked up in below.
        qputenv("QDR_DISK_IMAGES", QFile::encodeName(m_strFixture + "/tools.img"));
        pKernel->SetRecoveryModule(RM_DAMAGED_PARTITION);
        pKernel->RefreshDevices(nullptr, 0);
        KVolumeManager* pVolumes = pKernel->GetVolumeManager();
        int nVolume = -1;
        // The volume is found by its type and its description, not by a fixed index, as other
        // entries may be listed too. The loop ends at the first match.
        for (int i = 0; i < pVolumes->GetVolumeCount() && nVolume < 0; ++i)
        {
            const tagVolumeInfo* pInfo = pVolumes->GetVolumeInfo(i);
            std::string strText;
            if (pInfo && pInfo->nVolumeType == VT_BASIC && pInfo->pVolumeIo &&
                pInfo->pVolumeIo->GetDescription(&strText) == 0 && strText == "tools.img")
                nVolume = i;
        }
        QVERIFY2(nVolume >= 0, "the FAT volume is listed");
        pKernel->SetSelectedVolume(nVolume);
        IVolumeIO* pVolume = pKernel->GetSelectedVolumeIO();
        IFileSystem* pFileSystem = pKernel->GetFileSystemMgr()->CreateForVolume(pVolume);
        QVERIFY(pFileSystem);
        // The order matters from here on: the file system becomes current and gets its volume, the
        // files are read, the tree is built from them, and only then is the page made and entered,
        // since it shows that tree.
        pKernel->SetCurrentFileSystem(pFileSystem);
        pFileSystem->SetVolumeIO(pVolume);
        QCOMPARE(pKernel->ReadFiles(nullptr, pFileSystem, -1), 0);
        QCOMPARE(pKernel->BuildFileTree(nullptr, pFileSystem), 0);
        m_page = std::make_unique<KTestFileListPage>();
        m_page->resize(900, 600);
        m_page->show();
        m_page->OnEnterPage();
        // Looks up the deepest path that the tests use, so an incomplete tree fails here and not
        // in a later test with a less telling message.
        QVERIFY(NodeAt(pKernel->GetCurrentTree(), "Docs/Reports/annual report.txt"));
    }

    void cleanupTestCase()
    {
        // The pointer is null when initTestCase ended before it made the page.
        if (m_page)
            m_page->OnLeavePage();
        m_page.reset();
    }

    // The form sits below the browser; Find file closes a shown form, and a
    // new one forgets the matches shown so far; Close only hides it.
    void FindFormOpensAndCloses()
    {
        m_page->ui.btnFindFile->click();
        KFindFileDialog* pForm = m_page->GetFindDialog();
        QVERIFY(pForm);
        // Not being a window shows that the form is embedded in the page, which the comparison of
        // layout positions below relies on.
        QVERIFY(!pForm->isHidden() && !pForm->isWindow());
        QVERIFY(m_page->ui.verticalLayout->indexOf(pForm) > m_page->ui.verticalLayout->indexOf(
                                                                 m_page->ui.filetreelistView));
        QCOMPARE(FindAll("chunks", false, false), QStringList{"CHUNKS.BIN"});
        // The search above ran to its end and so cleared its matches. This single press leaves one
        // recorded, so that the form opened next has something to forget.
        pForm->Form().lineEdit->setText("README");
        pForm->Form().btnFindNext->click();
        QCOMPARE(m_page->GetFoundNodes().size(), size_t(1));
        m_page->ui.btnFindFile->click();
        QVERIFY(!m_page->GetFindDialog());
        m_page->ui.btnFindFile->click();
        QVERIFY(m_page->GetFindDialog());
        QCOMPARE(m_page->GetFoundNodes().size(), size_t(0));
        m_page->GetFindDialog()->Form().btnCancel->click();
        // The button hides the form but the page still holds it, unlike after a press of the
        // page's own button, when GetFindDialog gives null.
        QVERIFY(m_page->GetFindDialog()->isHidden());
        m_page->ui.btnFindFile->click();
        QVERIFY(m_page->GetFindDialog() && !m_page->GetFindDialog()->isHidden());
    }

    // Each press shows the next match once, files and folders alike; a
    // folder's own children come before its subfolders' contents.
    void FindByName()
    {
        struct Case
        {
            const char* pszText;
            bool bMatchCase, bMatchWord;
            QStringList expected;  // in any order, but for the last
        };
        const QStringList reports{"Report.txt", "report-old.TXT", "Reports", "annual report.txt"};
        // Plain text matches anywhere in a name, while a pattern with wildcards has to cover the
        // whole name: "re?d*" finds README.TXT but not Report.txt. With whole names asked for,
        // "report" finds nothing, since no entry has just that name, and "report.TXT" finds
        // Report.txt as long as case is ignored.
        const std::vector<Case> cases = {
            {"report", false, false, reports},
            {"REPORT", false, false, reports},
            {"Report", true, false, {"Report.txt", "Reports"}},
            {"*.TXT", true, false, {"README.TXT", "report-old.TXT"}},
            {"*.txt", false, false, {"README.TXT", "Report.txt", "report-old.TXT", "annual report.txt"}},
            {"re?d*", false, false, {"README.TXT"}},
            {"*o?d*", true, false, {"report-old.TXT"}},
            {"report", false, true, {}},
            {"report.TXT", false, true, {"Report.txt"}},
            {"Report.TXT", true, true, {}},
            {"Photos", false, true, {"Photos"}},
            {"zzz", false, false, {}},
        };
        for (const Case& c : cases)
        {
            // A new form starts without recorded matches, so names found for the previous row are
            // not skipped in this one.
            QVERIFY(FreshFindForm());
            // A selected folder would have its subtree searched first, and the last search left
            // one selected; clearing it lets each row search in the plain order of the tree.
            Folders()->selectionModel()->clearSelection();
            const QStringList found = FindAll(c.pszText, c.bMatchCase, c.bMatchWord);
            // Only the copies are sorted. The list found keeps the order of the presses for the
            // check that "annual report.txt", two folders down, comes last.
            QStringList sortedFound = found, sortedExpected = c.expected;
            sortedFound.sort();
            sortedExpected.sort();
            QVERIFY2(sortedFound == sortedExpected, qPrintable(QString("%1: %2").arg(c.pszText, found.join(','))));
            if (c.expected.contains("annual report.txt"))
                QCOMPARE(found.last(), QString("annual report.txt"));
            // After "No files find." the sequence starts over.
            QCOMPARE(FindAll(c.pszText, c.bMatchCase, c.bMatchWord).size(), c.expected.size());
        }
        // With a folder selected, its subtree first, then the whole tree;
        // matches shown already are skipped.
        QVERIFY(FreshFindForm());
        // The match inside this folder is the last one in a search of the whole tree, so finding
        // it first shows that the selection decides the start. Four names in total show that the
        // second pass did not repeat it.
        SelectFolder("Docs/Reports");
        const QStringList found = FindAll("report", false, false);
        QCOMPARE(found.size(), reports.size());
        QCOMPARE(found.front(), QString("annual report.txt"));
        // An empty text does nothing.
        m_page->GetFindDialog()->Form().lineEdit->clear();
        // The answerer is there to catch a box, should one appear; its empty list shows that none
        // did.
        KModalAnswerer answer;
        m_page->GetFindDialog()->Form().btnFindNext->click();
        QCOMPARE(answer.texts, QStringList());
        QCOMPARE(m_page->GetFoundNodes().size(), size_t(0));
    }

    // The advanced filter: accepted with a pattern it shows the filtered
    // tree, rejected it changes nothing, "Do Not Use Filter" shows the full
    // tree again.
    void AdvancedFilterAppliedAndCleared()
    {
        KGuiKernel* pKernel = GetGuiKernel();
        const size_t nAllFiles = [&] {
            size_t n = 0;
            for (const tagListedEntry& e : ListTree(*pKernel->GetCurrentTree()))
                n += e.bFolder ? 0 : 1;
            return n;
        }();
        // Pins the number of files in the fixture, which the checks for the cleared filter rely on
        // below. Folders are not counted.
        QCOMPARE(nAllFiles, size_t(9));
        auto filesShown = [&] {
            QStringList files;
            KNodeTree* pShown = Folders()->GetNodeTree();
            // The browser has to show the very tree that the kernel holds as current. If not, the
            // message takes the place of the list and appears in the failed comparison.
            if (pShown != pKernel->GetCurrentTree())
                return QStringList{"the browser does not show the current tree"};
            for (const tagListedEntry& e : ListTree(*pShown))
                if (!e.bFolder)
                    files << QString::fromStdString(e.strPath);
            files.sort();
            return files;
        };
        // Wraps a function for the filter dialog into a handler for the answerer, which passes on
        // whatever modal dialog is open; other kinds are ignored.
        auto answerWith = [](std::function<void(KAdvancedFilterDlg*)> fn) {
            return [fn](QWidget* p) {
                if (auto* pDialog = qobject_cast<KAdvancedFilterDlg*>(p))
                    fn(pDialog);
            };
        };
        {
            // The answerer sits in a block of its own, so its timer has stopped before the next
            // one with a different answer is created.
            KModalAnswerer answer(answerWith([](KAdvancedFilterDlg* p) {
                p->Form().comboBoxName->setEditText("*.txt");
                p->Form().btnOK->click();
            }));
            m_page->ui.btnFilter->click();
        }
        // Written in the order that the sort gives, by character code: the dot in "Report.txt"
        // comes before the s of "Reports", and capitals come before small letters.
        const QStringList txt{"Docs/Report.txt", "Docs/Reports/annual report.txt", "Docs/report-old.TXT",
                              "README.TXT"};
        QCOMPARE(filesShown(), txt);
        QVERIFY(m_page->ui.totalSizeLabel->text().endsWith("in <B>4</B> files."));
        {
            // The earlier filter is still active at this point, so a cancelled dialog has to leave
            // the four text files shown, not the full tree.
            KModalAnswerer answer(answerWith([](KAdvancedFilterDlg* p) { p->Form().btnCancel->click(); }));
            m_page->ui.btnFilter->click();
        }
        QCOMPARE(filesShown(), txt);
        {
            KModalAnswerer answer(answerWith([](KAdvancedFilterDlg* p) {
                p->Form().btnRadioDoNotUseFilter->setChecked(true);
                p->Form().btnOK->click();
            }));
            m_page->ui.btnFilter->click();
        }
        QCOMPARE(static_cast<size_t>(filesShown().size()), nAllFiles);
        QVERIFY(m_page->ui.totalSizeLabel->text().endsWith(QString("in <B>%1</B> files.").arg(nAllFiles)));
        // A filter that keeps nothing but big files, then the full tree.
        {
            KModalAnswerer answer(answerWith([](KAdvancedFilterDlg* p) {
                // The pattern lets every name through, so the size range alone decides. BIG.BIN
                // passes with an upper limit of 30000 although it is too big for the 20 MB
                // preview, so the boxes do not count single bytes.
                p->Form().comboBoxName->setEditText("*");
                p->Form().useSize->setChecked(true);
                p->Form().size_from->setValue(100);
                p->Form().size_to->setValue(30000);
                p->Form().btnOK->click();
            }));
            m_page->ui.btnFilter->click();
        }
        QCOMPARE(filesShown(), (QStringList{"BIG.BIN", "Photos/CHUNKS.BIN"}));
        {
            KModalAnswerer answer(answerWith([](KAdvancedFilterDlg* p) {
                p->Form().btnRadioDoNotUseFilter->setChecked(true);
                p->Form().btnOK->click();
            }));
            m_page->ui.btnFilter->click();
        }
        // Also leaves the full tree in place for the tests that follow.
        QCOMPARE(static_cast<size_t>(filesShown().size()), nAllFiles);
    }

    // Every preview is opened from the list: the selected row and the
    // Preview button, or an activated row. The dialog shows the file's
    // bytes, read while the thumbnail jobs are held; refusals are boxes.
    void PreviewsFromTheList()
    {
        const QString strProgram = "Quenrow Data Recovery";
        struct Case
        {
            const char* pszFolder;
            const char* pszName;
            const char* pszSource;  // null: refused with pszRefusal
            int nTab;
            QSize imageSize;
            QString strRefusal;
        };
        // A row with a source file expects a preview with that file's bytes; a row without one
        // expects a box with the refusal text. PIC.PPM is the row that has to open on tab 2 with a
        // picture of 4 by 3 pixels.
        const std::vector<Case> cases = {
            {"Photos", "CHUNKS.BIN", "chunks.bin", 0, QSize(), QString()},
            {"Photos", "PIC.PPM", "pic.ppm", 2, QSize(4, 3), QString()},
            {"", "README.TXT", "README.TXT", 0, QSize(), QString()},
            {"", "BIG.BIN", nullptr, 0, QSize(), strProgram + " cannot preview a file that big than 20 MB."},
            {"", "Docs", nullptr, 0, QSize(), strProgram + " cannot preview a directory."},
        };
        const KNodeTree* pTree = GetGuiKernel()->GetCurrentTree();
        for (const Case& c : cases)
        {
            // Each row runs twice, first with the row selected and the button pressed, then with
            // the view's activated signal, so both ways have to give the same result.
            for (const bool bActivate : {false, true})
            {
                const QString strWhat = QString("%1/%2%3").arg(c.pszFolder, c.pszName, bActivate ? " activated" : "");
                SelectFolder(c.pszFolder);
                const HTreeNode h = NodeAt(pTree, QString(c.pszFolder) + "/" + c.pszName);
                const QModelIndex row = RowOf(h);
                QVERIFY2(row.isValid(), qPrintable(strWhat));
                // An activated folder row opens the folder instead.
                if (bActivate && !c.pszSource && c.strRefusal.contains("directory"))
                    continue;
                // The button has no row passed to it and works on the selection, so the row is
                // selected first.
                RightView()->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect |
                                                                        QItemSelectionModel::Rows);
                // Declared before the answerer so that it is destroyed after it, as the handler
                // writes through a pointer to it.
                tagShownPreview shown;
                KModalAnswerer answer(TakePreview(&shown));
                if (bActivate)
                    emit RightView()->activated(row);
                else
                    m_page->ui.btnFilePreview->click();
                // The click or signal returns only after the dialog was closed, so the hold on the
                // jobs must be over, for refused files as well.
                QVERIFY(!GetGuiKernel()->AreJobsHeld());
                if (!c.pszSource)
                {
                    QCOMPARE(answer.texts, QStringList{c.strRefusal});
                    QCOMPARE(answer.titles, QStringList{"Error"});
                    // An empty title shows that no preview dialog opened in addition to the box.
                    QVERIFY(shown.strTitle.isEmpty());
                    continue;
                }
                QVERIFY2(answer.texts.isEmpty(), qPrintable(strWhat + ": " + answer.texts.join('|')));
                QCOMPARE(shown.strTitle, QString(c.pszName));
                QVERIFY(shown.bJobsHeld);
                const QByteArray source = Contents(m_strFixture + "/src/" + c.pszSource);
                // Contents gives nothing for a file that it cannot open, and an empty preview
                // would then count as equal.
                QVERIFY(!source.isEmpty());
                QVERIFY2(shown.bytes == source, qPrintable(strWhat));
                QCOMPARE(shown.nTab, c.nTab);
                if (c.nTab == 2)
                    QCOMPARE(shown.imageSize, c.imageSize);
                if (QString(c.pszName) == "README.TXT")
                    QCOMPARE(shown.nTextLines, 2);
            }
        }
        // Nothing selected.
        RightView()->selectionModel()->clearSelection();
        KModalAnswerer answer;
        m_page->ui.btnFilePreview->click();
        QCOMPARE(answer.texts, QStringList{"Please select a file."});
        QCOMPARE(answer.titles, QStringList{"Information"});
    }

    // The legend is made once, shown without blocking, and goes with the page.
    void IconLegend()
    {
        m_page->ui.btnIconLegend->click();
        KIconLegendDlg* pLegend = m_page->GetIconLegendDlg();
        QVERIFY(pLegend);
        // No answerer is needed for this button: the click returns with the legend still open, and
        // no modal dialog is active.
        QVERIFY(pLegend->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        pLegend->hide();
        m_page->ui.btnIconLegend->click();
        // The second press has to show the same object again, not a second legend.
        QCOMPARE(m_page->GetIconLegendDlg(), pLegend);
        QVERIFY(pLegend->isVisible());
        // This pointer turns null when the dialog is deleted, so the check after leaving the page
        // tests the deletion itself and not just that the page dropped its own pointer.
        QPointer<KIconLegendDlg> watch(pLegend);
        m_page->OnLeavePage();
        QVERIFY(watch.isNull());
        QVERIFY(!m_page->GetIconLegendDlg() && !m_page->GetFindDialog());
        // The page is entered again for the next tests: the tree is rebuilt.
        KGuiKernel* pKernel = GetGuiKernel();
        QCOMPARE(pKernel->BuildFileTree(nullptr, pKernel->GetCurrentFileSystem()), 0);
        m_page->OnEnterPage();
    }

    // The export: the file dialog, the warning naming the drive, and a list
    // whose entries are the tree's, checked against fls; a No and a
    // cancelled file dialog leave nothing behind.
    void ExportFilesList()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString strPath = dir.path() + "/files.txt";
        // Sets the path for the page and returns an empty handler, so that one call can serve as
        // the answerer's argument. Message boxes are still answered without a handler.
        auto chooseFile = [this](const QString& strFile) {
            m_page->strExportFile = strFile;
            return std::function<void(QWidget*)>();
        };
        // The text has to name the root of the volume that holds the chosen file, so it is worked
        // out from the temporary directory and not fixed.
        const QString strWarning = QString("The file will be saved on drive '%1'.<BR><BR>Are you sure you want to "
                                           "continue?<BR><BR><B>CAUTION: NEVER SAVE THE FILE ON THE DRIVE THAT "
                                           "CONTAINS LOST DATA. THIS MAY CAUSE DISK OVERWRITE AND PERMANENT DATA "
                                           "LOSS!</B>")
                                       .arg(QStorageInfo(dir.path()).rootPath());
        {
            // With no file chosen the export has to stop before the warning, so no box is
            // expected.
            KModalAnswerer answer(chooseFile(QString()));
            m_page->ui.btnExportFilesList->click();
            QCOMPARE(answer.texts, QStringList());
        }
        {
            KModalAnswerer answer(chooseFile(strPath), QMessageBox::No);
            m_page->ui.btnExportFilesList->click();
            QCOMPARE(answer.texts, QStringList{strWarning});
            QCOMPARE(answer.titles, QStringList{"Warning!"});
            // The file must not even be created before the warning has been accepted.
            QVERIFY(!QFile::exists(strPath));
        }
        {
            KModalAnswerer answer(chooseFile(strPath));
            m_page->ui.btnExportFilesList->click();
            QCOMPARE(answer.texts, QStringList{strWarning});
        }
        const QByteArray text = Contents(strPath);
        QVERIFY(text.startsWith("Directory of \\\n\n"));

        // The listing back as entries.
        struct Line
        {
            std::string strPath, strDate;
            bool bFolder;
            u64 u64Size;
        };
        std::vector<Line> ours;
        std::string strFolder;
        std::istringstream in(text.toStdString());
        for (std::string s; std::getline(in, s);)
        {
            if (s.rfind("Directory of \\", 0) == 0)
            {
                // The heading up to and including the backslash is 14 characters long. "Directory
                // of \\Docs\\Reports" leaves a folder that becomes Docs/Reports, and the root's
                // heading leaves an empty string.
                strFolder = s.substr(14);
                std::replace(strFolder.begin(), strFolder.end(), '\\', '/');
                continue;
            }
            // Blank lines and lines that begin with a tab are not entries.
            if (s.empty() || s[0] == '\t')
                continue;
            // An entry has fixed columns: 17 characters of date, 2 between, 12 for the size or the
            // folder mark from position 19, 2 more between, and the name from position 33. A
            // shorter line would have no name.
            QVERIFY2(s.size() > 33, s.c_str());
            Line line;
            line.strDate = s.substr(0, 17);
            const std::string strSize = s.substr(19, 12);
            line.bFolder = strSize.find("<DIR>") != std::string::npos;
            // The conversion skips the blanks in front of the number. Folders count as 0.
            line.u64Size = line.bFolder ? 0 : std::strtoull(strSize.c_str(), nullptr, 10);
            // Entries of the root get no leading slash, which gives paths in the same form as
            // those of ListTree.
            line.strPath = (strFolder.empty() ? "" : strFolder + "/") + s.substr(33);
            ours.push_back(line);
        }
        // The tree's every entry, in the list with its size and kind.
        const std::vector<tagListedEntry> tree = ListTree(*GetGuiKernel()->GetCurrentTree());
        // Equal counts together with the lookup of each tree entry below show that the export has
        // no additional lines.
        QCOMPARE(ours.size(), tree.size());
        for (const tagListedEntry& e : tree)
        {
            const auto line =
                std::find_if(ours.begin(), ours.end(), [&](const Line& l) { return l.strPath == e.strPath; });
            QVERIFY2(line != ours.end(), e.strPath.c_str());
            QCOMPARE(line->bFolder, e.bFolder);
            if (!e.bFolder)
                QCOMPARE(line->u64Size, e.u64Size);
        }
        // fls's entries: paths (without case; a deleted name's first
        // character is lost), sizes, kinds and states.
        if (!HaveTool("fls"))
            QSKIP("sleuthkit (fls) is not installed: the list was compared with the tree only");
        // The options ask for all folders, full paths and the long form with sizes. Messages on
        // stderr are dropped so that they do not mix with the listing that is parsed.
        const std::vector<u8> vecFls =
            CommandOutput("fls -r -p -l " + ShellQuote((m_strFixture + "/tools.img").toStdString()) + " 2>/dev/null");
        const std::vector<tagListedEntry> expected = ParseFls(std::string(vecFls.begin(), vecFls.end()));
        // Pins the size of the listing, so that output cut short or parsed in part cannot pass.
        // The nine files of the filter test leave four folders.
        QCOMPARE(expected.size(), size_t(13));
        auto sameName = [](const tagListedEntry& want, const std::string& strOurs) {
            if (strOurs.size() != want.strPath.size())
                return false;
            // Position of the last name's first character: 5 in "Docs/Report.txt". Without a
            // slash, rfind gives npos, and adding 1 wraps that to 0, the start of the path.
            const size_t nFirst = want.strPath.rfind('/') + 1;
            // Characters are compared without case. FAT overwrites the first character when it
            // deletes a name, so a difference at that one position is accepted, and only for
            // deleted entries.
            for (size_t i = 0; i < strOurs.size(); ++i)
                if (tolower(static_cast<unsigned char>(strOurs[i])) !=
                        tolower(static_cast<unsigned char>(want.strPath[i])) &&
                    !(want.bDeleted && i == nFirst))
                    return false;
            return true;
        };
        size_t nListed = 0;
        for (const tagListedEntry& want : expected)
        {
            const auto line =
                std::find_if(ours.begin(), ours.end(), [&](const Line& l) { return sameName(want, l.strPath); });
            QVERIFY2(line != ours.end(), want.strPath.c_str());
            ++nListed;
            QCOMPARE(line->bFolder, want.bFolder);
            if (!want.bFolder)
            {
                QCOMPARE(line->u64Size, want.u64Size);
                // Seventeen blanks would be an entry without a date. The date is only checked for
                // presence, not against the one from fls.
                QVERIFY(line->strDate != std::string(17, ' '));
            }
            // The exported lines are not parsed for the deleted state, so it is taken from the
            // tree entry with the same path.
            const auto node = std::find_if(tree.begin(), tree.end(),
                                           [&](const tagListedEntry& e) { return e.strPath == line->strPath; });
            QVERIFY(node != tree.end());
            QVERIFY2(node->bDeleted == want.bDeleted, want.strPath.c_str());
        }
        // Each entry of fls was found above, so equal numbers mean that the export lists nothing
        // that fls does not.
        QCOMPARE(nListed, ours.size());
    }
};

QTEST_MAIN(FileListToolsTest)
#include "FileListTools_guitest.moc"
