// Where windows open: a user opens many kinds of window one after another, and each opens whole
// on the real screen, on no other window's place, clear of the side panel kept above the others,
// with its controls inside it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"

#include "acquisition/BioImageDialog.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <utility>

using namespace journey;

namespace lineScanStream {
QString writeScanStream();
QString openScanStreamCorrelation(const QString& dta);
} // namespace lineScanStream

namespace placementJourney {

struct Seen {
    QString name;   // title and kind, for the messages
    QRect frame;    // the whole frame on the screen
    bool floating;  // kept above the others
    QStringList cut; // controls not wholly inside the window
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

// Checks every window on the screen once `opened` is up: inside the available area of the
// screen, on no other window's place, not under a floating window, its controls inside it.
void checkWindows(const QString& opened)
{
    waitWindowGone(QStringLiteral("About Qorvane"));
    // The window manager may still move what just opened: checked once the frames hold still.
    QList<QPair<QString, QRect>> last;
    waitFor(QStringLiteral("the windows hold still after ") + opened, [&last] {
        QList<QPair<QString, QRect>> now;
        for (const Seen& s : seenWindows())
            now << qMakePair(s.name, s.frame);
        const bool still = now == last;
        last = now;
        return still && !now.isEmpty();
    });
    const QRect screen = onMain([] {
        QScreen* s = QGuiApplication::screenAt(QCursor::pos());
        return (s ? s : QGuiApplication::primaryScreen())->availableGeometry();
    });
    const QList<Seen> seen = onMain(seenWindows);
    step(QStringLiteral("after %1, on the screen's available %2:").arg(opened, describe(screen)));
    for (const Seen& s : seen)
        step(QStringLiteral("  %1 at %2%3").arg(s.name, describe(s.frame), s.floating ? QStringLiteral(" (floating)") : QString()));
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

// A user opens, one after another: a z stack (its window and the image side panel), a layout,
// two EEG recordings, the on-line window, an A/D stream and its correlation window, the stack's
// 3-D view, the stream's event detection and its event information, a time lapse with a ROI
// (its "raw1" plot) and its ratio plot, the stack's deconvolution, and the camera panel with
// its camera focusing. After each, every window on the screen is whole
// inside the screen's available area, none opens at another's place, none lies under the side
// panel, and every window shows its controls whole.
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
    const QString dta = lineScanStream::writeScanStream();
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

    const QString correlation = lineScanStream::openScanStreamCorrelation(dta);
    checkWindows(QStringLiteral("the A/D stream and its correlation window"));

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
    setChecked(ratioDialog, 27, true); // F/F0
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
    Q_UNUSED(correlation);
    Q_UNUSED(threeD);
    quit();
}
