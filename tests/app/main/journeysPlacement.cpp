// Where windows open: a user opens many kinds of window one after another, and each opens whole
// on the real screen, on no other window's place, clear of the side panel kept above the others,
// with its controls inside it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"

#include "acquisition/BioImageDialog.h"
#include "ephys/windows/view/AdGraphView.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenuBar>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSize>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

using namespace journey;

namespace qvj_journeysPlacement {

namespace placementJourney {

struct Seen {
    QString name;   // title and kind, for the messages
    QRect frame;    // the whole frame on the screen
    bool floating;  // kept above the others
    QStringList cut; // controls not wholly inside the window
    quint64 xid = 0; // its window of the window system
    QPointer<QWidget> widget;
    bool key = false; // the key window now
};

// Whether a control is wholly inside its window: every widget between it and the window holds
// it (controls in a scrolled area may lie beyond its visible part by design).
bool wholeInWindow(const QWidget* c)
{
    const QRect r(c->mapTo(c->window(), QPoint(0, 0)), c->size());
    for (const QWidget* p = c->parentWidget(); p; p = p->parentWidget()) {
        const QRect pr(p->isWindow() ? QPoint(0, 0) : p->mapTo(c->window(), QPoint(0, 0)), p->size());
        // A scrolled area's view shows the rest of its content when scrolled: only a direction
        // it does not scroll in must hold the control.
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p) {
            if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && (r.left() < pr.left() || r.right() > pr.right()))
                return false;
            return true;
        }
        if (!pr.contains(r))
            return false;
        if (p->isWindow())
            break;
    }
    return true;
}

QString controlName(const QWidget* c)
{
    QString text = c->property("text").toString();
    if (text.isEmpty())
        text = c->objectName();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(c->metaObject()->className()), text);
}

// The windows on the screen now (main thread).
QList<Seen> seenWindows()
{
    QList<Seen> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->isMinimized())
            continue;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop || type == Qt::SplashScreen)
            continue;
        Seen s;
        s.name = QStringLiteral("\"%1\" (%2)").arg(w->windowTitle(), QString::fromLatin1(w->metaObject()->className()));
        s.frame = w->frameGeometry();
        s.xid = w->internalWinId();
        s.widget = w;
        s.key = ApplicationNS::exists() && NSApp()->keyWindow() == w;
        // Kept above the windows a user works in: the floating panels (a modal dialog over
        // everything goes before the user works on).
        const auto* ns = qobject_cast<const WindowNS*>(w);
        s.floating = ns ? ns->isPanel() && ns->level() == WindowNS::FloatingLevel
                        : (w->windowFlags() & Qt::WindowStaysOnTopHint) && !w->isModal();
        for (QWidget* c : w->findChildren<QWidget*>()) {
            if (!c->isVisibleTo(w) || c->width() <= 0 || c->height() <= 0)
                continue;
            const auto* label = qobject_cast<const QLabel*>(c);
            const bool control = qobject_cast<const QAbstractButton*>(c) || qobject_cast<const QLineEdit*>(c) ||
                                 qobject_cast<const QAbstractSpinBox*>(c) || qobject_cast<const QComboBox*>(c) ||
                                 (label && !label->text().isEmpty());
            if (control && !wholeInWindow(c))
                s.cut << controlName(c);
        }
        out << s;
    }
    return out;
}

QString describe(const QRect& r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

// The rectangle xwininfo reports for the X window `id`: its absolute place and size.
QRect xWindowRect(const QString& info)
{
    auto number = [&info](const QString& label) {
        const int at = info.indexOf(label);
        return at < 0 ? 0 : info.mid(at + label.size()).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
    };
    return QRect(number(QStringLiteral("Absolute upper-left X:")), number(QStringLiteral("Absolute upper-left Y:")),
                 number(QStringLiteral("Width:")), number(QStringLiteral("Height:")));
}

// The size of the X window `id` itself (its content, without the window manager's frame), as the
// X server has it; an invalid size when the X server does not know the window (one made again
// under a new id), whose frame is then read as the program has it.
QSize xWindowSize(quint64 id)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QStringLiteral("0x%1").arg(id, 0, 16)});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return xWindowRect(QString::fromLocal8Bit(p.readAll())).size();
}

// Waits until the window manager has carried out every request the X server passed it before
// now: it answers a request for the frame extents of a window of its own in turn, after the
// program's requests that came before (the X server hands them on in order). False when it
// does not answer.
bool windowManagerCaughtUp()
{
    static const QString script = QStringLiteral(
        "import ctypes\n"
        "x = ctypes.CDLL('libX11.so.6')\n"
        "x.XOpenDisplay.restype = ctypes.c_void_p\n"
        "x.XOpenDisplay.argtypes = [ctypes.c_char_p]\n"
        "x.XDefaultRootWindow.restype = ctypes.c_ulong\n"
        "x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]\n"
        "x.XCreateSimpleWindow.restype = ctypes.c_ulong\n"
        "x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]\n"
        "x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]\n"
        "x.XInternAtom.restype = ctypes.c_ulong\n"
        "x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]\n"
        "x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]\n"
        "x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]\n"
        "class ClientMessage(ctypes.Structure):\n"
        "    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int), ('display', ctypes.c_void_p),\n"
        "                ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong), ('format', ctypes.c_int), ('l', ctypes.c_long * 5)]\n"
        "class Property(ctypes.Structure):\n"
        "    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int), ('display', ctypes.c_void_p),\n"
        "                ('window', ctypes.c_ulong), ('atom', ctypes.c_ulong)]\n"
        "class Event(ctypes.Union):\n"
        "    _fields_ = [('type', ctypes.c_int), ('xclient', ClientMessage), ('xproperty', Property), ('pad', ctypes.c_long * 24)]\n"
        "d = x.XOpenDisplay(None)\n"
        "root = x.XDefaultRootWindow(d)\n"
        "w = x.XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0)\n"
        "x.XSelectInput(d, w, 1 << 22)\n"
        "extents = x.XInternAtom(d, b'_NET_FRAME_EXTENTS', 0)\n"
        "e = Event()\n"
        "e.xclient.type = 33\n"
        "e.xclient.window = w\n"
        "e.xclient.message_type = x.XInternAtom(d, b'_NET_REQUEST_FRAME_EXTENTS', 0)\n"
        "e.xclient.format = 32\n"
        "x.XSendEvent(d, root, 0, (1 << 19) | (1 << 20), ctypes.byref(e))\n"
        "while True:\n"
        "    x.XNextEvent(d, ctypes.byref(e))\n"
        "    if e.type == 28 and e.xproperty.atom == extents:\n"
        "        break\n");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The frame the X server shows around the window `id`, as the window manager made it: the
// window manager's own window that holds it (the window itself when nothing frames it).
// Asked of the X server (xwininfo), not of the program.
// An empty rectangle when the window is gone (a window made again under a new id).
QRect xFrameOf(quint64 id)
{
    auto xwininfo = [](const QStringList& args) -> std::optional<QString> {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("xwininfo"), args);
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return std::nullopt;
        return QString::fromLocal8Bit(p.readAll());
    };
    QString window = QStringLiteral("0x%1").arg(id, 0, 16);
    for (int depth = 0; depth < 8; ++depth) {
        const std::optional<QString> info = xwininfo({QStringLiteral("-tree"), QStringLiteral("-id"), window});
        if (!info)
            return {};
        const QString& tree = *info;
        const QString root = tree.section(QStringLiteral("Root window id: "), 1).section(QLatin1Char(' '), 0, 0);
        const QString parent = tree.section(QStringLiteral("Parent window id: "), 1).section(QLatin1Char(' '), 0, 0).trimmed();
        if (parent.isEmpty() || parent == root)
            break;
        window = parent;
    }
    const std::optional<QString> info = xwininfo({QStringLiteral("-id"), window});
    return info ? xWindowRect(*info) : QRect();
}

// Checks every window on the screen once `opened` is up: inside the available area of the
// screen, on no other window's place, not under a floating window, its controls inside it.
void checkWindows(const QString& opened)
{
    waitWindowGone(QStringLiteral("About Qorvane"));
    // The window manager may still move what just opened: checked once the frames hold still.
    // A size the program gives a window is the program's at once but the X server's only once
    // the window manager has carried it out, which takes a while on a busy machine: the frames
    // the X server shows are read once the window manager has caught up with the program and
    // the X server has every window at the size the program gave it.
    const bool xcb = onMain([] { return QGuiApplication::platformName() == QLatin1String("xcb"); });
    QList<QPair<QString, QRect>> last;
    waitFor(QStringLiteral("the windows hold still at their sizes on the X server after ") + opened, [&last, xcb] {
        const QList<Seen> seen = seenWindows();
        QList<QPair<QString, QRect>> now;
        for (const Seen& s : seen)
            now << qMakePair(s.name, s.frame);
        const bool still = now == last;
        last = now;
        if (!still || now.isEmpty())
            return false;
        if (xcb && !windowManagerCaughtUp())
            return false;
        if (xcb)
            for (const Seen& s : seen)
                if (const QSize x = s.xid != 0 && s.widget ? xWindowSize(s.xid) : QSize(); x.isValid() && x != s.widget->size())
                    return false;
        return true;
    });
    const QRect screen = onMain([] {
        QScreen* s = QGuiApplication::screenAt(QCursor::pos());
        return (s ? s : QGuiApplication::primaryScreen())->availableGeometry();
    });
    QList<Seen> seen = onMain(seenWindows);
    // Under a window manager, the frames the X server shows (title bars included) are checked,
    // not the program's idea of them.
    if (xcb)
        for (Seen& s : seen)
            if (const QRect x = s.xid != 0 ? xFrameOf(s.xid) : QRect(); !x.isEmpty())
                s.frame = x;
    step(QStringLiteral("after %1, on the screen's available %2:").arg(opened, describe(screen)));
    for (const Seen& s : seen)
        step(QStringLiteral("  %1 at %2%3").arg(s.name, describe(s.frame), s.floating ? QStringLiteral(" (floating)") : QString()));
    // A window is widened only while it is key, by its own menus and content: never by another
    // window's menus (the width each window had at the last check is kept).
    static QHash<const QWidget*, int> widths;
    for (const Seen& s : seen) {
        if (!s.widget)
            continue;
        const auto at = widths.constFind(s.widget.data());
        if (at != widths.constEnd() && !s.key)
            check(s.frame.width() <= *at, QStringLiteral("%1 is not widened while another window is key (%2 px, then %3)")
                                              .arg(s.name)
                                              .arg(*at)
                                              .arg(s.frame.width()));
        widths.insert(s.widget.data(), s.frame.width());
    }
    for (const Seen& s : seen) {
        check(screen.contains(s.frame), QStringLiteral("%1 at %2 lies inside the screen %3").arg(s.name, describe(s.frame), describe(screen)));
        check(s.cut.isEmpty(), QStringLiteral("%1 shows its controls whole (cut: %2)").arg(s.name, s.cut.join(QStringLiteral(", "))));
    }
    for (int i = 0; i < seen.size(); ++i)
        for (int j = i + 1; j < seen.size(); ++j) {
            const QRect a = seen[i].frame, b = seen[j].frame;
            check(std::abs(a.x() - b.x()) > 2 || std::abs(a.y() - b.y()) > 2,
                  QStringLiteral("%1 and %2 do not open at one place (%3)").arg(seen[i].name, seen[j].name, describe(a)));
        }
    for (const Seen& panel : seen)
        if (panel.floating)
            for (const Seen& s : seen)
                if (!s.floating)
                    check(!s.frame.intersects(panel.frame),
                          QStringLiteral("%1 at %2 is not under %3 at %4").arg(s.name, describe(s.frame), panel.name, describe(panel.frame)));
}

// The picture of the image window with the title (its side panel has the same title).
QWidget* stackViewportOf(const QString& title)
{
    for (QWidget* w : windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area))
                return view->viewport();
    return nullptr;
}

void openFile(const QString& path)
{
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
}

} // namespace placementJourney

// Under a window manager, which frames the windows, a user opens, one after another: a z stack
// (its window and the image side panel), a layout, two EEG recordings, the on-line window, an A/D
// stream and its correlation window, the stack's 3-D view, the stream's event detection and its
// event information, a time lapse with a ROI (its "raw1" plot), its ratio settings (grown by the
// F/F0 fields) and its ratio plot, the stack's deconvolution, a file of two channels, the
// stimulator, the lapse's correction settings, the stack in the tracer and the tracer's
// settings, and the camera panel with its camera focusing; then each window is made key in turn and takes its own menus. After
// each step, every frame the X server shows (title bar included) is whole inside the screen's
// available area, none opens at another's place, none lies under the side panel, every window
// shows its controls whole, and no window is widened while another is key. The bars of the image
// window, the A/D window and the Log show their own menus while the layout is key.
// needs: xvfb 1600x1000
JOURNEY(placement_windows_apart_whole_and_clear_of_the_side_panel)
{
    using namespace placementJourney;
    const QString stack = journeySteps::writeBallStack(QStringLiteral("ball.tif"));
    const QString lapse = folder() + QStringLiteral("/lapse.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "n = 30\n"
                          "d = (1000 + 300 * numpy.sin(numpy.arange(n) / 4.0)[:, None, None]\n"
                          "     + numpy.zeros((n, 48, 64))).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d)\n"),
           {lapse});
    const QString dta = journeySteps::writeScanStream();
    journeySteps::startWindowManager();
    start();
    waitWindow(QStringLiteral("Log"));
    checkWindows(QStringLiteral("the start"));

    openFile(stack);
    openTiffAs(TiffPages::ZStack, QStringLiteral("ball.tif"));
    waitFor(QStringLiteral("the image window and its side panel"), [] { return windows(QStringLiteral("ball.tif")).size() >= 2; });
    checkWindows(QStringLiteral("the z stack"));

    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Layout")});
    waitWindow(QStringLiteral("untitled"));
    checkWindows(QStringLiteral("a new layout"));

    const QString samples = QString::fromUtf8(QV_SAMPLES_DIR);
    openFile(samples + QStringLiteral("/edf/mne-python_test_uneven_samp.edf"));
    waitWindow(QStringLiteral("mne-python_test_uneven_samp.edf"));
    checkWindows(QStringLiteral("an EEG recording"));
    openFile(samples + QStringLiteral("/bdf/pyedflib_test_generator.bdf"));
    waitWindow(QStringLiteral("pyedflib_test_generator.bdf"));
    checkWindows(QStringLiteral("a second EEG recording"));

    chooseMenu({QStringLiteral("Window"), QStringLiteral("Oscillo")});
    waitWindow(QStringLiteral("Oscillo"));
    checkWindows(QStringLiteral("the on-line window"));

    const QString correlation = journeySteps::openScanStreamCorrelation(dta);
    checkWindows(QStringLiteral("the A/D stream and its correlation window"));
    {
        // Hung below its A/D window (or beside it), the correlation window leaves the sweep in
        // view: the frame the X server shows against the sweep's place on the screen.
        const QRect sweep = onMain([] {
            QWidget* ad = window(QStringLiteral("re:^stream"));
            for (QWidget* c : ad ? ad->findChildren<QWidget*>() : QList<QWidget*>())
                if (dynamic_cast<AdGraphView*>(c) && c->isVisible())
                    return QRect(c->mapToGlobal(QPoint(0, 0)), c->size());
            return QRect();
        });
        const quint64 xid = onMain([correlation] { return quint64(window(correlation)->internalWinId()); });
        QRect frame = xFrameOf(xid);
        if (frame.isEmpty())
            frame = onMain([correlation] { return window(correlation)->frameGeometry(); });
        const QRect screen = onMain([] { return QGuiApplication::primaryScreen()->availableGeometry(); });
        step(QStringLiteral("the correlation window at %1, the sweep at %2").arg(describe(frame), describe(sweep)));
        check(!sweep.isEmpty(), QStringLiteral("the A/D window shows its sweep"));
        check(!frame.intersects(sweep), QStringLiteral("the correlation window leaves its A/D window's sweep in view"));
        check(screen.contains(frame), QStringLiteral("the correlation window lies whole on the screen"));
    }

    const QString threeD = journeySteps::openStackThreeDView(QStringLiteral("ball.tif"));
    checkWindows(QStringLiteral("the 3-D view"));

    bringToFront(QStringLiteral("re:^stream"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    const QString detect = QStringLiteral("re:^Event Detect");
    waitWindow(detect);
    checkWindows(QStringLiteral("the event detection dialog"));
    const QRect detectFrame = onMain([detect] { return window(detect)->frameGeometry(); });
    const QRect sweepFrame = onMain([] { return window(QStringLiteral("re:^stream"))->frameGeometry(); });
    step(QStringLiteral("the dialog at %1, its sweep at %2").arg(describe(detectFrame), describe(sweepFrame)));
    check(!detectFrame.intersects(sweepFrame), QStringLiteral("the event detection dialog leaves its sweep in view"));
    // Set 1 finds the stream's bright middles of the lines (about 105 mV over 5 mV).
    type(detect, 27, QStringLiteral("50"));
    type(detect, 28, QStringLiteral("0.02"));
    type(detect, 30, QStringLiteral("0.01"));
    click(detect, QStringLiteral("Detect"));
    waitFor(QStringLiteral("the dialog's event count"), [detect] {
        QWidget* count = control(detect, 33);
        const QString text = count ? count->property("text").toString() : QString();
        return !text.isEmpty() && text != QStringLiteral("-");
    });
    const int found = onMain([detect] { return control(detect, 33)->property("text").toString().toInt(); });
    check(found > 0, QStringLiteral("set 1 finds the stream's events (%1)").arg(found));
    click(detect, QStringLiteral("OK"));
    waitWindowGone(detect);
    waitWindow(QStringLiteral("Event Info"));
    checkWindows(QStringLiteral("the event information"));

    openFile(lapse);
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("lapse.tif"));
    drag([] { return stackViewportOf(QStringLiteral("lapse.tif")); }, QPoint(10, 8), QPoint(40, 30));
    waitWindow(QStringLiteral("re: raw1 plot$"));
    checkWindows(QStringLiteral("a ROI's time course"));
    journeySteps::bringImageWindowToFront(QStringLiteral("lapse.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Ratio and [Ca] parameters...")});
    const QString ratioDialog = QStringLiteral("Ratio and [Ca] parameters");
    waitWindow(ratioDialog);
    checkWindows(QStringLiteral("the ratio settings"));
    const int ratioHeight = onMain([ratioDialog] { return window(ratioDialog)->height(); });
    setChecked(ratioDialog, 27, true); // F/F0
    // The dialog grows by the fields F/F0 shows: checked again once it has.
    waitFor(QStringLiteral("the ratio settings grown by the F/F0 fields"),
            [ratioDialog, ratioHeight] { return window(ratioDialog)->height() > ratioHeight; });
    checkWindows(QStringLiteral("the ratio settings grown"));
    click(ratioDialog, QStringLiteral("OK"));
    waitWindowGone(ratioDialog);
    waitWindow(QStringLiteral("re: ratio plot$"));
    checkWindows(QStringLiteral("the ROI's ratio plot"));

    journeySteps::bringImageWindowToFront(QStringLiteral("ball.tif"));
    const QRect source = onMain([] {
        for (QWidget* w : windows(QStringLiteral("ball.tif")))
            if (const auto* ns = qobject_cast<const WindowNS*>(w); !ns || ns->level() != WindowNS::FloatingLevel)
                return w->frameGeometry();
        return QRect();
    });
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("Deconvolution 3D...")});
    const QString settings = QStringLiteral("Deconvolution 3D");
    waitWindow(settings);
    checkWindows(QStringLiteral("the deconvolution settings"));
    for (const auto& [tag, value] : {std::pair{3, QStringLiteral("1")}, std::pair{4, QStringLiteral("1")}, std::pair{5, QStringLiteral("1")}}) {
        doubleClick(settings, tag);
        type(settings, tag, value);
        key(settings, Qt::Key_Tab);
    }
    click(settings, 1);
    waitWindowGone(settings);
    waitWindow(QStringLiteral("deconvolved"));
    checkWindows(QStringLiteral("the deconvolution's result"));
    const QRect result = onMain([] {
        for (QWidget* w : windows(QStringLiteral("deconvolved")))
            if (const auto* ns = qobject_cast<const WindowNS*>(w); !ns || ns->level() != WindowNS::FloatingLevel)
                return w->frameGeometry();
        return QRect();
    });
    step(QStringLiteral("the source at %1, its result at %2").arg(describe(source), describe(result)));
    // The result opens at its source moved 50 right and 50 down, unless the screen's edge or
    // the side panel keeps it from there.
    const QRect asked = source.translated(50, 50);
    const bool free = onMain([asked] {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        if (!screen.contains(asked))
            return false;
        for (const Seen& s : seenWindows())
            if (s.floating && s.frame.intersects(asked))
                return false;
        return true;
    });
    if (free)
        check(result.topLeft() == asked.topLeft(), QStringLiteral("the result opens at its source moved by (50, 50)"));
    else
        check(result.topLeft() != source.topLeft(), QStringLiteral("the result opens apart from its source"));

    // A file of two channels: its side panel shows both.
    const QString channels = folder() + QStringLiteral("/channels.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "t = numpy.arange(6)[:, None, None, None]\n"
                          "d = (1000 + 40 * t + numpy.zeros((6, 2, 32, 40))).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TCYX'})\n"),
           {channels});
    openFile(channels);
    const QString options = QStringLiteral("TIFF read options");
    waitFor(QStringLiteral("the read options or the image"),
            [options] { return window(options) || window(QStringLiteral("channels.tif")); });
    if (onMain([options] { return window(options) != nullptr; })) {
        step(QStringLiteral("the read options answered as offered"));
        click(options, 1);
        waitWindowGone(options);
    }
    waitFor(QStringLiteral("the two-channel image and its side panel"),
            [] { return windows(QStringLiteral("channels.tif")).size() >= 2 && programIdle(); });
    checkWindows(QStringLiteral("a file of two channels"));

    // The stimulator's window.
    chooseMenu({QStringLiteral("Window"), QStringLiteral("Stimulator")});
    waitWindow(QStringLiteral("Stimulator"));
    checkWindows(QStringLiteral("the stimulator"));
    // The time lapse's correction settings, left as they are.
    journeySteps::bringImageWindowToFront(QStringLiteral("lapse.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    const QString correction = QStringLiteral("Average, Bleach, Autofluorescence");
    waitWindow(correction);
    checkWindows(QStringLiteral("the correction settings"));
    click(correction, QStringLiteral("Cancel"));
    waitWindowGone(correction);
    // The stack in the tracer, and the tracer's settings.
    journeySteps::bringImageWindowToFront(QStringLiteral("ball.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("show")});
    const QString tracer = QStringLiteral("re:^ball\\.tif.* - QvNeuron$");
    waitWindow(tracer);
    checkWindows(QStringLiteral("the tracer"));
    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Settings...")});
    waitWindow(QStringLiteral("Settings"));
    checkWindows(QStringLiteral("the tracer's settings"));
    click(QStringLiteral("Settings"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Settings"));

    // Each window's bar shows its own menus while another window is key: the layout is made key,
    // and the image window, the A/D window and the Log are looked at.
    bringToFront(QStringLiteral("untitled"));
    waitFor(QStringLiteral("the layout key"), [] { return NSApp()->keyWindow() == window(QStringLiteral("untitled")) && programIdle(); });
    const QString imageMenu = QStringLiteral("ImageOption(each image)"), adMenu = QStringLiteral("A/D Option");
    const auto barOf = [](const QString& title) {
        return onMain([title] {
            QStringList titles;
            for (QWidget* w : windows(title))
                if (auto* ns = qobject_cast<WindowNS*>(w); ns && ns->menuBarNS())
                    for (QAction* a : ns->menuBarNS()->actions())
                        titles << a->text();
            return titles;
        });
    };
    const QStringList imageBar = barOf(QStringLiteral("ball.tif")), adBar = barOf(QStringLiteral("re:^stream")),
                      logBar = barOf(QStringLiteral("Log")), keyBar = barOf(QStringLiteral("untitled"));
    step(QStringLiteral("bars with the layout key: image %1; A/D %2; Log %3; layout %4")
             .arg(imageBar.join(QLatin1Char(',')), adBar.join(QLatin1Char(',')), logBar.join(QLatin1Char(',')),
                  keyBar.join(QLatin1Char(','))));
    check(imageBar.contains(imageMenu) && !imageBar.contains(adMenu), QStringLiteral("the image window shows its ImageOption menus"));
    check(adBar.contains(adMenu) && !adBar.contains(imageMenu), QStringLiteral("the A/D window shows its A/D Option menu"));
    check(logBar.contains(QStringLiteral("File")) && !logBar.contains(adMenu) && !logBar.contains(imageMenu),
          QStringLiteral("the Log shows the program's menus alone"));
    check(!keyBar.contains(adMenu) && !keyBar.contains(imageMenu), QStringLiteral("the key layout shows neither window's menus"));

    // The camera panel, and its camera in the side panel while it focuses.
    chooseMenu({QStringLiteral("Window"), QStringLiteral("CCD")});
    waitWindow(QStringLiteral("CCD"));
    checkWindows(QStringLiteral("the camera panel"));
    click(QStringLiteral("CCD"), 34);
    waitFor(QStringLiteral("the focus running"), [] {
        BioImageDialog* p = BioImageDialog::panel(0);
        return p && (p->status & BioImageDialog::kFocus) != 0;
    });
    checkWindows(QStringLiteral("the camera's focus"));
    click(QStringLiteral("CCD"), 34);
    waitFor(QStringLiteral("the focus stopped"), [] { return BioImageDialog::panel(0)->status == 0; });

    // Each window made key in turn, as a click on it does, takes its own menus and grows to show
    // them: every window is checked again after each has grown.
    const QStringList withBars = onMain([] {
        QStringList titles;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* ns = qobject_cast<WindowNS*>(w); ns && ns->isVisible() && ns->menuBarNS() && !ns->isPanel() &&
                                                       !titles.contains(ns->windowTitle()))
                titles << ns->windowTitle();
        return titles;
    });
    for (const QString& title : withBars) {
        bringToFront(title);
        waitFor(QStringLiteral("the program idle with \"%1\" key").arg(title), [] { return programIdle(); });
        // The window the user chose keeps the keys: a window it brings back (the A/D window's
        // event information) does not take them, nor does a late answer of the window system.
        check(onMain([title] {
                  for (QWidget* w : windows(title))
                      if (auto* ns = qobject_cast<WindowNS*>(w); ns && !ns->isPanel())
                          return ns->isKeyWindow();
                  return false;
              }),
              QStringLiteral("\"%1\" is still the key window once the program is idle").arg(title));
        checkWindows(QStringLiteral("\"%1\" made key").arg(title));
    }
    Q_UNUSED(correlation);
    Q_UNUSED(threeD);
    quit();
}

} // namespace qvj_journeysPlacement
