/*
 * Keeps a calculation on the GUI thread visibly alive: each progress call refreshes the elapsed
 * time, and some also process pending events. The progress value itself is not shown.
 */
#include "kernel/KCalcPartitionLayoutDlg.h"

#include "kernel/ScanTimes.h"

#include <QCloseEvent>
#include <QCoreApplication>

namespace
{
constexpr int EVENT_TIME_MS = 20;
// The last whole second that let events run, across all calculation dialogs.
i64 s_s64LastSecond = 0;
}  // namespace

KCalcPartitionLayoutDlg::KCalcPartitionLayoutDlg(QWidget* pParent) : QDialog(pParent)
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

void KCalcPartitionLayoutDlg::SetValue(i64 s64Value)
{
    (void)s64Value;
    const i64 s64Ms = m_elapsed.elapsed();
    ui.ElapsedTime->setText(FormatScanTime(s64Ms));
    // Whole seconds are compared: calls at 1200, 1900 and 2050 ms run events at the first and
    // third, which keeps frequent progress calls cheap.
    if (s64Ms / 1000 != s_s64LastSecond)
    {
        s_s64LastSecond = s64Ms / 1000;
        QCoreApplication::processEvents(QEventLoop::AllEvents, EVENT_TIME_MS);
    }
}

void KCalcPartitionLayoutDlg::closeEvent(QCloseEvent* pEvent)
{
    pEvent->ignore();
}
