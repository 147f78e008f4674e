#include "ui/CursorNS.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Ids in ascending order; a null name marks a platform cursor.
const CursorInfoNS kCursors[] = {
    {0, nullptr, 0, 0},
    {8000, "CursorWaitEyelashes", 7, 7},
    {8001, "CursorWaitRolling", 7, 7},
    {8002, "CursorBatsu", 7, 7},
    {8003, nullptr, 0, 0},
    {8006, nullptr, 0, 0},
    {8007, "CursorUpDownDot", 7, 7},
    {8010, "CursorWaitEyelashesOpen", 7, 7},
    {8011, "CursorCmdPeriod", 7, 7},
    {8012, "CursorCmdPeriod2", 7, 7},
    {8020, "CursorMenu", 1, 14},
    {8030, "CursorUpDownLeftRight", 7, 7},
    {8040, "CursorRotate", 7, 7},
    {8050, "CursorDot", 0, 15},
    {9000, "CursorBioImageMoveRoi", 7, 7},
    {9010, "CursorStopFocus", 7, 7},
    {9020, "CursorHorizontalArrows", 7, 7},
    {9030, "CursorPencil", 0, 15},
    {9040, "CursorPaintbrush", 0, 15},
    {9050, "CursorSoftEraser", 0, 12},
    {9060, "CursorScale", 7, 2},
    {9075, "CursorKnobUpDown", 7, 7},
    {9080, "CursorKnobUpDown2", 7, 7},
    {9090, "CursorFocusing", 7, 7},
    {9100, "CursorPolygon", 0, 0},
    {18004, "CursorRectCross", 7, 7},
    {18005, "CursorUpDown", 7, 7},
    {18006, nullptr, 0, 0},
    {18007, "CursorMove", 7, 7},
    {27000, "CursorUpDown2", 7, 7},
    {27010, "CursorToLeft", 7, 7},
    {27011, "CursorToRight", 7, 7},
    {27013, "CursorUpDownLeft", 7, 7},
    {27014, "CursorUpDownRight", 7, 7},
    {30001, "CursorResizeeast", 7, 7},
    {30002, "CursorResizeeastwest", 7, 7},
    {30003, "CursorResizenorth", 7, 7},
    {30004, "CursorResizenortheast", 7, 7},
    {30005, "CursorResizenortheastsouthwest", 7, 7},
    {30006, "CursorResizenorthsouth", 7, 7},
    {30007, "CursorResizenorthwest", 7, 7},
    {30008, "CursorResizenorthwestsoutheast", 7, 7},
    {30009, "CursorResizesouth", 7, 7},
    {30010, "CursorResizesoutheast", 7, 7},
    {30011, "CursorResizesouthwest", 7, 7},
    {30012, "CursorResizewest", 7, 7},
};
constexpr int kCursorCount = sizeof(kCursors) / sizeof(kCursors[0]);

// ---- drawing ---------------------------------------------------------------------------
// Pictures are drawn in a 16 x 16 space (y down, like the picture files); black strokes get a
// white rim so the cursor shows on dark and light content alike.

const QPointF kC(7.5, 7.5); // centre of the pixel (7, 7)

void strokeOutlined(QPainter& p, const QPainterPath& path, qreal width, const QColor& ink = Qt::black,
                    const QColor& rim = Qt::white)
{
    p.strokePath(path, QPen(rim, width + 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.strokePath(path, QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void fillOutlined(QPainter& p, const QPainterPath& path, const QColor& ink = Qt::black, const QColor& rim = Qt::white)
{
    p.strokePath(path, QPen(rim, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(path, ink);
}

QPainterPath line(QPointF a, QPointF b)
{
    QPainterPath path(a);
    path.lineTo(b);
    return path;
}

// A filled head with its tip at `tip`, pointing away from `from`.
QPainterPath head(QPointF from, QPointF tip, qreal length = 4.0, qreal halfWidth = 3.0)
{
    const QPointF d = tip - from;
    const qreal n = std::hypot(d.x(), d.y());
    if (n <= 0)
        return QPainterPath();
    const QPointF u = d / n;
    const QPointF v(-u.y(), u.x());
    const QPointF base = tip - u * length;
    QPainterPath path(tip);
    path.lineTo(base + v * halfWidth);
    path.lineTo(base - v * halfWidth);
    path.closeSubpath();
    return path;
}

// Shafts and heads of several arrows, drawn so that every rim lies under every ink.
struct Arrows {
    QPainterPath shafts, heads;
    void add(QPointF from, QPointF to, bool headAtTo = true, bool headAtFrom = false)
    {
        const QPointF d = to - from;
        const qreal n = std::hypot(d.x(), d.y());
        const QPointF u = n > 0 ? d / n : QPointF();
        shafts.addPath(line(from + (headAtFrom ? u * 3.0 : QPointF()), to - (headAtTo ? u * 3.0 : QPointF())));
        if (headAtTo)
            heads.addPath(head(from, to));
        if (headAtFrom)
            heads.addPath(head(to, from));
    }
    void bar(QPointF a, QPointF b) { shafts.addPath(line(a, b)); }
    void draw(QPainter& p, qreal width = 1.5) const
    {
        const QPen rim(Qt::white, width + 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.strokePath(shafts, rim);
        p.strokePath(heads, QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.strokePath(shafts, QPen(Qt::black, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        p.fillPath(heads, Qt::black);
    }
};

QPointF polar(qreal r, qreal degrees)
{
    const qreal a = degrees * M_PI / 180.0;
    return kC + QPointF(r * std::cos(a), -r * std::sin(a));
}

void drawResize(QPainter& p, const char* dir)
{
    // Directions on the picture (y down): east +x, north -y.
    Arrows a;
    const qreal L = 6.5;
    auto tipAt = [&](qreal degrees) { return polar(L, degrees); };
    const QString d = QString::fromLatin1(dir);
    if (d == "east") { a.add(QPointF(5, 7.5), QPointF(14.5, 7.5)); a.bar(QPointF(4, 3), QPointF(4, 12)); }
    else if (d == "west") { a.add(QPointF(10, 7.5), QPointF(0.5, 7.5)); a.bar(QPointF(11, 3), QPointF(11, 12)); }
    else if (d == "north") { a.add(QPointF(7.5, 10), QPointF(7.5, 0.5)); a.bar(QPointF(3, 11), QPointF(12, 11)); }
    else if (d == "south") { a.add(QPointF(7.5, 5), QPointF(7.5, 14.5)); a.bar(QPointF(3, 4), QPointF(12, 4)); }
    else if (d == "eastwest") { a.add(tipAt(180), tipAt(0), true, true); a.bar(QPointF(7.5, 4), QPointF(7.5, 11)); }
    else if (d == "northsouth") { a.add(tipAt(270), tipAt(90), true, true); a.bar(QPointF(4, 7.5), QPointF(11, 7.5)); }
    else if (d == "northeast") { a.add(polar(2, 225), tipAt(45)); a.bar(polar(4, 135) + polar(2, 225) - kC, polar(4, 315) + polar(2, 225) - kC); }
    else if (d == "northwest") { a.add(polar(2, 315), tipAt(135)); a.bar(polar(4, 45) + polar(2, 315) - kC, polar(4, 225) + polar(2, 315) - kC); }
    else if (d == "southeast") { a.add(polar(2, 135), tipAt(315)); a.bar(polar(4, 45) + polar(2, 135) - kC, polar(4, 225) + polar(2, 135) - kC); }
    else if (d == "southwest") { a.add(polar(2, 45), tipAt(225)); a.bar(polar(4, 135) + polar(2, 45) - kC, polar(4, 315) + polar(2, 45) - kC); }
    else if (d == "northeastsouthwest") { a.add(tipAt(225), tipAt(45), true, true); }
    else if (d == "northwestsoutheast") { a.add(tipAt(315), tipAt(135), true, true); }
    a.draw(p);
}

void drawFourWay(QPainter& p, bool up, bool down, bool left, bool right, qreal inner = 0.0)
{
    Arrows a;
    if (up) a.add(polar(inner, 90), QPointF(7.5, 0.5));
    if (down) a.add(polar(inner, 270), QPointF(7.5, 14.5));
    if (left) a.add(polar(inner, 180), QPointF(0.5, 7.5));
    if (right) a.add(polar(inner, 0), QPointF(14.5, 7.5));
    a.draw(p);
}

void drawCommandKey(QPainter& p, bool inverted)
{
    const QColor face = inverted ? Qt::black : Qt::white;
    const QColor ink = inverted ? Qt::white : Qt::black;
    QPainterPath key;
    key.addRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    p.fillPath(key, face);
    p.strokePath(key, QPen(inverted ? Qt::white : Qt::black, 1.2));
    // The command loop: a square with a small ring at each corner, and the period.
    QPainterPath loop;
    const QRectF sq(4.5, 5, 4, 4);
    loop.addRect(sq);
    for (QPointF c : {sq.topLeft(), sq.topRight(), sq.bottomLeft(), sq.bottomRight()})
        loop.addEllipse(c, 1.4, 1.4);
    p.strokePath(loop, QPen(ink, 1.0));
    QPainterPath dot;
    dot.addEllipse(QPointF(11.5, 10.5), 1.3, 1.3);
    p.fillPath(dot, ink);
}

void drawPicture(QPainter& p, const QString& name)
{
    if (name == "CursorWaitEyelashes" || name == "CursorWaitEyelashesOpen") {
        for (int i = 0; i < 8; ++i) {
            const qreal deg = 90 - i * 45;
            const int grey = 20 + i * 25;
            strokeOutlined(p, line(polar(3.2, deg), polar(6.8, deg)), 1.6, QColor(grey, grey, grey));
        }
        if (name == "CursorWaitEyelashesOpen") {
            QPainterPath pupil;
            pupil.addEllipse(kC, 1.8, 1.8);
            fillOutlined(p, pupil);
        }
    } else if (name == "CursorWaitRolling") {
        const QRectF r(kC.x() - 7, kC.y() - 7, 14, 14);
        for (int q = 0; q < 4; ++q) {
            QPainterPath pie(kC);
            pie.arcTo(r, q * 90, 90);
            pie.closeSubpath();
            p.fillPath(pie, q % 2 ? Qt::white : Qt::black);
        }
        QPainterPath ring;
        ring.addEllipse(r);
        p.strokePath(ring, QPen(Qt::black, 1.0));
    } else if (name == "CursorBatsu") {
        QPainterPath x = line(QPointF(3, 3), QPointF(12, 12));
        x.addPath(line(QPointF(12, 3), QPointF(3, 12)));
        strokeOutlined(p, x, 2.4);
    } else if (name == "CursorUpDownDot") {
        Arrows a;
        a.add(QPointF(7.5, 0.5), QPointF(7.5, 14.5), true, true);
        a.draw(p);
        QPainterPath dot;
        dot.addEllipse(kC, 2.0, 2.0);
        fillOutlined(p, dot);
    } else if (name == "CursorCmdPeriod" || name == "CursorCmdPeriod2") {
        drawCommandKey(p, name == "CursorCmdPeriod2");
    } else if (name == "CursorMenu") {
        QPainterPath box;
        box.addRect(QRectF(6.5, 0.5, 9, 9));
        p.fillPath(box, Qt::white);
        p.strokePath(box, QPen(Qt::black, 1.0));
        for (qreal y : {3.0, 5.0, 7.0})
            p.strokePath(line(QPointF(8, y), QPointF(14, y)), QPen(Qt::black, 1.0));
        Arrows a;
        a.add(QPointF(7, 8.5), QPointF(1.5, 14.5));
        a.draw(p);
    } else if (name == "CursorUpDownLeftRight") {
        drawFourWay(p, true, true, true, true);
    } else if (name == "CursorRotate") {
        QPainterPath arc;
        const QRectF r(kC.x() - 5.5, kC.y() - 5.5, 11, 11);
        arc.arcMoveTo(r, 60);
        arc.arcTo(r, 60, 270);
        strokeOutlined(p, arc, 1.6);
        const QPointF end = polar(5.5, 330);
        QPainterPath h = head(end + QPointF(-2.5, -4.3), end + QPointF(1.2, 2.1), 4.0, 3.0);
        fillOutlined(p, h);
    } else if (name == "CursorDot") {
        Arrows a;
        a.add(QPointF(9, 6), QPointF(3.5, 11.5));
        a.draw(p, 1.2);
        QPainterPath dot;
        dot.addEllipse(QPointF(1.5, 14.0), 1.6, 1.6);
        fillOutlined(p, dot);
    } else if (name == "CursorBioImageMoveRoi") {
        drawFourWay(p, true, true, true, true, 3.0);
        QPainterPath box;
        box.addRect(QRectF(5, 5, 5, 5));
        p.strokePath(box, QPen(Qt::white, 3.0));
        p.strokePath(box, QPen(Qt::black, 1.0, Qt::DotLine));
    } else if (name == "CursorStopFocus") {
        QPainterPath ring;
        ring.addEllipse(kC, 6.0, 6.0);
        strokeOutlined(p, ring, 1.5);
        strokeOutlined(p, line(QPointF(4.5, 7.5), QPointF(10.5, 7.5)), 2.0);
    } else if (name == "CursorHorizontalArrows") {
        Arrows a;
        a.add(QPointF(0.5, 5.5), QPointF(14.5, 5.5), true, true);
        a.add(QPointF(14.5, 10.5), QPointF(0.5, 10.5), true, true);
        a.draw(p, 1.2);
    } else if (name == "CursorPencil" || name == "CursorPaintbrush") {
        p.save();
        p.translate(0.5, 15.0);
        p.rotate(-45);
        if (name == "CursorPencil") {
            QPainterPath body;
            body.addRect(QRectF(4, -2, 12, 4));
            QPainterPath tip(QPointF(0, 0));
            tip.lineTo(4, -2);
            tip.lineTo(4, 2);
            tip.closeSubpath();
            p.fillPath(body, Qt::white);
            p.strokePath(body, QPen(Qt::black, 1.0));
            p.fillPath(tip, Qt::white);
            p.strokePath(tip, QPen(Qt::black, 1.0));
            QPainterPath lead(QPointF(0, 0));
            lead.lineTo(1.6, -0.8);
            lead.lineTo(1.6, 0.8);
            lead.closeSubpath();
            p.fillPath(lead, Qt::black);
        } else {
            QPainterPath handle;
            handle.addRect(QRectF(7, -1.2, 10, 2.4));
            fillOutlined(p, handle);
            QPainterPath bristles(QPointF(0, 0));
            bristles.cubicTo(QPointF(2, -3), QPointF(6, -3), QPointF(7, -2));
            bristles.lineTo(7, 2);
            bristles.cubicTo(QPointF(6, 3), QPointF(2, 3), QPointF(0, 0));
            p.fillPath(bristles, Qt::white);
            p.strokePath(bristles, QPen(Qt::black, 1.0));
        }
        p.restore();
    } else if (name == "CursorSoftEraser") {
        QPainterPath block;
        block.addRoundedRect(QRectF(0.5, 8.5, 11, 7), 1.5, 1.5);
        p.fillPath(block, Qt::white);
        QPainterPath soft;
        soft.addRect(QRectF(0.5, 8.5, 4, 7));
        p.fillPath(soft, QColor(160, 160, 160));
        p.strokePath(block, QPen(Qt::black, 1.0));
    } else if (name == "CursorScale") {
        QPainterPath bar;
        bar.addRect(QRectF(5.5, 5.5, 4, 10));
        p.fillPath(bar, Qt::white);
        p.strokePath(bar, QPen(Qt::black, 1.0));
        for (int i = 0; i < 4; ++i)
            p.strokePath(line(QPointF(5.5, 7.5 + i * 2), QPointF(i % 2 ? 7.5 : 8.5, 7.5 + i * 2)), QPen(Qt::black, 1.0));
        QPainterPath tip(QPointF(7.5, 2.5));
        tip.lineTo(4.5, 0);
        tip.lineTo(10.5, 0);
        tip.closeSubpath();
        fillOutlined(p, tip);
    } else if (name == "CursorKnobUpDown" || name == "CursorKnobUpDown2") {
        QPainterPath knob;
        knob.addEllipse(kC, 3.5, 3.5);
        if (name == "CursorKnobUpDown2")
            fillOutlined(p, knob);
        else
            strokeOutlined(p, knob, 1.4);
        Arrows a;
        a.add(QPointF(7.5, 3.0), QPointF(7.5, 0.0));
        a.add(QPointF(7.5, 12.0), QPointF(7.5, 15.0));
        QPainterPath heads = a.heads;
        fillOutlined(p, heads);
    } else if (name == "CursorFocusing") {
        QPainterPath rings;
        rings.addEllipse(kC, 6.5, 6.5);
        rings.addEllipse(kC, 3.5, 3.5);
        strokeOutlined(p, rings, 1.0);
        QPainterPath dot;
        dot.addEllipse(kC, 1.0, 1.0);
        p.fillPath(dot, Qt::black);
    } else if (name == "CursorPolygon") {
        QPainterPath poly(QPointF(6, 5));
        poly.lineTo(14.5, 7);
        poly.lineTo(12, 14.5);
        poly.lineTo(5.5, 12);
        poly.closeSubpath();
        strokeOutlined(p, poly, 1.0);
        Arrows a;
        a.add(QPointF(5, 5), QPointF(0.3, 0.3));
        a.draw(p, 1.2);
    } else if (name == "CursorRectCross") {
        QPainterPath cross = line(QPointF(7.5, 0.5), QPointF(7.5, 14.5));
        cross.addPath(line(QPointF(0.5, 7.5), QPointF(14.5, 7.5)));
        strokeOutlined(p, cross, 1.0);
        QPainterPath box;
        box.addRect(QRectF(4.5, 4.5, 6, 6));
        p.strokePath(box, QPen(Qt::black, 1.0));
    } else if (name == "CursorUpDown") {
        drawFourWay(p, true, true, false, false);
    } else if (name == "CursorMove") {
        drawFourWay(p, true, true, true, true, 2.5);
        QPainterPath dot;
        dot.addEllipse(kC, 1.3, 1.3);
        fillOutlined(p, dot);
    } else if (name == "CursorUpDown2") {
        Arrows a;
        a.add(QPointF(7.5, 5.5), QPointF(7.5, 0.5));
        a.add(QPointF(7.5, 9.5), QPointF(7.5, 14.5));
        a.bar(QPointF(1.5, 7.5), QPointF(13.5, 7.5));
        a.draw(p);
    } else if (name == "CursorToLeft") {
        Arrows a;
        a.add(QPointF(13, 7.5), QPointF(0.5, 7.5));
        a.bar(QPointF(14, 2.5), QPointF(14, 12.5));
        a.draw(p);
    } else if (name == "CursorToRight") {
        Arrows a;
        a.add(QPointF(2, 7.5), QPointF(14.5, 7.5));
        a.bar(QPointF(1, 2.5), QPointF(1, 12.5));
        a.draw(p);
    } else if (name == "CursorUpDownLeft") {
        drawFourWay(p, true, true, true, false);
    } else if (name == "CursorUpDownRight") {
        drawFourWay(p, true, true, false, true);
    } else if (name.startsWith("CursorResize")) {
        drawResize(p, name.mid(12).toLatin1().constData());
    }
}

qreal preferredRatio()
{
    qreal r = 1.0;
    if (qGuiApp)
        if (QScreen* s = QGuiApplication::primaryScreen())
            r = s->devicePixelRatio();
    return std::max<qreal>(1.0, std::ceil(r));
}

QCursor* programCursor(const CursorInfoNS& info)
{
    // Made on first use and kept for the rest of the run. The table itself is never destroyed:
    // callers hold these pointers until exit, and a QCursor must not outlive the application
    // object, which static destructors would make it do.
    static auto* made = new QHash<int64_t, QCursor*>;
    if (QCursor* c = made->value(info.id))
        return c;
    QCursor* c = new QCursor(cursorPicture(info.name, preferredRatio()), info.hotX, info.hotY);
    made->insert(info.id, c);
    return c;
}

QCursor* platformCursor(Qt::CursorShape shape)
{
    // Kept for the whole run, like the program's own cursors.
    static auto* made = new QHash<int, QCursor*>;
    if (QCursor* c = made->value(shape))
        return c;
    QCursor* c = new QCursor(shape);
    made->insert(shape, c);
    return c;
}

bool gOwnSetLevel = false; // an override cursor that cursorSet put up (not a push)
int gPushDepth = 0;

QCursor* byName(const char* name)
{
    for (const CursorInfoNS& info : kCursors)
        if (info.name && std::strcmp(info.name, name) == 0)
            return programCursor(info);
    return nullptr;
}

} // namespace

const CursorInfoNS* cursorTable(int* count)
{
    if (count)
        *count = kCursorCount;
    return kCursors;
}

const CursorInfoNS* cursorInfoForID(int64_t id)
{
    for (const CursorInfoNS& info : kCursors)
        if (info.id == id)
            return &info;
    return nullptr;
}

QCursor* cursorForID(int64_t id)
{
    const CursorInfoNS* info = cursorInfoForID(id);
    if (!info)
        return nullptr;
    if (info->name)
        return programCursor(*info);
    switch (id) {
    case 0: return platformCursor(Qt::ArrowCursor);
    case 8003: return platformCursor(Qt::OpenHandCursor);
    case 8006: return platformCursor(Qt::ClosedHandCursor);
    case 18006: return platformCursor(Qt::CrossCursor);
    default: return nullptr;
    }
}

QPixmap cursorPicture(const char* name, qreal devicePixelRatio)
{
    if (!name)
        return QPixmap();
    bool known = false;
    for (const CursorInfoNS& info : kCursors)
        known = known || (info.name && std::strcmp(info.name, name) == 0);
    if (!known)
        return QPixmap();
    const QString resource = QStringLiteral(":/cursors/%1.png").arg(QString::fromLatin1(name));
    if (QFile::exists(resource)) {
        QPixmap pm(resource);
        if (!pm.isNull())
            return pm;
    }
    const int side = static_cast<int>(std::lround(16 * devicePixelRatio));
    QPixmap pm(side, side);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    drawPicture(p, QString::fromLatin1(name));
    p.end();
    return pm;
}

void cursorSet(const QCursor* cursor)
{
    if (!cursor)
        return;
    if (gPushDepth == 0 && cursor->shape() == Qt::ArrowCursor) {
        // The arrow hands the windows their own cursors back.
        if (gOwnSetLevel) {
            QGuiApplication::restoreOverrideCursor();
            gOwnSetLevel = false;
        }
        return;
    }
    if (QGuiApplication::overrideCursor()) {
        QGuiApplication::changeOverrideCursor(*cursor);
    } else {
        QGuiApplication::setOverrideCursor(*cursor);
        gOwnSetLevel = true;
    }
}

void cursorPush(const QCursor* cursor)
{
    if (!cursor)
        return;
    QGuiApplication::setOverrideCursor(*cursor);
    ++gPushDepth;
}

void cursorPop()
{
    if (gPushDepth == 0)
        return;
    QGuiApplication::restoreOverrideCursor();
    --gPushDepth;
}

void waitCursorNS(bool on)
{
    static const QCursor busy(Qt::WaitCursor);
    if (on)
        cursorPush(&busy);
    else
        cursorPop();
}

QCursor* arrowCursor() { return cursorForID(0); }
QCursor* openHandCursor() { return cursorForID(8003); }
QCursor* closedHandCursor() { return cursorForID(8006); }
QCursor* crosshairCursor() { return cursorForID(18006); }

#define QV_CURSOR(name) \
    QCursor* name() { return byName(#name); }
QV_CURSOR(CursorWaitEyelashes)
QV_CURSOR(CursorWaitRolling)
QV_CURSOR(CursorBatsu)
QV_CURSOR(CursorUpDownDot)
QV_CURSOR(CursorWaitEyelashesOpen)
QV_CURSOR(CursorCmdPeriod)
QV_CURSOR(CursorCmdPeriod2)
QV_CURSOR(CursorMenu)
QV_CURSOR(CursorUpDownLeftRight)
QV_CURSOR(CursorRotate)
QV_CURSOR(CursorDot)
QV_CURSOR(CursorBioImageMoveRoi)
QV_CURSOR(CursorStopFocus)
QV_CURSOR(CursorHorizontalArrows)
QV_CURSOR(CursorPencil)
QV_CURSOR(CursorPaintbrush)
QV_CURSOR(CursorSoftEraser)
QV_CURSOR(CursorScale)
QV_CURSOR(CursorKnobUpDown)
QV_CURSOR(CursorKnobUpDown2)
QV_CURSOR(CursorFocusing)
QV_CURSOR(CursorPolygon)
QV_CURSOR(CursorRectCross)
QV_CURSOR(CursorUpDown)
QV_CURSOR(CursorMove)
QV_CURSOR(CursorUpDown2)
QV_CURSOR(CursorToLeft)
QV_CURSOR(CursorToRight)
QV_CURSOR(CursorUpDownLeft)
QV_CURSOR(CursorUpDownRight)
QV_CURSOR(CursorResizeeast)
QV_CURSOR(CursorResizeeastwest)
QV_CURSOR(CursorResizenorth)
QV_CURSOR(CursorResizenortheast)
QV_CURSOR(CursorResizenortheastsouthwest)
QV_CURSOR(CursorResizenorthsouth)
QV_CURSOR(CursorResizenorthwest)
QV_CURSOR(CursorResizenorthwestsoutheast)
QV_CURSOR(CursorResizesouth)
QV_CURSOR(CursorResizesoutheast)
QV_CURSOR(CursorResizesouthwest)
QV_CURSOR(CursorResizewest)
#undef QV_CURSOR
