// The application shell: the home page's status line and module buttons,
// the recovery frame's page stack and status line, the main window's title
// and its questions, answered from a timer.
#include "kernel/GuiKernel.h"
#include "tests/kernel/GuiFixture.h"
#include "ui/KHomePage.h"
#include "ui/KRecoveryPage.h"
#include "ui/Velmorin.h"
#include "ui/WebPages.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

namespace
{
// A page of the stack that logs its calls.
class KLogPage : public QWidget, public ITablePage
{
public:
    // Pages of one test share a single list, so its entries show the order of calls across pages
    // and not just within one.
    KLogPage(int nNumber, QStringList& log) : m_nNumber(nNumber), m_log(log) {}
    void OnEnterPage() override { m_log << QString("enter %1").arg(m_nNumber); }
    void OnLeavePage() override { m_log << QString("leave %1").arg(m_nNumber); }

private:
    int m_nNumber;
    QStringList& m_log;
};

// Delivers the event directly and synchronously: when Hover returns, the widget has already
// reacted, and no real pointer is involved.
void Hover(QWidget* pWidget)
{
    const QPointF pos(5, 5);
    QEnterEvent event(pos, pos, pWidget->mapToGlobal(pos));
    QCoreApplication::sendEvent(pWidget, &event);
}

void Unhover(QWidget* pWidget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(pWidget, &event);
}

// Answers the next question box with the button given and keeps its text;
// a box that never comes leaves the text empty.
class KAnswer : public QObject
{
public:
    // Must be created before the action that opens the box. A modal box keeps its caller waiting
    // in a nested event loop, and only this timer, firing there every 10 ms, can reach the box.
    explicit KAnswer(QMessageBox::StandardButton button) : m_button(button)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* pWidget : QApplication::topLevelWidgets())
            {
                auto* pBox = qobject_cast<QMessageBox*>(pWidget);
                if (!pBox || !pBox->isVisible())
                    continue;
                // Everything is read before the click, because the click ends the box and its
                // owner may destroy it at once.
                strTitle = pBox->windowTitle();
                strText = pBox->text();
                bDefaultButton = pBox->defaultButton() != nullptr;
                // Stopped after the first answer, so one object answers one box; a test that
                // expects two questions needs two objects.
                m_timer.stop();
                pBox->button(m_button)->click();
                return;
            }
        });
        m_timer.start(10);
    }
    QString strTitle;
    QString strText;
    // Tells whether the box had a button set as its default. It stays false too when no box came,
    // so it means something only together with strText.
    bool bDefaultButton = false;

private:
    QMessageBox::StandardButton m_button;
    QTimer m_timer;
};
}  // namespace

class ShellTest : public QObject
{
    Q_OBJECT

private:
    // Path of the demo disk image; empty if the fixture could not be made, in which case the tests
    // that need volumes skip themselves.
    QString m_strDemo;

private slots:
    // Runs once before the other slots, so both variables are in place before a test creates its
    // first window. The volume counts expected further down belong to this demo disk.
    void initTestCase()
    {
        const QString strDir = GuiFixtureDir(QStringLiteral("demo_disk"));
        if (!strDir.isEmpty())
            m_strDemo = strDir + "/demo.img";
        qputenv("QDR_DISK_IMAGES", QFile::encodeName(m_strDemo));
        qputenv("QDR_NO_SYSTEM_DEVICES", "1");
    }

    // Runs once after the last test, when the windows the tests made on their stacks are gone.
    void cleanupTestCase() { GetGuiKernel()->Shutdown(); }

    void HomePageStatusLineFollowsTheMouse()
    {
        KHomePage page;
        page.show();
        QCOMPARE(page.ui.desktop->size(), QSize(800, 550));
        const std::pair<QWidget*, QString> buttons[] = {
            {page.ui.btnUndeleteRecovery, "Recover accidentally deleted files and folders."},
            {page.ui.btnPartitionRecovery, "Recover files from lost/deleted partitions."},
            {page.ui.btnPhotoRecovery,
             "Recover photo, music and video from memory card, memory stick and flash drive."},
            {page.ui.btnCompleteRecovery,
             "Recover files from existing partition for any condition. For example: damaged partition, reformatted "
             "partition, drive displayed as RAW and Windows asks - \"Do you want to format this drive?\""},
        };
        for (const auto& [pButton, strTip] : buttons)
        {
            QCOMPARE(pButton->size(), QSize(303, 106));
            QVERIFY(pButton->isVisible());
            QCOMPARE(pButton->cursor().shape(), Qt::PointingHandCursor);
            Hover(pButton);
            QCOMPARE(page.ui.statusLabel->text(), strTip);
            // Leaving a button empties the home page's line. The recovery frame differs: it puts
            // the maker notice back, as FrameStatusLineAndModule checks.
            Unhover(pButton);
            QCOMPARE(page.ui.statusLabel->text(), QString());
        }
        // The four visible buttons form a grid. With a size of 303 by 106, the columns at 60 and
        // 416 leave a gap of 53 pixels, and the rows at 195 and 316 leave 15.
        QCOMPARE(page.ui.btnUndeleteRecovery->pos(), QPoint(60, 195));
        QCOMPARE(page.ui.btnCompleteRecovery->pos(), QPoint(416, 195));
        QCOMPARE(page.ui.btnPartitionRecovery->pos(), QPoint(60, 316));
        QCOMPARE(page.ui.btnPhotoRecovery->pos(), QPoint(416, 316));
        // The CD/DVD button, the link labels and the link row are hidden.
        for (QWidget* pHidden : {static_cast<QWidget*>(page.ui.btnCDRecovery), static_cast<QWidget*>(page.ui.label_7),
                                 static_cast<QWidget*>(page.ui.label_9), static_cast<QWidget*>(page.ui.label_11)})
            QVERIFY(pHidden->isHidden());
        QCOMPARE(page.ui.label_copyright->text(), MakerNotice());
    }

    // A page wider than the desktop picture repeats the picture's left 35
    // columns to its right.
    void HomePageTilesTheDesktopEdge()
    {
        KHomePage page;
        page.resize(1000, 600);
        page.show();
        const QImage shown = page.grab().toImage();
        const QImage desktop(":/XJQ/Resources/desktop.png");
        QCOMPARE(desktop.size(), QSize(800, 600));
        // The repeats are counted from the page's left edge, not from column 800: 805 is 23 * 35
        // and shows column 0, 870 shows column 30 and 999 shows column 19. Row 560 lies below the
        // 550 rows of the desktop widget but still inside the 600 of the picture.
        for (int y : {10, 100, 151, 300, 560})
            for (int x : {805, 870, 999})
                QCOMPARE(shown.pixelColor(x, y), desktop.pixelColor(x % 35, y));
        // The desktop itself shows the whole picture.
        QCOMPARE(shown.pixelColor(400, 30), desktop.pixelColor(400, 30));
    }

    void PageStackShowsOnePage()
    {
        KRecoveryPage frame;
        QCOMPARE(frame.GetCurrentPage(), int(RP_DEVICE_LIST));
        // The frame's own pages are there from the start; pages added later
        // replace them.
        for (int nPage = RP_DEVICE_LIST; nPage <= RP_FILE_LIST; ++nPage)
            QVERIFY(frame.PageForIndex(nPage) != nullptr);
        QStringList log;
        KLogPage* apPages[4];
        // Added out of order: each takes its place in the stack.
        for (int nPage : {RP_FILE_LIST, RP_DEVICE_LIST, RP_FULLSCAN_FILESYSTEM_LIST, RP_LOST_PARTITION_LIST})
        {
            // The number serves as the page's place and as its name in the log, so "enter 3" means
            // the page added for RP_FILE_LIST.
            apPages[nPage] = new KLogPage(nPage, log);
            frame.AddPage(nPage, apPages[nPage]);
        }
        auto* pLayout = frame.ui.pageContainer->layout();
        for (int i = 0; i < 4; ++i)
            QCOMPARE(pLayout->itemAt(i)->widget(), apPages[i]);
        // An index past either end gives null, which callers have to expect.
        QCOMPARE(frame.PageForIndex(4), nullptr);
        QCOMPARE(frame.PageForIndex(-1), nullptr);
        // Needed before the visibility checks: isVisible is false for a child as long as its
        // window is not shown.
        frame.show();
        const auto visible = [&] {
            QStringList shown;
            for (int i = 0; i < 4; ++i)
                if (apPages[i]->isVisible())
                    shown << QString::number(i);
            return shown.join(',');
        };

        frame.ShowPage(RP_FILE_LIST);
        // Page 0 is left although it was never entered, because the frame counts the device list
        // as current from the start.
        QCOMPARE(log.join("; "), QString("leave 0; enter 3"));
        QCOMPARE(visible(), QString("3"));
        QCOMPARE(frame.GetCurrentPage(), int(RP_FILE_LIST));
        log.clear();
        frame.ShowPage(RP_FILE_LIST);  // the same page is left and entered again
        QCOMPARE(log.join("; "), QString("leave 3; enter 3"));
        log.clear();
        // An index without a page still leaves and hides the current one, but nothing is entered
        // and the current index stays 3. That is why the next ShowPage logs "leave 3" once more.
        frame.ShowPage(7);
        QCOMPARE(log.join("; "), QString("leave 3"));
        QCOMPARE(visible(), QString());
        QCOMPARE(frame.GetCurrentPage(), int(RP_FILE_LIST));
        log.clear();
        frame.ShowPage(RP_LOST_PARTITION_LIST);
        // LeaveCurrentPage only notifies the page: it neither hides it nor remembers the call, so
        // two calls log "leave 1" twice and page 1 stays visible.
        frame.LeaveCurrentPage();
        frame.LeaveCurrentPage();
        QCOMPARE(log.join("; "), QString("leave 3; enter 1; leave 1; leave 1"));
        QCOMPARE(visible(), QString("1"));
    }

    void FrameStatusLineAndModule()
    {
        KRecoveryPage frame;
        frame.show();
        QCOMPARE(frame.ui.statusLabel->text(), MakerNotice());
        Hover(frame.ui.btnHome);
        QCOMPARE(frame.ui.statusLabel->text(), QString("Return to main menu."));
        Unhover(frame.ui.btnHome);
        QCOMPARE(frame.ui.statusLabel->text(), MakerNotice());
        Hover(frame.ui.btnSupport);
        QCOMPARE(frame.ui.statusLabel->text(), QString("Launch help document"));
        QCOMPARE(frame.ui.btnSupport->text(), QString("Help"));
        QCOMPARE(frame.ui.btnHome->size(), QSize(101, 43));
        // The casts give the braced list a single element type. isHidden is true only for a widget
        // that is itself hidden, while a test of isVisible could also fail because of a parent.
        for (QWidget* pHidden : {static_cast<QWidget*>(frame.ui.btnHelp), static_cast<QWidget*>(frame.ui.btnBootableCD),
                                 static_cast<QWidget*>(frame.ui.tableWidget)})
            QVERIFY(pHidden->isHidden());
        QCOMPARE(frame.ui.logoLabel->width(), 165);

        // Takes the frame's own module button, not the one on the home page. It sets the kernel's
        // module, writes the name into the label and disables the button of the module now open.
        frame.SelectModule(frame.ui.btnPhotoRecovery);
        QCOMPARE(GetGuiKernel()->GetRecoveryModule(), int(RM_DIGITAL_MEDIA));
        QCOMPARE(frame.ui.logoLabel->text(), QString("<B>Current Module:<BR>Photo Recovery</B>"));
        QVERIFY(!frame.ui.btnPhotoRecovery->isEnabled());
        QVERIFY(frame.ui.btnUndelete->isEnabled());
        frame.SelectModule(nullptr);  // no module button: module unchanged, all enabled
        QCOMPARE(GetGuiKernel()->GetRecoveryModule(), int(RM_DIGITAL_MEDIA));
        QVERIFY(frame.ui.btnPhotoRecovery->isEnabled());
    }

    // Each home-page button opens its module on the frame, after the volume
    // list was rebuilt: CD/DVD drives only for the hidden CD/DVD button.
    void ModuleButtonsOpenTheirModule_data()
    {
        // The names are compared literally with the label on the frame, so their wording has to
        // stay exactly as the program shows it, "Recover Delete Files" included.
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("module");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("volumes");
        QTest::newRow("undelete") << "btnUndeleteRecovery" << int(RM_UNDELETE) << "Recover Delete Files" << 3;
        QTest::newRow("damaged partition") << "btnCompleteRecovery" << int(RM_DAMAGED_PARTITION) << "Unformat Recovery" << 3;
        QTest::newRow("lost partition") << "btnPartitionRecovery" << int(RM_LOST_PARTITION) << "Partition Recovery" << 3;
        QTest::newRow("digital media") << "btnPhotoRecovery" << int(RM_DIGITAL_MEDIA) << "Photo Recovery" << 3;
        QTest::newRow("CD/DVD, hidden") << "btnCDRecovery" << int(RM_CD_DVD) << "CD/DVD Recovery" << 0;
    }

    void ModuleButtonsOpenTheirModule()
    {
        QFETCH(QString, button);
        QFETCH(int, module);
        QFETCH(QString, name);
        QFETCH(int, volumes);
        if (m_strDemo.isEmpty())
            QSKIP("the demo disk could not be made");
        Velmorin window;
        window.show();
        QCOMPARE(window.windowTitle(), QString("Quenrow Data Recovery v4.0"));
        KHomePage* pHome = window.GetHomePage();
        KRecoveryPage* pFrame = window.GetRecoveryPage();
        QVERIFY(pHome->isVisible());
        QVERIFY(!pFrame->isVisible());
        auto* pButton = pHome->findChild<QPushButton*>(button);
        QVERIFY(pButton);
        // Starts from a module other than the expected one, so the check after the click cannot
        // pass on a leftover value. The undelete row starts from RM_CD_DVD, the others from
        // RM_UNDELETE.
        GetGuiKernel()->SetRecoveryModule(module == RM_UNDELETE ? RM_CD_DVD : RM_UNDELETE);
        pButton->click();
        QCOMPARE(GetGuiKernel()->GetRecoveryModule(), module);
        QCOMPARE(GetGuiKernel()->GetVolumeManager()->GetVolumeCount(), volumes);
        QVERIFY(!pHome->isVisible());
        QVERIFY(pFrame->isVisible());
        QCOMPARE(pFrame->ui.logoLabel->text(), QString("<B>Current Module:<BR>%1</B>").arg(name));
        // The module value is the index into this list, so the names must stand in the order of
        // the RM_ constants.
        auto* pFrameButton = pFrame->findChild<QPushButton*>(
            QStringList{"btnUndelete", "btnCompleteRecovery", "btnPartitionRecovery", "btnPhotoRecovery",
                        "btnCDRecovery"}[module]);
        QVERIFY(!pFrameButton->isEnabled());
        // The progress dialog shown while the volumes were read must be gone by the time the click
        // returns.
        QCOMPARE(GetGuiKernel()->GetProgressDialog(), nullptr);

        // Home with the device list shown: back at once, no question.
        KAnswer answer(QMessageBox::Yes);
        pFrame->ui.btnHome->click();
        QVERIFY(pHome->isVisible());
        QVERIFY(!pFrame->isVisible());
        QCoreApplication::processEvents();
        // A modal box would have held click() until it was answered and left its text here, so an
        // empty text means that none came.
        QCOMPARE(answer.strText, QString());
    }

    void HomeDuringAJobAsksFirst_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No keeps the job") << false;
        QTest::newRow("Yes returns home") << true;
    }

    void HomeDuringAJobAsksFirst()
    {
        QFETCH(bool, yes);
        Velmorin window;
        window.show();
        KRecoveryPage* pFrame = window.GetRecoveryPage();
        QStringList log;
        // Log pages take the place of the real ones, which makes it visible whether the question
        // leads to the page being left.
        for (int nPage = 0; nPage < 4; ++nPage)
            pFrame->AddPage(nPage, new KLogPage(nPage, log));
        // The frame is opened by hand here and not by a home-page button, so the module has to be
        // set as well; its name appears in the question.
        GetGuiKernel()->SetRecoveryModule(RM_DAMAGED_PARTITION);
        window.GetHomePage()->hide();
        pFrame->show();
        pFrame->ShowPage(RP_FILE_LIST);
        // Drops the entries of ShowPage, "leave 0; enter 3", so that only the effect of the home
        // button is compared.
        log.clear();
        KAnswer answer(yes ? QMessageBox::Yes : QMessageBox::No);
        pFrame->ui.btnHome->click();
        QCOMPARE(answer.strTitle, QString("Quenrow Data Recovery"));
        QCOMPARE(answer.strText, QString("Close Unformat Recovery?"));
        // With no default button set, the box does not point the user to either answer.
        QVERIFY(!answer.bDefaultButton);
        QCOMPARE(pFrame->isVisible(), !yes);
        QCOMPARE(window.GetHomePage()->isVisible(), yes);
        // Going home does not reset the page index: the frame stays on the file list whichever
        // answer was given.
        QCOMPARE(pFrame->GetCurrentPage(), int(RP_FILE_LIST));
        // Yes notifies the page once before the frame goes away; No must not touch the page, since
        // its job goes on.
        QCOMPARE(log.join("; "), yes ? QString("leave 3") : QString());
    }

    void CloseAsksEveryTime()
    {
        // The window has to be on the heap, because WA_DeleteOnClose makes Qt delete it after an
        // accepted close. The QPointer turns null at that moment, which the last check relies on.
        QPointer<Velmorin> pWindow = new Velmorin;
        pWindow->setAttribute(Qt::WA_DeleteOnClose);
        pWindow->show();
        // Two rounds show that a refused close does not switch the question off for the next
        // attempt.
        for (int i = 0; i < 2; ++i)
        {
            KAnswer no(QMessageBox::No);
            QVERIFY(!pWindow->close());
            QCOMPARE(no.strText, QString("Exit now?"));
            QCOMPARE(no.strTitle, QString("Quenrow Data Recovery"));
            QVERIFY(pWindow->isVisible());
        }
        KAnswer yes(QMessageBox::Yes);
        QVERIFY(pWindow->close());
        QCOMPARE(yes.strText, QString("Exit now?"));
        // Deletion on close is only posted as an event. No event loop runs between these lines, so
        // the event is delivered by hand before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(pWindow.isNull());
    }
};

// Creates the application object and runs the private slots as tests. The .moc file is included
// because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(ShellTest)
#include "Shell_guitest.moc"
