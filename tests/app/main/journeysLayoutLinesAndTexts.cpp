// Lines and texts of a layout as a user meets them: a selected line marked by circles on its end
// points, a change made in its format dialog asked about at quit; the text frame switched on from
// the tool row for a text of an old layout, drawn one point wide and kept through a save; and a
// paragraph holding a link, pasted from a browser, added as its text.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/FlattenData.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementDraw.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutView.h"
#include "platform/gui/GeometryNS.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysLayoutLinesAndTexts {
using journeySteps::layoutViewIn;

namespace {

// The pixel of a grab of the view that shows the page point.
QPointF lineTextPixel(const QString& title, const QPointF& p, double ratio)
{
    return onMain([&] {
               LayoutView* v = layoutViewIn(title);
               return v ? geomNS::widgetRectFromView(v, QRectF(p, QSizeF(0, 0))).topLeft() : QPointF();
           }) *
           ratio;
}

// The point of the view (widget coordinates) showing the page point.
QPoint lineTextViewPoint(const QString& title, const QPointF& p) { return lineTextPixel(title, p, 1.0).toPoint(); }

QImage lineTextShot(const QString& title)
{
    waitFor(QStringLiteral("the layout drawn"), [] { return programIdle(); });
    return onMain([title] {
        LayoutView* v = layoutViewIn(title);
        return v ? v->grab().toImage() : QImage();
    });
}

// Whether a pixel of the selection outline's light blue lies within a pixel of the pixel point.
bool lineTextOutlineAt(const QImage& shot, const QPointF& px)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint q(int(std::lround(px.x())) + dx, int(std::lround(px.y())) + dy);
            if (!shot.rect().contains(q))
                continue;
            const QColor c = shot.pixelColor(q);
            if (c.blue() - c.red() > 40)
                return true;
        }
    return false;
}

// Quits, answering the question about the changed layout with Don't Save.
void lineTextQuitWithoutSaving()
{
    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

LayoutElementLine* lineTextLine(const QString& title)
{
    LayoutView* v = layoutViewIn(title);
    if (!v || !v->layout())
        return nullptr;
    for (const LayoutElementRef& e : v->layout()->elements())
        if (auto* line = dynamic_cast<LayoutElementLine*>(e.get()))
            return line;
    return nullptr;
}

LayoutElementText* lineTextText(const QString& title)
{
    LayoutView* v = layoutViewIn(title);
    if (!v || !v->layout() || v->layout()->loading())
        return nullptr;
    for (const LayoutElementRef& e : v->layout()->elements())
        if (auto* text = dynamic_cast<LayoutElementText*>(e.get()))
            return text;
    return nullptr;
}

} // namespace

JOURNEY(layout_line_marked_on_its_ends_and_its_format_change_asked_about_at_quit)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    const std::function<QWidget*()> view = [&title]() -> QWidget* { return layoutViewIn(title); };
    chooseContextMenuPath(view, QPoint(120, 160), {QStringLiteral("add"), QStringLiteral("line")});
    waitFor(QStringLiteral("the line added"), [&] { return programIdle() && lineTextLine(title); });

    step(QStringLiteral("saved, so that only what follows changes it"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    answerSavePanel(folder() + QStringLiteral("/line.layout"));
    title = QStringLiteral("line.layout");
    waitWindow(title);
    waitFor(QStringLiteral("the layout saved"), [&] { return layoutViewIn(title) && !layoutViewIn(title)->layout()->isDirty(); });

    struct Line {
        QPointF a, b;
        QRectF rect;
    };
    const Line line = onMain([&] {
        Line l;
        if (LayoutElementLine* e = lineTextLine(title)) {
            const auto ends = e->endPoints(e->destRect());
            l.a = QPointF(ends[0].x, ends[0].y);
            l.b = QPointF(ends[1].x, ends[1].y);
            const rectT<double> r = e->destRect();
            l.rect = QRectF(r.o.x, r.o.y, r.s.x, r.s.y);
        }
        return l;
    });
    check(line.b.x() - line.a.x() > 50 && std::abs(line.b.y() - line.a.y()) < 0.01, QStringLiteral("a level line"));
    const QPointF middle = (line.a + line.b) / 2;

    step(QStringLiteral("the line clicked: a circle on each end, no frame along it"));
    clickAt(view, lineTextViewPoint(title, middle));
    waitFor(QStringLiteral("the line selected"), [&] { return programIdle() && lineTextLine(title)->isSelected(); });
    check(onMain([&] { return !layoutViewIn(title)->layout()->isDirty(); }), QStringLiteral("a click changes nothing"));
    const QImage shot = lineTextShot(title);
    const double ratio = shot.devicePixelRatio();
    for (const QPointF& end : {line.a, line.b})
        for (double dy : {-3.0, 3.0})
            check(lineTextOutlineAt(shot, lineTextPixel(title, end + QPointF(0, dy), ratio)),
                  QStringLiteral("the circle round the end (%1, %2), 3 points off").arg(end.x()).arg(end.y()));
    for (double y : {line.rect.top() - 1, line.rect.bottom() + 1})
        check(!lineTextOutlineAt(shot, lineTextPixel(title, QPointF(middle.x(), y), ratio)),
              QStringLiteral("no frame along the line at y %1").arg(y));

    step(QStringLiteral("arrows at both ends chosen in the line's format dialog"));
    const QStringList shown = chooseContextMenuPath(view, lineTextViewPoint(title, middle), {QStringLiteral("line format...")});
    check(shown.value(0) == QStringLiteral("line format..."), QStringLiteral("the line's menu begins with its format"));
    const QString format = QStringLiteral("line format");
    waitWindow(format);
    click(format, QStringLiteral("arrows at both ends"));
    click(format, QStringLiteral("OK"));
    waitWindowGone(format);
    check(onMain([&] {
              const LayoutElementLine* e = lineTextLine(title);
              return e && e->arrowAtStart() && e->arrowAtEnd();
          }),
          QStringLiteral("the line has both arrows"));
    // The change is the layout's: quitting asks about it.
    lineTextQuitWithoutSaving();
}

JOURNEY(layout_old_text_frame_from_the_tool_row_is_one_point_wide_and_kept_by_save)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    // A layout whose text comes from a record of class version 2.0 (an archived text view, no
    // frame word), seen at four times its size.
    const QString path = folder() + QStringLiteral("/old.layout");
    const QRectF textRect(10, 10, 100, 16);
    const statusT written = onMain([&] {
        LayoutController layout;
        FlattenData old;
        old.addFloat32(2.0f);
        const QVariantMap font{{"$classname", QString("NSFont")}, {"NSName", QString("Helvetica")}, {"NSSize", 12.0}};
        const QVariantMap storage{{"$classname", QString("NSTextStorage")},
                                  {"NSString", QString("Sholl rings every 10 um")},
                                  {"NSAttributes", QVariantMap{{"NSFont", font}}}};
        old.addObject(QVariantMap{{"$classname", QString("NSTextView")},
                                  {"NSTextContainer", QVariantMap{{"NSLayoutManager", QVariantMap{{"NSTextStorage", storage}}}}}},
                      false);
        const QByteArray record = old.payload();
        auto text = std::make_shared<LayoutElementText>(&layout);
        LayoutRecordCursor cursor(record.constData(), size_t(record.size()));
        if (text->deflattenRest(cursor, nullptr) != 0)
            return statusT(-1);
        text->setDestRect(rectT<double>(textRect.x(), textRect.y(), textRect.width(), textRect.height()));
        layout.addElement(text);
        layout.setZoom(4);
        return layout.save(QUrl::fromLocalFile(path), false, false);
    });
    check(written == 0, QStringLiteral("the old layout written"));

    const QString title = QStringLiteral("old.layout");
    auto open = [&] {
        chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
        answerOpenPanel({path});
        waitWindow(title);
        waitFor(QStringLiteral("the layout read"), [&] { return programIdle() && lineTextText(title); });
    };
    const std::function<QWidget*()> view = [&title]() -> QWidget* { return layoutViewIn(title); };
    // How many dark pixels the frame's left side covers across the text's middle row, and whether
    // it is there at all.
    auto frameSide = [&] {
        const QImage shot = lineTextShot(title);
        const double ratio = shot.devicePixelRatio();
        const QPointF from = lineTextPixel(title, QPointF(textRect.left() - 3, textRect.center().y()), ratio);
        const QPointF to = lineTextPixel(title, QPointF(textRect.left() + 2, textRect.center().y()), ratio);
        int dark = 0;
        for (int x = int(from.x()); x <= int(to.x()); ++x)
            if (shot.rect().contains(x, int(from.y())))
                dark += qGray(shot.pixel(x, int(from.y()))) < 128 ? 1 : 0;
        return dark;
    };
    open();
    const double pixelsPerPoint =
        lineTextShot(title).devicePixelRatio() * onMain([&] { return layoutViewIn(title)->layout()->zoom(); });
    check(pixelsPerPoint >= 3, QStringLiteral("the layout shown at its stored zoom of 4: %1 pixels a point").arg(pixelsPerPoint));
    check(onMain([&] { return !lineTextText(title)->frameSw(); }), QStringLiteral("the old text has no frame"));
    check(frameSide() == 0, QStringLiteral("no frame drawn"));

    step(QStringLiteral("the text clicked, its frame switched on in the tool row"));
    clickAt(view, lineTextViewPoint(title, textRect.center()));
    waitFor(QStringLiteral("the text selected, its frame switch shown"), [&] {
        LayoutElementText* t = lineTextText(title);
        QWidget* w = window(title);
        QWidget* sw = w ? w->findChild<QWidget*>(QStringLiteral("textFrameSwitch")) : nullptr;
        return programIdle() && t && t->isSelected() && sw && sw->isVisible();
    });
    click(title, QStringLiteral("frame"));
    waitFor(QStringLiteral("the frame on"), [&] { return lineTextText(title)->frameSw(); });
    const int drawn = frameSide();
    step(QStringLiteral("the frame's side covers %1 pixels at %2 pixels a point").arg(drawn).arg(pixelsPerPoint));
    check(std::abs(drawn - pixelsPerPoint) <= 1, QStringLiteral("the frame is one point wide"));

    step(QStringLiteral("saved, closed and opened again"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    waitFor(QStringLiteral("the layout saved"), [&] { return !layoutViewIn(title)->layout()->isDirty(); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(title);
    open();
    check(onMain([&] { return lineTextText(title)->frameSw(); }), QStringLiteral("the frame read back"));
    check(std::abs(frameSide() - pixelsPerPoint) <= 1, QStringLiteral("the frame drawn again, one point wide"));
    quit();
}

JOURNEY(layout_paragraph_with_a_link_pasted_from_a_browser_stays_its_text)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);

    const QString words = QStringLiteral("Spines were counted as in Smith et al. (2019).");
    step(QStringLiteral("a paragraph holding a link copied in a browser, pasted"));
    runOnMain([words] {
        auto* mime = new QMimeData;
        mime->setText(words);
        mime->setHtml(QStringLiteral("<html><body><p>Spines were counted as in <a href=\"https://example.org/smith2019\">"
                                     "Smith et al. (2019)</a>.</p></body></html>"));
        QGuiApplication::clipboard()->setMimeData(mime);
    });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste")});
    waitFor(QStringLiteral("one element on the page"),
            [&] { return programIdle() && layoutViewIn(title)->layout()->elements().size() == 1; });
    const QString seen = onMain([&] {
        LayoutElementText* t = lineTextText(title);
        return t ? t->plainText().trimmed() : QStringLiteral("(no text element)");
    });
    check(seen == words, QStringLiteral("the pasted paragraph's text: ") + seen);
    lineTextQuitWithoutSaving();
}

JOURNEY(layout_plot_appended_to_a_layout_is_titled_in_the_label_font)
{
    // Six 16-bit frames written by tifffile.
    const QString tif = folder() + QStringLiteral("/cells.tif");
    python(QStringLiteral("import numpy as np, tifffile, sys\n"
                          "y, x = np.mgrid[0:48, 0:64]\n"
                          "stack = np.stack([(100 + 10 * t + x + 2 * y).astype(np.uint16) for t in range(6)])\n"
                          "tifffile.imwrite(sys.argv[1], stack)\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("cells.tif"));
    journeySteps::bringImageWindowToFront(QStringLiteral("cells.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), QStringLiteral("put a ROI over entire image")});
    const QString plot = QStringLiteral("re: raw1 plot$");
    waitWindow(plot);
    const QString title = journeySteps::newLayoutWindow();

    step(QStringLiteral("the plot clicked and appended to the layout"));
    bringToFront(plot);
    const std::function<QWidget*()> graph = [plot]() -> QWidget* {
        QWidget* w = window(plot);
        for (QWidget* c : w ? w->findChildren<QWidget*>() : QList<QWidget*>())
            if (c->isVisible() && c->inherits("GraphViewNS"))
                return c;
        return nullptr;
    };
    waitFor(QStringLiteral("the plot's graph shown"), [&] { return graph() != nullptr; });
    const QString plotTitle = onMain([plot] {
        QWidget* w = window(plot);
        return w ? w->windowTitle() : QString();
    });
    clickAt(graph, onMain([&] { return graph()->rect().center(); }));
    chooseMenu({QStringLiteral("Layout"), QStringLiteral("append to Layout")});
    waitFor(QStringLiteral("the plot on the page with its title"), [&] {
        LayoutView* v = layoutViewIn(title);
        return programIdle() && v && v->layout() && v->layout()->elements().size() >= 2;
    });
    const QString font = onMain([&] {
        for (const LayoutElementRef& e : layoutViewIn(title)->layout()->elements())
            if (auto* t = dynamic_cast<LayoutElementText*>(e.get()); t && t->plainText() == plotTitle) {
                QString name;
                double size = 0;
                return t->textFont(&name, &size) ? QStringLiteral("%1 %2").arg(name).arg(size) : QStringLiteral("none");
            }
        return QStringLiteral("(no title line \"%1\")").arg(plotTitle);
    });
    check(font == QStringLiteral("%1 12").arg(QString::fromLatin1(LayoutElementText::kSystemFontName)),
          QStringLiteral("the title line in the system's label font of 12 points: ") + font);
    lineTextQuitWithoutSaving();
}

} // namespace qvj_journeysLayoutLinesAndTexts
