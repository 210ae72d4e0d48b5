/*
 * Implements the hex and the text previewer, which keep a pointer into the caller's buffer and
 * decode rows as they are painted. SetData stores the buffer, sets the font, recomputes the scroll
 * ranges and asks for a repaint, in that order, because row heights and column widths derive from
 * the font's pixel size. A resize recomputes the ranges too. The vertical scroll value is the
 * index of the first row shown, which paintEvent adds to its loop counter.
 */
#include "browser/Previewers.h"

#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace
{
void UsePixelSize12(QWidget* pWidget, bool bFixed = false)
{
    QFont font = bFixed ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : pWidget->font();
    font.setPixelSize(12);
    pWidget->setFont(font);
}

int PixelSize(const QWidget* pWidget)
{
    // pixelSize() is -1 for a font that was set in points; 12 then stands in, which also keeps
    // LineHeight from being zero as a divisor.
    const int nPixels = pWidget->font().pixelSize();
    return nPixels > 0 ? nPixels : 12;
}

void SetRange(QScrollBar* pBar, int nPage, int nMax)
{
    pBar->setPageStep(nPage);
    pBar->setRange(0, nMax);
}
}  // namespace

KHexPreviewer::KHexPreviewer(QWidget* pParent) : QAbstractScrollArea(pParent)
{
    setFrameShape(QFrame::NoFrame);
}

void KHexPreviewer::SetData(const char* pNewData, int nNewLength)
{
    pData = pNewData;
    // A null buffer or a negative length becomes length 0, so the row functions never read through
    // pData.
    nLength = pNewData && nNewLength > 0 ? nNewLength : 0;
    // A fixed-pitch font keeps the text column's characters under each other.
    UsePixelSize12(this, true);
    UpdateScrollBars();
    viewport()->update();
}

int KHexPreviewer::Unit() const
{
    // Half the font's pixel size serves as the width of one character; at 12 pixels a unit is 6.
    return PixelSize(this) / 2;
}

int KHexPreviewer::OffsetWidth() const
{
    // At 12 pixels the columns are 92, 328 and 116 wide, 536 in total.
    return 12 * Unit() + 20;
}

int KHexPreviewer::HexWidth() const
{
    return 48 * Unit() + 40;
}

int KHexPreviewer::TextWidth() const
{
    return 16 * Unit() + 20;
}

int KHexPreviewer::LineHeight() const
{
    return 2 * PixelSize(this);
}

int KHexPreviewer::VisibleDataRows() const
{
    // One line is taken by the header. A viewport 240 high with lines of 24 shows 9 data rows, and
    // one lower than a line gives 0, not -1.
    return std::max(0, viewport()->height() / LineHeight() - 1);
}

QString KHexPreviewer::RowOffsetText(int nRow) const
{
    // Row 1 gives "00000010". The row is widened before multiplying, so large rows do not overflow
    // an int.
    return QStringLiteral("%1").arg(static_cast<qulonglong>(nRow) * 16, 8, 16, QLatin1Char('0')).toUpper();
}

QString KHexPreviewer::RowHexText(int nRow) const
{
    static const char s_digits[] = "0123456789ABCDEF";
    QString strText;
    strText.reserve(48);
    const qint64 s64Start = static_cast<qint64>(nRow) * 16;
    // The last row stops at the end of the data: with 20 bytes, row 1 holds 4 bytes and 12
    // characters. Each byte takes three characters, a layout paintEvent relies on when it cuts the
    // text into cells.
    for (int j = 0; j < 16 && s64Start + j < nLength; ++j)
    {
        const unsigned char by = static_cast<unsigned char>(pData[s64Start + j]);
        strText += QLatin1Char(s_digits[by >> 4]);
        strText += QLatin1Char(s_digits[by & 15]);
        strText += QLatin1Char(' ');
    }
    return strText;
}

QString KHexPreviewer::RowCharText(int nRow) const
{
    const qint64 s64Start = static_cast<qint64>(nRow) * 16;
    if (s64Start >= nLength)
        return QString();
    const int nCount = static_cast<int>(std::min<qint64>(16, nLength - s64Start));
    char szBytes[16];
    for (int j = 0; j < nCount; ++j)
    {
        const unsigned char by = static_cast<unsigned char>(pData[s64Start + j]);
        // Control characters and the space become dots, which also keeps zero bytes and line
        // breaks out of the drawn text. Higher bytes pass through to the local 8-bit decoding.
        szBytes[j] = by < 0x21 ? '.' : static_cast<char>(by);
    }
    return QString::fromLocal8Bit(szBytes, nCount);
}

void KHexPreviewer::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setPen(Qt::black);
    // The horizontal value counts pixels and the vertical one counts rows. The header line is
    // shifted by h only, so it stays in place while the rows scroll.
    const int h = horizontalScrollBar()->value();
    const int v = verticalScrollBar()->value();
    const int nLine = LineHeight();
    const int nOffset = OffsetWidth();
    const int nHex = HexWidth();
    const int nText = TextWidth();
    const int nAlign = Qt::AlignLeft | Qt::AlignVCenter;
    painter.drawText(QRect(-h, 0, nOffset, nLine), nAlign, tr("  Offset"));
    // Each byte, and each digit of the header, sits in its own cell of three
    // units, so the columns line up whatever the font's advance.
    const int nCell = 3 * Unit();
    // The double spaces leave empty parts, which are skipped; the bound of 16 below holds for
    // translated texts with more parts.
    const QStringList digits =
        tr("0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int j = 0; j < digits.size() && j < 16; ++j)
        painter.drawText(QRect(nOffset - h + j * nCell, 0, nCell, nLine), nAlign, digits[j]);
    const int nVisible = VisibleDataRows();
    const int nRows = DataRows();
    for (int i = 0; i < nVisible && v + i < nRows; ++i)
    {
        const int r = v + i;
        const int nTop = (i + 1) * nLine;
        painter.drawText(QRect(-h, nTop, nOffset, nLine), nAlign, RowOffsetText(r));
        const QString strHex = RowHexText(r);
        // Character 3 * j starts byte j, and mid takes its two digits without the space.
        for (int j = 0; 3 * j + 1 < strHex.size(); ++j)
            painter.drawText(QRect(nOffset - h + j * nCell, nTop, nCell, nLine), nAlign, strHex.mid(3 * j, 2));
        painter.drawText(QRect(nOffset + nHex - h, nTop, nText, nLine), nAlign, RowCharText(r));
    }
}

void KHexPreviewer::resizeEvent(QResizeEvent* pEvent)
{
    QAbstractScrollArea::resizeEvent(pEvent);
    UpdateScrollBars();
}

void KHexPreviewer::UpdateScrollBars()
{
    const int nWidth = viewport()->width();
    // nOver is the part that does not fit: 536 pixels of columns in a viewport of 400 give a range
    // of 0 to 136.
    const int nOver = OffsetWidth() + HexWidth() + TextWidth() - nWidth;
    if (nOver > 0)
        SetRange(horizontalScrollBar(), nWidth, nOver);
    else
        SetRange(horizontalScrollBar(), 0, 0);
    const int nVisible = VisibleDataRows();
    const int nRows = DataRows();
    if (nVisible < nRows)
        SetRange(verticalScrollBar(), nVisible, nRows - nVisible);
    else
        SetRange(verticalScrollBar(), 0, 0);
}

KTextPreviewr::KTextPreviewr(QWidget* pParent) : QAbstractScrollArea(pParent)
{
    setFrameShape(QFrame::NoFrame);
}

void KTextPreviewr::SetData(const char* pNewData, int nNewLength)
{
    pData = pNewData;
    nLength = pNewData && nNewLength > 0 ? nNewLength : 0;
    // The old lines point into the previous buffer, so they are dropped before the new one is
    // split.
    vecLines.clear();
    int nStart = 0;
    int nCurrent = 0;
    for (int i = 0; i < nLength; ++i)
    {
        const char c = pData[i];
        // CR, LF and zero bytes each end a line. For "ab\r\n\ncd" the CR stores "ab" and skips its
        // LF, the second LF finds nCurrent at 0 and stores nothing, and "cd" is stored after the
        // loop as it has no terminator.
        if (c != '\r' && c != '\n' && c != 0)
        {
            ++nCurrent;
            continue;
        }
        if (nCurrent > 0)
        {
            vecLines.push_back({pData + nStart, nCurrent});
            if (c == '\r' && i + 1 < nLength && pData[i + 1] == '\n')
                ++i;
        }
        nCurrent = 0;
        nStart = i + 1;
    }
    if (nCurrent > 0)
        vecLines.push_back({pData + nStart, nCurrent});
    UsePixelSize12(this);
    UpdateScrollBars();
    viewport()->update();
}

QString KTextPreviewr::LineText(size_t nLine) const
{
    if (nLine >= vecLines.size())
        return QString();
    return QString::fromLocal8Bit(vecLines[nLine].pStart, vecLines[nLine].nLength);
}

int KTextPreviewr::LineHeight() const
{
    // 12 pixels give a line height of 18.
    return static_cast<int>(PixelSize(this) * 1.5);
}

int KTextPreviewr::VisibleLines() const
{
    return viewport()->height() / LineHeight();
}

void KTextPreviewr::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setPen(Qt::black);
    const int v = verticalScrollBar()->value();
    const int nLine = LineHeight();
    const int nVisible = VisibleLines();
    // Lines are not wrapped and there is no horizontal scrolling; what exceeds this width is cut
    // off.
    const int nWidth = viewport()->width() - 1;
    for (int i = 0; i < nVisible && static_cast<size_t>(v + i) < vecLines.size(); ++i)
        painter.drawText(QRect(0, i * nLine, nWidth, nLine), Qt::AlignLeft | Qt::AlignVCenter,
                         LineText(static_cast<size_t>(v + i)));
}

void KTextPreviewr::resizeEvent(QResizeEvent* pEvent)
{
    QAbstractScrollArea::resizeEvent(pEvent);
    UpdateScrollBars();
}

void KTextPreviewr::UpdateScrollBars()
{
    const int nVisible = VisibleLines();
    // The scroll bar works with int, so the line count is capped before the conversion.
    const int nCount = static_cast<int>(std::min<size_t>(vecLines.size(), INT_MAX));
    if (nVisible < nCount)
        SetRange(verticalScrollBar(), nVisible, nCount - nVisible);
    else
        SetRange(verticalScrollBar(), 0, 0);
}
