// Draws every picture of the image bundle into the directory given on the
// command line: flat colours, one blue accent, DejaVu Sans text. Button skins
// are strips of four frames (normal, mouse over, pressed, disabled). Run at
// build time on the offscreen platform; the output is packed by rcc.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace
{
// The palette of the whole bundle.
const QColor kAccent(30, 100, 180);
// A QColor is a plain value, so these constants can be built before main creates the
// QGuiApplication. Fonts cannot, which is why Font() makes them on demand.
const QColor kAccentDark(20, 74, 134);
const QColor kAccentLight(234, 243, 255);
const QColor kAccentPale(211, 229, 251);
const QColor kPage(199, 223, 253);
const QColor kInk(31, 42, 54);
const QColor kMuted(84, 98, 114);
const QColor kGrey(160, 166, 173);
const QColor kGreyLight(238, 240, 242);
const QColor kGreyBorder(197, 202, 208);
const QColor kWhite(255, 255, 255);
const QColor kRed(208, 52, 44);
const QColor kOrange(224, 138, 30);
const QColor kPurple(123, 79, 192);
const QColor kGreen(46, 158, 91);
const QColor kYellow(232, 181, 74);

// Set once by main before the first Draw function runs; Save puts it in front of each file name.
QString g_strOutDir;
// Counted up by Save and turned into the exit status by main, so one picture that cannot be
// written does not stop the others but still fails the run.
int g_nFailures = 0;

// The size is in pixels, not points, so the text does not grow or shrink with the screen
// resolution and keeps fitting the fixed rectangles it is drawn into.
QFont Font(int nPixels, bool bBold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(nPixels);
    font.setBold(bBold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// The fill is needed even for a transparent picture, because a new QImage holds uninitialised
// pixels. Icon and Strip rely on the transparent default for everything they leave unpainted.
QImage NewImage(int nWidth, int nHeight, const QColor& fill = Qt::transparent)
{
    QImage image(nWidth, nHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// The format is named outright, so it does not depend on the file extension. A failure is reported
// and counted rather than returned, and callers simply go on to the next picture.
void Save(const QImage& image, const char* pszName)
{
    const QString strPath = g_strOutDir + QLatin1Char('/') + QLatin1String(pszName);
    if (!image.save(strPath, "PNG"))
    {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
        ++g_nFailures;
    }
}

// An invalid border, such as a default QColor(), means no outline. The pen and brush stay set on
// the painter afterwards, so code that draws next has to choose its own. The outline is centred on
// the edge of rc: half of w falls outside it, which is why callers inset their rectangles or use
// half-pixel coordinates.
void RoundRect(QPainter& p, const QRectF& rc, qreal r, const QColor& fill, const QColor& border, qreal w = 1)
{
    p.setPen(border.isValid() ? QPen(border, w) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawRoundedRect(rc, r, r);
}

// Frame states of a skin strip.
enum Frame
{
    // The value is also the position of the frame in the strip, since Strip casts its loop counter
    // to this type. Reordering the states would move the pictures.
    F_NORMAL = 0,
    F_HOVER = 1,
    F_PRESSED = 2,
    F_DISABLED = 3,
};

// A strip of four frames, each drawn by fn(painter, frame rectangle, state).
QImage Strip(int nFrameWidth, int nHeight, const std::function<void(QPainter&, const QRect&, Frame)>& fn)
{
    // The factor is the number of Frame states and must agree with the loop below.
    QImage image = NewImage(nFrameWidth * 4, nHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (int i = 0; i < 4; ++i)
    {
        // Saved and restored around each frame, so that the clip, pen, font and render hints set
        // for one do not leak into the next. CoolStrip depends on this when it turns antialiasing
        // off.
        p.save();
        // The rectangle lies in strip coordinates, so fn must place everything from rc.left().
        // With frames 72 wide, for example, the pressed one (2) starts at x = 144.
        const QRect rc(i * nFrameWidth, 0, nFrameWidth, nHeight);
        // Clipping keeps a wide stroke or a long text from spilling into the neighbouring frame.
        p.setClipRect(rc);
        fn(p, rc, static_cast<Frame>(i));
        p.restore();
    }
    return image;
}

// ---- glyphs, drawn into a square in one colour ----

void GlyphArrow(QPainter& p, const QRectF& rc, const QColor& c, bool bRight)
{
    const qreal s = rc.width();
    QPainterPath path;
    const qreal cx = rc.center().x(), cy = rc.center().y();
    // The sign mirrors the x offsets around the centre, so one set of proportions serves both
    // directions.
    const qreal d = bRight ? 1 : -1;
    path.moveTo(cx - d * s * 0.30, cy);
    path.lineTo(cx + d * s * 0.28, cy);
    // The head is one unbroken line through the tip, which gives the tip a round join. In an
    // 18-pixel square the tip lies 5.4 pixels from the centre, just past the shaft's end at 5.04.
    path.moveTo(cx + d * s * 0.05, cy - s * 0.24);
    path.lineTo(cx + d * s * 0.30, cy);
    path.lineTo(cx + d * s * 0.05, cy + s * 0.24);
    p.setPen(QPen(c, s * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// The lens is only an outline, so whatever was painted before shows through it. Its centre lies at
// 0.38 of the side with radius 0.24, which puts the rim at about 0.55 on the diagonal; the handle
// starts at 0.56 and therefore meets it.
void GlyphMagnifier(QPainter& p, const QRectF& rc, const QColor& c)
{
    const qreal s = rc.width();
    p.setPen(QPen(c, s * 0.12, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF lens(rc.left() + s * 0.14, rc.top() + s * 0.14, s * 0.48, s * 0.48);
    p.drawEllipse(lens);
    p.drawLine(QPointF(rc.left() + s * 0.56, rc.top() + s * 0.56), QPointF(rc.left() + s * 0.84, rc.top() + s * 0.84));
}

// The door is subtracted from the body instead of being painted over it, so the background shows
// through and no background colour has to be passed in. Body and door both end at 0.88 of the
// side, which leaves the door open at the bottom.
void GlyphHouse(QPainter& p, const QRectF& rc, const QColor& c)
{
    const qreal s = rc.width();
    QPainterPath roof;
    roof.moveTo(rc.left() + s * 0.08, rc.top() + s * 0.50);
    roof.lineTo(rc.center().x(), rc.top() + s * 0.12);
    roof.lineTo(rc.right() - s * 0.08, rc.top() + s * 0.50);
    p.setPen(QPen(c, s * 0.10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roof);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath body;
    body.addRect(QRectF(rc.left() + s * 0.22, rc.top() + s * 0.46, s * 0.56, s * 0.42));
    QPainterPath door;
    door.addRect(QRectF(rc.left() + s * 0.43, rc.top() + s * 0.62, s * 0.14, s * 0.26));
    p.drawPath(body.subtracted(door));
}

// The size of the sign comes from nPixels alone; rc only centres it, so the caller has to choose
// the two to match.
void GlyphQuestion(QPainter& p, const QRectF& rc, const QColor& c, int nPixels)
{
    p.setPen(c);
    p.setFont(Font(nPixels, true));
    p.drawText(rc, Qt::AlignCenter, QStringLiteral("?"));
}

// Three filled circles on one centre, painted from the largest to the smallest because each covers
// the middle of the one before. The hub has a radius of 0.16 of the side and the dot in it 0.06,
// again in the ring colour.
void GlyphDisc(QPainter& p, const QRectF& rc, const QColor& ring, const QColor& hub)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(rc);
    const qreal s = rc.width();
    p.setBrush(hub);
    p.drawEllipse(rc.center(), s * 0.16, s * 0.16);
    p.setBrush(ring);
    p.drawEllipse(rc.center(), s * 0.06, s * 0.06);
}

// A drive box: rounded body, a separating line and a status light.
void GlyphDrive(QPainter& p, const QRectF& rc, const QColor& body, const QColor& light, const QColor& line)
{
    // All measures come from the width and the top left corner. The height of rc is not used, so a
    // caller that moves the top edge shifts the drive without changing its size.
    const qreal s = rc.width();
    const QRectF box(rc.left() + s * 0.06, rc.top() + s * 0.30, s * 0.88, s * 0.42);
    // The line never gets thinner than one pixel: at a width of 16 the proportion alone would give
    // 0.48.
    RoundRect(p, box, s * 0.08, body, line, qMax<qreal>(1, s * 0.03));
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    p.drawEllipse(QPointF(box.right() - s * 0.14, box.center().y()), s * 0.05, s * 0.05);
    p.setPen(QPen(line, qMax<qreal>(1, s * 0.03)));
    // The line stops 0.30 of the side short of the right edge, clear of the light, which covers
    // 0.09 to 0.19.
    p.drawLine(QPointF(box.left() + s * 0.12, box.center().y()), QPointF(box.right() - s * 0.30, box.center().y()));
}

// Strokes only, with nothing cut out in a background colour, so unlike several other glyphs it
// needs no second colour. The bin is left open at the top and the lid line is drawn separately,
// slightly wider than the bin.
void GlyphTrashRestore(QPainter& p, const QRectF& rc, const QColor& c)
{
    const qreal s = rc.width();
    p.setPen(QPen(c, s * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Bin.
    QPainterPath bin;
    bin.moveTo(rc.left() + s * 0.24, rc.top() + s * 0.40);
    bin.lineTo(rc.left() + s * 0.30, rc.top() + s * 0.88);
    bin.lineTo(rc.left() + s * 0.70, rc.top() + s * 0.88);
    bin.lineTo(rc.left() + s * 0.76, rc.top() + s * 0.40);
    p.drawPath(bin);
    p.drawLine(QPointF(rc.left() + s * 0.18, rc.top() + s * 0.34), QPointF(rc.left() + s * 0.82, rc.top() + s * 0.34));
    // Arrow up out of it.
    QPainterPath arrow;
    arrow.moveTo(rc.center().x(), rc.top() + s * 0.76);
    arrow.lineTo(rc.center().x(), rc.top() + s * 0.08);
    arrow.moveTo(rc.center().x() - s * 0.16, rc.top() + s * 0.22);
    arrow.lineTo(rc.center().x(), rc.top() + s * 0.08);
    arrow.lineTo(rc.center().x() + s * 0.16, rc.top() + s * 0.22);
    // The arrow is stroked last and heavier than the bin (0.08 against 0.06 of the side), so it
    // stands out where it crosses the lid line.
    p.setPen(QPen(c, s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(arrow);
}

// The crack and the small dot are painted in bg on top of the body. They look like holes only if
// bg is the colour of the surface behind the glyph.
void GlyphDamagedDisk(QPainter& p, const QRectF& rc, const QColor& c, const QColor& bg)
{
    const qreal s = rc.width();
    const QRectF box(rc.left() + s * 0.10, rc.top() + s * 0.22, s * 0.80, s * 0.56);
    RoundRect(p, box, s * 0.08, c, QColor());
    // A crack through the drive.
    QPainterPath crack;
    // The crack starts one pixel above the box and ends one pixel below it, so that its flat ends
    // lie outside and it splits the body from edge to edge.
    crack.moveTo(rc.left() + s * 0.52, box.top() - 1);
    crack.lineTo(rc.left() + s * 0.42, rc.top() + s * 0.44);
    crack.lineTo(rc.left() + s * 0.56, rc.top() + s * 0.54);
    crack.lineTo(rc.left() + s * 0.46, box.bottom() + 1);
    p.setPen(QPen(bg, s * 0.07, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(crack);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawEllipse(QPointF(box.right() - s * 0.12, box.bottom() - s * 0.12), s * 0.045, s * 0.045);
}

void GlyphPartitions(QPainter& p, const QRectF& rc, const QColor& c, const QColor& bg)
{
    const qreal s = rc.width();
    // A disk bar split into partitions, one of them missing (dashed).
    const qreal y = rc.top() + s * 0.16, h = s * 0.30;
    RoundRect(p, QRectF(rc.left() + s * 0.06, y, s * 0.30, h), s * 0.04, c, QColor());
    QPen dash(c, s * 0.045, Qt::DashLine);
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    // The dashed slot is inset by 0.02 of the side at top and bottom, because its stroke is
    // centred on the edge and would otherwise stand taller than the solid blocks beside it.
    p.drawRoundedRect(QRectF(rc.left() + s * 0.42, y + s * 0.02, s * 0.28, h - s * 0.04), s * 0.04, s * 0.04);
    RoundRect(p, QRectF(rc.left() + s * 0.76, y, s * 0.18, h), s * 0.04, c, QColor());
    // Placed so that the lens, from about 0.42 to 0.69 of the side, sits below the dashed slot,
    // which covers 0.42 to 0.70.
    GlyphMagnifier(p, QRectF(rc.left() + s * 0.34, rc.top() + s * 0.40, s * 0.56, s * 0.56), c);
    (void)bg;
}

void GlyphCamera(QPainter& p, const QRectF& rc, const QColor& c, const QColor& bg)
{
    const qreal s = rc.width();
    const QRectF body(rc.left() + s * 0.08, rc.top() + s * 0.30, s * 0.84, s * 0.54);
    RoundRect(p, body, s * 0.08, c, QColor());
    // The hump reaches down to 0.34 of the side while the body begins at 0.30; the overlap avoids
    // a seam between the two.
    RoundRect(p, QRectF(rc.left() + s * 0.30, rc.top() + s * 0.18, s * 0.30, s * 0.16), s * 0.04, c, QColor());
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    // The lens is a hole of radius 0.18 in bg with a disc of radius 0.11 in c set into it, which
    // leaves a ring 0.07 wide. The order matters, since the larger circle would hide the smaller
    // one.
    p.drawEllipse(QPointF(body.center().x(), body.center().y()), s * 0.18, s * 0.18);
    p.setBrush(c);
    p.drawEllipse(QPointF(body.center().x(), body.center().y()), s * 0.11, s * 0.11);
    p.setBrush(bg);
    p.drawEllipse(QPointF(body.right() - s * 0.12, body.top() + s * 0.10), s * 0.04, s * 0.04);
}

// A folder in flat yellow.
void GlyphFolder(QPainter& p, const QRectF& rc, const QColor& c)
{
    const qreal s = rc.width();
    // The back is a darker shade of the same colour. The front is painted over it and ends at the
    // same height in a square, so only the tab and the strip above 0.40 of the side stay visible.
    const QColor back = c.darker(115);
    QPainterPath tab;
    tab.moveTo(rc.left() + s * 0.06, rc.top() + s * 0.22);
    tab.lineTo(rc.left() + s * 0.38, rc.top() + s * 0.22);
    tab.lineTo(rc.left() + s * 0.46, rc.top() + s * 0.32);
    tab.lineTo(rc.right() - s * 0.06, rc.top() + s * 0.32);
    tab.lineTo(rc.right() - s * 0.06, rc.bottom() - s * 0.14);
    tab.lineTo(rc.left() + s * 0.06, rc.bottom() - s * 0.14);
    tab.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawPath(tab);
    p.setBrush(c);
    p.drawRect(QRectF(rc.left() + s * 0.06, rc.top() + s * 0.40, s * 0.88, s * 0.46));
}

// A page with a folded corner and text lines.
void GlyphFile(QPainter& p, const QRectF& rc, const QColor& line)
{
    const qreal s = rc.width();
    const qreal l = rc.left() + s * 0.18, r = rc.right() - s * 0.18, t = rc.top() + s * 0.06, b = rc.bottom() - s * 0.06;
    const qreal fold = s * 0.24;
    QPainterPath page;
    page.moveTo(l, t);
    page.lineTo(r - fold, t);
    page.lineTo(r, t + fold);
    page.lineTo(r, b);
    page.lineTo(l, b);
    page.closeSubpath();
    // The line width follows the size but stays at one pixel or more: 1 at 16 pixels, 2 at 32.
    p.setPen(QPen(line, qMax<qreal>(1, s / 16)));
    p.setBrush(kWhite);
    p.drawPath(page);
    QPainterPath corner;
    // The flap is an open path. Filling closes it by itself, while its stroke draws just the two
    // inner edges; the slanted edge has already been drawn as part of the page outline.
    corner.moveTo(r - fold, t);
    corner.lineTo(r - fold, t + fold);
    corner.lineTo(r, t + fold);
    p.setBrush(kGreyLight);
    p.drawPath(corner);
    p.setPen(QPen(kGrey, qMax<qreal>(1, s / 16)));
    for (int i = 0; i < 3; ++i)
    {
        // The text lines start below the fold, at 0.42, 0.56 and 0.70 of the side from the top of
        // rc.
        const qreal y = t + fold + s * 0.12 + i * s * 0.14;
        if (y < b - s * 0.06)
            p.drawLine(QPointF(l + s * 0.10, y), QPointF(r - s * 0.10, y));
    }
}

// A round badge with a symbol.
void Badge(QPainter& p, const QRectF& rc, const QColor& fill, const QString& strSymbol, int nPixels)
{
    p.setPen(QPen(kWhite, 1));
    p.setBrush(fill);
    // The half-pixel inset keeps the one-pixel white rim inside rc. The rim sets the badge off
    // from the icon under it.
    p.drawEllipse(rc.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(kWhite);
    p.setFont(Font(nPixels, true));
    p.drawText(rc, Qt::AlignCenter, strSymbol);
}

// ---- skin frames ----

struct FrameColours
{
    // The tile colour belongs to the icon: ModuleStrip fills the square behind a white glyph with
    // it, while BannerButtonStrip draws the glyph itself in it.
    QColor fill, border, ink, tile;
};

// The values are matched to the fields by position, so their order here must follow the struct.
// The normal state is the default case, which also gives the function a result for any other
// value.
FrameColours ModuleColours(Frame f)
{
    switch (f)
    {
    case F_HOVER: return {kAccentLight, kAccent, kInk, kAccent};
    case F_PRESSED: return {kAccentPale, kAccentDark, kInk, kAccentDark};
    case F_DISABLED: return {kGreyLight, kGreyBorder, kGrey, kGrey};
    default: return {kWhite, QColor(157, 185, 218), kInk, kAccent};
    }
}

// A large home-page module button: icon tile, title and a short description.
QImage ModuleStrip(const QString& strTitle, const QString& strText,
                   const std::function<void(QPainter&, const QRectF&, const QColor&, const QColor&)>& glyph)
{
    // The lambda captures by reference, which is valid because Strip calls it for all frames
    // before it returns. The finished image is 4 x 303 = 1212 pixels wide.
    return Strip(303, 106, [&](QPainter& p, const QRect& rc, Frame f) {
        const FrameColours c = ModuleColours(f);
        // Tile and texts move one pixel right and down in the pressed frame while the outline
        // stays in place, so the content seems to sink.
        const int d = f == F_PRESSED ? 1 : 0;
        // The 1.5-pixel inset leaves room for the two-pixel outline of the other states: one pixel
        // of it lies outside the rectangle, still half a pixel within the frame.
        RoundRect(p, QRectF(rc).adjusted(1.5, 1.5, -1.5, -1.5), 10, c.fill, c.border, f == F_NORMAL ? 1 : 2);
        // An 80-pixel tile in a height of 106 leaves 13 above and below. The texts start at 106,
        // another 13 past the right edge of the tile, and end 11 short of the frame.
        const QRectF tile(rc.left() + 13 + d, 13 + d, 80, 80);
        RoundRect(p, tile, 12, c.tile, QColor());
        // The glyph gets a 52-pixel square. The tile colour goes along as its background, so that
        // cut-outs such as the crack or the camera lens match what lies behind them in every
        // state.
        glyph(p, tile.adjusted(14, 14, -14, -14), kWhite, c.tile);
        p.setPen(f == F_DISABLED ? kGrey : kAccentDark);
        p.setFont(Font(17, true));
        p.drawText(QRectF(rc.left() + 106 + d, 16 + d, 186, 26), Qt::AlignLeft | Qt::AlignVCenter, strTitle);
        p.setPen(f == F_DISABLED ? kGrey : kMuted);
        p.setFont(Font(12));
        p.drawText(QRectF(rc.left() + 106 + d, 46 + d, 186, 48), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   strText);
    });
}

// Light pill frames for buttons that carry black text from the program.
FrameColours PillColours(Frame f)
{
    switch (f)
    {
    // Hovering turns the tinted pill white and darkens its outline; pressing makes the tint
    // stronger.
    case F_HOVER: return {kWhite, kAccentDark, kInk, kAccent};
    case F_PRESSED: return {kAccentPale, kAccentDark, kInk, kAccentDark};
    case F_DISABLED: return {QColor(200, 208, 217), QColor(170, 180, 192), kGrey, kGrey};
    default: return {kAccentLight, QColor(12, 60, 112), kInk, kAccent};
    }
}

// A banner button: a pill with an icon on its left; the text is the program's,
// drawn centred in the top nTextHeight rows, so the pill is centred there too.
QImage BannerButtonStrip(int nWidth, int nHeight, int nIconArea, int nTextHeight,
                         const std::function<void(QPainter&, const QRectF&, const QColor&)>& glyph)
{
    return Strip(nWidth, nHeight, [&](QPainter& p, const QRect& rc, Frame f) {
        const FrameColours c = PillColours(f);
        const int d = f == F_PRESSED ? 1 : 0;
        // The pill is 8 pixels lower in height than the button and centred on the text rows, not
        // on the button. With a height of 43 and 38 text rows it is 35 tall and runs from 1.5 to
        // 36.5.
        const qreal pill = nHeight - 8;
        const qreal top = nTextHeight / 2.0 - pill / 2;
        RoundRect(p, QRectF(rc.left() + 1.5, top, nWidth - 3, pill), 7, c.fill, c.border, 1);
        // The icon is the largest square that leaves a margin both in the icon area and in the
        // height: min(28, 27) = 27 for the 101 x 43 buttons and min(44, 30) = 30 for the 160 x 46
        // ones.
        const qreal s = qMin(nIconArea - 10, nHeight - 16);
        // Just the glyph shifts when pressed; the pill stays. In the 101 x 43 buttons it starts at
        // (38 - 27) / 2 + 2 = 7.5 pixels from the left.
        glyph(p, QRectF(rc.left() + (nIconArea - s) / 2 + 2 + d, nTextHeight / 2.0 - s / 2 + d, s, s), c.tile);
    });
}

// The frames of the dialogs' stretched buttons (72 x 21, 5-pixel borders).
QImage CoolStrip(bool bImportant)
{
    return Strip(72, 21, [&](QPainter& p, const QRect& rc, Frame f) {
        QColor fill, border;
        switch (f)
        {
        case F_HOVER: fill = kWhite; border = kAccent; break;
        // bImportant changes the pressed fill and the normal colours; the hover and disabled
        // frames are the same in both strips.
        case F_PRESSED: fill = bImportant ? QColor(191, 215, 245) : QColor(225, 229, 234); border = kAccentDark; break;
        case F_DISABLED: fill = QColor(242, 243, 245); border = QColor(211, 215, 220); break;
        default:
            fill = bImportant ? QColor(220, 234, 251) : QColor(247, 248, 250);
            border = bImportant ? kAccent : QColor(167, 177, 188);
            break;
        }
        // Strip turned antialiasing on. It is switched off here so that lines at whole coordinates
        // fill exactly one row or column; Strip's restore brings it back for the next frame.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRect(QRect(rc.left() + 1, 1, 70, 19));
        p.setPen(border);
        // Square sides with cut corners, so the 5-pixel corners stay crisp.
        p.drawLine(rc.left() + 2, 0, rc.left() + 69, 0);
        // The sides occupy rows 0 and 20 and columns 0 and 71 but stop two pixels before each
        // corner.
        p.drawLine(rc.left() + 2, 20, rc.left() + 69, 20);
        p.drawLine(rc.left(), 2, rc.left(), 18);
        p.drawLine(rc.left() + 71, 2, rc.left() + 71, 18);
        // The four points join the shortened sides diagonally. They must come after the fill,
        // which also covers these pixels. The three pixels outside each point stay transparent and
        // make the cut corner.
        p.drawPoint(rc.left() + 1, 1);
        p.drawPoint(rc.left() + 70, 1);
        p.drawPoint(rc.left() + 1, 19);
        p.drawPoint(rc.left() + 70, 19);
    });
}

// ---- pictures ----

void DrawDesktop()
{
    QImage image = NewImage(800, 600, kPage);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Header band; the leftmost 35 columns tile to the right of wider pages,
    // so they hold only flat rows.
    p.fillRect(QRect(0, 0, 800, 150), kAccent);
    p.fillRect(QRect(0, 150, 800, 3), kAccentDark);
    // Product mark.
    const QRectF mark(60, 34, 64, 64);
    // From here on the mark, the texts and the panel all start to the right of column 35, the
    // panel being the nearest at 36.5. Moving one further left would make it repeat in the tiled
    // part.
    RoundRect(p, mark, 14, kWhite, QColor());
    GlyphDisc(p, mark.adjusted(12, 12, -12, -12), kAccent, kWhite);
    GlyphMagnifier(p, QRectF(mark.left() + 26, mark.top() + 26, 36, 36), kAccentDark);
    p.setPen(kWhite);
    p.setFont(Font(32, true));
    p.drawText(QRectF(142, 30, 600, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quenrow Data Recovery"));
    p.setFont(Font(15));
    p.drawText(QRectF(144, 76, 600, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Version 4.0  \u2022  reads your drive, never writes to it"));
    p.setPen(kInk);
    p.setFont(Font(16, true));
    p.drawText(QRectF(60, 160, 680, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Choose what you want to recover:"));
    // Panel behind the status line of the page.
    RoundRect(p, QRectF(36.5, 462.5, 738, 80), 8, kWhite, QColor(157, 185, 218));
    p.fillRect(QRect(0, 550, 800, 50), kPage);
    Save(image, "desktop.png");
}

// Makes two pictures that have to line up: a plain tile and the banner with the mark. Both are 64
// high with the same colour and a dark line in rows 61 to 63, so a change to one has to be made in
// the other as well.
void DrawBanner()
{
    QImage tile = NewImage(45, 64, kAccent);
    {
        // The block ends this painter before the tile is saved and frees the name p for the
        // banner's painter.
        QPainter p(&tile);
        p.fillRect(QRect(0, 61, 45, 3), kAccentDark);
    }
    Save(tile, "rpagetopbk.png");

    QImage banner = NewImage(400, 64, kAccent);
    QPainter p(&banner);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(QRect(0, 61, 400, 3), kAccentDark);
    const QRectF mark(12, 12, 38, 38);
    RoundRect(p, mark, 9, kWhite, QColor());
    GlyphDisc(p, mark.adjusted(7, 7, -7, -7), kAccent, kWhite);
    GlyphMagnifier(p, QRectF(mark.left() + 15, mark.top() + 15, 22, 22), kAccentDark);
    p.setPen(kWhite);
    p.setFont(Font(21, true));
    p.drawText(QRectF(62, 8, 300, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quenrow Data Recovery"));
    p.setFont(Font(12));
    p.drawText(QRectF(63, 36, 300, 18), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Version 4.0"));
    Save(banner, "undeleterecovery.png");
}

// Each lambda adapts a glyph to the signature ModuleStrip expects, which passes the glyph colour
// and then the tile colour. The bin glyph has no cut-outs and drops the second one.
void DrawModuleButtons()
{
    Save(ModuleStrip(QStringLiteral("Undelete"), QStringLiteral("Recover deleted files and folders"),
                     [](QPainter& p, const QRectF& rc, const QColor& c, const QColor&) { GlyphTrashRestore(p, rc, c); }),
         "undelete.png");
    Save(ModuleStrip(QStringLiteral("Damaged Partition"), QStringLiteral("Formatted, damaged or RAW drives"),
                     [](QPainter& p, const QRectF& rc, const QColor& c, const QColor& bg) {
                         GlyphDamagedDisk(p, rc, c, bg);
                     }),
         "completerecovery.png");
    Save(ModuleStrip(QStringLiteral("Lost Partition"), QStringLiteral("Find deleted and lost partitions"),
                     [](QPainter& p, const QRectF& rc, const QColor& c, const QColor& bg) {
                         GlyphPartitions(p, rc, c, bg);
                     }),
         "partitionrecovery.png");
    Save(ModuleStrip(QStringLiteral("Digital Media"), QStringLiteral("Photos, music and video from cards"),
                     [](QPainter& p, const QRectF& rc, const QColor& c, const QColor& bg) { GlyphCamera(p, rc, c, bg); }),
         "photorecovery.png");
    // Here the two colours serve as ring and hub: a white disc whose hub looks punched through to
    // the tile.
    Save(ModuleStrip(QStringLiteral("CD/DVD"), QStringLiteral("Files on CD and DVD discs"),
                     [](QPainter& p, const QRectF& rc, const QColor& c, const QColor& bg) { GlyphDisc(p, rc, c, bg); }),
         "cdrecovery.png");
}

// BannerButtonStrip hands its glyphs one colour only, so the lambdas here supply white wherever a
// glyph needs a second one for its cut-outs or hub.
void DrawFrameButtons()
{
    // Top buttons of the recovery frame (101 x 43, text from x = 38).
    Save(BannerButtonStrip(101, 43, 38, 38,
                           [](QPainter& p, const QRectF& rc, const QColor& c) {
                               p.setPen(Qt::NoPen);
                               p.setBrush(c);
                               p.drawEllipse(rc);
                               // The sign is sized from the circle: 27 pixels high gives int(21.6)
                               // = 21.
                               GlyphQuestion(p, rc, kWhite, int(rc.height() * 0.8));
                           }),
         "butt1.png");
    Save(BannerButtonStrip(101, 43, 38, 38,
                           [](QPainter& p, const QRectF& rc, const QColor& c) { GlyphDisc(p, rc, c, kWhite); }),
         "butt2.png");
    Save(BannerButtonStrip(101, 43, 38, 38, [](QPainter& p, const QRectF& rc, const QColor& c) { GlyphHouse(p, rc, c); }),
         "butt3.png");
    // The frame's strip of module buttons (160 x 46, text from x = 54).
    const auto trash = [](QPainter& p, const QRectF& rc, const QColor& c) { GlyphTrashRestore(p, rc, c); };
    const auto damaged = [](QPainter& p, const QRectF& rc, const QColor& c) { GlyphDamagedDisk(p, rc, c, kWhite); };
    const auto lost = [](QPainter& p, const QRectF& rc, const QColor& c) { GlyphPartitions(p, rc, c, kWhite); };
    const auto camera = [](QPainter& p, const QRectF& rc, const QColor& c) { GlyphCamera(p, rc, c, kWhite); };
    const auto disc = [](QPainter& p, const QRectF& rc, const QColor& c) { GlyphDisc(p, rc, c, kWhite); };
    // The file numbers follow their own order, not that of the buttons in DrawModuleButtons, so
    // check the glyph against the name before renumbering.
    Save(BannerButtonStrip(160, 46, 54, 46, lost), "but1.png");
    Save(BannerButtonStrip(160, 46, 54, 46, trash), "but2.png");
    Save(BannerButtonStrip(160, 46, 54, 46, damaged), "but3.png");
    Save(BannerButtonStrip(160, 46, 54, 46, disc), "but4.png");
    Save(BannerButtonStrip(160, 46, 54, 46, camera), "but5.png");
    // The status line's help button (27 x 27).
    Save(Strip(27, 27,
               [](QPainter& p, const QRect& rc, Frame f) {
                   const QColor c = f == F_DISABLED ? kGrey : f == F_PRESSED ? kAccentDark : kAccent;
                   const QRectF circle = QRectF(rc).adjusted(2, 2, -2, -2);
                   // Normal and hover share one fill; the hover frame differs by its outline. The
                   // circle's two-pixel inset leaves room for the outer half of that stroke.
                   p.setPen(f == F_HOVER ? QPen(kAccentDark, 2) : QPen(Qt::NoPen));
                   p.setBrush(c);
                   p.drawEllipse(circle);
                   GlyphQuestion(p, circle, kWhite, 16);
               }),
         "wen.png");
    Save(CoolStrip(true), "darkbtn.png");
    Save(CoolStrip(false), "normalbtn.png");
}

// The single-picture counterpart of Strip. The square starts at (0, 0), so a lambda may use fixed
// pixel coordinates, as many below do; such a drawing fits one nSize and does not scale.
QImage Icon(int nSize, const std::function<void(QPainter&, const QRectF&)>& fn)
{
    QImage image = NewImage(nSize, nSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    fn(p, QRectF(0, 0, nSize, nSize));
    return image;
}

void DrawIcons()
{
    // Icons of the page buttons (24 x 24).
    Save(Icon(24,
              [](QPainter& p, const QRectF& rc) {
                  p.setPen(Qt::NoPen);
                  p.setBrush(kGreen);
                  p.drawEllipse(rc.adjusted(1, 1, -1, -1));
                  // The arrow gets an 18-pixel square centred in the 22-pixel circle, which keeps
                  // its round ends off the rim.
                  GlyphArrow(p, rc.adjusted(3, 3, -3, -3), kWhite, true);
              }),
         "next.png");
    Save(Icon(24,
              [](QPainter& p, const QRectF& rc) {
                  p.setPen(Qt::NoPen);
                  p.setBrush(kAccent);
                  p.drawEllipse(rc.adjusted(1, 1, -1, -1));
                  GlyphMagnifier(p, rc.adjusted(4, 4, -4, -4), kWhite);
              }),
         "scan.png");
    Save(Icon(24,
              [](QPainter& p, const QRectF& rc) {
                  p.setPen(Qt::NoPen);
                  p.setBrush(kMuted);
                  p.drawEllipse(rc.adjusted(1, 1, -1, -1));
                  GlyphArrow(p, rc.adjusted(3, 3, -3, -3), kWhite, false);
              }),
         "back.png");
    Save(Icon(24,
              [](QPainter& p, const QRectF& rc) {
                  p.setPen(Qt::NoPen);
                  p.setBrush(kGreen);
                  p.drawEllipse(rc.adjusted(1, 1, -1, -1));
                  // Down arrow into a tray.
                  QPainterPath path;
                  // Three separate strokes in one path: the shaft, the arrow head and the tray.
                  // The tray's sides start at 15, just below the arrow tip at 14.5, and it is left
                  // open at the top.
                  path.moveTo(12, 5);
                  path.lineTo(12, 14);
                  path.moveTo(8, 10.5);
                  path.lineTo(12, 14.5);
                  path.lineTo(16, 10.5);
                  path.moveTo(6.5, 15);
                  path.lineTo(6.5, 18);
                  path.lineTo(17.5, 18);
                  path.lineTo(17.5, 15);
                  p.setPen(QPen(kWhite, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                  p.setBrush(Qt::NoBrush);
                  p.drawPath(path);
              }),
         "savefile.png");
    // Toolbar icons of the file browser (20 x 20).
    Save(Icon(20,
              [](QPainter& p, const QRectF& rc) {
                  // The folder goes first because the arrow is drawn over its front.
                  GlyphFolder(p, rc, kYellow);
                  QPainterPath path;
                  path.moveTo(10, 16);
                  path.lineTo(10, 9);
                  path.moveTo(7, 12);
                  path.lineTo(10, 9);
                  path.lineTo(13, 12);
                  p.setPen(QPen(kAccentDark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                  p.setBrush(Qt::NoBrush);
                  p.drawPath(path);
              }),
         "upfolder.png");
    // Shared by the plus and minus icons, which differ in colour and in the upright stroke. The
    // strokes use fixed coordinates centred on 10, so it suits 20-pixel icons only.
    const auto box = [](QPainter& p, const QRectF& rc, bool bPlus) {
        RoundRect(p, rc.adjusted(2.5, 2.5, -2.5, -2.5), 3, kWhite, kAccent, 1.5);
        p.setPen(QPen(bPlus ? kGreen : kRed, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6.5, 10), QPointF(13.5, 10));
        if (bPlus)
            p.drawLine(QPointF(10, 6.5), QPointF(10, 13.5));
    };
    Save(Icon(20, [&](QPainter& p, const QRectF& rc) { box(p, rc, true); }), "fileplus.png");
    Save(Icon(20, [&](QPainter& p, const QRectF& rc) { box(p, rc, false); }), "filedec.png");
    Save(Icon(20,
              [](QPainter& p, const QRectF&) {
                  // The remainder gives the column and the integer quotient the row. For i = 3
                  // both are 1, which puts the square at (10.5, 10.5), 1.5 pixels from its
                  // neighbours.
                  for (int i = 0; i < 4; ++i)
                      RoundRect(p, QRectF(3 + (i % 2) * 7.5, 3 + (i / 2) * 7.5, 6, 6), 1.2, kAccent, QColor());
              }),
         "viewstyle.png");
    Save(Icon(20,
              [](QPainter& p, const QRectF&) {
                  RoundRect(p, QRectF(2.5, 2.5, 15, 15), 2, kAccent, QColor());
                  // The two light panels are painted on the blue body, and the blue slot after the
                  // upper panel, since it lies on it.
                  p.fillRect(QRectF(5.5, 3.5, 9, 5), kWhite);
                  p.fillRect(QRectF(5.5, 11.5, 9, 5), kAccentLight);
                  p.fillRect(QRectF(11.5, 4.5, 2, 3), kAccent);
              }),
         "filesave.png");
    // File and folder fallbacks, small and large.
    Save(Icon(16, [](QPainter& p, const QRectF& rc) { GlyphFolder(p, rc, kYellow); }), "folder.png");
    // The same call as for the small one: the glyph works in fractions of its width, so both sizes
    // keep the same shape.
    Save(Icon(32, [](QPainter& p, const QRectF& rc) { GlyphFolder(p, rc, kYellow); }), "folder_large.png");
    Save(Icon(16, [](QPainter& p, const QRectF& rc) { GlyphFile(p, rc, kMuted); }), "file.png");
    Save(Icon(32, [](QPainter& p, const QRectF& rc) { GlyphFile(p, rc, kMuted); }), "file_large.png");
    // Devices.
    Save(Icon(16,
              [](QPainter& p, const QRectF& rc) {
                  // Raising the top edge by 2 moves the whole drive up by 2 pixels, because
                  // GlyphDrive measures from the top left corner and the width, which stays 16.
                  GlyphDrive(p, rc.adjusted(0, -2, 0, 2), QColor(220, 224, 229), kGreen, kMuted);
              }),
         "drive.png");
    Save(Icon(48,
              [](QPainter& p, const QRectF& rc) {
                  // A disk seen from above: case, platter and arm.
                  RoundRect(p, rc.adjusted(6.5, 3.5, -6.5, -3.5), 5, QColor(214, 219, 225), kMuted, 1.5);
                  p.setPen(QPen(kMuted, 1));
                  p.setBrush(QColor(240, 243, 246));
                  p.drawEllipse(QPointF(24, 21), 13, 13);
                  p.setBrush(kMuted);
                  p.drawEllipse(QPointF(24, 21), 3, 3);
                  p.setPen(QPen(kAccentDark, 2.5, Qt::SolidLine, Qt::RoundCap));
                  // The arm starts outside the platter and ends on it, about 6.4 pixels from its
                  // centre: inside the radius of 13 but clear of the hub's 3. It is drawn after
                  // both so that it lies on top.
                  p.drawLine(QPointF(35, 38), QPointF(28, 26));
                  p.setPen(Qt::NoPen);
                  p.setBrush(kGreen);
                  p.drawEllipse(QPointF(14, 39), 2, 2);
              }),
         "disk.png");
    Save(Icon(48,
              [](QPainter& p, const QRectF& rc) {
                  // The box comes out from about 11.8 to 31.1 in height, which leaves space for
                  // the bar that starts at 37.5.
                  GlyphDrive(p, rc.adjusted(1, -2, -1, 10), QColor(214, 219, 225), kGreen, kMuted);
                  // The partition bar below the drive.
                  RoundRect(p, QRectF(6.5, 37.5, 35, 6), 2, kAccentLight, kAccent, 1);
                  // Starts half a pixel inside the bar's outline on the left, top and bottom, so
                  // the one-pixel border stays whole around the filled part.
                  p.fillRect(QRectF(7, 38, 20, 5), kAccent);
              }),
         "removabledrv.png");
    Save(Icon(48,
              [](QPainter& p, const QRectF& rc) {
                  GlyphDisc(p, rc.adjusted(4, 4, -4, -4), QColor(196, 206, 218), kWhite);
                  p.setPen(QPen(kMuted, 1.2));
                  // Without this the outline's ellipse would be filled with the last brush and
                  // hide the disc.
                  p.setBrush(Qt::NoBrush);
                  p.drawEllipse(rc.adjusted(4.5, 4.5, -4.5, -4.5));
                  p.setPen(QPen(kWhite, 2, Qt::SolidLine, Qt::RoundCap));
                  // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
                  // o'clock. This highlight runs from 30 to 80 degrees, at the upper right of the
                  // disc.
                  p.drawArc(rc.adjusted(10, 10, -10, -10), 30 * 16, 50 * 16);
              }),
         "cddrive.png");
    // Marks painted over other icons at (0, 0).
    Save(Icon(16,
              [](QPainter& p, const QRectF&) {
                  p.setPen(QPen(kWhite, 1));
                  p.setBrush(kAccent);
                  p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
                  // The bars cover x = 5 to 7 and 9 to 11, evenly on both sides of the centre at
                  // 8.
                  p.fillRect(QRectF(5, 4.5, 2, 7), kWhite);
                  p.fillRect(QRectF(9, 4.5, 2, 7), kWhite);
              }),
         "pause.png");
    // The badge takes up only the top left 11 of 16 pixels. The rest stays transparent, so the
    // icon beneath remains recognisable. The same holds for the two badges that follow.
    Save(Icon(16, [](QPainter& p, const QRectF&) { Badge(p, QRectF(0, 0, 11, 11), kRed, QStringLiteral("\u00d7"), 10); }),
         "deleteiocn.png");
    Save(Icon(16, [](QPainter& p, const QRectF&) { Badge(p, QRectF(0, 0, 11, 11), kOrange, QStringLiteral("?"), 9); }),
         "unknowicon.png");
    Save(Icon(16, [](QPainter& p, const QRectF&) { Badge(p, QRectF(0, 0, 11, 11), kPurple, QStringLiteral("R"), 8); }),
         "rawicon.png");
    // The application icon and the small word mark of the status line.
    Save(Icon(64,
              [](QPainter& p, const QRectF& rc) {
                  RoundRect(p, rc.adjusted(2, 2, -2, -2), 14, kAccent, QColor());
                  // The colours are the reverse of the page header's mark: a white disc with a
                  // blue hub on a blue tile. The magnifier comes last because it overlaps the
                  // disc.
                  GlyphDisc(p, rc.adjusted(12, 12, -12, -12), kWhite, kAccent);
                  GlyphMagnifier(p, QRectF(28, 28, 34, 34), kAccentDark);
              }),
         "xjq.png");
    // Built by hand because Icon makes square pictures only.
    QImage mark = NewImage(138, 33);
    {
        QPainter p(&mark);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        RoundRect(p, QRectF(2, 4, 25, 25), 6, kAccent, QColor());
        GlyphDisc(p, QRectF(7, 9, 15, 15), kWhite, kAccent);
        p.setPen(kAccentDark);
        p.setFont(Font(16, true));
        // The text box starts at 33 and is 105 wide, so it ends exactly at the picture's right
        // edge, 138.
        p.drawText(QRectF(33, 0, 105, 33), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quenrow"));
    }
    Save(mark, "ardeval.png");
}
}  // namespace

// Returns 2 for wrong usage and 1 when the directory or any picture could not be written, so a
// build step can stop on a non-zero status.
int main(int argc, char** argv)
{
    // Must exist before any text is drawn, since Qt's fonts need it. It also removes the options
    // it knows, such as -platform, from argc and argv, so the count below sees only the program's
    // own arguments.
    QGuiApplication app(argc, argv);
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    g_strOutDir = QString::fromLocal8Bit(argv[1]);
    // mkpath creates missing parents and also succeeds when the directory is already there, so the
    // program can be run again over earlier output.
    if (!QDir().mkpath(g_strOutDir))
    {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    // These calls need g_strOutDir but not each other, so their order does not matter.
    DrawDesktop();
    DrawBanner();
    DrawModuleButtons();
    DrawFrameButtons();
    DrawIcons();
    return g_nFailures ? 1 : 0;
}
