#include "kernel/KernelProgressDialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>

namespace
{
constexpr u64 SHOWN_LIMIT = 0x7FFFFFFF;
constexpr int EVENT_TIME_MS = 300;
}  // namespace

KKernelProgressDialog::KKernelProgressDialog(QWidget* pParent, const QString& strTitle, const QString& strLabel)
    : QProgressDialog(pParent), m_pBar(new QProgressBar(this))
{
    // The dialog's own setValue runs every pending event of a modal dialog on
    // each call; the kernel paces that itself, so it drives its own bar.
    setBar(m_pBar);
    setAutoReset(false);
    setAutoClose(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(199, 223, 253));
    setPalette(palette);
    setModal(true);
    setWindowFlags(Qt::Popup);
    setCancelButton(nullptr);
    setWindowTitle(strTitle);
    auto* pLabel = new QLabel(this);
    pLabel->setWordWrap(true);
    pLabel->setAlignment(Qt::AlignCenter);
    setLabel(pLabel);
    if (!strLabel.isEmpty())
        setLabelText(strLabel);
    resize(300, 100);
    setMinimumSize(size());
    setMaximumSize(size());
    show();
    update();
}

void KKernelProgressDialog::SetRange(u64 u64Max)
{
    m_u64Divisor = 1;
    if (u64Max >= SHOWN_LIMIT)
    {
        m_u64Divisor = 1000;
        while (u64Max / m_u64Divisor >= SHOWN_LIMIT)
            m_u64Divisor *= 1000;
    }
    m_pBar->setRange(0, static_cast<int>(u64Max / m_u64Divisor));
}

void KKernelProgressDialog::SetProgress(u64 u64Value)
{
    const int nMax = m_pBar->maximum();
    u64 u64Shown = u64Value / m_u64Divisor;
    if (u64Shown > static_cast<u64>(nMax))
        u64Shown = static_cast<u64>(nMax);
    if (nMax > 0)
    {
        const int nOld = static_cast<int>(static_cast<double>(m_pBar->value() < 0 ? 0 : m_pBar->value()) / nMax * 100);
        const int nNew = static_cast<int>(static_cast<double>(u64Shown) / nMax * 100);
        if (nOld != nNew)
        {
            ++m_nEventRuns;
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, EVENT_TIME_MS);
        }
    }
    m_pBar->setValue(static_cast<int>(u64Shown));
}

int KKernelProgressDialog::ShownMaximum() const
{
    return m_pBar->maximum();
}

int KKernelProgressDialog::ShownValue() const
{
    return m_pBar->value();
}
