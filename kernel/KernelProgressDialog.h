// The kernel's modal progress dialog: a frameless 300 x 100 box without a
// cancel button, open for the whole of one kernel job. It neither resets nor
// closes itself when a value reaches the maximum, so a job that runs several
// Start/End passes keeps it open; the kernel deletes it when the job ends.
#pragma once

#include "platform/PlatformTypes.h"

#include <QProgressDialog>

class QProgressBar;

class KKernelProgressDialog : public QProgressDialog
{
    Q_OBJECT

public:
    KKernelProgressDialog(QWidget* pParent, const QString& strTitle, const QString& strLabel);

    // A maximum of 0x7FFFFFFF or more is shown divided by 1000 (by a further
    // 1000 each time the quotient still does not fit), so the bar keeps moving.
    void SetRange(u64 u64Max);
    // Shows a value of the last range. Pending events run (user input
    // excluded, at most 300 ms) only when the whole percentage changes.
    void SetProgress(u64 u64Value);
    // The bar's range and value as shown.
    int ShownMaximum() const;
    int ShownValue() const;
    // How often SetProgress let events run, for tests of the pacing.
    int EventRuns() const { return m_nEventRuns; }

private:
    QProgressBar* m_pBar;
    u64 m_u64Divisor = 1;
    int m_nEventRuns = 0;
};
