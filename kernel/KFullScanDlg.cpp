/*
 * Runs a complete full scan inside the constructor. A worker thread scans while the constructor
 * processes events in a loop; the worker's signals are queued, so the slots that set the widgets
 * run on the GUI thread during those passes. Once the thread has ended, a second dialog takes over
 * and every scanner finishes its work on the GUI thread. The dialog is accepted even after a
 * cancel, so the result code does not tell the two apart; m_bCanceled does.
 */
#include "kernel/KFullScanDlg.h"

#include "kernel/GuiKernel.h"
#include "kernel/KCalcPartitionLayoutDlg.h"
#include "kernel/KScanningThread.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>

#include <memory>

namespace
{
constexpr u64 SHOWN_LIMIT = 0x7FFFFFFF;
constexpr int EVENT_TIME_MS = 300;
constexpr int WAIT_TIME_MS = 50;

QString Tr(const char* pszText)
{
    return QCoreApplication::translate("KFullScanDlgClass", pszText);
}
}  // namespace

KFullScanDlg::KFullScanDlg(std::vector<IFileSystem*>* pScanners, KUsageBitmap* pBitmap, QWidget* pParent)
    : QDialog(pParent)
{
    Run(pScanners, pBitmap, nullptr, 0, true, pParent);
}

KFullScanDlg::KFullScanDlg(std::vector<IFileSystem*>* pScanners, KUsageBitmap* pBitmap, IVolumeIO* pVolume,
                           int nModule, QWidget* pParent)
    : QDialog(pParent)
{
    Run(pScanners, pBitmap, pVolume, nModule, false, pParent);
}

void KFullScanDlg::Run(std::vector<IFileSystem*>* pScanners, KUsageBitmap* pBitmap, IVolumeIO* pVolume, int nModule,
                       bool bKernelVolume, QWidget* pParent)
{
    ui.setupUi(this);
    ui.UnreadableSectors->hide();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255));
    setPalette(palette);
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                   ~(Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint));
    setFixedSize(size());
    show();
    update();

    {
        // The scan is the only reader of the volume while it runs.
        KKernelJobHold hold(GetGuiKernel());
        // Declared after the hold and so destroyed before it: other jobs stay held until the
        // thread object is gone.
        auto pThread = std::make_unique<KScanningThread>(nullptr);
        connect(pThread.get(), &KScanningThread::progress_set_max_value, this,
                &KFullScanDlg::on_thread_progress_set_max_value, Qt::QueuedConnection);
        connect(pThread.get(), &KScanningThread::progress_set_progress_value, this,
                &KFullScanDlg::on_thread_progress_set_progress_value, Qt::QueuedConnection);
        connect(pThread.get(), &KScanningThread::progress_start, this, &KFullScanDlg::on_thread_progress_start,
                Qt::QueuedConnection);
        connect(pThread.get(), &KScanningThread::progress_end, this, &KFullScanDlg::on_thread_progress_end,
                Qt::QueuedConnection);
        // A queued signal stores copies of its arguments, so Qt has to know the ScannedInfo type
        // before it is delivered.
        RegisterScannedInfoMetaType();
        connect(pThread.get(), &KScanningThread::progress_scanning_information, this,
                &KFullScanDlg::on_thread_progress_scanning_information, Qt::QueuedConnection);
        connect(pThread.get(), &KScanningThread::progress_unreadable_sectors, this,
                &KFullScanDlg::on_thread_progress_unreadable_sectors, Qt::QueuedConnection);
        connect(this, &KFullScanDlg::setUserCanceled, pThread.get(), &KScanningThread::set_scanning_canceled,
                Qt::QueuedConnection);
        // All parameters are set before start, while no worker can be reading them.
        pThread->SetScanParams(pScanners, pBitmap);
        // The first constructor's null volume and module 0 are placeholders that go no further
        // than this test.
        if (!bKernelVolume)
            pThread->SetVolume(pVolume, nModule);
        pThread->start(QThread::InheritPriority);
        while (pThread->isRunning())
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, EVENT_TIME_MS);
            // Sleeps briefly instead of spinning when no events are pending, and returns early if
            // the thread ends.
            pThread->wait(WAIT_TIME_MS);
        }
        pThread->wait();
        // Signals sent just before the thread ended may still be queued; this pass delivers them.
        QCoreApplication::processEvents(QEventLoop::AllEvents, EVENT_TIME_MS);
        // Read once the worker has ended, so the count is final. The direct call below shows it
        // without depending on a queued signal.
        m_u64Unreadable = pThread->GetUnreadableSectors();
        on_thread_progress_unreadable_sectors(static_cast<i64>(m_u64Unreadable));
    }

    auto pCalc = std::make_unique<KCalcPartitionLayoutDlg>(pParent);
    hide();
    pCalc->show();
    pCalc->update();
    if (pScanners)
        for (IFileSystem* pScanner : *pScanners)
        {
            pScanner->SetProgressClient(pCalc.get());
            // Also runs after a cancelled scan. The client is reset afterwards because pCalc is
            // destroyed when Run returns, while the scanners live on.
            pScanner->FinishScan();
            pScanner->SetProgressClient(nullptr);
        }
    accept();
}

// The progress bar takes int values, so large ones are divided by a power of 1000 chosen from the
// maximum alone, which keeps the ratio. For a maximum of 5,000,000,000 the divisor is 1000: the
// bar's maximum is 5,000,000, and 2,500,000,000 shows as 2,500,000, one half.
int KFullScanDlg::ScaledValue(u64 u64Max, u64 u64Value)
{
    u64 u64Divisor = 1;
    while (u64Max / u64Divisor >= SHOWN_LIMIT + 1)
        u64Divisor *= 1000;
    const u64 u64Shown = u64Value / u64Divisor;
    // Catches a value far above the maximum, which could still exceed int after the division.
    return static_cast<int>(std::min<u64>(u64Shown, SHOWN_LIMIT));
}

void KFullScanDlg::SetMaxValue(i64 s64Max)
{
    m_u64MaxValue = static_cast<u64>(s64Max < 0 ? 0 : s64Max);
    ui.progressBar->setMaximum(ScaledValue(m_u64MaxValue, m_u64MaxValue));
}

void KFullScanDlg::SetValue(i64 s64Value)
{
    // A negative value counts as 0; cast directly, -1 would become the largest u64.
    ui.progressBar->setValue(ScaledValue(m_u64MaxValue, static_cast<u64>(s64Value < 0 ? 0 : s64Value)));
}

void KFullScanDlg::Start()
{
    ui.progressBar->setValue(0);
}

void KFullScanDlg::End()
{
    ui.progressBar->setValue(ui.progressBar->maximum());
}

void KFullScanDlg::on_thread_progress_set_max_value(qint64 s64Max)
{
    SetMaxValue(s64Max);
}

void KFullScanDlg::on_thread_progress_set_progress_value(qint64 s64Value)
{
    SetValue(s64Value);
}

void KFullScanDlg::on_thread_progress_start()
{
    Start();
}

void KFullScanDlg::on_thread_progress_end()
{
    End();
}

void KFullScanDlg::on_thread_progress_scanning_information(ScannedInfo scannedInfo, QString strElapsedTime,
                                                           QString strRemainingTime)
{
    // The counts arrive as a copied snapshot, so the worker can go on while the labels are set.
    const QString strFormat = QStringLiteral("%1");
    ui.FatBootRecord->setText(strFormat.arg(scannedInfo.nFatBootRecords));
    ui.FatFolders->setText(strFormat.arg(scannedInfo.nFatFolders));
    ui.FatFolderParts->setText(strFormat.arg(scannedInfo.nFatFolderParts));
    ui.FatFiles->setText(strFormat.arg(scannedInfo.nFatFiles));
    ui.NtfsBootRecord->setText(strFormat.arg(scannedInfo.nNtfsBootRecords));
    ui.NtfsFileRecord->setText(strFormat.arg(scannedInfo.nNtfsFileRecords));
    ui.FilesIdentified->setText(strFormat.arg(scannedInfo.nFilesIdentified));
    ui.Iso9660Files->setText(strFormat.arg(scannedInfo.nIso9660Files));
    ui.UdfFiles->setText(strFormat.arg(scannedInfo.nUdfFiles));
    ui.hfsPlusFileCount->setText(strFormat.arg(scannedInfo.nHfsPlusFiles));
    ui.hfsPlusFolderCount->setText(strFormat.arg(scannedInfo.nHfsPlusFolders));
    ui.TotalFiles->setText(strFormat.arg(TotalFilesFound(scannedInfo)));
    ui.ElapsedTime->setText(strElapsedTime);
    ui.RemainingTime->setText(strRemainingTime);
}

void KFullScanDlg::on_thread_progress_unreadable_sectors(qint64 s64Sectors)
{
    // Zero keeps the label hidden, as Run left it; once shown, it stays.
    if (s64Sectors <= 0)
        return;
    ui.UnreadableSectors->setText(Tr("Unreadable sectors skipped: %1").arg(s64Sectors));
    ui.UnreadableSectors->show();
}

void KFullScanDlg::on_btnCancel_clicked()
{
    // The box runs its own event loop, so the scan and its progress continue while the question is
    // open.
    if (QMessageBox::question(this, Tr("Cancel?"), Tr("Do you want to stop the scan?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    m_bCanceled = true;
    // This only asks the thread to stop; Run goes on waiting until it has ended.
    emit setUserCanceled();
}

void KFullScanDlg::closeEvent(QCloseEvent* pEvent)
{
    // Run is still using this dialog and the worker, so a close request must not end it.
    pEvent->ignore();
}
