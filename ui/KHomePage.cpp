#include "ui/KHomePage.h"

#include "ui/WebPages.h"

#include <QDesktopServices>
#include <QPainter>
#include <QStatusTipEvent>
#include <QUrl>

namespace
{
// Width of the desktop picture's left edge that tiles a wider page.
constexpr int EDGE_WIDTH = 35;
}  // namespace

KHomePage::KHomePage(QWidget* pParent) : QWidget(pParent)
{
    ui.setupUi(this);
    // The form's palette.
    QPalette palette = this->palette();
    const QColor page(185, 208, 235);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Window, page);
    }
    palette.setColor(QPalette::Disabled, QPalette::Base, page);
    palette.setColor(QPalette::Disabled, QPalette::Window, page);
    setPalette(palette);

    pixDesktop.load(QStringLiteral(":/XJQ/Resources/desktop.png"));
    ui.desktop->installEventFilter(this);
    ui.label_7->installEventFilter(this);
    ui.label_9->installEventFilter(this);

    ui.btnUndeleteRecovery->SetPixmap(QStringLiteral(":/XJQ/Resources/undelete.png"), 0);
    ui.btnCompleteRecovery->SetPixmap(QStringLiteral(":/XJQ/Resources/completerecovery.png"), 0);
    ui.btnPartitionRecovery->SetPixmap(QStringLiteral(":/XJQ/Resources/partitionrecovery.png"), 0);
    ui.btnPhotoRecovery->SetPixmap(QStringLiteral(":/XJQ/Resources/photorecovery.png"), 0);
    ui.btnCDRecovery->SetPixmap(QStringLiteral(":/XJQ/Resources/cdrecovery.png"), 0);
    ui.btnUndeleteRecovery->setStatusTip(tr("Recover accidentally deleted files and folders."));
    ui.btnCompleteRecovery->setStatusTip(
        tr("Recover files from existing partition for any condition. For example: damaged partition, reformatted "
           "partition, drive displayed as RAW and Windows asks - \"Do you want to format this drive?\""));
    ui.btnPartitionRecovery->setStatusTip(tr("Recover files from lost/deleted partitions."));
    ui.btnPhotoRecovery->setStatusTip(
        tr("Recover photo, music and video from memory card, memory stick and flash drive."));
    ui.btnCDRecovery->setStatusTip(tr("Recover data from CD/DVD disc. * Recover deleted files. * Recover files from "
                                      "formatted or erased CD/DVD disc."));

    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Window, QColor(199, 223, 253));
    setPalette(palette);
    setAutoFillBackground(true);

    ui.label_7->hide();
    ui.label_9->hide();
    ui.label_11->hide();
    ui.btnCDRecovery->hide();
    ui.label_copyright->setText(MakerNotice());

    ui.btnUndeleteRecovery->move(60, 195);
    ui.btnCompleteRecovery->move(416, 195);
    ui.btnPartitionRecovery->move(60, 316);
    ui.btnPhotoRecovery->move(416, 316);
}

KHomePage::~KHomePage() = default;

bool KHomePage::event(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::StatusTip)
    {
        ui.statusLabel->setText(static_cast<QStatusTipEvent*>(pEvent)->tip());
        pEvent->ignore();
        return true;
    }
    return QWidget::event(pEvent);
}

bool KHomePage::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == ui.desktop && pEvent->type() == QEvent::Paint)
    {
        QPainter painter(ui.desktop);
        painter.drawPixmap(0, 0, pixDesktop);
        return true;
    }
    if (pWatched == ui.label_7 && pEvent->type() == QEvent::MouseButtonPress)
    {
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(WebPages::BOOT_DISK)));
        pEvent->ignore();
        return true;
    }
    if (pWatched == ui.label_9 && pEvent->type() == QEvent::MouseButtonPress)
    {
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(WebPages::SUPPORT)));
        pEvent->ignore();
        return true;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void KHomePage::paintEvent(QPaintEvent*)
{
    if (pixDesktop.isNull())
        return;
    QPainter painter(this);
    for (int i = 0; i <= width() / EDGE_WIDTH; ++i)
        painter.drawPixmap(QPoint(EDGE_WIDTH * i, 0), pixDesktop, QRect(0, 0, EDGE_WIDTH, pixDesktop.height()));
}
