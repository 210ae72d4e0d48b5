/*
 * Draws push buttons from picture strips and leaves clicking to QPushButton. Mouse events set
 * nState and repaint at once; the paint handlers turn that state and the enabled flag into a frame
 * through CurrentFrame. The base class copies the frame unscaled, while KCoolButton stretches it
 * around fixed borders and adds an icon. The last two classes only supply a strip and text
 * colours. Without a loaded strip nothing is painted, not even the text.
 */
#include "kernel/PixmapButton.h"

#include <QEvent>
#include <QPainter>

namespace
{
constexpr int FRAMES = 4;
constexpr int BORDER = 5;
const char* const IMPORTANT_SKIN = ":/XJQ/Resources/darkbtn.png";
const char* const NORMAL_SKIN = ":/XJQ/Resources/normalbtn.png";
}  // namespace

KPixmapButton::KPixmapButton(QWidget* pParent) : QPushButton(pParent) {}

KPixmapButton::~KPixmapButton() = default;

void KPixmapButton::SetPixmap(const QString& strPath, u8 bDark)
{
    // The text setting is taken over even when the picture fails to load; the old strip and size
    // then remain.
    bDarkText = bDark;
    QPixmap pixmap;
    if (!pixmap.load(strPath))
        return;
    pixSkin = pixmap;
    setMinimumHeight(pixSkin.height());
    setMaximumHeight(pixSkin.height());
    // A strip 320 pixels wide gives a button 80 wide. Minimum and maximum are equal, so a layout
    // cannot stretch it.
    setMinimumWidth(pixSkin.width() / FRAMES);
    setMaximumWidth(pixSkin.width() / FRAMES);
    update();
}

void KPixmapButton::SetTextRect(const QRect& rcRect)
{
    rcText = rcRect;
}

void KPixmapButton::SetAlignment(Qt::Alignment nFlags)
{
    nAlignment = static_cast<int>(nFlags);
}

int KPixmapButton::CurrentFrame() const
{
    // Tested first, so a hover or pressed state left in nState does not show on a disabled button.
    if (!isEnabled())
        return 3;
    if (nState == 1)
        return 1;
    if (nState == 2)
        return 2;
    return 0;
}

bool KPixmapButton::event(QEvent* pEvent)
{
    switch (pEvent->type())
    {
    case QEvent::Enter: nState = 1; repaint(); break;
    case QEvent::Leave: nState = 0; repaint(); break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: nState = 2; repaint(); break;
    case QEvent::MouseButtonRelease: nState = 0; repaint(); break;
    default: break;
    }
    // The event is passed on after the repaint; QPushButton needs it to emit clicked and to handle
    // the keyboard.
    return QPushButton::event(pEvent);
}

void KPixmapButton::DrawFocus(QPainter& painter)
{
    // Qt sets this window attribute once focus has moved by keyboard, so a mere mouse click brings
    // up no focus line.
    if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    painter.save();
    QPen pen(palette().color(QPalette::Highlight));
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen-drawn rectangle reaches one pixel past its width, so -4 on the right and bottom
    // matches the 3 pixel inset on the left and top.
    painter.drawRect(rect().adjusted(3, 3, -4, -4));
    painter.restore();
}

void KPixmapButton::paintEvent(QPaintEvent*)
{
    if (pixSkin.isNull())
        return;
    QPainter painter(this);
    const int nFrameWidth = pixSkin.width() / FRAMES;
    painter.drawPixmap(QPoint(0, 0), pixSkin, QRect(CurrentFrame() * nFrameWidth, 0, nFrameWidth, pixSkin.height()));
    QRect rcDraw = rcText.isEmpty() ? rect() : rcText;
    QColor color = palette().color(QPalette::ButtonText);
    // Only a disabled button without bDarkText is greyed; with it, the disabled text stays dark.
    if (isEnabled() || bDarkText)
    {
        if (bDarkText && nState == 0)
            color = QColor(64, 64, 64);
    }
    else
    {
        color = QColor(128, 128, 128);
    }
    // Only the left and top edges move, so left-aligned text shifts 2 pixels and centred text 1.
    if (nState == 2 && isEnabled())
        rcDraw.adjust(2, 2, 0, 0);
    painter.setPen(color);
    painter.drawText(rcDraw, nAlignment, text());
    DrawFocus(painter);
}

KCoolButton::KCoolButton(QWidget* pParent) : KPixmapButton(pParent)
{
    nAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
}

void KCoolButton::paintEvent(QPaintEvent*)
{
    if (!isVisible() || pixSkin.isNull())
        return;
    QPainter painter(this);
    const int fw = pixSkin.width() / FRAMES;
    const int fh = pixSkin.height();
    // Example: frame 1 of a 400x30 strip starts at x 100. On a 200x40 button its 90x20 centre is
    // stretched to 190x30, while the corners stay 5x5.
    const int sx = CurrentFrame() * fw;
    const int W = width();
    const int H = height();
    const int b = BORDER;
    // Centre, edges, then corners: the borders keep their pixels at any size.
    painter.drawPixmap(QRect(b, b, W - 2 * b, H - 2 * b), pixSkin, QRect(sx + b, b, fw - 2 * b, fh - 2 * b));
    painter.drawPixmap(QRect(b, 0, W - 2 * b, b), pixSkin, QRect(sx + b, 0, fw - 2 * b, b));
    painter.drawPixmap(QRect(b, H - b, W - 2 * b, b), pixSkin, QRect(sx + b, fh - b, fw - 2 * b, b));
    painter.drawPixmap(QRect(0, b, b, H - 2 * b), pixSkin, QRect(sx, b, b, fh - 2 * b));
    painter.drawPixmap(QRect(W - b, b, b, H - 2 * b), pixSkin, QRect(sx + fw - b, b, b, fh - 2 * b));
    painter.drawPixmap(QRect(0, 0, b, b), pixSkin, QRect(sx, 0, b, b));
    painter.drawPixmap(QRect(W - b, 0, b, b), pixSkin, QRect(sx + fw - b, 0, b, b));
    painter.drawPixmap(QRect(0, H - b, b, b), pixSkin, QRect(sx, fh - b, b, b));
    painter.drawPixmap(QRect(W - b, H - b, b, b), pixSkin, QRect(sx + fw - b, fh - b, b, b));

    QRect rcDraw = rcText.isEmpty() ? rect() : rcText;
    if (!icon().isNull())
    {
        const QPixmap pixIcon = icon().pixmap(iconSize(), isEnabled() ? QIcon::Normal : QIcon::Disabled, QIcon::Off);
        // Layout uses logical pixels; on a screen with ratio 2 a 32 pixel pixmap counts as 16.
        const QSize size = pixIcon.deviceIndependentSize().toSize();
        int x = text().isEmpty() ? (W - size.width()) / 2 : 10;
        int y = (H - size.height()) / 2;
        if (nState == 2)
        {
            x += 2;
            y += 2;
        }
        painter.drawPixmap(x, y, pixIcon);
        // A 16 pixel icon drawn at x 10 ends at 26 and the text area starts at 32, which leaves a
        // gap of 6.
        rcDraw.setLeft(rcDraw.left() + size.width() + 16);
    }
    QColor color = clrDisabled;
    if (isEnabled())
        color = nState == 2 ? clrPressed : nState == 1 ? clrHover : clrNormal;
    if (nState == 2 && isEnabled())
        rcDraw.adjust(2, 2, 0, 0);
    painter.setPen(color);
    painter.drawText(rcDraw, nAlignment, text());
    DrawFocus(painter);
}

KImportantButton::KImportantButton(QWidget* pParent) : KCoolButton(pParent)
{
    nAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
    // Loaded directly, not through SetPixmap, which would fix the button to the size of one frame.
    pixSkin.load(IMPORTANT_SKIN);
    clrNormal = QColor(0, 0, 0);
    clrHover = QColor(0, 0, 0);
    clrDisabled = QColor(192, 192, 192);
    clrPressed = QColor(0, 0, 0);
}

KNormalButton::KNormalButton(QWidget* pParent) : KCoolButton(pParent)
{
    nAlignment = Qt::AlignHCenter | Qt::AlignVCenter;
    pixSkin.load(NORMAL_SKIN);
    clrNormal = QColor(0, 0, 0);
    clrHover = QColor(0, 0, 0);
    clrDisabled = QColor(192, 192, 192);
    clrPressed = QColor(0, 0, 0);
}
