// Paints the tiles of the thumbnail view: the item's large system icon until
// its thumbnail exists, then the thumbnail, with the source overlay, the
// check box and the name; asks for the thumbnail of every small enough file.
#pragma once

#include <QItemDelegate>
#include <QPixmap>

struct KItemParam;
class KNodeTree;

class KThumbnailViewItemDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit KThumbnailViewItemDelegate(QObject* pParent = nullptr);

    void paint(QPainter* pPainter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where paint puts the check box of the item in that option's rectangle.
    QRect CheckRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The 128 x 128 tile of an item as paint draws it.
    QPixmap MakeTile(const QModelIndex& index, KItemParam* pItem, bool bRequest) const;

signals:
    void preparePreviewImage(const QModelIndex& index, KItemParam* pParam) const;

private:
    // The item behind an index (its UserRole) and its tree.
    static KItemParam* ItemOf(const QModelIndex& index);
    static KNodeTree* TreeOf(const QModelIndex& index);
    // The rectangles of check box, tile and text, laid out as QItemDelegate does.
    void Layout(const QStyleOptionViewItem& opt, const QModelIndex& index, const QSize& tileSize, QRect* pCheck,
                QRect* pDecoration, QRect* pText, QString* pstrText) const;
};
