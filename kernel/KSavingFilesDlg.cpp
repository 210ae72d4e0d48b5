#include "kernel/KSavingFilesDlg.h"

#include "fsframe/FileSystem.h"
#include "kernel/GuiKernel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>

namespace
{
constexpr u64 SHOWN_LIMIT = 0x7FFFFFFF;
constexpr int EVENT_TIME_MS = 300;
constexpr int WAIT_TIME_MS = 50;

QString Tr(const char* pszText)
{
    return QCoreApplication::translate("KSavingFilesDlgClass", pszText);
}

// Thousands, as often as needed for the bar's int range.
u64 Divisor(u64 u64Max)
{
    u64 u64Divisor = 1;
    while (u64Max / u64Divisor >= SHOWN_LIMIT)
        u64Divisor *= 1000;
    return u64Divisor;
}
}  // namespace

KSavingFilesDlg::KSavingFilesDlg(HTreeNode hRoot, const QString& strDirectory, QWidget* pParent) : QDialog(pParent)
{
    Run(hRoot, strDirectory, GetGuiKernel()->GetCurrentTree(), GetGuiKernel()->GetCurrentFileSystem());
}

KSavingFilesDlg::KSavingFilesDlg(HTreeNode hRoot, const QString& strDirectory, const KNodeTree* pTree,
                                 IFileSystem* pFileSystem, QWidget* pParent)
    : QDialog(pParent)
{
    Run(hRoot, strDirectory, pTree, pFileSystem);
}

KSavingFilesDlg::~KSavingFilesDlg()
{
    delete m_pThread;
}

void KSavingFilesDlg::Run(HTreeNode hRoot, const QString& strDirectory, const KNodeTree* pTree,
                          IFileSystem* pFileSystem)
{
    ui.setupUi(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255));
    setPalette(palette);
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                   ~(Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint));
    setFixedSize(size());
    setResult(QDialog::Rejected);
    if (hRoot == NULL_TREE_NODE || !pTree)
        return;
    show();
    update();

    // The thumbnail worker and any other job stay off the file system.
    KKernelJobHold hold(GetGuiKernel());
    m_pThread = new KSavingFileThread(strDirectory == QStringLiteral("/") ? QString() : strDirectory, hRoot, pTree,
                                      pFileSystem, nullptr);
    connect(m_pThread, &KSavingFileThread::file_progress_set_max_value, this,
            &KSavingFilesDlg::on_progress_set_max_value, Qt::QueuedConnection);
    connect(m_pThread, &KSavingFileThread::file_progress_set_value, this,
            &KSavingFilesDlg::on_progress_set_progress_value, Qt::QueuedConnection);
    connect(m_pThread, &KSavingFileThread::file_progress_start, this, &KSavingFilesDlg::on_progress_start,
            Qt::QueuedConnection);
    connect(m_pThread, &KSavingFileThread::file_progress_end, this, &KSavingFilesDlg::on_progress_end,
            Qt::QueuedConnection);
    connect(m_pThread, &KSavingFileThread::file_progress_recovered_file_count, this,
            &KSavingFilesDlg::on_prgoress_set_recovered_file_count, Qt::QueuedConnection);
    connect(m_pThread, &KSavingFileThread::file_progress_current_filename, this,
            &KSavingFilesDlg::on_progress_set_current_filename, Qt::QueuedConnection);
    connect(this, &KSavingFilesDlg::set_user_canceled, m_pThread, &KSavingFileThread::on_user_canceled,
            Qt::QueuedConnection);
    if (pFileSystem)
        pFileSystem->SetProgressClient(m_pThread);

    u64 u64Bytes = 0;
    int nFiles = 0;
    pTree->GetCheckedTotals(&u64Bytes, &nFiles);
    ui.selectedFiles->setText(QStringLiteral("%1").arg(nFiles));
    ui.progressBar->setValue(0);
    ui.progressBar_2->setValue(0);
    ui.progressBar_2->setMaximum(nFiles > 0 ? nFiles : 0);

    m_bCanceled = 0;
    m_bRunning = true;
    m_pThread->start(QThread::InheritPriority);
    while (m_pThread->isRunning())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, EVENT_TIME_MS);
        m_pThread->wait(WAIT_TIME_MS);
    }
    m_pThread->wait();
    // The thread's last queued reports reach the labels before the end.
    QCoreApplication::processEvents(QEventLoop::AllEvents, EVENT_TIME_MS);
    m_bRunning = false;
    m_counts = m_pThread->GetCounts();
    if (pFileSystem)
        pFileSystem->SetProgressClient(nullptr);
    if (m_bCanceled)
        QDialog::reject();
    else
        accept();
}

i64 KSavingFilesDlg::ScaledValue(u64 u64Max, i64 s64Value)
{
    return s64Value / static_cast<i64>(Divisor(u64Max));
}

void KSavingFilesDlg::on_progress_set_max_value(qint64 s64Max)
{
    m_u64MaxValue = static_cast<u64>(s64Max);
    ui.progressBar->setMaximum(static_cast<int>(ScaledValue(m_u64MaxValue, s64Max < 0 ? 0 : s64Max)));
    ui.progressBar->setValue(0);
}

void KSavingFilesDlg::on_progress_set_progress_value(qint64 s64Value)
{
    ui.progressBar->setValue(static_cast<int>(ScaledValue(m_u64MaxValue, s64Value)));
}

void KSavingFilesDlg::on_progress_start()
{
    ui.progressBar->setValue(0);
}

void KSavingFilesDlg::on_progress_end()
{
    ui.progressBar->setValue(ui.progressBar->maximum());
}

void KSavingFilesDlg::on_prgoress_set_recovered_file_count(int nCount)
{
    ui.recoveredFiles->setText(QStringLiteral("%1").arg(nCount));
    ui.progressBar_2->setValue(nCount);
}

void KSavingFilesDlg::on_progress_set_current_filename(QString strName)
{
    ui.currentFile->setText(strName);
}

void KSavingFilesDlg::on_btnCancel_clicked()
{
    if (!m_bRunning || m_bCanceled)
        return;
    if (QMessageBox::question(this, Tr("Cancel?"), Tr("Are you sure you want to cancel saving?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // The thread may have ended while the question was open.
    if (!m_bRunning)
        return;
    m_bCanceled = 1;
    emit set_user_canceled();
}

void KSavingFilesDlg::reject()
{
    // Never hides the dialog: the constructor ends it once the thread is done.
    on_btnCancel_clicked();
}

void KSavingFilesDlg::closeEvent(QCloseEvent* pEvent)
{
    pEvent->ignore();
}

QString KSavingFilesDlg::GetResultMessage(const QString& strDirectory) const
{
    return ResultMessage(m_counts, strDirectory);
}

QString KSavingFilesDlg::ResultMessage(const KSaveCounts& counts, const QString& strDirectory)
{
    const QString strNative = QDir::toNativeSeparators(strDirectory);
    if (counts.nFailed == 0 && counts.nUnreadable == 0)
        return Tr("OK! The selected files have been saved to <a href=\"file:///%1\">%2</a>.")
            .arg(strDirectory, strNative);
    QString strText = Tr("%1 files have been saved to <a href=\"file:///%2\">%3</a>.")
                          .arg(counts.nSaved)
                          .arg(strDirectory, strNative);
    if (counts.nUnreadable > 0)
        strText += "<br>" + Tr("%1 of them had unreadable parts, saved as zeros.").arg(counts.nUnreadable);
    if (counts.nFailed > 0)
    {
        strText += "<br>" + Tr("%1 files could not be saved:").arg(counts.nFailed);
        const struct
        {
            int nCount;
            const char* pszText;
        } reasons[] = {
            {counts.nDiskFull, QT_TRANSLATE_NOOP("KSavingFilesDlgClass", "%1 because the target disk is full")},
            {counts.nTooLarge, QT_TRANSLATE_NOOP("KSavingFilesDlgClass", "%1 too large for the target file system")},
            {counts.nFolderFailed,
             QT_TRANSLATE_NOOP("KSavingFilesDlgClass", "%1 in folders that could not be created")},
            {counts.nNoFreeName, QT_TRANSLATE_NOOP("KSavingFilesDlgClass", "%1 because 100 names were in use")},
            {counts.nOtherFailed, QT_TRANSLATE_NOOP("KSavingFilesDlgClass", "%1 because of read or write errors")},
        };
        for (const auto& reason : reasons)
            if (reason.nCount > 0)
                strText += "<br>&nbsp;&nbsp;" + Tr(reason.pszText).arg(reason.nCount);
    }
    return strText;
}
