// The one application kernel: the state of the current recovery job (module,
// selected volume, scan options, file systems, current file system, quick
// scanner, full and filtered trees), the blocking engine jobs of the GUI
// thread under the kernel's own progress dialog, the tree filters and the
// module and volume titles. Pages and views keep no copies of its objects;
// they ask it each time.
#pragma once

#include "device/PartitionQuickScanner.h"
#include "device/VolumeManager.h"
#include "fsframe/FileSystemMgr.h"
#include "fsframe/NodeTree.h"
#include "fsframe/Progress.h"
#include "kernel/KernelJob.h"
#include "kernel/TreeFilters.h"

#include <QString>

#include <span>
#include <vector>

class IFileSystem;
class IVolumeIO;
class KGuiKernel;
class KKernelProgressDialog;
class QWidget;

enum RecoveryModule
{
    RM_UNDELETE = 0,
    RM_DAMAGED_PARTITION = 1,
    RM_LOST_PARTITION = 2,
    RM_DIGITAL_MEDIA = 3,
    RM_CD_DVD = 4,
};

// What a full scan looks for (bytes 0-5) and which boxes of the scan settings
// dialog are enabled (bytes 6-11); callers read and write the bytes in place.
#pragma pack(push, 1)
struct ScanOptions
{
    u8 bScanFat = 1;
    u8 bScanNtfs = 1;
    u8 bScanIso9660 = 1;
    u8 bScanUdf = 1;         // with bScanIso9660: the full scan uses the CD file system
    u8 bScanRaw = 1;         // the signature search, when ISO 9660 and UDF are not both set
    u8 bScanHfsPlus = 1;
    u8 bHfsPlusEnabled = 1;
    u8 bFatEnabled = 1;
    u8 bNtfsEnabled = 1;
    u8 bIso9660Enabled = 1;
    u8 bUdfEnabled = 1;
    u8 bRawEnabled = 1;
};
#pragma pack(pop)
static_assert(sizeof(ScanOptions) == 12, "twelve one-byte flags");

// The kernel's file-system manager. Before it deletes a file system it stops
// the kernel's jobs, empties the trees (they point into the file systems'
// record stores) and forgets the current file system, so that nothing is
// left pointing at a deleted object, whoever asks for the release.
class KKernelFileSystemMgr : public KFileSystemMgr
{
public:
    KKernelFileSystemMgr(KGuiKernel* pKernel, std::span<const tagFileSystemFactory> factories);
    ~KKernelFileSystemMgr() override;
    int Release(IFileSystem* pFileSystem) override;
    void ReleaseAll() override;

private:
    KGuiKernel* m_pKernel;
};

class KGuiKernel : public IProgress_Client
{
public:
    // The process's kernel uses the readers' factory table; tests build their
    // own kernels over a table of their own.
    explicit KGuiKernel(std::span<const tagFileSystemFactory> factories);
    ~KGuiKernel() override;
    KGuiKernel(const KGuiKernel&) = delete;
    KGuiKernel& operator=(const KGuiKernel&) = delete;

    // Progress client of the kernel's jobs; each does nothing while no kernel
    // dialog runs. No kernel job can be cancelled (IsCanceled stays 0).
    void SetStage(u16 wStage) override;
    void SetMaxValue(i64 s64Max) override;
    void SetValue(i64 s64Value) override;
    void Start() override;
    void End() override;

    KVolumeManager* GetVolumeManager() { return &volumeManager; }
    int GetRecoveryModule() const { return nRecoveryModule; }
    // A change of module first stops the running jobs.
    void SetRecoveryModule(int nModule);
    int GetSelectedVolumeIndex() const { return nSelectedVolume; }
    void SetSelectedVolume(int nIndex) { nSelectedVolume = nIndex; }
    // The reader of the selected entry of the volume list; null when the
    // index is outside the list.
    IVolumeIO* GetSelectedVolumeIO();
    ScanOptions* GetScanOptions() { return &scanOptions; }
    KFileSystemMgr* GetFileSystemMgr() { return &fileSystemMgr; }
    // Owned by the file-system manager; null after every release.
    IFileSystem* GetCurrentFileSystem() const { return pCurrentFileSystem; }
    void SetCurrentFileSystem(IFileSystem* pFileSystem) { pCurrentFileSystem = pFileSystem; }
    KPartitionQuickScanner* GetQuickScanner() { return &quickScanner; }
    // The tree the views show: the full or the filtered tree; null until the
    // first tree operation.
    KNodeTree* GetCurrentTree() const { return pCurrentTree; }

    // Rebuilds the volume list under the "Scanning Devices..." dialog, with
    // the CD/DVD drives only when bCdOnly is set. Every reader of the old list
    // is deleted, so the running jobs are stopped and the file systems (which
    // read through those readers), the trees, the current file system and the
    // selected volume are released first; the device table is read again, so
    // newly connected devices appear.
    void RefreshDevices(QWidget* pParent, int bCdOnly);
    // LoadRecords(nIndex) of the file system under "Reading files...": 0, or
    // the file system's status unchanged. -1 loads the volume itself.
    int ReadFiles(QWidget* pParent, IFileSystem* pFileSystem, int nIndex);
    // Empties the trees and builds the full tree of the file system under
    // "Building file tree...": the file system's status unchanged.
    int BuildFileTree(QWidget* pParent, IFileSystem* pFileSystem);

    // Empties both trees (stopping the running jobs first); the full tree is
    // the tree in use.
    void ResetTrees();
    // The quick filter: all three set shows the full tree, anything else the
    // copy of the full tree that keeps the files of the kinds asked for.
    bool SetFileFilter(u8 bShowNormal, u8 bShowDeleted, u8 bShowLost);
    // The advanced filter of the filter dialog; the parameters are copied.
    void SetFilter(const KFilterParam* pParam);

    // By the current module: "Recover Delete Files", "Unformat Recovery",
    // "Partition Recovery", "Photo Recovery", "CD/DVD Recovery"; empty for
    // any other number.
    QString GetModuleName() const;
    // The name of a volume-list entry in the device and candidate lists, such
    // as "DATA(E:,NTFS)" or "(NTFS)"; empty for null.
    static QString FormatVolumeTitle(const tagVolumeInfo* pInfo);
    // The title of an opened volume for result files: a disk's description,
    // else the label, drive and file-system name. A null reader, or one whose
    // index names no entry of the list, leaves strTitle unchanged.
    void GetVolumeIOTitle(IVolumeIO* pVolume, QString& strTitle);

    // Background jobs that read through the kernel's objects register while
    // they exist. StopJobs cancels every one and waits until each has ended;
    // the kernel calls it before it releases anything a job may read.
    void AddJob(IKernelJob* pJob);
    void RemoveJob(IKernelJob* pJob);
    void StopJobs();
    // A save or a full scan must be the only reader of the file system and
    // its volume: HoldJobs stops every job and waits for it, and until the
    // matching ReleaseJobs (holds are counted) AreJobsHeld tells the jobs'
    // owners to start no new work.
    void HoldJobs();
    void ReleaseJobs();
    bool AreJobsHeld() const { return m_nJobHolds > 0; }

    // True when strPath lies on the medium being recovered: the device of the
    // current file system's volume or of the selected volume (see
    // IsPathOnVolumeMedium).
    bool IsOnRecoveredMedium(const QString& strPath);

    // The running progress dialog, null when no kernel job runs.
    KKernelProgressDialog* GetProgressDialog() const { return pProgressDialog; }

    // Stops the jobs and releases the trees, the file systems, the quick
    // scanner's list and the volume list. The entry function calls it before
    // static destruction begins; the destructor calls it again.
    void Shutdown();

private:
    friend class KKernelFileSystemMgr;
    // What every release of file systems does first: stop the jobs, empty
    // the trees and forget the current file system when it goes (null: all go).
    void BeforeFileSystemsRelease(IFileSystem* pReleased);
    // Opens the kernel's dialog for one job and deletes it when the job ends.
    template <typename TJob>
    auto RunUnderDialog(QWidget* pParent, const QString& strTitle, const QString& strLabel, TJob job);
    void ApplyFilter(PFN_TREE_FILTER pfnTest, void* pContext);

    KVolumeManager volumeManager;
    int nRecoveryModule = RM_UNDELETE;
    int nSelectedVolume = -1;
    ScanOptions scanOptions;
    KKernelFileSystemMgr fileSystemMgr;
    IFileSystem* pCurrentFileSystem = nullptr;
    KPartitionQuickScanner quickScanner;
    KNodeTree fullTree;
    KNodeTree filteredTree;
    KNodeTree* pCurrentTree = nullptr;
    KKernelProgressDialog* pProgressDialog = nullptr;
    u64 u64MaxValue = 0;
    std::vector<IKernelJob*> m_vecJobs;
    int m_nJobHolds = 0;
};

// Holds the kernel's jobs for as long as it lives.
class KKernelJobHold
{
public:
    explicit KKernelJobHold(KGuiKernel* pKernel) : m_pKernel(pKernel)
    {
        if (m_pKernel)
            m_pKernel->HoldJobs();
    }
    ~KKernelJobHold()
    {
        if (m_pKernel)
            m_pKernel->ReleaseJobs();
    }
    KKernelJobHold(const KKernelJobHold&) = delete;
    KKernelJobHold& operator=(const KKernelJobHold&) = delete;

private:
    KGuiKernel* m_pKernel;
};

// The process's kernel, built on first use after the volume list, so that at
// exit the list still exists while the kernel releases its objects.
KGuiKernel* GetGuiKernel();
