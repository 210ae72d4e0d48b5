#include "ui/KPartitionLayoutWidget.h"

#include "device/VolumeIO.h"
#include "kernel/GuiKernel.h"
#include "ui/PageSupport.h"

#include <QPainter>

#include <cmath>

KPartitionLayoutWidget::KPartitionLayoutWidget(QWidget* pParent)
    : QWidget(pParent), pixRemovable(QStringLiteral(":/XJQ/Resources/removabledrv.png")),
      pixDisk(QStringLiteral(":/XJQ/Resources/disk.png"))
{
}

void KPartitionLayoutWidget::SetPartition(const QString& strNewName, const QString& strNewFileSystem,
                                          i64 s64NewStart, u64 u64NewSectors, double dNewRank)
{
    strName = strNewName;
    strFileSystem = strNewFileSystem;
    s64StartSector = s64NewStart;
    u64Sectors = u64NewSectors;
    dRank = dNewRank;
    update();
}

bool KPartitionLayoutWidget::BoxSpan(int nAreaWidth, i64 s64Start, u64 u64Count, u64 u64Total, int* pnOffset,
                                     int* pnWidth)
{
    if (u64Total == 0 || nAreaWidth <= 0 || s64Start < 0)
        return false;
    const double dTotal = static_cast<double>(u64Total);
    // A box past the device's end is kept inside the bar.
    const double dWidth = std::min(static_cast<double>(nAreaWidth) * static_cast<double>(u64Count) / dTotal,
                                   static_cast<double>(nAreaWidth));
    const double dOffset = std::min(static_cast<double>(nAreaWidth) * static_cast<double>(s64Start) / dTotal,
                                    static_cast<double>(nAreaWidth));
    int nWidth = static_cast<int>(dWidth);
    if (nWidth < 1)
        nWidth = 2;
    *pnOffset = static_cast<int>(dOffset);
    *pnWidth = nWidth;
    return true;
}

void KPartitionLayoutWidget::paintEvent(QPaintEvent* pEvent)
{
    (void)pEvent;
    IVolumeIO* pVolume = GetGuiKernel()->GetSelectedVolumeIO();
    if (!pVolume)
        return;
    int nVolumeType = 0;
    const QPixmap& pixPicture =
        pVolume->GetVolumeType(&nVolumeType) == 0 && nVolumeType == VT_PHYSICAL_DISK ? pixDisk : pixRemovable;
    const int W = width();
    const int H = height();
    QPainter painter(this);
    painter.fillRect(rect(), QColor(146, 170, 203));
    QRect rcSquare = rect();
    rcSquare.setWidth(H);
    painter.fillRect(rcSquare, QColor(198, 208, 221));
    painter.setPen(Qt::white);
    painter.drawLine(0, 1, H, 1);
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(0, H - 2, H, H - 2);
    painter.drawPixmap((H - pixPicture.width()) / 2, (H - pixPicture.height()) / 2, pixPicture);
    painter.setPen(Qt::black);
    painter.drawLine(H, 0, H, H - 2);

    DiskGeometry geometry{};
    if (pVolume->GetGeometry(&geometry) != 0)
        geometry = DiskGeometry{};
    rcSquare.setTop(55);
    painter.drawText(rcSquare, Qt::AlignHCenter | Qt::AlignVCenter,
                     SizeText(geometry.u64TotalSectors * geometry.nBytesPerSector));
    painter.drawRect(0, 0, W - 1, H - 1);
    if (s64StartSector < 0)
        return;

    const QRect rcArea = rect().adjusted(H + 2, 2, -3, -3);
    int nOffset = 0, nBoxWidth = 0;
    if (!BoxSpan(rcArea.width(), s64StartSector, u64Sectors, geometry.u64TotalSectors, &nOffset, &nBoxWidth))
        return;
    QRect rcBox = rcArea;
    rcBox.setLeft(rcArea.left() + nOffset);
    rcBox.setWidth(nBoxWidth);
    painter.fillRect(rcBox, QColor(198, 208, 221));
    QRect rcBand = rcBox.adjusted(3, 3, -2, 0);
    rcBand.setHeight(10);
    if (rcBand.width() > 9)
    {
        painter.fillRect(rcBand, QColor(0, 0, 255));
        QRect rcInner = rcBox.adjusted(4, 18, -3, -4);
        painter.fillRect(rcInner, Qt::white);
        const QString strText = tr("%1\n%2 %3\nRank:%4%")
                                    .arg(strName, strFileSystem, SizeText(u64Sectors * geometry.nBytesPerSector))
                                    .arg(static_cast<int>(dRank));
        rcInner.adjust(2, 2, -2, -2);
        painter.setPen(Qt::black);
        painter.drawText(rcInner, Qt::AlignLeft, strText);
    }
    painter.drawRect(rcBox);
}
