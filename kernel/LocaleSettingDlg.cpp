/*
 * Shows a fixed notice with one default OK button, which closes the dialog as accepted, while
 * Escape rejects it.
 */
#include "kernel/LocaleSettingDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

KLocaleSettingDlg::KLocaleSettingDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Language Setting"));
    resize(423, 155);
    // Constructed on the dialog, the layout installs itself; the dialog owns it and both widgets,
    // so nothing is deleted here.
    auto* pLayout = new QVBoxLayout(this);
    auto* pLabel = new QLabel(tr("<B>IMPORTANT:</B> If you need to save the recovered files to a removable disk, "
                                 "please connect it to your computer now. If you have already connect it, please "
                                 "ignore this message."),
                              this);
    pLabel->setWordWrap(true);
    pLayout->addWidget(pLabel);
    auto* pOk = new QPushButton(tr("OK"), this);
    pOk->setDefault(true);
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
    pLayout->addWidget(pOk, 0, Qt::AlignRight);
}
