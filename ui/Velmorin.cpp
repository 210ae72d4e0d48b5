#include "ui/Velmorin.h"

#include "kernel/GuiKernel.h"
#include "ui/KHomePage.h"
#include "ui/KRecoveryPage.h"
#include "ui/WebPages.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QVBoxLayout>

Velmorin::Velmorin(QWidget* pParent, Qt::WindowFlags flags) : QWidget(pParent, flags)
{
    ui.setupUi(this);
    auto* pLayout = new QVBoxLayout;
    pLayout->setSpacing(0);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pHomePage = new KHomePage(this);
    pRecoveryPage = new KRecoveryPage(this);
    pRecoveryPage->hide();
    pLayout->addWidget(pHomePage);
    pLayout->addWidget(pRecoveryPage);
    setLayout(pLayout);

    for (QPushButton* pButton : {pHomePage->ui.btnUndeleteRecovery, pHomePage->ui.btnCompleteRecovery,
                                 pHomePage->ui.btnPartitionRecovery, pHomePage->ui.btnPhotoRecovery,
                                 pHomePage->ui.btnCDRecovery})
        connect(pButton, &QPushButton::clicked, this, &Velmorin::on_recovery_module_button_clicked);
    connect(pRecoveryPage->ui.btnHome, &QPushButton::clicked, this, &Velmorin::on_main_menu_button_clicked);
    if (auto* pBack = qobject_cast<QPushButton*>(pRecoveryPage->GetMainMenuButton()))
        connect(pBack, &QPushButton::clicked, this, &Velmorin::on_main_menu_button_clicked);
}

Velmorin::~Velmorin()
{
    pHomePage->setParent(nullptr);
    delete pHomePage;
    pRecoveryPage->setParent(nullptr);
    delete pRecoveryPage;
}

void Velmorin::on_recovery_module_button_clicked()
{
    const QObject* pSender = sender();
    const Ui::KHomePageClass& home = pHomePage->ui;
    const Ui::KRecoveryPageClass& frame = pRecoveryPage->ui;
    QWidget* pModuleButton = nullptr;
    if (pSender == home.btnUndeleteRecovery)
        pModuleButton = frame.btnUndelete;
    else if (pSender == home.btnCompleteRecovery)
        pModuleButton = frame.btnCompleteRecovery;
    else if (pSender == home.btnPartitionRecovery)
        pModuleButton = frame.btnPartitionRecovery;
    else if (pSender == home.btnPhotoRecovery)
        pModuleButton = frame.btnPhotoRecovery;
    else if (pSender == home.btnCDRecovery)
        pModuleButton = frame.btnCDRecovery;

    GetGuiKernel()->GetQuickScanner()->Clear();
    pRecoveryPage->LeaveCurrentPage();
    GetGuiKernel()->RefreshDevices(this, pSender == home.btnCDRecovery ? 1 : 0);
    pHomePage->hide();
    pRecoveryPage->show();
    pRecoveryPage->SelectModule(pModuleButton);
}

void Velmorin::on_main_menu_button_clicked()
{
    if (pRecoveryPage->GetCurrentPage() != RP_DEVICE_LIST)
    {
        const QMessageBox::StandardButton answer =
            QMessageBox::question(this, ProductName(), tr("Close %1?").arg(GetGuiKernel()->GetModuleName()),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes)
            return;
    }
    pRecoveryPage->LeaveCurrentPage();
    pRecoveryPage->hide();
    pHomePage->show();
}

void Velmorin::closeEvent(QCloseEvent* pEvent)
{
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, ProductName(), tr("Exit now?"), QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
    {
        pEvent->ignore();
        return;
    }
    pEvent->accept();
}
