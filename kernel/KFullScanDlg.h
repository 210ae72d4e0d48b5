// "Full Scan": its constructor runs the scanning thread over the selected
// volume (or its free clusters), shows the counters, times and progress,
// offers Cancel, and then has every scanner reconstruct what it found under
// "Calculating...". A cancelled scan is finished the same way.
#pragma once

#include "fsframe/FileSystem.h"
#include "fsframe/Progress.h"
#include "kernel/UsageBitmap.h"

#include "ui_KFullScanDlg.h"

#include <QDialog>
#include <QString>

#include <vector>

class IVolumeIO;

class KFullScanDlg : public QDialog, public IProgress_Client
{
    Q_OBJECT

public:
    // Scans the kernel's selected volume in its current module.
    KFullScanDlg(std::vector<IFileSystem*>* pScanners, KUsageBitmap* pBitmap, QWidget* pParent = nullptr);
    // Scans pVolume as if in module nModule.
    KFullScanDlg(std::vector<IFileSystem*>* pScanners, KUsageBitmap* pBitmap, IVolumeIO* pVolume, int nModule,
                 QWidget* pParent = nullptr);

    void SetMaxValue(i64 s64Max) override;
    void SetValue(i64 s64Value) override;
    void Start() override;
    void End() override;
    // 1 once the dialog is hidden.
    int IsCanceled() override { return isVisible() ? 0 : 1; }

    // What the scan left out because it could not be read.
    u64 GetUnreadableSectors() const { return m_u64Unreadable; }
    bool WasCanceled() const { return m_bCanceled; }
    // The bar value of a scan value under a maximum.
    static int ScaledValue(u64 u64Max, u64 u64Value);

signals:
    void setUserCanceled();

public slots:
    void on_btnCancel_clicked();
    void on_thread_progress_set_max_value(qint64 s64Max);
    void on_thread_progress_set_progress_value(qint64 s64Value);
    void on_thread_progress_start();
    void on_thread_progress_end();
    void on_thread_progress_scanning_information(ScannedInfo scannedInfo, QString strElapsedTime,
                                                 QString strRemainingTime);
    void on_thread_progress_unreadable_sectors(qint64 s64Sectors);
    // Neither Escape nor the window system closes the dialog.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void Run(std::vector<IFileSystem*>* pScanners, KUsageBitmap* pBitmap, IVolumeIO* pVolume, int nModule,
             bool bKernelVolume, QWidget* pParent);

    Ui::KFullScanDlgClass ui;
    u64 m_u64MaxValue = 0;
    u64 m_u64Unreadable = 0;
    bool m_bCanceled = false;
};
