#include "ui/ScanDialogs.h"

#include "device/PartitionQuickScanner.h"
#include "device/VolumeIO.h"
#include "kernel/GuiKernel.h"
#include "kernel/KFullScanDlg.h"
#include "kernel/KQuickScanLostPartitionDlg.h"
#include "kernel/UsageBitmap.h"

#include <cstring>

tagFullScanOutcome RunFullScan(std::vector<IFileSystem*>& vecScanners, const KBitmap* pMap, int nSectorsPerCluster,
                               i64 s64Offset, QWidget* pParent)
{
    tagFullScanOutcome outcome;
    KUsageBitmap usage;
    KUsageBitmap* pUsage = nullptr;
    if (pMap && pMap->GetByteLength() > 0 && usage.bitmap.Create(pMap->GetLastIndex() + 1))
    {
        memcpy(usage.bitmap.GetData(), pMap->GetData(), static_cast<size_t>(pMap->GetByteLength()));
        usage.nSectorsPerCluster = nSectorsPerCluster;
        usage.s64ScanningOffset = s64Offset;
        pUsage = &usage;
    }
    KFullScanDlg dialog(&vecScanners, pUsage, pParent);
    outcome.bCanceled = dialog.WasCanceled();
    outcome.u64Unreadable = dialog.GetUnreadableSectors();
    return outcome;
}

void RunQuickScan(KPartitionQuickScanner* pScanner, QWidget* pParent)
{
    if (!pScanner)
        return;
    KQuickScanLostPartitionDlg dialog(pParent);
    pScanner->SetProgressClient(&dialog);
    dialog.show();
    dialog.update();
    pScanner->Scan();
    dialog.hide();
    pScanner->SetProgressClient(nullptr);
}
