#include "ui/PageSupport.h"

#include "device/TextUtil.h"
#include "device/TypeNames.h"
#include "device/VolumeIO.h"
#include "kernel/PixmapButton.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

void PlaceButtonPanel(QBoxLayout* pLayout, QWidget* pPanel)
{
    QPalette palette = pPanel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    pPanel->setPalette(palette);
    pPanel->setAutoFillBackground(true);
    pLayout->removeWidget(pPanel);
    pLayout->addWidget(pPanel);
    const QMargins margins = pLayout->contentsMargins();
    pLayout->setContentsMargins(5, margins.top(), 0, margins.bottom());
}

void SetIconButton(QPushButton* pButton, const QString& strPicture)
{
    const QPixmap pixIcon(strPicture);
    pButton->setIcon(QIcon(pixIcon));
    if (!pixIcon.isNull())
        pButton->setIconSize(pixIcon.size());
    if (auto* pPixmapButton = qobject_cast<KPixmapButton*>(pButton))
        pPixmapButton->SetAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QString SizeText(u64 u64Bytes)
{
    std::string strSize;
    FormatSize(u64Bytes, strSize);
    return QString::fromUtf8(strSize.c_str());
}

u32 BytesPerSector(IVolumeIO* pVolume)
{
    DiskGeometry geometry{};
    if (!pVolume || pVolume->GetGeometry(&geometry) != 0 || geometry.nBytesPerSector == 0)
        return 512;
    return geometry.nBytesPerSector;
}

QString FsTypeName(int nPartitionType)
{
    std::string strName;
    GetFsTypeName(nPartitionType, strName);
    return QString::fromUtf8(strName.c_str());
}

QPixmap OverlaidPixmap(const QString& strPicture, const QString& strOverlay)
{
    QPixmap pixResult(strPicture);
    if (pixResult.isNull())
        return pixResult;
    QPainter painter(&pixResult);
    painter.drawPixmap(0, 0, QPixmap(strOverlay));
    return pixResult;
}
