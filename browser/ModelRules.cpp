/*
 * Turns file records into what the item models display: texts, colours, check states and overlay
 * icons. FormatColumnText picks a field by column and hands sizes and times to the two formatters.
 * OverlayFor chooses among pixmaps that are loaded on first use, and IconWithOverlay paints the
 * choice onto a copy of the icon. A null record gives an empty result, or the plain icon.
 */
#include "browser/ModelRules.h"

#include "platform/PlatformTime.h"

#include <QBrush>
#include <QColor>
#include <QPainter>

#include <cstring>

QString FormatSizeText(u64 u64Size)
{
    // Each division moves up one unit, and the largest unit that reaches 1.0 is used. For 1536
    // bytes k is 1.5 and m is below 1, which gives "1.50 KB". The unit is chosen before rounding,
    // so 1048575 bytes read "1024.00 KB".
    const double dSize = static_cast<double>(static_cast<i64>(u64Size));
    const double k = dSize / 1024;
    const double m = k / 1024;
    const double g = m / 1024;
    const double t = g / 1024;
    if (t >= 1.0)
        return QStringLiteral("%1 TB").arg(t, 0, 'f', 2);
    if (g >= 1.0)
        return QStringLiteral("%1 GB").arg(g, 0, 'f', 2);
    if (m >= 1.0)
        return QStringLiteral("%1 MB").arg(m, 0, 'f', 2);
    if (k >= 1.0)
        return QStringLiteral("%1 KB").arg(k, 0, 'f', 2);
    return QStringLiteral("%1 B").arg(static_cast<i64>(u64Size));
}

QString FormatTimeText(FILETIME ftTime, const char* pszContext)
{
    if (ftTime.dwLowDateTime == 0 && ftTime.dwHighDateTime == 0)
        return QString();
    SYSTEMTIME st;
    if (!PlatFileTimeToSystemTime(&ftTime, &st))
        return QString();
    // The pattern itself is translated, so a language can reorder the date through the numbered
    // places; the arguments must stay in the order year to second.
    return QCoreApplication::translate(pszContext, "%1-%2-%3 %4:%5:%6")
        .arg(st.wYear)
        .arg(st.wMonth)
        .arg(st.wDay)
        .arg(st.wHour)
        .arg(st.wMinute)
        .arg(st.wSecond);
}

QString FormatColumnText(const tagFileNodeHeader* pRecord, int nColumn, const char* pszContext)
{
    if (!pRecord)
        return QString();
    switch (nColumn)
    {
    case FILE_COLUMN_NAME:
    {
        const char* pszName = RecordName(pRecord);
        return pszName ? QString::fromLocal8Bit(pszName) : QString();
    }
    case FILE_COLUMN_SIZE:
        return IsFolderNode(pRecord) ? QString() : FormatSizeText(pRecord->u64Size);
    case FILE_COLUMN_CREATION:
    {
        // The time is copied bytewise into an aligned local, as the field lies in a packed record.
        FILETIME ft;
        std::memcpy(&ft, &pRecord->ftCreation, sizeof(ft));
        return FormatTimeText(ft, pszContext);
    }
    case FILE_COLUMN_MODIFICATION:
    {
        FILETIME ft;
        std::memcpy(&ft, &pRecord->ftModification, sizeof(ft));
        return FormatTimeText(ft, pszContext);
    }
    default:
        return QString();
    }
}

QString ColumnHeaderText(int nSection, const char* pszContext)
{
    switch (nSection)
    {
    case FILE_COLUMN_NAME:
        return QCoreApplication::translate(pszContext, "File Name");
    case FILE_COLUMN_SIZE:
        return QCoreApplication::translate(pszContext, "Size");
    case FILE_COLUMN_CREATION:
        return QCoreApplication::translate(pszContext, "Creation Date");
    case FILE_COLUMN_MODIFICATION:
        return QCoreApplication::translate(pszContext, "Modification Date");
    default:
        return QString();
    }
}

QVariant ForegroundFor(const tagFileNodeHeader* pRecord)
{
    if (!pRecord)
        return QVariant();
    // Compressed is tested first and wins when both bits are set. An invalid QVariant leaves the
    // colour to the view.
    if (pRecord->wAttributes & FA_COMPRESSED)
        return QBrush(QColor(0, 0, 255));
    if (pRecord->wAttributes & FA_ENCRYPTED)
        return QBrush(QColor(0, 128, 0));
    return QVariant();
}

Qt::CheckState CheckStateFor(u8 byCheck)
{
    if (byCheck == TC_UNCHECKED)
        return Qt::Unchecked;
    if (byCheck == TC_PARTIAL)
        return Qt::PartiallyChecked;
    // Every value other than TC_UNCHECKED and TC_PARTIAL counts as checked.
    return Qt::Checked;
}

const QPixmap& DeletedOverlay()
{
    // A QPixmap needs the running GUI application, so it is built at the first call and not at
    // program start.
    static const QPixmap s_pix(QStringLiteral(":/XJQ/Resources/deleteiocn.png"));
    return s_pix;
}

const QPixmap& LostOverlay()
{
    static const QPixmap s_pix(QStringLiteral(":/XJQ/Resources/unknowicon.png"));
    return s_pix;
}

const QPixmap& RawOverlay()
{
    static const QPixmap s_pix(QStringLiteral(":/XJQ/Resources/rawicon.png"));
    return s_pix;
}

const QPixmap* OverlayFor(const tagFileNodeHeader* pRecord)
{
    if (!pRecord)
        return nullptr;
    // The result points to a static pixmap, which callers must not delete.
    if (pRecord->bySource & RS_DELETED)
        return &DeletedOverlay();
    if (pRecord->bySource & RS_RAW)
        return &RawOverlay();
    if (pRecord->bySource & RS_LOST)
        return &LostOverlay();
    return nullptr;
}

QPixmap IconWithOverlay(const QPixmap& pixBase, const tagFileNodeHeader* pRecord)
{
    QPixmap pix = pixBase;
    const QPixmap* pOverlay = OverlayFor(pRecord);
    if (pOverlay && !pOverlay->isNull() && !pix.isNull())
    {
        // Painting detaches pix from the data it shares with pixBase, so the caller's icon stays
        // unchanged. The block ends the painter before pix is returned.
        QPainter painter(&pix);
        painter.drawPixmap(0, 0, *pOverlay);
    }
    return pix;
}
