/*
 * Draws each thumbnail item in two stages: MakeTile composes a square pixmap from icon or
 * thumbnail plus overlay, then paint places it with check box and text through QItemDelegate's
 * drawing helpers. The item comes from the index's UserRole and the file record from the model's
 * tree. While an item has no thumbnail, painting it emits preparePreviewImage, and a later paint
 * uses pixThumbnail once it is set. Layout serves both paint and CheckRect, so the two agree on
 * where the check box is.
 */
#include "browser/ThumbnailDelegate.h"

#include "browser/FileIconProvider.h"
#include "browser/ModelRules.h"
#include "browser/ThumbnailModel.h"
#include "browser/ThumbnailWorker.h"

#include <QPainter>

#include <climits>

KThumbnailViewItemDelegate::KThumbnailViewItemDelegate(QObject* pParent) : QItemDelegate(pParent) {}

KItemParam* KThumbnailViewItemDelegate::ItemOf(const QModelIndex& index)
{
    const QVariant value = index.data(Qt::UserRole);
    if (!value.isValid())
        return nullptr;
    // The model passes the item's address as an integer; the delegate only borrows the item.
    return reinterpret_cast<KItemParam*>(static_cast<quintptr>(value.toLongLong()));
}

KNodeTree* KThumbnailViewItemDelegate::TreeOf(const QModelIndex& index)
{
    // Any model other than KThumbnailModel, such as a proxy, gives null; MakeTile then has no
    // record and draws neither overlay nor request.
    const auto* pModel = qobject_cast<const KThumbnailModel*>(index.model());
    return pModel ? pModel->GetNodeTree() : nullptr;
}

QPixmap KThumbnailViewItemDelegate::MakeTile(const QModelIndex& index, KItemParam* pItem, bool bRequest) const
{
    KNodeTree* pTree = TreeOf(index);
    const tagFileNodeHeader* pRecord = pTree ? pTree->GetRecord(pItem->hNode) : nullptr;
    // The icon is looked up once and kept in the item, so later paints skip the provider.
    if (pItem->pixIcon.isNull())
    {
        KFileIconProvider* pProvider = GetLargeIconProvider();
        pItem->pixIcon = IsFolderNode(pRecord) ? *pProvider->GetFolderPixmap()
                                               : *pProvider->GetIconForName(RecordName(pRecord));
    }
    QPixmap pixTile(THUMBNAIL_TILE_SIZE, THUMBNAIL_TILE_SIZE);
    pixTile.fill(Qt::transparent);
    QPainter painter(&pixTile);
    painter.setPen(Qt::black);
    painter.setBrush(QColor(235, 235, 235));
    // An outline reaches one pixel beyond the given width and height, hence the - 1 that keeps the
    // right and bottom edges inside the tile.
    painter.drawRect(0, 0, THUMBNAIL_TILE_SIZE - 1, THUMBNAIL_TILE_SIZE - 1);
    painter.setBrush(Qt::NoBrush);
    const QPixmap& pixThumb = pItem->pixThumbnail;
    if (pixThumb.isNull())
    {
        // As a signed value, a size of 2^63 or more turns negative and fails the test for > 0.
        const i64 s64Size = pRecord ? static_cast<i64>(pRecord->u64Size) : 0;
        // Folders, compressed and encrypted files, empty files and those at or above the limit
        // keep their icon. The signal goes out on each paint until the thumbnail is set, so a
        // receiver can get the same item repeatedly.
        if (bRequest && pRecord && !(pRecord->wAttributes & (FA_FOLDER | FA_COMPRESSED | FA_ENCRYPTED)) &&
            s64Size > 0 && s64Size < THUMBNAIL_MAX_FILE_SIZE)
            emit preparePreviewImage(index, pItem);
        const QPixmap& pixIcon = pItem->pixIcon;
        painter.drawPixmap((THUMBNAIL_TILE_SIZE - pixIcon.width()) / 2, (THUMBNAIL_TILE_SIZE - pixIcon.height()) / 2,
                           pixIcon);
    }
    else
    {
        const int w = pixThumb.width();
        const int h = pixThumb.height();
        // An image smaller than the tile in both directions is centred at its own size and never
        // enlarged.
        if (w < THUMBNAIL_TILE_SIZE && h < THUMBNAIL_TILE_SIZE)
        {
            painter.drawPixmap((THUMBNAIL_TILE_SIZE - w) / 2, (THUMBNAIL_TILE_SIZE - h) / 2, pixThumb);
        }
        else
        {
            int nWidth = THUMBNAIL_BOX_SIZE;
            int nHeight = THUMBNAIL_BOX_SIZE;
            // The longer side fills the box and the other keeps the proportion: 400 x 200 gets the
            // full width and half the height. The minimum of 1 keeps very narrow images from
            // vanishing.
            if (w < h)
                nWidth = std::max(1, static_cast<int>(THUMBNAIL_BOX_SIZE * static_cast<double>(w) / h));
            else
                nHeight = std::max(1, static_cast<int>(THUMBNAIL_BOX_SIZE * static_cast<double>(h) / w));
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(QRect((THUMBNAIL_TILE_SIZE - nWidth) / 2, (THUMBNAIL_TILE_SIZE - nHeight) / 2, nWidth,
                                     nHeight),
                               pixThumb);
        }
    }
    // Drawn last so that it lies on top of icon or thumbnail, just inside the border.
    if (const QPixmap* pOverlay = OverlayFor(pRecord))
        painter.drawPixmap(2, 2, *pOverlay);
    return pixTile;
}

void KThumbnailViewItemDelegate::Layout(const QStyleOptionViewItem& opt, const QModelIndex& index,
                                        const QSize& tileSize, QRect* pCheck, QRect* pDecoration, QRect* pText,
                                        QString* pstrText) const
{
    *pDecoration = QRect(QPoint(0, 0), tileSize);
    // The text and check rectangles stay empty when the model has no such data, and doLayout then
    // reserves no room for them.
    const QVariant text = index.data(Qt::DisplayRole);
    *pText = QRect();
    if (text.isValid() && !text.isNull())
    {
        *pstrText = text.toString();
        QRect rcBounds;
        if (opt.features & QStyleOptionViewItem::WrapText)
        {
            // With the tile beside the text, the text wraps at the item's width; with the tile
            // above or below, at the tile's width.
            const bool bBeside = opt.decorationPosition == QStyleOptionViewItem::Left ||
                                 opt.decorationPosition == QStyleOptionViewItem::Right;
            rcBounds = QRect(0, 0, bBeside ? opt.rect.width() : tileSize.width(), INT_MAX / 256);
        }
        else
        {
            rcBounds = QRect(0, 0, INT_MAX / 256, INT_MAX / 256);
        }
        *pText = textRectangle(nullptr, rcBounds, opt.font, *pstrText);
    }
    *pCheck = QRect();
    const QVariant check = index.data(Qt::CheckStateRole);
    if (check.isValid())
        *pCheck = doCheck(opt, opt.rect, check);
    // Until here the rectangles carry only sizes; doLayout moves them to their final places within
    // opt.rect. False asks for the real layout, not a size hint.
    doLayout(opt, pCheck, pDecoration, pText, false);
}

QRect KThumbnailViewItemDelegate::CheckRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QStyleOptionViewItem opt = setOptions(index, option);
    QRect rcCheck, rcDecoration, rcText;
    QString strText;
    // MakeTile's pixmaps have this fixed size, so the result matches paint without composing a
    // tile.
    Layout(opt, index, QSize(THUMBNAIL_TILE_SIZE, THUMBNAIL_TILE_SIZE), &rcCheck, &rcDecoration, &rcText, &strText);
    return rcCheck;
}

void KThumbnailViewItemDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    KItemParam* pItem = ItemOf(index);
    // An index without an item is left to the standard drawing.
    if (!pItem)
    {
        QItemDelegate::paint(pPainter, option, index);
        return;
    }
    const QPixmap pixTile = MakeTile(index, pItem, true);
    // setOptions applies the index's own font, alignment and text colour, which the text
    // measurement in Layout depends on.
    QStyleOptionViewItem opt = setOptions(index, option);
    pPainter->save();
    QRect rcCheck, rcDecoration, rcText;
    QString strText;
    Layout(opt, index, pixTile.size(), &rcCheck, &rcDecoration, &rcText, &strText);
    Qt::CheckState nCheck = Qt::Unchecked;
    const QVariant check = index.data(Qt::CheckStateRole);
    if (check.isValid())
        nCheck = static_cast<Qt::CheckState>(check.toInt());
    // The background goes first, since it would cover the other parts.
    drawBackground(pPainter, opt, index);
    if (check.isValid())
        drawCheck(pPainter, opt, rcCheck, nCheck);
    drawDecoration(pPainter, opt, rcDecoration, pixTile);
    drawDisplay(pPainter, opt, rcText, strText);
    drawFocus(pPainter, opt, rcText);
    pPainter->restore();
}
