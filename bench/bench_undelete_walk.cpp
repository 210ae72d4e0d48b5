// The Undelete walk on a 100,000-file FAT32 image (tests/fixtures/
// fat_bench.sh): from the Recover click on the device list to the file list
// shown, against sleuthkit's "fls -r" on the same image. Prints both; the
// walk must take at most fls's time.
#include "FatBenchImage.h"

#include "device/VolumeIO.h"
#include "kernel/GuiKernel.h"
#include "ui/KDeviceListPage.h"
#include "ui/KHomePage.h"
#include "ui/KRecoveryPage.h"
#include "ui/Velmorin.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace
{
double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QDR_NO_SYSTEM_DEVICES", "1");
    const std::string strImage = FatBenchImage("files.img");
    if (strImage.empty())
        return 1;
    qputenv("QDR_DISK_IMAGES", strImage.c_str());
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.core.qmetaobject.connectslotsbyname=false"));
    QTemporaryDir results;
    GetGuiKernel()->SetResultDirectory(results.path());

    double dWalk = 1e9;
    int nFiles = 0;
    {
        Velmorin window;
        window.show();
        for (int nRun = 0; nRun < 3; ++nRun)
        {
            window.GetHomePage()->ui.btnUndeleteRecovery->click();
            KRecoveryPage* pFrame = window.GetRecoveryPage();
            // An image has no mounted file system: its volume gets a letter as a mount would.
            KVolumeManager* pVolumes = GetGuiKernel()->GetVolumeManager();
            for (int i = 0; i < pVolumes->GetVolumeCount(); ++i)
                if (tagVolumeInfo* pInfo = pVolumes->GetVolumeInfo(i); pInfo && pInfo->nVolumeType == VT_BASIC)
                    pInfo->strName = "E:";
            KDeviceListPage* pPage = pFrame->GetDeviceListPage();
            pPage->OnEnterPage();
            QTreeWidget* pTree = pPage->ui.deviceTree;
            for (int i = 0; i < pTree->topLevelItemCount(); ++i)
                if (pTree->topLevelItem(i)->data(0, Qt::UserRole).toInt() == KDeviceListPage::ROW_VOLUME)
                    pTree->setCurrentItem(pTree->topLevelItem(i));
            const auto start = std::chrono::steady_clock::now();
            pPage->ui.btnOpen->click();
            QApplication::processEvents();
            dWalk = std::min(dWalk, Seconds(start));
            if (pFrame->GetCurrentPage() != RP_FILE_LIST)
            {
                fprintf(stderr, "the file list was not shown\n");
                return 1;
            }
            // Every file of the volume, not only the deleted ones shown.
            u64 u64Bytes = 0;
            GetGuiKernel()->SetFileFilter(1, 1, 1);
            GetGuiKernel()->GetCurrentTree()->CountFiles(&u64Bytes, &nFiles);
            pFrame->ShowPage(RP_DEVICE_LIST);
            pFrame->ui.btnHome->click();
        }
    }
    double dFls = 1e9;
    for (int nRun = 0; nRun < 3; ++nRun)
    {
        const auto start = std::chrono::steady_clock::now();
        if (system(("fls -r '" + strImage + "' > /dev/null").c_str()) != 0)
        {
            fprintf(stderr, "fls failed (is sleuthkit installed?)\n");
            return 1;
        }
        dFls = std::min(dFls, Seconds(start));
    }
    GetGuiKernel()->Shutdown();
    printf("files listed:                      %d\n", nFiles);
    printf("Recover to file list shown:        %.3f s (best of 3)\n", dWalk);
    printf("fls -r:                            %.3f s (best of 3)\n", dFls);
    printf("ratio: %.2f of fls's time (at most 1.00 wanted)\n", dWalk / dFls);
    return dWalk <= dFls && nFiles >= 100000 ? 0 : 1;
}
