// Push buttons drawn from picture strips of the image bundle instead of the
// platform style. A strip holds four frames of equal width side by side:
// 0 normal, 1 mouse over, 2 pressed, 3 disabled.
#pragma once

#include "platform/PlatformTypes.h"

#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <QRect>

// Draws one frame of its strip as the whole button, unscaled, with its text.
class KPixmapButton : public QPushButton
{
    Q_OBJECT

public:
    explicit KPixmapButton(QWidget* pParent = nullptr);
    ~KPixmapButton() override;

    // Loads the strip; when it loads, the button is fixed to one frame's size.
    // With bDarkText the text is RGB(64,64,64) in the normal state.
    void SetPixmap(const QString& strPath, u8 bDarkText);
    // The text's rectangle inside the button; an empty one is the whole button.
    void SetTextRect(const QRect& rcRect);
    void SetAlignment(Qt::Alignment nFlags);

    // The frame the next paint draws: 3 disabled, else 1 hover, 2 pressed, 0.
    int CurrentFrame() const;
    int GetState() const { return nState; }

protected:
    bool event(QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    // A dotted line inside the border while the button has keyboard focus.
    void DrawFocus(QPainter& painter);

    QPixmap pixSkin;
    u8 bDarkText = 0;
    QRect rcText;
    int nAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    int nState = 0;  // 0 normal, 1 hover, 2 pressed
};

// Stretches a frame of its strip over any button size as a nine-patch with
// 5-pixel borders, and draws an icon and coloured text on it.
class KCoolButton : public KPixmapButton
{
    Q_OBJECT

public:
    explicit KCoolButton(QWidget* pParent = nullptr);

protected:
    void paintEvent(QPaintEvent* pEvent) override;

    QColor clrNormal{0, 0, 0};
    QColor clrHover{0, 0, 0};
    QColor clrDisabled{192, 192, 192};
    QColor clrPressed{0, 0, 0};
};

// The main action of a page or dialog.
class KImportantButton : public KCoolButton
{
    Q_OBJECT

public:
    explicit KImportantButton(QWidget* pParent = nullptr);
};

// A secondary action.
class KNormalButton : public KCoolButton
{
    Q_OBJECT

public:
    explicit KNormalButton(QWidget* pParent = nullptr);
};
