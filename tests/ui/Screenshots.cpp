// Grabs the program's pages into PNG files of the directory given: the home
// page (plain and with a module button under the mouse), the recovery frame
// of each module as its home-page button opens it, and the kernel's
// progress dialog. scripts/screenshots.sh runs it under Xvfb.
#include "kernel/GuiKernel.h"
#include "kernel/KCalcPartitionLayoutDlg.h"
#include "kernel/KFullScanDlg.h"
#include "kernel/KQuickScanLostPartitionDlg.h"
#include "kernel/KSaveFileSettingDlg.h"
#include "kernel/KernelProgressDialog.h"
#include "tests/ui/BrowserScreenshots.h"
#include "ui/KHomePage.h"
#include "ui/KRecoveryPage.h"
#include "ui/Velmorin.h"
#include "ui/WebPages.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLoggingCategory>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace
{
// Counts pictures that could not be written. One failure does not stop the run: the remaining
// pictures are still taken, and main then returns 1 instead of 0.
int g_nFailures = 0;

void Settle()
{
    // One pass is not enough, since showing a window leads to further layout and paint events,
    // some of them delivered by the window system a little later. Five passes with 20 ms pauses
    // give them about 100 ms.
    for (int i = 0; i < 5; ++i)
    {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

// The parameter list is also that of the callback handed to browser_screenshots::Shoot, so the two
// change together.
void Save(QWidget* pWidget, const QString& strDir, const QString& strName)
{
    Settle();
    const QString strPath = strDir + "/" + strName;
    if (!pWidget->grab().save(strPath, "PNG"))
    {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
        ++g_nFailures;
        return;
    }
    std::printf("%s\n", qPrintable(strPath));
}
}  // namespace

int main(int argc, char** argv)
{
    // QApplication takes Qt's own options out of argc and argv, so the count tested below covers
    // only what is left: "-platform offscreen out" still passes as one argument.
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.core.qmetaobject.connectslotsbyname=false"));
    QApplication::setApplicationName(ApplicationName());
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    const QString strDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(strDir);
    {
        // The window lives in a block of its own, so it is destroyed before the kernel is shut
        // down at the end of main.
        Velmorin window;
        window.adjustSize();
        window.show();
        KHomePage* pHome = window.GetHomePage();
        Save(&window, strDir, "home.png");

        const QPointF pos(20, 20);
        // The event is sent straight to the button, so the picture does not depend on where the
        // real pointer is. The leave event afterwards undoes the hover for the pictures that
        // follow.
        QEnterEvent enter(pos, pos, pos);
        QCoreApplication::sendEvent(pHome->ui.btnCompleteRecovery, &enter);
        Save(&window, strDir, "home-hover.png");
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(pHome->ui.btnCompleteRecovery, &leave);

        // Both arrays are indexed by nModule: 2 clicks btnPartitionRecovery and writes
        // frame-2-lost-partition.png. The button names are looked up at run time and must equal
        // the object names in the form.
        const char* const apszButtons[] = {"btnUndeleteRecovery", "btnCompleteRecovery", "btnPartitionRecovery",
                                           "btnPhotoRecovery", "btnCDRecovery"};
        const char* const apszNames[] = {"undelete", "damaged-partition", "lost-partition", "digital-media", "cd-dvd"};
        for (int nModule = 0; nModule < 5; ++nModule)
        {
            pHome->findChild<QPushButton*>(apszButtons[nModule])->click();
            KRecoveryPage* pFrame = window.GetRecoveryPage();
            Save(&window, strDir, QString("frame-%1-%2.png").arg(nModule).arg(apszNames[nModule]));
            if (nModule == 0)
            {
                QEnterEvent enterHome(pos, pos, pos);
                QCoreApplication::sendEvent(pFrame->ui.btnHome, &enterHome);
                Save(&window, strDir, "frame-home-hover.png");
                QCoreApplication::sendEvent(pFrame->ui.btnHome, &leave);
            }
            // Back to the home page for the next round. The frame still shows its device list
            // here, so no question box comes up to block the loop.
            pFrame->ui.btnHome->click();
        }

        KKernelProgressDialog dialog(&window, QCoreApplication::translate("QObject", "Scanning Devices..."),
                                     QCoreApplication::translate("QObject", "Scanning attached devices, please wait..."));
        dialog.SetRange(3000000000ull);
        dialog.SetProgress(1200000000ull);
        Save(&dialog, strDir, "progress-dialog.png");
    }
    // The variable may hold several paths parted by colons, and the first is used: "/a.img:/b.img"
    // gives "/a.img". Unset, it gives an empty string and the browser pictures are left out.
    const QString strDemoImage = qEnvironmentVariable("QDR_DISK_IMAGES").section(QLatin1Char(':'), 0, 0);
    if (!strDemoImage.isEmpty())
        browser_screenshots::Shoot(strDir, strDemoImage, Save);
    {
        KSaveFileSettingDlg settings;
        settings.ChooseDirectory(QDir::tempPath());
        settings.show();
        Save(&settings, strDir, "save-files.png");

        KQuickScanLostPartitionDlg quick;
        quick.show();
        quick.SetMaxValue(1000);
        quick.Start();
        quick.SetValue(400);
        Save(&quick, strDir, "quick-scan.png");

        KCalcPartitionLayoutDlg calc;
        calc.show();
        calc.SetValue(0);
        Save(&calc, strDir, "calculating.png");

        // The full-scan dialog is grabbed while its constructor runs.
        std::vector<IFileSystem*> vecScanners;
        // Queued before the dialog is made, the call runs once the constructor processes events.
        // The dialogs above are still open as top-level windows, so the cast picks out the scan
        // dialog.
        QTimer::singleShot(0, [&strDir] {
            for (QWidget* pWidget : QApplication::topLevelWidgets())
                if (auto* pScan = qobject_cast<KFullScanDlg*>(pWidget); pScan && pScan->isVisible())
                {
                    ScannedInfo info{};
                    info.nFatBootRecords = 2;
                    info.nFatFolders = 41;
                    info.nFatFiles = 1234;
                    info.nFilesIdentified = 87;
                    pScan->on_thread_progress_scanning_information(info, "0:3:27", "0:12:0");
                    pScan->SetMaxValue(1000);
                    pScan->SetValue(220);
                    Save(pScan, strDir, "full-scan.png");
                }
        });
        KFullScanDlg scan(&vecScanners, nullptr, nullptr, RM_UNDELETE);
    }
    GetGuiKernel()->Shutdown();
    return g_nFailures ? 1 : 0;
}
