#include "kernel/KQuickScanLostPartitionDlg.h"

#include "kernel/ScanTimes.h"

#include <QCloseEvent>
#include <QCoreApplication>

namespace
{
constexpr int EVENT_TIME_MS = 10;
constexpr i64 EVENT_PERIOD_MS = 200;
// The last fifth of a second that let events run, across all dialogs.
i64 s_s64LastPeriod = 0;
constexpr u64 SHOWN_LIMIT = 0x7FFFFFFF;

// Values beyond the bar's int range are shown in thousands (as often as needed).
int Shown(u64 u64Max, u64 u64Value)
{
    u64 u64Divisor = 1;
    while (u64Max / u64Divisor > SHOWN_LIMIT)
        u64Divisor *= 1000;
    return static_cast<int>(std::min<u64>(u64Value / u64Divisor, SHOWN_LIMIT));
}
}  // namespace

KQuickScanLostPartitionDlg::KQuickScanLostPartitionDlg(QWidget* pParent) : QDialog(pParent)
{
    ui.setupUi(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255));
    setPalette(palette);
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                   ~(Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint));
    setFixedSize(size());
    m_elapsed.start();
}

void KQuickScanLostPartitionDlg::SetMaxValue(i64 s64Max)
{
    m_u64Max = static_cast<u64>(s64Max < 0 ? 0 : s64Max);
    ui.progressBar->setMaximum(Shown(m_u64Max, m_u64Max));
}

void KQuickScanLostPartitionDlg::Start()
{
    m_elapsed.restart();
    ui.ElapsedTime->clear();
    ui.RemainingTime->clear();
    ui.progressBar->setValue(0);
}

void KQuickScanLostPartitionDlg::SetValue(i64 s64Value)
{
    const u64 u64Value = static_cast<u64>(s64Value < 0 ? 0 : s64Value);
    ui.progressBar->setValue(Shown(m_u64Max, u64Value));
    const i64 s64Elapsed = m_elapsed.elapsed();
    ui.ElapsedTime->setText(FormatScanTime(s64Elapsed));
    if (s64Elapsed / EVENT_PERIOD_MS != s_s64LastPeriod)
    {
        s_s64LastPeriod = s64Elapsed / EVENT_PERIOD_MS;
        QCoreApplication::processEvents(QEventLoop::AllEvents, EVENT_TIME_MS);
    }
    if (u64Value != 0)
        ui.RemainingTime->setText(FormatRemainingTime(s64Elapsed, u64Value, m_u64Max));
}

void KQuickScanLostPartitionDlg::End()
{
    ui.progressBar->setValue(ui.progressBar->maximum());
}

void KQuickScanLostPartitionDlg::on_btnCancel_clicked()
{
    QDialog::reject();
}

void KQuickScanLostPartitionDlg::closeEvent(QCloseEvent* pEvent)
{
    pEvent->ignore();
}
