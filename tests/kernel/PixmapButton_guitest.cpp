// The skinned buttons: which frame of the strip each state draws, the text
// colours, the stretched frames of the cool buttons and their icon place.
#include "kernel/PixmapButton.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtTest>

namespace
{
// Four frames side by side, each 303 x 106: 0 normal, 1 hover, 2 pressed, 3 disabled.
const char* const kStrip = ":/XJQ/Resources/undelete.png";

// The opaque pixels of an image that differ from the reference.
int Differences(const QImage& shown, const QImage& reference)
{
    // Translucent pixels are left out because they blend with whatever lies behind the button, so
    // their shown colour differs from the strip's. The shown image must be at least as large as
    // the reference.
    int nDiff = 0;
    for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x)
            if (qAlpha(reference.pixel(x, y)) == 255 && shown.pixel(x, y) != reference.pixel(x, y))
                ++nDiff;
    return nDiff;
}

// grab() renders the widget into a pixmap without reading the screen. The fixed format makes its
// pixels comparable with those of the strips, which are converted to the same one.
QImage Shown(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Delivers one event straight to the widget, and it has been handled when the call returns. No
// real pointer is moved, so the tests decide the order of states themselves.
void Send(QWidget& widget, QEvent::Type type)
{
    const QPointF pos(10, 10);
    if (type == QEvent::Enter)
    {
        QEnterEvent event(pos, pos, widget.mapToGlobal(pos));
        QCoreApplication::sendEvent(&widget, &event);
    }
    else if (type == QEvent::Leave)
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&widget, &event);
    }
    else
    {
        // A mouse event carries the button that caused it and the buttons still held afterwards: a
        // release names the left button as cause but holds none.
        QMouseEvent event(type, pos, widget.mapToGlobal(pos), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &event);
    }
}

// Any name not listed here counts as a release, so a misspelt event in a data row would not be
// noticed.
QEvent::Type EventOf(const QString& strName)
{
    if (strName == "enter")
        return QEvent::Enter;
    if (strName == "leave")
        return QEvent::Leave;
    if (strName == "press")
        return QEvent::MouseButtonPress;
    if (strName == "double")
        return QEvent::MouseButtonDblClick;
    return QEvent::MouseButtonRelease;
}

// A pen colour as the button draws it: a full block glyph, its middle pixel.
QColor TextColour(KPixmapButton& button)
{
    // U+2588 fills its whole cell. At 60 pixels and centred, it covers the middle of the 303 x 106
    // button, so the pixel at (151, 53) is pure pen colour without smoothed edges. The button's
    // text, font and alignment are changed for good; its hover or enabled state is not.
    button.setText(QString(QChar(0x2588)));
    QFont font = button.font();
    font.setPixelSize(60);
    button.setFont(font);
    button.SetAlignment(Qt::AlignCenter);
    const QImage image = Shown(button);
    return image.pixelColor(image.width() / 2, image.height() / 2);
}
}  // namespace

class PixmapButtonTest : public QObject
{
    Q_OBJECT

private slots:
    void FrameOfEachState_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("frame");
        QTest::newRow("normal") << QStringList{} << true << 0;
        QTest::newRow("hover") << QStringList{"enter"} << true << 1;
        QTest::newRow("pressed") << QStringList{"enter", "press"} << true << 2;
        QTest::newRow("double click presses") << QStringList{"enter", "double"} << true << 2;
        // After a release the button goes back to frame 0 although no leave event was sent; the
        // hover frame needs a new enter.
        QTest::newRow("released over the button: normal, not hover")
            << QStringList{"enter", "press", "release"} << true << 0;
        QTest::newRow("left") << QStringList{"enter", "leave"} << true << 0;
        QTest::newRow("disabled") << QStringList{} << false << 3;
        // Disabled wins over the mouse: the enter event does not bring the hover frame.
        QTest::newRow("disabled under the mouse") << QStringList{"enter"} << false << 3;
    }

    void FrameOfEachState()
    {
        QFETCH(QStringList, events);
        QFETCH(bool, enabled);
        QFETCH(int, frame);
        KPixmapButton button;
        button.SetPixmap(kStrip, 0);
        // SetPixmap fixes the button at the size of one frame, not of the whole strip.
        QCOMPARE(button.minimumSize(), QSize(303, 106));
        QCOMPARE(button.maximumSize(), QSize(303, 106));
        button.setEnabled(enabled);
        for (const QString& strEvent : events)
            Send(button, EventOf(strEvent));
        QCOMPARE(button.CurrentFrame(), frame);
        const QImage strip = QImage(kStrip).convertToFormat(QImage::Format_ARGB32);
        // The frame number is also the place in the strip: pressed, frame 2, starts at x = 606.
        // Comparing pixels as well as CurrentFrame() shows that the state is really drawn.
        QCOMPARE(Differences(Shown(button), strip.copy(frame * 303, 0, 303, 106)), 0);
    }

    // Keyboard focus shows as a dotted line inside the frame; focus from the
    // mouse shows nothing.
    void KeyboardFocusIsDrawn()
    {
        QWidget window;
        KPixmapButton button(&window);
        button.SetPixmap(kStrip, 0);
        window.show();
        // Focus belongs to the active window, so the window must be on screen before hasFocus()
        // can hold.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        button.setFocus(Qt::MouseFocusReason);
        QVERIFY(button.hasFocus());
        // The mouse may rest over the new window: compare with the frame drawn.
        const QImage frame = QImage(kStrip)
                                 .convertToFormat(QImage::Format_ARGB32)
                                 .copy(button.CurrentFrame() * 303, 0, 303, 106);
        QCOMPARE(Differences(Shown(button), frame), 0);
        // Qt sets this attribute on a window when the focus moves by keyboard. Setting it by hand
        // turns the same focus into a keyboard one without sending a key.
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        // The outline of a 303 x 106 frame is about 818 pixels long, so a dotted line inside it
        // changes well over 100 even with its gaps.
        QVERIFY(Differences(Shown(button), frame) > 100);
    }

    void PressAndReleaseClick()
    {
        KPixmapButton button;
        button.SetPixmap(kStrip, 0);
        button.show();
        QSignalSpy clicks(&button, &QPushButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(clicks.count(), 1);
        // The click leaves nothing pressed behind: the state is back at normal.
        QCOMPARE(button.GetState(), 0);
    }

    void StripThatDoesNotLoadKeepsTheSize()
    {
        KPixmapButton button;
        button.setFixedSize(50, 20);
        // The size set before must survive, since a strip that fails to load has no frame size to
        // give.
        button.SetPixmap(":/XJQ/Resources/no-such-picture.png", 1);
        QCOMPARE(button.size(), QSize(50, 20));
        QVERIFY(!Shown(button).isNull());  // draws nothing, does not fail
    }

    void TextColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hover");
        QTest::addColumn<QColor>("colour");
        // Read at run time, because the palette depends on the platform and its style.
        const QColor buttonText = QApplication::palette().color(QPalette::ButtonText);
        QTest::newRow("dark text, normal") << true << true << false << QColor(64, 64, 64);
        QTest::newRow("dark text, hover: the palette's") << true << true << true << buttonText;
        QTest::newRow("dark text, disabled keeps dark") << true << false << false << QColor(64, 64, 64);
        QTest::newRow("light text, normal: the palette's") << false << true << false << buttonText;
        QTest::newRow("light text, disabled: grey") << false << false << false << QColor(128, 128, 128);
    }

    void TextColours()
    {
        QFETCH(bool, dark);
        QFETCH(bool, enabled);
        QFETCH(bool, hover);
        QFETCH(QColor, colour);
        KPixmapButton button;
        // The second argument chooses the text colours: 1 for dark text, 0 for light.
        button.SetPixmap(kStrip, dark ? 1 : 0);
        button.setEnabled(enabled);
        if (hover)
            Send(button, QEvent::Enter);
        // The state is set first and TextColour only changes the text, so the pixel shows the pen
        // of that state.
        QCOMPARE(TextColour(button), colour);
    }

    // A cool button of any size keeps the 5-pixel corners of its frame and
    // draws the four states from its 72 x 21 frames.
    void CoolButtonStretchesItsFrame_data()
    {
        QTest::addColumn<bool>("important");
        QTest::addColumn<QSize>("size");
        // The three sizes make the frame grow, shrink and stay as it is; 40 x 16 still has room
        // for two 5-pixel corners in both directions.
        QTest::newRow("important, wide") << true << QSize(200, 60);
        QTest::newRow("normal, small") << false << QSize(40, 16);
        QTest::newRow("normal, frame size") << false << QSize(72, 21);
    }

    void CoolButtonStretchesItsFrame()
    {
        QFETCH(bool, important);
        QFETCH(QSize, size);
        const QImage strip = QImage(important ? ":/XJQ/Resources/darkbtn.png" : ":/XJQ/Resources/normalbtn.png")
                                 .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(strip.size(), QSize(288, 21));
        std::unique_ptr<KCoolButton> pButton;
        if (important)
            pButton = std::make_unique<KImportantButton>();
        else
            pButton = std::make_unique<KNormalButton>();
        pButton->resize(size);
        QCOMPARE(pButton->size(), size);  // the strip does not fix the size
        pButton->show();
        // Frames 0 and 3 are reached through the enabled flag alone, without mouse events.
        for (int nFrame : {0, 3})
        {
            pButton->setEnabled(nFrame != 3);
            const QImage shown = Shown(*pButton);
            // sx is the left edge of the frame in the strip: 0 for frame 0, 216 for frame 3.
            const int W = size.width(), H = size.height(), sx = nFrame * 72;
            // The corners must be copied unscaled. In the strip the right ones start at 72 - 5 =
            // 67 and the lower ones at 21 - 5 = 16; on the button they sit at its own edges, at x
            // = 195 and y = 55 for 200 x 60.
            QCOMPARE(Differences(shown.copy(0, 0, 5, 5), strip.copy(sx, 0, 5, 5)), 0);
            QCOMPARE(Differences(shown.copy(W - 5, 0, 5, 5), strip.copy(sx + 67, 0, 5, 5)), 0);
            QCOMPARE(Differences(shown.copy(0, H - 5, 5, 5), strip.copy(sx, 16, 5, 5)), 0);
            QCOMPARE(Differences(shown.copy(W - 5, H - 5, 5, 5), strip.copy(sx + 67, 16, 5, 5)), 0);
            // The centre is the frame's flat fill.
            QCOMPARE(shown.pixel(W / 2, H / 2), strip.pixel(sx + 36, 10));
        }
    }

    void CoolButtonPlacesItsIcon_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<int>("iconLeft");
        // (120 - 16) / 2 = 52: without text the icon stands in the middle of the 120-pixel button.
        QTest::newRow("no text: centred") << "" << false << (120 - 16) / 2;
        QTest::newRow("with text: 10 from the left") << "Scan" << false << 10;
        // The pressed shift is added to the usual place: 10 + 2 = 12.
        QTest::newRow("pressed: 2 to the right") << "Scan" << true << 12;
    }

    void CoolButtonPlacesItsIcon()
    {
        QFETCH(QString, text);
        QFETCH(bool, pressed);
        QFETCH(int, iconLeft);
        QPixmap red(16, 16);
        red.fill(Qt::red);
        KImportantButton button;
        button.setIcon(QIcon(red));
        button.setIconSize(QSize(16, 16));
        button.setText(text);
        button.resize(120, 40);
        button.show();  // a hidden cool button draws nothing
        if (pressed)
            Send(button, QEvent::MouseButtonPress);
        const QImage shown = Shown(button);
        // The row through the icon's middle: the icon's top is (40 - 16) / 2 = 12, plus 2 when
        // pressed, plus half its height, which gives 20 or 22.
        const int y = (40 - 16) / 2 + (pressed ? 2 : 0) + 8;
        int nLeft = -1;
        // Stops at the first red pixel from the left, the icon's left edge. If no icon is drawn,
        // nLeft stays -1 and the comparison fails.
        for (int x = 0; x < shown.width() && nLeft < 0; ++x)
            if (shown.pixelColor(x, y) == QColor(Qt::red))
                nLeft = x;
        QCOMPARE(nLeft, iconLeft);
    }
};

QTEST_MAIN(PixmapButtonTest)
#include "PixmapButton_guitest.moc"
