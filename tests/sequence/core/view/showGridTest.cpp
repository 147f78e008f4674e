// The grid laid over an image: its geometry against the rotation written out by hand, the hit
// test, the drags with Shift and Alt, its text, its dialog and menu item, drawing at a zoom, and
// its archive read back by Python's own property-list reader.

#include "sequence/core/view/BioImageShowGrid.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tests/sequence/core/view/dialogPassScript.h"
#include "ui/dialogT.h"
#include "ui/SlideTextEditNS.h"
#include "platform/archive/keyedArchive.h"
#include "core/pref.h"

#include <QCoreApplication>
#include <QAbstractButton>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

const char* const kGridPrefKeys[] = {"BioImageShowGrid_ColN",     "BioImageShowGrid_RowN",     "BioImageShowGrid_DotSize",
                                     "BioImageShowGrid_Color",    "BioImageShowGrid_Interval", "BioImageShowGrid_WithLine"};

// Starts every test from missing grid preferences and leaves none behind.
struct GridPrefReset {
    GridPrefReset() { clear(); }
    ~GridPrefReset() { clear(); }
    static void clear()
    {
        for (const char* k : kGridPrefKeys)
            Pref(QString::fromLatin1(k)).setValue(QVariant());
    }
};

// A black w x h 8-bit image.
struct GridTestImage : SeqImageOnDisk {
    GridTestImage(int w, int h)
    {
        auto fill = [&](SeqImageOnDisk* img) -> statusT {
            auto* p = static_cast<uint8_t*>(img->rawDataPtr(0, 0, 0));
            std::fill(p, p + size_t(w) * size_t(h), uint8_t(0));
            return 0;
        };
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 1, w, h, 1, 1, 1, fill, nullptr, 0), 0);
        resetRecordToType(dispLut[0], 1);
    }
};

// Shows the view w x h points at a zoom, without a frame around it.
void showGridView(BioImageView& view, int w, int h, double zoom)
{
    view.setFrameShape(QFrame::NoFrame);
    view.resize(w, h);
    view.show();
    view.setMagnification(zoom);
}

void expectNear(vec2<double> got, vec2<double> want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-9) << what;
    EXPECT_NEAR(got.y, want.y, 1e-9) << what;
}

QString gridButtonTitle(dialogT& d, int64_t tag)
{
    auto* b = qobject_cast<QAbstractButton*>(d.viewWithTag(tag));
    return b ? b->text() : QString();
}

void gridMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

TEST(BioImageShowGrid, NewGridStartsAtTwentyFiveWithTheDefaultsStoredBack)
{
    GridPrefReset prefs;
    BioImageShowGrid grid(nullptr);
    const std::vector<vec2<double>> d = grid.dots();
    ASSERT_EQ(d.size(), 9u);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            expectNear(d[size_t(i + 3 * j)], vec2<double>(25 + 100 * i, 25 + 100 * j), "default point");
    EXPECT_EQ(grid.color, QColor(Qt::red));
    EXPECT_FALSE(grid.withLine);
    EXPECT_DOUBLE_EQ(grid.markSize, 5.0);
    // Missing preferences get their defaults written.
    EXPECT_EQ(Pref(QStringLiteral("BioImageShowGrid_ColN")).value().toInt(), 3);
    EXPECT_DOUBLE_EQ(Pref(QStringLiteral("BioImageShowGrid_Interval")).value().toDouble(), 100.0);
    EXPECT_TRUE(Pref(QStringLiteral("BioImageShowGrid_Color")).value().isValid());

    // Stored preferences are what the next grid starts from.
    Pref(QStringLiteral("BioImageShowGrid_ColN")).setValue(4);
    Pref(QStringLiteral("BioImageShowGrid_Interval")).setValue(12.5);
    Pref(QStringLiteral("BioImageShowGrid_WithLine")).setValue(true);
    BioImageShowGrid next(nullptr);
    EXPECT_EQ(next.colN, 4);
    EXPECT_DOUBLE_EQ(next.interval, 12.5);
    EXPECT_TRUE(next.withLine);
}

TEST(BioImageShowGrid, PointsTurnAboutTheGridCentre)
{
    GridPrefReset prefs;
    struct Case {
        int cols, rows;
        double interval, angle;
        vec2<double> shift;
        int i, j;
    };
    const Case cases[] = {
        {3, 3, 100, M_PI / 2, {25, 25}, 0, 0},   // a quarter turn: the top-left point goes top-right
        {3, 3, 100, M_PI, {25, 25}, 0, 0},       // a half turn: to the opposite corner
        {4, 2, 10, 0.3, {-5, 7}, 3, 1},
        {1, 1, 50, 1.0, {3, 4}, 0, 0},           // a single point is its own centre
        {5, 3, 2.5, -2.0, {100, 0}, 1, 2},
    };
    for (const Case& c : cases) {
        BioImageShowGrid g(nullptr);
        g.colN = c.cols;
        g.rowN = c.rows;
        g.interval = c.interval;
        g.rotationRad = c.angle;
        g.shift = c.shift;
        // Written out independently: about the centre (cx, cy), counter-clockwise in x-right y-down.
        const double cx = 0.5 * (c.cols - 1) * c.interval, cy = 0.5 * (c.rows - 1) * c.interval;
        const double dx = c.i * c.interval - cx, dy = c.j * c.interval - cy;
        const vec2<double> want(c.shift.x + cx + dx * std::cos(c.angle) - dy * std::sin(c.angle),
                                c.shift.y + cy + dx * std::sin(c.angle) + dy * std::cos(c.angle));
        expectNear(g.dots()[size_t(c.i + c.cols * c.j)], want, "rotated point");
    }
    BioImageShowGrid quarter(nullptr);
    quarter.rotationRad = M_PI / 2;
    expectNear(quarter.dots()[0], vec2<double>(225, 25), "quarter turn");
    quarter.rotationRad = M_PI;
    expectNear(quarter.dots()[0], vec2<double>(225, 225), "half turn");
}

TEST(BioImageShowGrid, HitTestFindsDotsThenLinesAlsoWhenLinesAreNotDrawn)
{
    GridPrefReset prefs;
    BioImageShowGrid g(nullptr);   // (25, 25) .. (225, 225), dots of 5: hit within 3.5
    ASSERT_FALSE(g.withLine);
    struct Case {
        vec2<double> q;
        int want;
    };
    const Case cases[] = {
        {{25, 25}, 1},   {{27, 27}, 1},     {{125 + 3.4, 125}, 1}, {{75, 25}, 2},  {{125, 180 + 0.0}, 2},
        {{75, 28.4}, 2}, {{75, 28.6}, 0},   {{75, 75}, 0},         {{25 - 3.6, 25}, 0},
        {{25, 25 + 3.5}, 2},   // on the column line, not within a dot's reach
        {{240, 25}, 0},        // past the end of the row: no line there
    };
    for (const Case& c : cases)
        EXPECT_EQ(g.testMouse(c.q), c.want) << c.q.x << "," << c.q.y;

    for (auto [cols, rows] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-1, -1}}) {
        g.colN = cols;
        g.rowN = rows;
        EXPECT_TRUE(g.dots().empty());
        EXPECT_EQ(g.testMouse(vec2<double>(25, 25)), 0);
        QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::black);
        QPainter p(&canvas);
        g.drawInImage(p, vec2<double>(0, 0));
        p.end();
        EXPECT_EQ(canvas.pixel(25, 25), qRgb(0, 0, 0)) << "nothing drawn for " << cols << "x" << rows;
    }
}

TEST(BioImageShowGrid, DragsMoveScaleAboutTheCentreAndTurn)
{
    GridPrefReset prefs;
    BioImageShowGrid g(nullptr);
    const vec2<double> centre(125, 125);

    // Shift: from a point at distance d from the centre to 2d doubles the interval.
    ASSERT_TRUE(g.mouseDownInImage(vec2<double>(225, 125)));
    EXPECT_TRUE(g.isDragging());
    EXPECT_TRUE(g.dragTo(vec2<double>(325, 125), Qt::ShiftModifier));
    EXPECT_DOUBLE_EQ(g.interval, 200);
    const std::vector<vec2<double>> d = g.dots();
    expectNear(vec2<double>(0.5 * (d[0].x + d[8].x), 0.5 * (d[0].y + d[8].y)), centre, "centre kept");
    expectNear(d[0], vec2<double>(-75, -75), "first point");
    EXPECT_TRUE(g.mouseUpInImage());
    EXPECT_FALSE(g.mouseUpInImage());
    EXPECT_FALSE(g.dragTo(vec2<double>(0, 0), Qt::NoModifier)) << "no drag runs after mouse-up";

    // Alt: a quarter turn of the mouse about the centre adds a quarter turn.
    g.interval = 100;
    g.shift = vec2<double>(25, 25);
    const QString before = g.intervalAndAngleString();
    ASSERT_TRUE(g.mouseDownInImage(vec2<double>(225, 125)));
    g.dragTo(vec2<double>(125, 225), Qt::AltModifier);
    EXPECT_NEAR(g.rotationRad, M_PI / 2, 1e-12);
    g.mouseUpInImage();
    EXPECT_TRUE(before.endsWith(QStringLiteral("angle:0.0˚"))) << before.toStdString();
    EXPECT_TRUE(g.intervalAndAngleString().endsWith(QStringLiteral("angle:90.0˚")));

    // Shift wins over Alt; a drag that starts at the centre keeps the interval.
    g.rotationRad = 0;
    ASSERT_TRUE(g.mouseDownInImage(centre));
    g.dragTo(vec2<double>(400, 400), Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_DOUBLE_EQ(g.interval, 100);
    EXPECT_DOUBLE_EQ(g.rotationRad, 0);
    g.mouseUpInImage();

    // No key: the grid follows the mouse.
    ASSERT_TRUE(g.mouseDownInImage(vec2<double>(75, 25)));   // on a line
    g.dragTo(vec2<double>(85, 20), Qt::NoModifier);
    expectNear(g.shift, vec2<double>(35, 20), "moved");
    g.mouseUpInImage();
    EXPECT_FALSE(g.mouseDownInImage(vec2<double>(75, 75)));
    EXPECT_FALSE(g.isDragging());
}

TEST(BioImageShowGrid, CursorFollowsOnlyTheModifierKeys)
{
    EXPECT_EQ(BioImageShowGrid::cursorFor(Qt::NoModifier).shape(), Qt::OpenHandCursor);
    EXPECT_EQ(BioImageShowGrid::cursorFor(Qt::ShiftModifier).shape(), Qt::SizeVerCursor);
    EXPECT_EQ(BioImageShowGrid::cursorFor(Qt::ShiftModifier | Qt::AltModifier).shape(), Qt::SizeVerCursor);
    EXPECT_EQ(BioImageShowGrid::cursorFor(Qt::AltModifier).shape(), Qt::BitmapCursor);
}

TEST(BioImageShowGrid, IntervalTextIsInMicrometresOnCalibratedImages)
{
    GridPrefReset prefs;
    GridTestImage img(32, 32);
    BioImageView view(&img);
    BioImageShowGrid g(&view);
    struct Case {
        float pixelSize;
        double interval, angle;
        const char* want;
    };
    const Case cases[] = {
        {0.5f, 100, 0, "interval: 50.0 µm, angle:0.0˚"},
        {0.0f, 100.9, 0, "interval: 100, angle:0.0˚"},
        {-1.0f, 7.99, M_PI / 4, "interval: 7, angle:45.0˚"},
        {2.0f, 1.25, -M_PI, "interval: 2.5 µm, angle:-180.0˚"},
    };
    for (const Case& c : cases) {
        img.pixelSizeUm = c.pixelSize;
        g.interval = c.interval;
        g.rotationRad = c.angle;
        EXPECT_EQ(g.intervalAndAngleString(), QString::fromUtf8(c.want));
    }
    EXPECT_TRUE(g.helpText().startsWith(QStringLiteral("grid (interval: 2.5 µm, angle:-180.0˚): drag to move;")));
}

TEST(BioImageShowGrid, DialogShowsAndTakesTheIntervalInMicrometresAndCentresTheGrid)
{
    GridPrefReset prefs;
    GridTestImage img(400, 300);
    img.pixelSizeUm = 0.5f;
    BioImageView view(&img);
    showGridView(view, 200, 100, 100);
    BioImageShowGrid g(&view);
    QString unit, field, button2;
    const bool ok = g.doDialog(false, dialogPassScript({[&](dialogT& d) {
        unit = d.getString(3);
        field = d.getString(4);
        button2 = gridButtonTitle(d, 2);
        d.setString(4, QStringLiteral("20.0"));
        d.setString(5, QStringLiteral("6"));
        return int64_t(1);
    }}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(unit, QStringLiteral("µm"));
    EXPECT_EQ(field, QStringLiteral("50.0"));
    EXPECT_NE(button2, QStringLiteral("Erase"));
    EXPECT_DOUBLE_EQ(g.interval, 40);
    EXPECT_EQ(g.colN, 6) << "a count typed without Return counts too";
    // The first point at the centre of the visible part (100, 50 at 100 %).
    expectNear(g.shift, vec2<double>(100, 50), "centred");

    // Uncalibrated: pixels both ways; Cancel keeps the grid but the controls' preferences stay.
    img.pixelSizeUm = 0;
    g.shift = vec2<double>(1, 2);
    const bool kept = g.doDialog(true, dialogPassScript({[&](dialogT& d) {
                                                       unit = d.getString(3);
                                                       field = d.getString(4);
                                                       button2 = gridButtonTitle(d, 2);
                                                       d.setString(6, QStringLiteral("7"));
                                                       return int64_t(6);
                                                   },
                                                   [](dialogT&) { return int64_t(2); }}));
    EXPECT_FALSE(kept);
    EXPECT_EQ(unit, QStringLiteral("px"));
    EXPECT_EQ(field, QStringLiteral("40.0"));
    EXPECT_EQ(button2, QStringLiteral("Erase"));
    EXPECT_EQ(g.rowN, 3);
    expectNear(g.shift, vec2<double>(1, 2), "Cancel moves nothing");
    EXPECT_EQ(Pref(QStringLiteral("BioImageShowGrid_RowN")).value().toInt(), 7);

    // The centre of the view outside the image leaves the grid where it is. The dialog starts
    // from the grid's own settings, written over what the last Cancel left in the preferences.
    view.setMagnification(10);   // 40 x 30 points: the view's centre (100, 50) is past the image
    g.doDialog(false, dialogPassScript({[](dialogT&) { return int64_t(1); }}));
    expectNear(g.shift, vec2<double>(1, 2), "centre outside the image");
    EXPECT_EQ(g.rowN, 3);
}

// OK puts the grid's first point at the centre of the view only where a sub-region of the image
// lies (its far edges included); the gap between two sub-regions and the margin beyond the
// picture leave the grid where it was.
TEST(BioImageShowGrid, DialogCentresTheGridOnlyOnASubregion)
{
    GridPrefReset prefs;
    const std::vector<rectT<int>> twoApart{rectT<int>(0, 0, 80, 100), rectT<int>(120, 0, 80, 100)};
    const struct {
        const char* what;
        std::vector<rectT<int>> regions;   // none: the whole frame
        int viewW, viewH;
        vec2<double> want;
    } cases[] = {
        {"centre in the gap between two sub-regions", twoApart, 200, 100, {1, 2}},
        {"centre on the first sub-region's far edge", twoApart, 160, 100, {80, 50}},
        {"centre inside the second sub-region", twoApart, 260, 100, {130, 50}},
        {"centre on the frame's far corner", {}, 400, 200, {200, 100}},
        {"centre past the frame", {}, 402, 200, {1, 2}},
    };
    for (const auto& c : cases) {
        GridTestImage img(200, 100);
        if (!c.regions.empty()) {
            img.subRects = c.regions;
            ASSERT_EQ(img.clearData(), 0);
            img.setDataLoaded(true);
        }
        BioImageView view(&img);
        showGridView(view, c.viewW, c.viewH, 100);
        BioImageShowGrid g(&view);
        g.shift = vec2<double>(1, 2);
        EXPECT_TRUE(g.doDialog(false, dialogPassScript({[](dialogT&) { return int64_t(1); }}))) << c.what;
        expectNear(g.shift, c.want, c.what);
    }
}

// The dialog's interval is a slide field: the mouse wheel steps it within ±134,217,727 and OK
// takes the stepped value (it was a plain text field, changed by typing only).
TEST(BioImageShowGrid, DialogIntervalSlidesWithTheMouseWithinItsRange)
{
    GridPrefReset prefs;
    GridTestImage img(400, 300);
    img.pixelSizeUm = 0.5f;
    BioImageView view(&img);
    showGridView(view, 200, 100, 100);
    BioImageShowGrid g(&view);
    double minValue = 0, maxValue = 0;
    QString before, after;
    const bool ok = g.doDialog(false, dialogPassScript({[&](dialogT& d) {
        auto* field = qobject_cast<SlideTextEditNS*>(d.viewWithTag(4));
        if (!field || !field->slideTextEdit())
            return int64_t(2);
        minValue = field->slideTextEdit()->minValue;
        maxValue = field->slideTextEdit()->maxValue;
        before = d.getString(4);
        field->doSlideText(-1);   // one step of the wheel
        after = d.getString(4);
        return int64_t(1);
    }}));
    ASSERT_TRUE(ok) << "field 4 is no slide field";
    EXPECT_DOUBLE_EQ(minValue, -134217727.0);
    EXPECT_DOUBLE_EQ(maxValue, 134217727.0);
    EXPECT_EQ(before, QStringLiteral("50.0"));
    bool number = false;
    const double slid = after.toDouble(&number);
    ASSERT_TRUE(number) << after.toStdString();
    EXPECT_NE(slid, 50.0) << "one wheel step moves the value";
    EXPECT_NEAR(std::fabs(slid - 50.0), 1.0, 1e-9) << after.toStdString();
    EXPECT_NEAR(g.interval, slid / 0.5, 1e-4) << "OK takes the slid value, in pixels";
}

TEST(BioImageShowGrid, MenuItemMakesShowsAndErasesTheGrid)
{
    GridPrefReset prefs;
    GridTestImage img(64, 64);
    BioImageView view(&img);
    std::unique_ptr<BioImageShowGrid> grid;
    EXPECT_EQ(gridMenuCommandWith(grid, nullptr, dialogPassScript({})), 270);

    QString button2;
    auto okPass = [&] {
        return dialogPassScript({[&](dialogT& d) {
            button2 = gridButtonTitle(d, 2);
            return int64_t(1);
        }});
    };
    EXPECT_EQ(gridMenuCommandWith(grid, &view, okPass()), 0);
    ASSERT_TRUE(grid);
    EXPECT_NE(button2, QStringLiteral("Erase")) << "a new grid offers Cancel";
    ASSERT_EQ(view.mouseHandlingObjects.size(), 1u);
    EXPECT_EQ(view.mouseHandlingObjects[0], grid.get());

    // Shown already: the dialog offers Erase, and Erase removes the grid from the view.
    EXPECT_EQ(gridMenuCommandWith(grid, &view, okPass()), 0);
    EXPECT_EQ(button2, QStringLiteral("Erase"));
    EXPECT_EQ(gridMenuCommandWith(grid, &view, dialogPassScript({[](dialogT&) { return int64_t(2); }})), 0);
    EXPECT_FALSE(grid);
    EXPECT_TRUE(view.mouseHandlingObjects.empty());

    // A grid read from a stored image has no view: it is attached, and offers Cancel.
    grid = BioImageShowGrid::fromArchive(BioImageShowGrid(nullptr).archive());
    ASSERT_TRUE(grid);
    EXPECT_EQ(gridMenuCommandWith(grid, &view, okPass()), 0);
    EXPECT_NE(button2, QStringLiteral("Erase"));
    EXPECT_EQ(grid->view(), &view);
}

TEST(BioImageShowGrid, ContextMenuItemComesFirstAndEraseReleasesTheGrid)
{
    GridPrefReset prefs;
    BioImageShowGrid g(nullptr);
    QMenu menu;
    menu.addAction(QStringLiteral("other"));
    g.adjustContextualMenu(&menu);
    const QList<QAction*> items = menu.actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Grid (interval: 100, angle:0.0˚).."))
        << items[0]->text().toStdString();
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), QStringLiteral("other"));

    int released = 0;
    g.released = [&] { ++released; };
    EXPECT_TRUE(g.gridAction(dialogPassScript({[](dialogT&) { return int64_t(1); }})));
    EXPECT_EQ(released, 0);
    EXPECT_FALSE(g.gridAction(dialogPassScript({[](dialogT&) { return int64_t(2); }})));
    EXPECT_EQ(released, 1);
}

TEST(BioImageShowGrid, DrawsDotsAndLinesAtTheViewZoomWithDotsOfFixedSize)
{
    GridPrefReset prefs;
    GridTestImage img(100, 100);
    BioImageView view(&img);
    showGridView(view, 200, 200, 200);
    BioImageShowGrid g(&view);
    g.shift = vec2<double>(10, 10);
    g.interval = 20;
    g.colN = 2;
    g.rowN = 2;
    g.markSize = 6;
    g.color = QColor(0, 255, 0);
    auto draw = [&] {
        QImage canvas(200, 200, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::black);
        QPainter p(&canvas);
        g.drawInImage(p, vec2<double>(0, 0));
        p.end();
        return canvas;
    };
    QImage c = draw();
    // Dots at (20, 20), (60, 20), (20, 60), (60, 60) in view points, 6 points across.
    for (QPoint at : {QPoint(20, 20), QPoint(60, 20), QPoint(20, 60), QPoint(60, 60)})
        EXPECT_EQ(c.pixel(at), qRgb(0, 255, 0)) << at.x() << "," << at.y();
    EXPECT_EQ(c.pixel(24, 20), qRgb(0, 0, 0)) << "the dot does not grow with the zoom";
    EXPECT_EQ(qGreen(c.pixel(40, 20)), 0) << "no lines unless asked";
    g.withLine = true;
    c = draw();
    EXPECT_GT(qGreen(c.pixel(40, 20)), 100);
    EXPECT_GT(qGreen(c.pixel(20, 40)), 100);
    EXPECT_EQ(qGreen(c.pixel(40, 40)), 0) << "no diagonal";

    // Through the view's own paint, at the same places.
    const QImage shot = view.viewport()->grab().toImage();
    EXPECT_GT(qGreen(shot.pixel(60, 60)), 200);
    EXPECT_EQ(qGreen(shot.pixel(80, 80)), 0);
}

// Dots that overlap (a fine grid, or a view zoomed out) are filled over their whole union: where
// two dots cover the same point it is drawn in the grid's colour, not left as a hole.
TEST(BioImageShowGrid, OverlappingDotsFillWhereTheyCoverEachOther)
{
    GridPrefReset prefs;
    GridTestImage img(100, 100);
    BioImageView view(&img);
    showGridView(view, 200, 200, 200);
    BioImageShowGrid g(&view);
    g.shift = vec2<double>(10, 10);
    g.interval = 2;   // 4 points apart at 200 %
    g.colN = 3;
    g.rowN = 1;
    g.markSize = 10;
    g.color = QColor(0, 255, 0);
    QImage canvas(200, 200, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::black);
    QPainter p(&canvas);
    g.drawInImage(p, vec2<double>(0, 0));
    p.end();
    // Centres at x = 20, 24 and 28 (y = 20): x = 22 lies in two dots, x = 24 in all three.
    for (int x : {16, 20, 22, 24, 26, 28, 32})
        EXPECT_EQ(canvas.pixel(x, 20), qRgb(0, 255, 0)) << "x = " << x;
    EXPECT_EQ(canvas.pixel(40, 20), qRgb(0, 0, 0));
}

TEST(BioImageShowGrid, MouseOverAndDragThroughTheView)
{
    GridPrefReset prefs;
    GridTestImage img(200, 200);
    BioImageView view(&img);
    showGridView(view, 300, 300, 200);
    int imageClicks = 0;
    view.mouseDownInImage = [&](vec2<double>) { ++imageClicks; };
    auto g = std::make_unique<BioImageShowGrid>(&view);
    g->shift = vec2<double>(10, 10);
    g->interval = 20;
    QWidget* vp = view.viewport();
    vp->setToolTip(QStringLiteral("before"));

    gridMouse(vp, QEvent::MouseMove, QPointF(21, 20), Qt::NoButton);   // pixel (10.5, 10): a dot
    EXPECT_EQ(vp->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(vp->toolTip(), g->helpText());
    gridMouse(vp, QEvent::MouseMove, QPointF(30, 30), Qt::NoButton);   // off the grid
    EXPECT_EQ(vp->toolTip(), QStringLiteral("before"));
    EXPECT_EQ(vp->cursor().shape(), Qt::ArrowCursor);

    gridMouse(vp, QEvent::MouseButtonPress, QPointF(20, 20), Qt::LeftButton);
    EXPECT_TRUE(g->isDragging());
    EXPECT_EQ(vp->cursor().shape(), Qt::ClosedHandCursor);
    gridMouse(vp, QEvent::MouseMove, QPointF(40, 26), Qt::LeftButton);   // 10 x 3 pixels
    gridMouse(vp, QEvent::MouseButtonRelease, QPointF(40, 26), Qt::NoButton);
    EXPECT_FALSE(g->isDragging());
    expectNear(g->shift, vec2<double>(20, 13), "dragged");
    EXPECT_EQ(imageClicks, 0) << "the grid took the click";

    gridMouse(vp, QEvent::MouseButtonPress, QPointF(190, 190), Qt::LeftButton);
    EXPECT_EQ(imageClicks, 1) << "a click off the grid goes to the image";
    gridMouse(vp, QEvent::MouseButtonRelease, QPointF(190, 190), Qt::NoButton);

    // A grid going away while its tip shows gives the view its tip back.
    gridMouse(vp, QEvent::MouseMove, QPointF(40, 26), Qt::NoButton);
    EXPECT_EQ(vp->toolTip(), g->helpText());
    g.reset();
    EXPECT_EQ(vp->toolTip(), QStringLiteral("before"));
    EXPECT_TRUE(view.mouseHandlingObjects.empty());
}

TEST(BioImageShowGrid, ArchiveRoundTripsAndDamagedArchivesAreRefusedOrBounded)
{
    GridPrefReset prefs;
    BioImageShowGrid g(nullptr);
    g.colN = 5;
    g.rowN = 2;
    g.withLine = true;
    g.rotationRad = 0.25;
    g.interval = 33.5;
    g.markSize = 8;
    g.shift = vec2<double>(-12.5, 40.25);
    g.color = QColor::fromRgbF(0.25f, 0.5f, 1.0f);
    QVariant back;
    ASSERT_TRUE(keyedUnarchive(keyedArchive(g.archive()), &back));
    const std::unique_ptr<BioImageShowGrid> r = BioImageShowGrid::fromArchive(back);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->colN, 5);
    EXPECT_EQ(r->rowN, 2);
    EXPECT_TRUE(r->withLine);
    EXPECT_DOUBLE_EQ(r->rotationRad, 0.25);
    EXPECT_DOUBLE_EQ(r->interval, 33.5);
    EXPECT_DOUBLE_EQ(r->markSize, 8);
    expectNear(r->shift, vec2<double>(-12.5, 40.25), "shift");
    EXPECT_EQ(r->color.rgb(), g.color.rgb());
    EXPECT_EQ(r->view(), nullptr);

    EXPECT_FALSE(BioImageShowGrid::fromArchive(QVariant(5)));
    QVariantMap other = g.archive();
    other.insert(QStringLiteral("$classname"), QStringLiteral("NSView"));
    EXPECT_FALSE(BioImageShowGrid::fromArchive(other));
    QVariantMap damaged = g.archive();
    damaged.insert(QStringLiteral("colN"), qint64(3000000000LL));
    damaged.insert(QStringLiteral("rowN"), qint64(-7));
    damaged.insert(QStringLiteral("interval"), QStringLiteral("nan"));
    damaged.insert(QStringLiteral("shift"), QStringLiteral("{1e999, 3}"));
    const std::unique_ptr<BioImageShowGrid> d = BioImageShowGrid::fromArchive(damaged);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->colN, 10000);
    EXPECT_EQ(d->rowN, 0);
    EXPECT_DOUBLE_EQ(d->interval, 100) << "a value that is no number keeps the new grid's";
    expectNear(d->shift, vec2<double>(25, 25), "a point that is no point");
}

TEST(BioImageShowGrid, ArchiveReadsBackWithPythonsPropertyListReader)
{
    GridPrefReset prefs;
    BioImageShowGrid g(nullptr);
    g.colN = 4;
    g.rotationRad = -0.5;
    g.shift = vec2<double>(7, 8.5);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("grid.plist"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(keyedArchive(g.archive()));
    f.close();
    // Follows the keyed archive's references from the root object by hand.
    const char* script = R"PY(
import plistlib, sys
a = plistlib.load(open(sys.argv[1], 'rb'))
o = a['$objects']
def get(v):
    return o[v.data] if isinstance(v, plistlib.UID) else v
root = get(a['$top']['root'])
cls = get(root['$class'])['$classname']
print(cls, get(root['colN']), get(root['rowN']), get(root['withLine']), get(root['rotationRad']),
      get(root['interval']), get(root['markSize']), get(root['shift']), get(get(root['color'])['$class'])['$classname'])
)PY";
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(),
              QStringLiteral("BioImageShowGrid 4 3 False -0.5 100.0 5.0 {7, 8.5} NSColor"));
}
