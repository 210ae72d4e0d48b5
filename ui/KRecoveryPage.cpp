#include "ui/KRecoveryPage.h"

#include "kernel/GuiKernel.h"
#include "ui/KDeviceListPage.h"
#include "ui/KFileListPage.h"
#include "ui/KFullScanFileSystemListPage.h"
#include "ui/KLostPartitionListPage.h"
#include "ui/WebPages.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPainter>
#include <QStatusTipEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace
{
constexpr int PAGE_COUNT = 4;
}  // namespace

KRecoveryPage::KRecoveryPage(QWidget* pParent) : QWidget(pParent)
{
    ui.setupUi(this);
    nCurrentPage = RP_DEVICE_LIST;
    ui.leftPanel->installEventFilter(this);
    ui.recoveryName->installEventFilter(this);
    pixTopBackground.load(QStringLiteral(":/XJQ/Resources/rpagetopbk.png"));
    pixBanner.load(QStringLiteral(":/XJQ/Resources/undeleterecovery.png"));

    const QRect rcTopText(35, 0, 76, 38);
    ui.btnHome->SetPixmap(QStringLiteral(":/XJQ/Resources/butt3.png"), 0);
    ui.btnSupport->SetPixmap(QStringLiteral(":/XJQ/Resources/butt1.png"), 0);
    ui.btnBootableCD->SetPixmap(QStringLiteral(":/XJQ/Resources/butt2.png"), 0);
    for (KPixmapButton* pButton : {ui.btnHome, ui.btnSupport, ui.btnBootableCD})
        pButton->SetTextRect(rcTopText);
    const QRect rcModuleText(54, 0, 110, 46);
    const std::pair<KPixmapButton*, const char*> modules[] = {
        {ui.btnUndelete, ":/XJQ/Resources/but2.png"},         {ui.btnCompleteRecovery, ":/XJQ/Resources/but3.png"},
        {ui.btnPartitionRecovery, ":/XJQ/Resources/but1.png"}, {ui.btnPhotoRecovery, ":/XJQ/Resources/but5.png"},
        {ui.btnCDRecovery, ":/XJQ/Resources/but4.png"},
    };
    for (const auto& [pButton, pszSkin] : modules)
    {
        pButton->SetPixmap(QString::fromLatin1(pszSkin), 1);
        pButton->SetTextRect(rcModuleText);
        connect(pButton, &QPushButton::clicked, this, &KRecoveryPage::on_table_button_clicked);
    }
    ui.btnHelp->SetPixmap(QStringLiteral(":/XJQ/Resources/wen.png"), 0);

    // The stack, in the order device list, lost partitions, candidates, file
    // list; each page takes its place as it is added.
    m_pPageLayout = new QVBoxLayout;
    m_pPageLayout->setContentsMargins(0, 0, 0, 0);
    m_pPageLayout->setSpacing(0);
    ui.tableWidget->hide();
    ui.pageContainer->setLayout(m_pPageLayout);
    pDeviceListPage = new KDeviceListPage(ui.pageContainer);
    pFullScanListPage = new KFullScanFileSystemListPage(ui.pageContainer);
    pLostPartitionListPage = new KLostPartitionListPage(ui.pageContainer);
    pFileListPage = new KFileListPage(ui.pageContainer);
    AddPage(RP_DEVICE_LIST, pDeviceListPage);
    AddPage(RP_FILE_LIST, pFileListPage);
    AddPage(RP_LOST_PARTITION_LIST, pLostPartitionListPage);
    AddPage(RP_FULLSCAN_FILESYSTEM_LIST, pFullScanListPage);
    pMainMenuButton = pDeviceListPage->ui.btnBackToMainMenu;

    ShowPage(nCurrentPage);

    connect(pDeviceListPage->ui.btnOpen, &QPushButton::clicked, this,
            &KRecoveryPage::on_device_page_open_button_clicked);
    connect(pDeviceListPage->ui.btnFullScan, &QPushButton::clicked, this,
            &KRecoveryPage::on_device_page_fullscan_button_clicked);
    connect(pLostPartitionListPage->ui.btnShowFiles, &QPushButton::clicked, this,
            &KRecoveryPage::on_lostpartition_page_showfiles_button_clicked);
    connect(pLostPartitionListPage->ui.btnFullScan, &QPushButton::clicked, this,
            &KRecoveryPage::on_lostpartition_page_fullscan_button_clicked);
    connect(pFullScanListPage->ui.btnShowFiles, &QPushButton::clicked, this,
            &KRecoveryPage::on_fullscan_page_showfiles_button_clicked);
    for (QPushButton* pBack : {static_cast<QPushButton*>(pLostPartitionListPage->ui.btnBack),
                               static_cast<QPushButton*>(pFullScanListPage->ui.btnBack),
                               static_cast<QPushButton*>(pFileListPage->ui.btnBack)})
        connect(pBack, &QPushButton::clicked, this, &KRecoveryPage::on_all_pages_back_button_clicked);

    QPalette palette = ui.statusBar->palette();
    palette.setColor(QPalette::Window, Qt::white);
    ui.statusBar->setPalette(palette);
    ui.statusBar->setAutoFillBackground(true);

    ui.btnHelp->hide();
    ui.btnBootableCD->hide();
    for (const auto& module : modules)
        module.first->hide();
    ui.tableWidget->hide();

    ui.horizontalLayout_6->removeWidget(ui.logoLabel);
    ui.horizontalLayout_6->addWidget(ui.logoLabel);
    ui.logoLabel->clear();
    ui.logoLabel->setFixedWidth(static_cast<int>(ui.logoLabel->width() * 1.2));
    ui.logoLabel->setStatusTip(QString());
    ui.logoLabel->setWordWrap(true);

    const QRect rcText(38, 0, 76, 38);
    ui.btnHome->SetTextRect(rcText);
    ui.btnSupport->SetTextRect(rcText);
    ui.btnSupport->setText(tr("Help"));
    ui.btnSupport->setStatusTip(tr("Launch help document"));
    ui.btnSupport->setToolTip(tr("Launch help document"));

    if (window())
        window()->setWindowTitle(ApplicationName());
    SetStatusText(QString());
}

KRecoveryPage::~KRecoveryPage()
{
    // Device list, file list, candidates, lost partitions.
    for (int nPage : {RP_DEVICE_LIST, RP_FILE_LIST, RP_FULLSCAN_FILESYSTEM_LIST, RP_LOST_PARTITION_LIST})
    {
        QWidget* pPage = m_apPages[static_cast<size_t>(nPage)];
        if (!pPage)
            continue;
        pPage->setParent(nullptr);
        delete pPage;
    }
}

void KRecoveryPage::AddPage(int nPage, QWidget* pPage)
{
    if (nPage < 0 || nPage >= PAGE_COUNT || !pPage || !dynamic_cast<ITablePage*>(pPage))
        return;
    QWidget*& pSlot = m_apPages[static_cast<size_t>(nPage)];
    if (pSlot == pPage)
        return;
    int nPosition = 0;
    for (int i = 0; i < nPage; ++i)
        nPosition += m_apPages[static_cast<size_t>(i)] ? 1 : 0;
    if (QWidget* pOld = pSlot)
    {
        // A page put in place of the frame's own: the old one goes.
        if (pOld == pDeviceListPage)
        {
            pDeviceListPage = nullptr;
            pMainMenuButton = nullptr;
        }
        if (pOld == pLostPartitionListPage)
            pLostPartitionListPage = nullptr;
        if (pOld == pFullScanListPage)
            pFullScanListPage = nullptr;
        if (pOld == pFileListPage)
            pFileListPage = nullptr;
        m_pPageLayout->removeWidget(pOld);
        pOld->setParent(nullptr);
        delete pOld;
    }
    pSlot = pPage;
    pPage->setParent(ui.pageContainer);
    pPage->hide();
    m_pPageLayout->insertWidget(nPosition, pPage);
}

ITablePage* KRecoveryPage::PageForIndex(int nPage) const
{
    if (nPage < 0 || nPage >= PAGE_COUNT)
        return nullptr;
    return dynamic_cast<ITablePage*>(m_apPages[static_cast<size_t>(nPage)]);
}

void KRecoveryPage::ShowPage(int nPage)
{
    if (ITablePage* pCurrent = PageForIndex(nCurrentPage))
        pCurrent->OnLeavePage();
    for (QWidget* pPage : m_apPages)
        if (pPage)
            pPage->hide();
    ITablePage* pNew = PageForIndex(nPage);
    if (!pNew)
        return;
    nCurrentPage = nPage;
    m_apPages[static_cast<size_t>(nPage)]->show();
    pNew->OnEnterPage();
}

void KRecoveryPage::LeaveCurrentPage()
{
    if (ITablePage* pCurrent = PageForIndex(nCurrentPage))
        pCurrent->OnLeavePage();
}

int KRecoveryPage::ModuleOfButton(const QWidget* pButton) const
{
    const QWidget* const apButtons[] = {ui.btnUndelete, ui.btnCompleteRecovery, ui.btnPartitionRecovery,
                                        ui.btnPhotoRecovery, ui.btnCDRecovery};
    for (int i = 0; i < 5; ++i)
        if (pButton && apButtons[i] == pButton)
            return i;
    return -1;
}

void KRecoveryPage::SelectModule(QWidget* pModuleButton)
{
    QWidget* const apButtons[] = {ui.btnUndelete, ui.btnCompleteRecovery, ui.btnPartitionRecovery,
                                  ui.btnPhotoRecovery, ui.btnCDRecovery};
    for (int nModule = RM_UNDELETE; nModule <= RM_CD_DVD; ++nModule)
    {
        QWidget* pButton = apButtons[nModule];
        pButton->setEnabled(pButton != pModuleButton);
        if (pButton == pModuleButton)
            GetGuiKernel()->SetRecoveryModule(nModule);
    }
    ui.recoveryName->repaint();
    ShowPage(RP_DEVICE_LIST);
    ui.logoLabel->setText(tr("<B>Current Module:<BR>%1</B>").arg(GetGuiKernel()->GetModuleName()));
}

void KRecoveryPage::on_table_button_clicked()
{
    if (nCurrentPage != RP_DEVICE_LIST)
    {
        const QMessageBox::StandardButton answer =
            QMessageBox::question(this, ProductName(), tr("Close %1?").arg(GetGuiKernel()->GetModuleName()),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes)
            return;
    }
    QWidget* pSender = qobject_cast<QWidget*>(sender());
    LeaveCurrentPage();
    GetGuiKernel()->RefreshDevices(this, pSender == ui.btnCDRecovery ? 1 : 0);
    SelectModule(pSender);
}

void KRecoveryPage::SetStatusText(const QString& strTip)
{
    ui.statusLabel->setText(strTip.isEmpty() ? MakerNotice() : strTip);
}

bool KRecoveryPage::event(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::StatusTip)
    {
        SetStatusText(static_cast<QStatusTipEvent*>(pEvent)->tip());
        pEvent->ignore();
        return true;
    }
    return QWidget::event(pEvent);
}

bool KRecoveryPage::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == ui.leftPanel && pEvent->type() == QEvent::Paint)
    {
        const int nWidth = pixTopBackground.width();
        if (nWidth > 0)
        {
            QPainter painter(ui.leftPanel);
            for (int i = 0; i <= ui.leftPanel->width() / nWidth; ++i)
                painter.drawPixmap(i * nWidth, 0, pixTopBackground);
        }
        pEvent->ignore();
        return true;
    }
    if (pWatched == ui.recoveryName && pEvent->type() == QEvent::Paint)
    {
        QPainter painter(ui.recoveryName);
        painter.drawPixmap(0, 0, pixBanner);
        pEvent->ignore();
        return true;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void KRecoveryPage::on_btnHelp_clicked()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(WebPages::MANUAL)));
}

void KRecoveryPage::on_btnBootableCD_clicked()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(WebPages::BOOT_DISK)));
}

void KRecoveryPage::on_btnSupport_clicked()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(WebPages::SUPPORT)));
}
