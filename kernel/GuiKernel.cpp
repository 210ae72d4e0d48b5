/*
 * Carries out the blocking steps of a recovery (device scan, record loading, tree building) on the
 * calling thread and keeps the state they share consistent. One helper owns the progress dialog,
 * and the kernel hands itself to the engine as progress client, so the engine's calls end up in
 * that dialog. Trees refer to records of the file systems, which read through the volume list's
 * readers; releases therefore go from jobs to trees, file systems and volumes. Filters fill a
 * second tree from the full one and switch the current tree to it.
 */
#include "kernel/GuiKernel.h"

#include "device/SameMedium.h"
#include "device/TypeNames.h"
#include "filesystems/FileSystemFactories.h"
#include "fsframe/FileSystem.h"
#include "kernel/KernelProgressDialog.h"
#include "platform/PlatformDevice.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

namespace
{
// Translations are looked up by context and source text together, so changing either one loses the
// translation and shows the text as written here.
QString Tr(const char* pszText)
{
    return QCoreApplication::translate("QObject", pszText);
}

// The name is decoded as UTF-8, unlike volume labels and drive names, which are in the local 8-bit
// code page.
QString FsName(int nPartitionType)
{
    std::string strName;
    GetFsTypeName(nPartitionType, strName);
    return QString::fromUtf8(strName.c_str());
}
}  // namespace

KKernelFileSystemMgr::KKernelFileSystemMgr(KGuiKernel* pKernel, std::span<const tagFileSystemFactory> factories)
    : KFileSystemMgr(factories), m_pKernel(pKernel)
{
}

KKernelFileSystemMgr::~KKernelFileSystemMgr()
{
    // The kernel has released everything by now; the base destructor only
    // finds an empty list.
    m_pKernel = nullptr;
}

int KKernelFileSystemMgr::Release(IFileSystem* pFileSystem)
{
    // Only a file system in this list may cost the user the trees and jobs; for another pointer
    // just the base call is made.
    bool bOwned = false;
    for (int i = 0; i < GetCount(); ++i)
        bOwned = bOwned || GetFileSystem(i) == pFileSystem;
    if (bOwned && m_pKernel)
    {
        // Trees may graft the records of several file systems: both are emptied.
        m_pKernel->BeforeFileSystemsRelease(pFileSystem);
    }
    return KFileSystemMgr::Release(pFileSystem);
}

void KKernelFileSystemMgr::ReleaseAll()
{
    if (m_pKernel)
        m_pKernel->BeforeFileSystemsRelease(nullptr);
    KFileSystemMgr::ReleaseAll();
}

// Members are built in declaration order, so volumeManager exists before quickScanner takes its
// address. The file-system manager merely stores the kernel pointer at this point.
KGuiKernel::KGuiKernel(std::span<const tagFileSystemFactory> factories)
    : fileSystemMgr(this, factories), quickScanner(&volumeManager)
{
    // Built before the kernel is complete, so the volume list is destroyed
    // after it at exit.
    (void)VolumeInfoArray::Global();
}

// Runs while every member still exists, so jobs have ended before the trees and readers they use
// are destroyed.
KGuiKernel::~KGuiKernel()
{
    Shutdown();
}

void KGuiKernel::Shutdown()
{
    StopJobs();
    // The pointer is nulled because Shutdown can run twice; the second delete then does nothing.
    delete pProgressDialog;
    pProgressDialog = nullptr;
    // Trees point into the file systems' stores, the file systems at the
    // volume list's readers: released in that order.
    fullTree.Clear();
    filteredTree.Clear();
    // Goes through the override, which repeats the stop and the clearing and also sets
    // pCurrentFileSystem to null.
    fileSystemMgr.ReleaseAll();
    quickScanner.Clear();
    volumeManager.ClearVolumes();
}

void KGuiKernel::BeforeFileSystemsRelease(IFileSystem* pReleased)
{
    StopJobs();
    fullTree.Clear();
    filteredTree.Clear();
    // pCurrentTree may stay as it is: it points at one of the kernel's own two trees, now empty.
    if (!pReleased || pReleased == pCurrentFileSystem)
        pCurrentFileSystem = nullptr;
}

void KGuiKernel::SetRecoveryModule(int nModule)
{
    if (nModule != nRecoveryModule)
        StopJobs();
    nRecoveryModule = nModule;
}

IVolumeIO* KGuiKernel::GetSelectedVolumeIO()
{
    // SetSelectedVolume stores any number unchecked, and the list can shrink later, so the range
    // is tested at every call. -1 stands for no selection.
    if (nSelectedVolume < 0 || nSelectedVolume >= volumeManager.GetVolumeCount())
        return nullptr;
    return volumeManager.GetVolumeIO(nSelectedVolume);
}

// Runs the job to its end before returning, which is why the callers' lambdas can capture by
// reference. The progress callbacks test pProgressDialog, so it is set before the job and nulled
// after it. A job must not start another run: that would delete the outer dialog.
template <typename TJob>
auto KGuiKernel::RunUnderDialog(QWidget* pParent, const QString& strTitle, const QString& strLabel, TJob job)
{
    delete pProgressDialog;
    pProgressDialog = nullptr;
    // Without this, an End that comes before any SetMaxValue would show the previous job's
    // maximum.
    u64MaxValue = 0;
    pProgressDialog = new KKernelProgressDialog(pParent, strTitle, strLabel);
    const auto result = job();
    delete pProgressDialog;
    pProgressDialog = nullptr;
    return result;
}

void KGuiKernel::RefreshDevices(QWidget* pParent, int bCdOnly)
{
    // Every reader of the list is deleted by the rebuild: nothing may keep one.
    fileSystemMgr.ReleaseAll();
    // The release above has emptied the trees already; this call also makes the full tree the
    // current one.
    ResetTrees();
    // An old index could name a different device in the new list.
    nSelectedVolume = -1;
    PlatRefreshDevices();
    RunUnderDialog(pParent, Tr("Scanning Devices..."), QString(), [&] {
        volumeManager.SetProgressClient(this);
        return volumeManager.ScanVolumes(bCdOnly);
    });
}

int KGuiKernel::ReadFiles(QWidget* pParent, IFileSystem* pFileSystem, int nIndex)
{
    if (!pFileSystem)
        return ERROR_INVALID_PARAMETER;
    return RunUnderDialog(pParent, Tr("Reading files..."), QString(), [&] {
        // The client stays set after the job; with no dialog open, the kernel's callbacks return
        // at once.
        pFileSystem->SetProgressClient(this);
        return pFileSystem->LoadRecords(nIndex);
    });
}

int KGuiKernel::BuildFileTree(QWidget* pParent, IFileSystem* pFileSystem)
{
    if (!pFileSystem)
        return ERROR_INVALID_PARAMETER;
    return RunUnderDialog(pParent, Tr("Building file tree..."), Tr("Building virtual file system, please wait..."),
                          [&] {
                              // Must come before GetCurrentTree, which could otherwise return null
                              // or the filtered tree as the target of the build.
                              ResetTrees();
                              pFileSystem->SetProgressClient(this);
                              return pFileSystem->BuildTree(GetCurrentTree());
                          });
}

void KGuiKernel::ResetTrees()
{
    StopJobs();
    fullTree.Clear();
    filteredTree.Clear();
    pCurrentTree = &fullTree;
}

void KGuiKernel::ApplyFilter(PFN_TREE_FILTER pfnTest, void* pContext)
{
    StopJobs();
    // The full tree is current while the filtered one is emptied and refilled.
    pCurrentTree = &fullTree;
    filteredTree.Clear();
    filteredTree.SetFilterContext(pContext);
    (void)filteredTree.CopyFiltered(&fullTree, pfnTest);
    // Both callers pass the address of a local variable, so the pointer must not outlive this
    // call.
    filteredTree.SetFilterContext(nullptr);
    pCurrentTree = &filteredTree;
}

bool KGuiKernel::SetFileFilter(u8 bShowNormal, u8 bShowDeleted, u8 bShowLost)
{
    // With 1, 1, 1 nothing is copied and the jobs go on; with 1, 1, 0 a filtered copy is built.
    if (bShowNormal && bShowDeleted && bShowLost)
    {
        pCurrentTree = &fullTree;
        return true;
    }
    KQuickFilterParam param;
    param.bShowNormal = bShowNormal;
    param.bShowDeleted = bShowDeleted;
    param.bShowLost = bShowLost;
    param.pSourceTree = &fullTree;
    ApplyFilter(QuickFilterTest, &param);
    return true;
}

void KGuiKernel::SetFilter(const KFilterParam* pParam)
{
    if (!pParam)
        return;
    KFilterParam param = *pParam;
    // Each filter starts from the full tree, whatever source the caller's parameters name, so
    // filters do not add up.
    param.pSourceTree = &fullTree;
    ApplyFilter(AdvancedFilterTest, &param);
}

QString KGuiKernel::GetModuleName() const
{
    switch (nRecoveryModule)
    {
    case RM_UNDELETE: return Tr("Recover Delete Files");
    case RM_DAMAGED_PARTITION: return Tr("Unformat Recovery");
    case RM_LOST_PARTITION: return Tr("Partition Recovery");
    case RM_DIGITAL_MEDIA: return Tr("Photo Recovery");
    case RM_CD_DVD: return Tr("CD/DVD Recovery");
    default: return QString();
    }
}

QString KGuiKernel::FormatVolumeTitle(const tagVolumeInfo* pInfo)
{
    if (!pInfo)
        return QString();
    const QString strFs = FsName(pInfo->nPartitionType);
    const QString strLabel = QString::fromLocal8Bit(pInfo->strLabel.c_str());
    const QString strDrive = QString::fromLocal8Bit(pInfo->strName.c_str());
    // With a drive E: on NTFS, a label DATA gives "DATA(E:,NTFS)" and no label "(E:,NTFS)".
    // Passing all values to one arg call keeps a "%1" inside a label from being taken for a
    // placeholder.
    if (!strLabel.isEmpty())
        return strDrive.isEmpty() ? Tr("%1(%2)").arg(strLabel, strFs) : Tr("%1(%2,%3)").arg(strLabel, strDrive, strFs);
    return strDrive.isEmpty() ? Tr("(%1)").arg(strFs) : Tr("(%1,%2)").arg(strDrive, strFs);
}

void KGuiKernel::GetVolumeIOTitle(IVolumeIO* pVolume, QString& strTitle)
{
    if (!pVolume)
        return;
    const tagVolumeInfo* pInfo = volumeManager.GetVolumeInfo(pVolume->GetIndex());
    if (!pInfo)
        return;
    if (pInfo->nVolumeType == VT_PHYSICAL_DISK)
    {
        std::string strDescription;
        pVolume->GetDescription(&strDescription);
        strTitle = QString::fromLocal8Bit(strDescription.c_str());
        return;
    }
    const QString strFs = FsName(pInfo->nPartitionType);
    const QString strLabel = QString::fromLocal8Bit(pInfo->strLabel.c_str());
    const QString strDrive = QString::fromLocal8Bit(pInfo->strName.c_str());
    // An empty label needs no branch here: the result is "(E:,NTFS)" all the same.
    strTitle = strDrive.isEmpty() ? Tr("%1(%2)").arg(strLabel, strFs) : Tr("%1(%2,%3)").arg(strLabel, strDrive, strFs);
}

void KGuiKernel::AddJob(IKernelJob* pJob)
{
    // The list does not own the jobs. Each is held once, so StopJobs cancels it once.
    if (pJob && std::find(m_vecJobs.begin(), m_vecJobs.end(), pJob) == m_vecJobs.end())
        m_vecJobs.push_back(pJob);
}

void KGuiKernel::RemoveJob(IKernelJob* pJob)
{
    m_vecJobs.erase(std::remove(m_vecJobs.begin(), m_vecJobs.end(), pJob), m_vecJobs.end());
}

void KGuiKernel::StopJobs()
{
    // A copy: a job may remove itself while it ends.
    const std::vector<IKernelJob*> vecJobs = m_vecJobs;
    // All are cancelled before the first wait, so they can wind down side by side. A job object
    // must stay alive until its WaitForJob returns, even after removing itself.
    for (IKernelJob* pJob : vecJobs)
        pJob->CancelJob();
    for (IKernelJob* pJob : vecJobs)
        pJob->WaitForJob();
}

void KGuiKernel::HoldJobs()
{
    // Counted before the stop, so that an owner whose job ends during StopJobs already sees the
    // hold.
    ++m_nJobHolds;
    StopJobs();
}

void KGuiKernel::ReleaseJobs()
{
    // Two holds and one release leave 1, still held; a surplus release stays at 0.
    if (m_nJobHolds > 0)
        --m_nJobHolds;
}

bool KGuiKernel::IsOnRecoveredMedium(const QString& strPath)
{
    const std::string strNative = QFile::encodeName(strPath).toStdString();
    IVolumeIO* pVolumes[] = {pCurrentFileSystem ? pCurrentFileSystem->GetVolumeIO() : nullptr, GetSelectedVolumeIO()};
    const tagVolumeInfo* pSelected =
        GetSelectedVolumeIO() ? volumeManager.GetVolumeInfo(nSelectedVolume) : nullptr;
    for (IVolumeIO* pVolume : pVolumes)
    {
        if (!pVolume)
            continue;
        // A reader the list does not hold (a found volume's) reads the
        // selected volume's device.
        const tagVolumeInfo* pInfo = pSelected;
        // The entry is found by its reader pointer. With no match and no selection pInfo stays
        // null, and this reader is skipped.
        for (int i = 0; i < volumeManager.GetVolumeCount(); ++i)
            if (volumeManager.GetVolumeInfo(i) && volumeManager.GetVolumeInfo(i)->pVolumeIo == pVolume)
                pInfo = volumeManager.GetVolumeInfo(i);
        if (pInfo && IsPathOnVolumeMedium(*pInfo, strNative))
            return true;
    }
    return false;
}

void KGuiKernel::SetStage(u16 wStage)
{
    if (!pProgressDialog)
        return;
    if (wStage == PS_SCAN_DEVICES)
        pProgressDialog->setLabelText(Tr("Scanning attached devices, please wait..."));
    else if (wStage == PS_LOAD_FILES)
        pProgressDialog->setLabelText(Tr("Loading files, please wait..."));
}

void KGuiKernel::SetMaxValue(i64 s64Max)
{
    if (!pProgressDialog)
        return;
    u64MaxValue = static_cast<u64>(s64Max);
    pProgressDialog->SetRange(u64MaxValue);
}

void KGuiKernel::SetValue(i64 s64Value)
{
    if (pProgressDialog)
        pProgressDialog->SetProgress(static_cast<u64>(s64Value));
}

void KGuiKernel::Start()
{
    if (pProgressDialog)
        pProgressDialog->SetProgress(0);
}

void KGuiKernel::End()
{
    // Fills the bar even when the last SetValue fell short of the maximum.
    if (pProgressDialog)
        pProgressDialog->SetProgress(u64MaxValue);
}

KGuiKernel* GetGuiKernel()
{
    // VolumeInfoArray::Global() runs inside the constructor, so the list is
    // complete before the kernel and destroyed after it.
    static KGuiKernel s_kernel(GetFileSystemFactories());
    return &s_kernel;
}
