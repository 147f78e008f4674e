// What a user reads and types into at once: the tracer's menu bar shows each title once, a
// submenu opens beside its parent, a record's channel labels stand apart, a new layout text
// takes the keys typed right after the double click that makes it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdGraphView.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutView.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>

#include <vector>

using namespace journey;

namespace qvj_journeysMenus {
using journeySteps::layoutViewIn;

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace menusJourney {

// The titles that show more than once.
QStringList doubled(const QStringList& titles)
{
    QStringList twice;
    for (const QString& t : titles)
        if (!t.isEmpty() && titles.count(t) > 1 && !twice.contains(t))
            twice << t;
    return twice;
}

// The graph view of the A/D window titled `title`, or null.
AdGraphView* adViewIn(const QString& title)
{
    for (QWidget* w : windows(title))
        if (auto* v = w->findChild<AdGraphView*>())
            return v;
    return nullptr;
}

// The item of the menu with the text, or null.
QAction* itemOf(QMenu* menu, const QString& text)
{
    if (menu)
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
    return nullptr;
}

// The rectangle two menus share beyond their touching borders.
bool menusCover(const QRect& a, const QRect& b)
{
    const QRect i = a.intersected(b);
    return i.width() > 4 && i.height() > 4;
}

} // namespace menusJourney

using namespace menusJourney;

// A z stack shown in the tracer from its image's option menu: the tracer's bar shows File and
// Edit once, each holding the tracer's items and the program's.
JOURNEY(menus_tracer_bar_shows_each_title_once)
{
    const QString path = folder() + QStringLiteral("/tube.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:24, 0:40, 0:56].astype(float)\n"
                          "d = numpy.full(x.shape, 10.0)\n"
                          "d[(numpy.hypot(y - 20, z - 12) <= 4) & (x >= 4) & (x <= 50)] = 200\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint8), metadata={'axes': 'ZYX'})\n"),
           {path});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    openTiffAs(TiffPages::ZStack, QStringLiteral("tube.tif"));
    bringToFront(QStringLiteral("tube.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("show")});
    const QString tracer = QStringLiteral("tube.tif fr1 ch1 - QvNeuron");
    waitWindow(tracer);
    bringToFront(tracer);
    waitFor(QStringLiteral("the tracer's bar with its own menus"), [] {
        return menuItems({}).contains(QStringLiteral("Render"));
    });
    const QStringList bar = menuItems({});
    check(doubled(bar).isEmpty(), QStringLiteral("titles shown twice in the tracer's bar: %1 (the bar: %2)")
                                      .arg(doubled(bar).join(QStringLiteral(", ")), bar.join(QStringLiteral(", "))));
    for (const char* t : {"File", "Edit", "Run", "View", "Render", "Help"})
        check(bar.contains(QLatin1String(t)), QStringLiteral("the tracer's bar has no \"%1\": %2").arg(QLatin1String(t), bar.join(QStringLiteral(", "))));
    const QStringList file = menuItems({QStringLiteral("File")});
    check(file.contains(QStringLiteral("Import SWC...")) && file.contains(QStringLiteral("Open")),
          QStringLiteral("the tracer's File menu holds its own items and the program's: ") + file.join(QStringLiteral(", ")));
    // A title both the tracer's menu and the program's hold shows once ("Close", "Open" beside a
    // disabled "Open...", "Select All").
    const auto plainTitles = [](QStringList items) {
        for (QString& t : items)
            t.remove(QStringLiteral(" (disabled)"));
        return items;
    };
    for (const QString& menu : {QStringLiteral("File"), QStringLiteral("Edit")}) {
        const QStringList items = menuItems({menu});
        check(doubled(plainTitles(items)).isEmpty(),
              QStringLiteral("the tracer's %1 menu shows each title once: %2").arg(menu, items.join(QStringLiteral(", "))));
    }
    check(!file.contains(QStringLiteral("Open... (disabled)")),
          QStringLiteral("no disabled \"Open...\" beside \"Open\": ") + file.join(QStringLiteral(", ")));
    step(QStringLiteral("the tracer's Settings... from its Run menu"));
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Settings...")});
    waitWindow(QStringLiteral("Settings"));
    click(QStringLiteral("Settings"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Settings"));
    quit();
}

// A record of four channels at one level: their four value labels are drawn apart, each whole
// inside the sweep view.
JOURNEY(menus_four_channel_labels_drawn_apart)
{
    const QString record = folder() + QStringLiteral("/four.DTA");
    // Four channels of -20 mV (the peer's truth), each shown over the full range.
    python(QStringLiteral("import sys, struct, numpy as np\n"
                          "n, k = 4000, 4\n"
                          "c = np.full(n * k, -2000, '<i2')\n"
                          "interval = 5 * 0.01e-3\n"
                          "size = 692 + 2 * n * k + 4\n"
                          "h = bytearray(692)\n"
                          "struct.pack_into('<IHBB', h, 0, size, 692, 6, 0)\n"
                          "struct.pack_into('<HIH', h, 10, 100, 1500000000 + 2082844800, 128)\n"
                          "h[18:26] = b'four0001'\n"
                          "h[28:34] = b'four c'\n"
                          "struct.pack_into('<ddd', h, 156, n * interval, 0.0, n * interval)\n"
                          "struct.pack_into('<HI', h, 180, 5, n)\n"
                          "struct.pack_into('<dd', h, 186, 1 / interval, interval * 1e6)\n"
                          "struct.pack_into('<HH', h, 202, 1, k)\n"
                          "for i in range(2):\n"
                          "    struct.pack_into('<h', h, 206 + 2 * i, -32767)\n"
                          "    struct.pack_into('<h', h, 210 + 2 * i, 32767)\n"
                          "    h[222 + i] = 1\n"
                          "    struct.pack_into('<d', h, 224 + 8 * i, 0.01)\n"
                          "    h[244 + 6 * i:246 + 6 * i] = b'mV'\n"
                          "    struct.pack_into('<H', h, 256 + 2 * i, 1)\n"
                          "    struct.pack_into('<H', h, 260 + 2 * i, 65534)\n"
                          "    struct.pack_into('<h', h, 264 + 2 * i, -32767)\n"
                          "for ch in range(2, k):\n"
                          "    u = 500 + 32 * (ch - 2)\n"
                          "    struct.pack_into('<hh', h, u, -32767, 32767)\n"
                          "    struct.pack_into('<h', h, u + 8, 1)\n"
                          "    struct.pack_into('<d', h, u + 10, 0.01)\n"
                          "    h[u + 20:u + 22] = b'mV'\n"
                          "    struct.pack_into('<H', h, u + 28, 65534)\n"
                          "    struct.pack_into('<h', h, u + 30, -32767)\n"
                          "open(sys.argv[1], 'wb').write(bytes(h) + c.tobytes() + struct.pack('<I', size))\n"),
           {record});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("four"));
    bringToFront(QStringLiteral("four"));
    waitFor(QStringLiteral("the four channels' labels drawn"), [] {
        AdGraphView* v = adViewIn(QStringLiteral("four"));
        return v && v->isVisible() && v->baselineLabelRects().size() == 4;
    });
    const QString placed = onMain([] {
        AdGraphView* v = adViewIn(QStringLiteral("four"));
        const std::vector<QRectF> r = v->baselineLabelRects();
        const QRectF whole = QRectF(v->rect());
        QString why;
        for (size_t i = 0; i < r.size(); ++i) {
            if (!whole.contains(r[i]))
                why += QStringLiteral("label %1 (%2, %3 %4 x %5) runs out of the view; ")
                           .arg(i).arg(r[i].x()).arg(r[i].y()).arg(r[i].width()).arg(r[i].height());
            for (size_t j = i + 1; j < r.size(); ++j)
                if (r[i].intersects(r[j]))
                    why += QStringLiteral("labels %1 and %2 overlap at y %3 and %4; ").arg(i).arg(j).arg(r[i].y()).arg(r[j].y());
        }
        return why;
    });
    check(placed.isEmpty(), placed);
    quit();
}

// A double click on an empty page makes a text frame; the keys typed right after it go into the
// frame, and a click outside keeps the typed text.
JOURNEY(menus_new_layout_text_takes_the_first_keys)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    const auto view = [title]() -> QWidget* { return layoutViewIn(title); };
    doubleClickAt(view, QPoint(120, 120));
    waitFor(QStringLiteral("the new text frame"), [title] {
        LayoutView* v = layoutViewIn(title);
        return v && v->layout() && v->layout()->elements().size() == 1;
    });
    for (int k : {Qt::Key_H, Qt::Key_I})
        key(title, k);
    waitFor(QStringLiteral("the keys reaching the frame's editor"), [title] {
        LayoutView* v = layoutViewIn(title);
        return v && v->textEditor() && v->textEditor()->toPlainText().compare(QStringLiteral("hi"), Qt::CaseInsensitive) == 0;
    }, 30000);
    step(QStringLiteral("a click outside the frame ends the editing"));
    clickAt(view, QPoint(400, 400));
    waitFor(QStringLiteral("the text kept on the page"), [title] {
        LayoutView* v = layoutViewIn(title);
        if (!v || !v->layout() || v->layout()->elements().size() != 1)
            return false;
        auto* t = dynamic_cast<LayoutElementText*>(v->layout()->elements()[0].get());
        return t && t->plainText().trimmed().compare(QStringLiteral("hi"), Qt::CaseInsensitive) == 0;
    });
    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

// The image window moved near the screen's right edge: its ImageOption menu opens, "Analyze"
// turns left at the edge, and its "QvNeuron" submenu opens beside it, covering neither menu.
// needs: xvfb 1600x1000
JOURNEY(menus_submenu_opens_beside_its_parent)
{
    const QString tif = folder() + QStringLiteral("/cells.tif");
    python(QStringLiteral("import sys, numpy as np, tifffile\n"
                          "y, x = np.mgrid[0:64, 0:80]\n"
                          "tifffile.imwrite(sys.argv[1], (1000 + 10 * x + y).astype(np.uint16))\n"),
           {tif});
    start({tif});
    waitWindow(QStringLiteral("cells.tif"));
    bringToFront(QStringLiteral("cells.tif"));
    // The image window: the one titled by the file that has the bar with the option menu.
    const auto imageBar = [] {
        for (QWidget* w : windows(QStringLiteral("cells.tif")))
            if (auto* bar = w->findChild<QMenuBar*>())
                for (QAction* a : bar->actions())
                    if (a->text() == QStringLiteral("ImageOption(each image)"))
                        return bar;
        return static_cast<QMenuBar*>(nullptr);
    };
    waitFor(QStringLiteral("the image window's bar with its option menu"), [&] { return imageBar() != nullptr; });
    step(QStringLiteral("move the image window near the right edge"));
    runOnMain([&] { imageBar()->window()->move(1000, 160); });
    waitFor(QStringLiteral("the image window moved"), [&] { return imageBar()->window()->x() >= 900; });
    step(QStringLiteral("open ImageOption(each image) › Analyze › QvNeuron"));
    runOnMain([&] {
        QMenuBar* bar = imageBar();
        for (QAction* a : bar->actions())
            if (a->text() == QStringLiteral("ImageOption(each image)"))
                bar->setActiveAction(a);
    });
    const auto optionMenu = [&]() -> QMenu* {
        QMenuBar* bar = imageBar();
        for (QAction* a : bar ? bar->actions() : QList<QAction*>())
            if (a->text() == QStringLiteral("ImageOption(each image)"))
                return a->menu();
        return nullptr;
    };
    waitFor(QStringLiteral("the option menu shown"), [&] { return optionMenu() && optionMenu()->isVisible(); });
    runOnMain([&] { optionMenu()->setActiveAction(itemOf(optionMenu(), QStringLiteral("Analyze"))); });
    const auto analyze = [&]() -> QMenu* {
        QAction* a = itemOf(optionMenu(), QStringLiteral("Analyze"));
        return a ? a->menu() : nullptr;
    };
    waitFor(QStringLiteral("Analyze shown"), [&] { return analyze() && analyze()->isVisible(); });
    runOnMain([&] { analyze()->setActiveAction(itemOf(analyze(), QStringLiteral("QvNeuron"))); });
    const auto neuron = [&]() -> QMenu* {
        QAction* a = itemOf(analyze(), QStringLiteral("QvNeuron"));
        return a ? a->menu() : nullptr;
    };
    waitFor(QStringLiteral("QvNeuron shown"), [&] { return neuron() && neuron()->isVisible(); });
    const QString why = onMain([&] {
        const QRect o = optionMenu()->geometry(), a = analyze()->geometry(), q = neuron()->geometry();
        const QRect screen = neuron()->screen()->availableGeometry();
        const auto text = [](const QRect& r) { return QStringLiteral("(%1, %2 %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
        QString out;
        if (menusCover(q, a) || menusCover(q, o))
            out += QStringLiteral("QvNeuron %1 covers Analyze %2 or ImageOption %3; ").arg(text(q), text(a), text(o));
        if (!screen.contains(q))
            out += QStringLiteral("QvNeuron %1 runs off the screen; ").arg(text(q));
        return out;
    });
    runOnMain([&] {
        neuron()->hide();
        analyze()->hide();
        optionMenu()->hide();
    });
    check(why.isEmpty(), why);
    quit();
}

} // namespace qvj_journeysMenus
