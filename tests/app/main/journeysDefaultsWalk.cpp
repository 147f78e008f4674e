// The dialogs a new user meets first, each taken with the values it offers: the trajectories of
// a particle tracker's run listed in an open QDot 3-D view with the frames their points lie in,
// the image window's and the A/D window's option dialogs answered with OK, an EEG recording's
// export, line FRAP, the device windows without devices and a new layout's dialogs, each result
// checked against what numpy, scipy, tifffile or MNE read, or against the input's known truth;
// the scan controller connected to a server without modules, and a new layout's line format.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyScanServer.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"

#include "app/ResultWindow.h"
#include "devices/AODcontrollerT.h"
#include "devices/SpcSlave.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdFFTWindow.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "ephys/online/view/AdOnline.h"
#include "app/model/imageDocuments.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"
#include "core/pref.h"
#include "platform/gui/GeometryNS.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementDraw.h"
#include "layout/LayoutElementImage.h"
#include "layout/view/LayoutView.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTreeWidget>

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace journey;

namespace qvj_journeysDefaultsWalk {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace defaultsWalkJourney {

const QString kWalkImageMenu = QStringLiteral("ImageOption(each image)");
const QString kWalkReadOptions = QStringLiteral("TIFF read options");

SeqImageOnDisk* walkImage() { return ImageDocumentList::shared().last(); }

// Three spots drifting 0.5 pixel a frame through 40 frames, as tifffile writes a time lapse.
QString writeDriftingDots(const QString& name)
{
    const QString path = folder() + QLatin1Char('/') + name;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "t, y, x = numpy.mgrid[0:40, 0:96, 0:96]\n"
                          "d = 100.0 + numpy.zeros((40, 96, 96))\n"
                          "for cx, cy in ((20, 30), (60, 50), (40, 75)):\n"
                          "    d += 3000 * numpy.exp(-((x - cx - 0.5 * t) ** 2 + (y - cy) ** 2) / 6.0)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'TYX'})\n"),
           {path});
    return path;
}

// File › Open of `path`, the read options, when they come, answered with OK as offered.
void openWithOfferedOptions(const QString& path, const QString& title)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the read options or the image"), [title] { return window(kWalkReadOptions) || window(title); });
    if (onMain([] { return window(kWalkReadOptions) != nullptr; })) {
        step(QStringLiteral("the read options answered as offered"));
        click(kWalkReadOptions, 1);
        waitWindowGone(kWalkReadOptions);
    }
    waitWindow(title);
    waitWindowGone(QStringLiteral("About Qorvane"));
}

// The QDot 3-D view's trajectory list.
QTreeWidget* qdotList()
{
    QWidget* w = window(QStringLiteral("Qdot3D"));
    return w ? w->findChild<QTreeWidget*>(QStringLiteral("1000")) : nullptr;
}

} // namespace defaultsWalkJourney

using namespace defaultsWalkJourney;

// The QDot tracker's 3-D view opened on its offered settings, its text report taken as offered
// (every trajectory with its 40 points, on the clipboard), then the particle tracker run on
// its offered settings: the trajectories it adds are listed in the open view with the first and
// last frames of their points (a run added to an open list used to show "1-1"), and the three
// spots, in every frame of the file, are followed from frame 1 to frame 40.
JOURNEY(defaults_qdot_list_shows_the_frames_of_a_particle_trackers_run)
{
    const QString path = writeDriftingDots(QStringLiteral("dots.tif"));
    start();
    waitWindow(QStringLiteral("Log"));
    openWithOfferedOptions(path, QStringLiteral("dots.tif"));
    check(onMain([] { return walkImage() && walkImage()->frameCount == 40; }), QStringLiteral("40 frames"));

    journeySteps::bringImageWindowToFront(QStringLiteral("dots.tif"));
    chooseMenu({kWalkImageMenu, QStringLiteral("Analyze"), QStringLiteral("QDot tracker...")});
    waitWindow(QStringLiteral("QDot tracker"));
    click(QStringLiteral("QDot tracker"), QStringLiteral("OK"));
    waitWindow(QStringLiteral("Qdot3D"));
    waitFor(QStringLiteral("the 3-D view's list"), [] { return qdotList() != nullptr; });
    const int before = onMain([] { return walkImage()->tracker ? int(walkImage()->tracker->spots.size()) : 0; });
    step(QStringLiteral("trajectories before the particle tracker's run: %1").arg(before));
    // The 3-D view's text report as offered: the trajectories with their points, on the clipboard.
    onMain([] { QGuiApplication::clipboard()->clear(); });
    bringToFront(QStringLiteral("Qdot3D"));
    click(QStringLiteral("Qdot3D"), QStringLiteral("text report..."));
    waitWindow(QStringLiteral("trajectory report"));
    click(QStringLiteral("trajectory report"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("trajectory report"));
    waitFor(QStringLiteral("the report on the clipboard"), [] { return !QGuiApplication::clipboard()->text().isEmpty(); });
    const QString report = onMain([] { return QGuiApplication::clipboard()->text(); });
    const int reported = int(report.count(QRegularExpression(QStringLiteral("^spot \\d+ \\(40 points"),
                                                              QRegularExpression::MultilineOption)));
    step(QStringLiteral("the report names %1 trajectories of the 40 frames' points").arg(reported));
    check(report.startsWith(QStringLiteral("QDot tracker: dots")) && reported == before && before >= 3,
          QStringLiteral("the report lists every trajectory with its points"));

    journeySteps::bringImageWindowToFront(QStringLiteral("dots.tif"));
    journeySteps::trackParticles(kWalkImageMenu);
    // The run's trajectories take the place of the QDot tracker's.
    waitFor(QStringLiteral("the run's trajectories in the tracker"),
            [] { return walkImage()->tracker && !walkImage()->tracker->spots.empty(); });
    // Each trajectory's frames as its points give them, against the list's rows (counted from 1).
    waitFor(QStringLiteral("every trajectory listed"), [] {
        QTreeWidget* list = qdotList();
        return list && walkImage()->tracker && list->topLevelItemCount() == int(walkImage()->tracker->spots.size());
    });
    struct Seen {
        QStringList wrong;
        QStringList spans;
        int fullLength = 0;
    };
    const Seen seen = onMain([] {
        Seen s;
        const std::vector<spotT>& spots = walkImage()->tracker->spots;
        // The list may be sorted: its spans and the points' spans are compared as sets.
        QTreeWidget* list = qdotList();
        std::vector<QString> rowsInOrder;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rowsInOrder.push_back(list->topLevelItem(i)->text(2));
        std::sort(rowsInOrder.begin(), rowsInOrder.end());
        std::vector<QString> expected;
        for (const spotT& spot : spots) {
            int64_t first = -1, last = -1;
            for (const segmentT& g : spot.segments)
                for (const CoordT& c : g.points) {
                    first = first < 0 ? c.frame : std::min<int64_t>(first, c.frame);
                    last = std::max<int64_t>(last, c.frame);
                }
            if (first < 0)
                continue;
            expected.push_back(QStringLiteral("%1-%2").arg(first + 1).arg(last + 1));
            s.fullLength += first == 0 && last == 39 ? 1 : 0;
        }
        std::sort(expected.begin(), expected.end());
        for (const QString& t : rowsInOrder)
            s.spans << t;
        if (rowsInOrder != expected)
            for (const QString& t : expected)
                s.wrong << t;
        return s;
    });
    step(QStringLiteral("the list's frames: ") + seen.spans.join(QStringLiteral(", ")));
    check(seen.wrong.isEmpty(), QStringLiteral("the list shows the points' frames: ") + seen.wrong.join(QStringLiteral(", ")));
    check(!seen.spans.contains(QStringLiteral("1-1")), QStringLiteral("no trajectory listed as \"1-1\""));
    check(seen.fullLength >= 3 && seen.spans.count(QStringLiteral("1-40")) >= 3,
          QStringLiteral("the three spots followed through frames 1-40"));
    quit();
}

// ---- the dialog walk ---------------------------------------------------------------------------

namespace defaultsWalkJourney {

// The menu items of the window's menu bar under `menu`, each as its path, submenus walked (their
// validation run as they show); disabled items marked.
void menuPaths(QMenu* menu, const QStringList& at, QList<QPair<QStringList, bool>>* out)
{
    emit menu->aboutToShow();
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        QString text = a->text();
        text.remove(QLatin1Char('&'));
        const QStringList path = at + QStringList{text};
        if (a->menu())
            menuPaths(a->menu(), path, out);
        else
            out->append({path, a->isEnabled()});
    }
}

QList<QPair<QStringList, bool>> menuBarPaths(const QString& title, const QString& menuTitle)
{
    QList<QPair<QStringList, bool>> out;
    QWidget* w = window(title);
    QMenuBar* bar = w ? w->findChild<QMenuBar*>() : nullptr;
    if (!bar)
        return out;
    for (QAction* a : bar->actions()) {
        QString text = a->text();
        text.remove(QLatin1Char('&'));
        if (a->menu() && (menuTitle.isEmpty() || text == menuTitle))
            menuPaths(a->menu(), {text}, &out);
    }
    return out;
}

struct WalkOutcome {
    QStringList said;        // dialogs answered, alerts, file panels
    QStringList newWindows;  // windows left on screen
    QString logAdded;
};

QSet<QWidget*> visibleTopLevels()
{
    QSet<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            out.insert(w);
    return out;
}

QAbstractButton* buttonIn(QWidget* w, const QStringList& texts)
{
    for (const QString& t : texts)
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
            QString bt = b->text();
            bt.remove(QLatin1Char('&'));
            if (b->isVisible() && b->isEnabled() && bt == t)
                return b;
        }
    return nullptr;
}

// Chooses the item and answers what comes up as a new user who takes the offered values does:
// every dialog's OK (or its default button), an alert's default button; a file panel is cancelled.
WalkOutcome walkItem(const QStringList& path, int deadlineMs = 60000)
{
    WalkOutcome o;
    const QSet<QWidget*> before = onMain([] { return visibleTopLevels(); });
    const qsizetype logBefore = onMain([] { return ResultWindow::shared().logPlainText().size(); });
    chooseMenu(path);
    QSet<QWidget*> answered;
    for (int round = 0; round < 8; ++round) {
        // Something to answer, or the program back in its loop with nothing up.
        struct Up {
            QPointer<QWidget> w;
            QString kind, title, text;
            QPointer<QAbstractButton> press;
        };
        Up up;
        const bool settled = waitUntil([&] {
            up = Up();
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!w->isVisible() || before.contains(w) || answered.contains(w))
                    continue;
                if (auto* box = qobject_cast<QMessageBox*>(w)) {
                    up = {w, QStringLiteral("alert"), w->windowTitle(), box->text(),
                          box->defaultButton() ? static_cast<QAbstractButton*>(box->defaultButton())
                                               : (box->buttons().isEmpty() ? nullptr : box->buttons().front())};
                    return true;
                }
                if (qobject_cast<QFileDialog*>(w)) {
                    up = {w, QStringLiteral("file panel"), w->windowTitle(), QString(), buttonIn(w, {QStringLiteral("Cancel")})};
                    return true;
                }
                if (QAbstractButton* ok = buttonIn(w, {QStringLiteral("OK"), QStringLiteral("Ok"), QStringLiteral("Done")})) {
                    up = {w, QStringLiteral("dialog"), w->windowTitle(), QString(), ok};
                    return true;
                }
            }
            return programIdle();
        }, deadlineMs);
        if (!settled) {
            o.said << QStringLiteral("STILL BUSY after %1 s").arg(deadlineMs / 1000);
            break;
        }
        if (!up.w)
            break;
        o.said << QStringLiteral("%1 \"%2\"%3").arg(up.kind, up.title, up.text.isEmpty() ? QString() : QStringLiteral(": ") + up.text);
        answered.insert(up.w.data());
        if (!up.press) {
            o.said << QStringLiteral("(nothing to press)");
            break;
        }
        const QPointer<QAbstractButton> press = up.press;
        clickAt([press]() -> QWidget* { return press.data(); }, onMain([press] { return press ? press->rect().center() : QPoint(); }));
        // The press either ends the window or brings up what it asks next (an alert, a panel).
        const bool answeredOrAsked = waitUntil([&, press, w = up.w] {
            if (!w || !w->isVisible() || !press)
                return true;
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t != w && t->isVisible() && !before.contains(t) && !answered.contains(t))
                    return true;
            return false;
        }, 30000);
        if (!answeredOrAsked)
            o.said << QStringLiteral("STILL UP after its button was pressed: \"%1\"").arg(up.title);
    }
    if (!waitUntil([] { return programIdle(); }, deadlineMs))
        o.said << QStringLiteral("STILL BUSY after %1 s").arg(deadlineMs / 1000);
    onMain([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !before.contains(w))
                o.newWindows << w->windowTitle();
        o.logAdded = ResultWindow::shared().logPlainText().mid(logBefore);
    });
    return o;
}

} // namespace defaultsWalkJourney

// The image window's option menus walked as a new user walks them, every dialog answered with
// OK as offered, on three spots drifting through 40 frames: the automatic ROIs find the three
// spots where the file has them, the analysis's Log row measures them, the height analysis finds
// three particles as high as numpy's brightest pixel above the substrate, the filters and the line compression make
// their images, the tomography's line lies in the image, the FRAP analysis on the spots' small ROIs says what it needs, and the settings
// dialogs of ImageOption(general) change nothing by their offered values, the quarter turn
// turns the frames as numpy's rot90 does, and the registration finds the spots' drift.
JOURNEY(defaults_walk_image_option_dialogs_on_offered_values)
{
    const QString path = writeDriftingDots(QStringLiteral("dots.tif"));
    // Heights stand on the substrate: the brightest pixel above the frame's level (its median).
    const QString brightest = python(QStringLiteral("import sys, numpy, tifffile\n"
                                                    "f = tifffile.imread(sys.argv[1])[0].astype(float)\n"
                                                    "print(int(round(f.max() - numpy.median(f))))\n"),
                                     {path}).trimmed();
    start();
    waitWindow(QStringLiteral("Log"));
    openWithOfferedOptions(path, QStringLiteral("dots.tif"));
    auto walk = [](const QStringList& item, int deadlineMs = 60000) {
        journeySteps::bringImageWindowToFront(QStringLiteral("dots.tif"));
        const WalkOutcome o = walkItem(QStringList{kWalkImageMenu} + item, deadlineMs);
        QString log = o.logAdded;
        log.replace(QLatin1Char('\n'), QStringLiteral(" / "));
        step(QStringLiteral("%1 gave: %2; windows: %3; Log: %4")
                 .arg(item.join(QStringLiteral(" › ")), o.said.join(QStringLiteral("; ")), o.newWindows.join(QStringLiteral(", ")),
                      log.left(400)));
        check(!o.said.join(QString()).contains(QStringLiteral("STILL ")), item.join(QStringLiteral(" › ")) + QStringLiteral(" ends"));
        return o;
    };
    auto image = [] { return ImageDocumentList::shared().documents().front().get(); };

    // The spots' centres in frame 1, as the file was written.
    walk({QStringLiteral("ROI"), QStringLiteral("automatic ROI set by watershed...")});
    const QString centres = onMain([image] { return journeySteps::roiCentres(image()); });
    step(QStringLiteral("the automatic ROIs' centres: ") + centres);
    check(journeySteps::centresOnTheThreeSpots(centres, 1.5), QStringLiteral("three ROIs on the three spots: ") + centres);

    const WalkOutcome analyzed = walk({QStringLiteral("Analyze"), QStringLiteral("Analyze...")});
    // numpy's means of each ROI's rectangle in frame 1 (its right and bottom edges outside it).
    const QString measured = python(QStringLiteral(
        "import sys, tifffile\n"
        "rows = {r.split('\\t')[0].rstrip(':'): r.split('\\t')[1:] for r in sys.argv[2].split('\\n') if '\\t' in r}\n"
        "d = tifffile.imread(sys.argv[1])[0].astype(float)\n"
        "box = [[int(rows[k][i]) for k in ('left', 'top', 'right', 'bottom')] for i in range(3)]\n"
        "want = [d[t:b, l:r].mean() for l, t, r, b in box]\n"
        "got = [float(v) for v in rows['F1 mean']]\n"
        "print('%d %.4g' % (len(got), max(abs(g - w) / w for g, w in zip(got, want))))\n"),
        {path, analyzed.logAdded}).trimmed();
    step(QStringLiteral("ROI means against numpy's (count, worst relative difference): ") + measured);
    const QStringList m = measured.split(QLatin1Char(' '));
    check(m.size() == 2 && m[0] == QStringLiteral("3") && m[1].toDouble() < 1e-3,
          QStringLiteral("the Log row's means are numpy's means of the three ROIs"));

    const WalkOutcome afm = walk({QStringLiteral("Analyze"), QStringLiteral("AFM height analysis...")});
    check(afm.logAdded.contains(QStringLiteral("3 particles, highest %1").arg(brightest)),
          QStringLiteral("the height analysis finds the 3 spots, the highest numpy's %1").arg(brightest));

    const WalkOutcome filtered = walk({QStringLiteral("Analyze"), QStringLiteral("Filter/Math...")});
    check(filtered.newWindows.filter(QStringLiteral("filter")).size() == 1, QStringLiteral("the filtered image's window"));
    const WalkOutcome compressed = walk({QStringLiteral("Analyze"), QStringLiteral("Line Compress...")});
    check(compressed.newWindows.contains(QStringLiteral("dots compress")), QStringLiteral("the compressed image's window"));
    // The tomography's section line, offered across the visible image, lies in the 96 x 96 frame
    // (it used to run to the right edge of the window, which is wider than the image).
    const WalkOutcome section = walk({QStringLiteral("Tomography")});
    const QStringList lines = section.newWindows.filter(QStringLiteral("dots.tif ("));
    check(lines.size() == 1, QStringLiteral("the section's window"));
    const QRegularExpressionMatch ends =
        QRegularExpression(QStringLiteral("\\((\\d+) (\\d+)\\)-\\((\\d+) (\\d+)\\)$")).match(lines.value(0));
    check(ends.hasMatch(), QStringLiteral("the section's window names its line: ") + lines.value(0));
    for (int k = 1; k <= 4; ++k)
        check(ends.captured(k).toInt() >= 0 && ends.captured(k).toInt() <= 96,
              QStringLiteral("the section's line lies in the image: ") + lines.value(0));
    const WalkOutcome frap = walk({QStringLiteral("Analyze"), QStringLiteral("FRAP analysis")});
    // Roi1 is the watershed's 5 x 5 ROI on the first spot, too small a box to simulate in.
    check(frap.said.join(QString()).contains(QStringLiteral("the box of Roi1 must be 8 pixels wide and high at least.")),
          QStringLiteral("the FRAP analysis says what it needs"));

    // The settings dialogs: their offered values, taken with OK, leave the image as it was.
    auto shown = [image] {
        SeqImageOnDisk* im = image();
        return QStringLiteral("%1 %2 %3 %4")
            .arg(im->roiList.count())
            .arg(im->frameCount)
            .arg(im->curDispRecord ? im->curDispRecord->dispMin : -1)
            .arg(im->curDispRecord ? im->curDispRecord->dispMax : -1);
    };
    for (const QStringList& item : QList<QStringList>{{QStringLiteral("ROI"), QStringLiteral("Show ROI ID...")},
                                                      {QStringLiteral("ROI"), QStringLiteral("Click to place a ROI...")},
                                                      {QStringLiteral("Export Image Format...")},
                                                      {QStringLiteral("Time Stamp...")},
                                                      {QStringLiteral("Animation Rate...")},
                                                      {QStringLiteral("Position Length Measure Options...")}}) {
        const QString was = onMain(shown);
        journeySteps::bringImageWindowToFront(QStringLiteral("dots.tif"));
        const WalkOutcome o = walkItem(QStringList{QStringLiteral("ImageOption(general)")} + item);
        step(item.join(QStringLiteral(" › ")) + QStringLiteral(" gave: ") + o.said.join(QStringLiteral("; ")));
        check(o.said.size() == 1 && o.said.front().startsWith(QStringLiteral("dialog")), QStringLiteral("one dialog, answered with OK"));
        check(onMain(shown) == was, QStringLiteral("the image as it was: ") + was);
    }

    // "Create a rotated image...": its first choice, the quarter turn of all data, turns every
    // frame a quarter clockwise, as numpy's rot90 by -1 turns them (not their mirror image).
    const size_t documents = onMain([] { return ImageDocumentList::shared().documents().size(); });
    journeySteps::bringImageWindowToFront(QStringLiteral("dots.tif"));
    chooseMenu({kWalkImageMenu, QStringLiteral("Create a rotated image...")});
    waitDialogTakesInput(QStringLiteral("Rotated image"));
    click(QStringLiteral("Rotated image"), 1);
    waitFor(QStringLiteral("the turned image"), [documents] {
        return programIdle() && ImageDocumentList::shared().documents().size() > documents;
    });
    const QString turned = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        QStringList v;
        if (!im || im->pixelType != 2 || im->frameCount != 40)
            return QString();
        const int w = std::abs(im->fullRect.s.x), h = std::abs(im->fullRect.s.y);
        v << QString::number(w) << QString::number(h);
        for (int64_t f : {0, 39}) {
            const auto* p = static_cast<const uint16_t*>(im->rawDataPtr(f, 0, 0));
            for (int i = 0; p && i < w * h; ++i)
                v << QString::number(p[i]);
        }
        return v.join(QLatin1Char(' '));
    });
    const QString same = python(QStringLiteral(
        "import sys, numpy, tifffile\n"
        "d = tifffile.imread(sys.argv[1])\n"
        "v = [int(x) for x in sys.argv[2].split()]\n"
        "w, h = v[0], v[1]\n"
        "got = numpy.array(v[2:]).reshape(2, h, w)\n"
        "want = numpy.rot90(d[[0, 39]], -1, axes=(1, 2))\n"
        "print(got.shape == want.shape and bool((got == want).all()))\n"),
        {path, turned}).trimmed();
    check(same == QStringLiteral("True"), QStringLiteral("the quarter turn holds numpy's turned frames"));

    // The registration finds the drift the spots were written with: 0.5 pixel a frame in x, so
    // 19.5 pixels at frame 40.
    const WalkOutcome registered = walk({QStringLiteral("StackReg")});
    check(registered.logAdded.contains(QStringLiteral("(19.5, 0.0) at frame 40")),
          QStringLiteral("the registration's largest shift is the spots' drift"));
    quit();
}

// The A/D window's A/D Option menu walked on its offered values, on the first sweep of the ABF
// ramp sample written as an A/D record: the settings, extraction, time-frequency chart and
// correlation open their windows, the spectrum (its window named after the record, as the chart's
// is: it had no title) is numpy's Hann-windowed FFT of the sweep's
// samples, and the event detection's offered settings find what numpy finds with them (none: the
// spikes stay above 1 mV for 1.6 to 1.7 ms, under the offered shortest event of 2 ms). Then File ›
// Import › "auto correlation data as text" with nothing on the clipboard says what it needs (it
// used to end without a word).
JOURNEY(defaults_walk_ad_option_dialogs_on_offered_values)
{
    const QString record = journeySteps::startAndOpenRampRecord();
    auto walk = [](const QString& item) {
        bringToFront(QStringLiteral("ramp"));
        const WalkOutcome o = walkItem({QStringLiteral("A/D Option"), item});
        step(QStringLiteral("%1 gave: %2; windows: %3").arg(item, o.said.join(QStringLiteral("; ")), o.newWindows.join(QStringLiteral(", "))));
        check(!o.said.join(QString()).contains(QStringLiteral("STILL ")), item + QStringLiteral(" ends"));
        return o;
    };
    check(walk(QStringLiteral("misc settings...")).said.value(0).startsWith(QStringLiteral("dialog")), QStringLiteral("the settings dialog"));
    check(walk(QStringLiteral("extract data...")).newWindows.contains(QStringLiteral("17o05027 extracted")),
          QStringLiteral("the extracted record's window"));
    check(walk(QStringLiteral("frequency chart")).newWindows.contains(QStringLiteral("frequency chart: ramp")),
          QStringLiteral("the time-frequency chart's window"));
    check(walk(QStringLiteral("Copy/Layout format...")).said.value(0).startsWith(QStringLiteral("dialog")),
          QStringLiteral("the copy format dialog"));

    // The spectrum: the program's magnitudes against numpy's of the same samples, 2 |X[k]| in
    // every bin (the DC bin holds no Nyquist term).
    check(walk(QStringLiteral("FFT")).newWindows.contains(QStringLiteral("FFT: ramp")), QStringLiteral("the spectrum window"));
    bringToFront(QStringLiteral("ramp"));
    struct Spectrum {
        bool shown = false;
        QString values;
        int64_t count = 0;
    };
    const Spectrum spectrum = onMain([] {
        Spectrum sp;
        AdDialog* ad = AdOptionMenu::currentAdWindow();
        AdFFTWindowController* fft = ad ? ad->fftWindow : nullptr;
        if (!fft || fft->magnitude().count() != 1 || !fft->magnitude().elementAt(0))
            return sp;
        sp.shown = fft->window() && fft->window()->isVisible();
        const heapT<float>& m = *fft->magnitude().elementAt(0);
        sp.count = m.count();
        QStringList v;
        for (int64_t k = 0; k < m.count(); k += std::max<int64_t>(1, m.count() / 64))
            v << QString::number(double(m.data()[k]), 'g', 9);
        sp.values = v.join(QLatin1Char(' '));
        return sp;
    });
    check(spectrum.shown, QStringLiteral("the spectrum window is up"));
    const QString peer = python(QStringLiteral(
        "import sys, numpy\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "n = (len(raw) - 692 - 4) // 2\n"
        "s = numpy.frombuffer(raw[692:692 + 2 * n], '<i2').astype(float)\n"
        "N = 1 << int(numpy.floor(numpy.log2(n)))\n"
        "w = 0.5 * (1 - numpy.cos(2 * numpy.pi * numpy.arange(N) / N))\n"
        "X = numpy.abs(numpy.fft.fft(s[:N] * w))[:N // 2] * 2\n"
        "got = numpy.array([float(v) for v in sys.argv[2].split()])\n"
        "step = max(1, (N // 2) // 64)\n"
        "want = X[::step]\n"
        "scale = X.max()\n"
        "print('%d %d %.3g' % (N // 2, len(got) == len(want), numpy.abs(got - want).max() / scale if len(got) == len(want) else 1))\n"),
        {record, spectrum.values}).trimmed();
    step(QStringLiteral("bins, same sampling, worst difference against numpy's largest: ") + peer);
    const QStringList parts = peer.split(QLatin1Char(' '));
    check(parts.size() == 3 && parts[0].toLongLong() == spectrum.count && parts[1] == QStringLiteral("1") &&
              parts[2].toDouble() < 1e-4,
          QStringLiteral("the spectrum is numpy's"));

    check(walk(QStringLiteral("time correlation")).newWindows.contains(QStringLiteral("17o05027")),
          QStringLiteral("the record's correlation window"));

    // Event detection: the offered settings, Detect, OK.
    bringToFront(QStringLiteral("ramp"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    const QString offered = onMain([dialog] {
        QStringList v;
        for (int tag : {27, 28, 30})
            v << (control(dialog, tag) ? control(dialog, tag)->property("text").toString() : QString());
        return v.join(QStringLiteral(", "));
    });
    step(QStringLiteral("offered threshold, shortest event, gap: ") + offered);
    click(dialog, QStringLiteral("Detect"));
    // The detection has run when OK takes its results.
    waitFor(QStringLiteral("the detection done"), [dialog] {
        QWidget* ok = button(dialog, QStringLiteral("OK"));
        return ok && ok->isEnabled();
    });
    const QString count = onMain([dialog] { return control(dialog, 33)->property("text").toString(); });
    // numpy's count on the same settings: runs at or above the threshold, gaps up to the gap
    // bridged, as long as the shortest event at least (0.05 ms a sample).
    const QString expected = python(QStringLiteral(
        "import sys, numpy as np\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "n = (len(raw) - 692 - 4) // 2\n"
        "v = np.frombuffer(raw[692:692 + 2 * n], '<i2').astype(np.float32) * np.float32(0.01)\n"
        "thr, shortest, gap = (float(x) for x in sys.argv[2].split(', '))\n"
        "a = (v >= thr).astype(np.int8)\n"
        "d = np.diff(np.concatenate(([0], a, [0])))\n"
        "runs = []\n"
        "for st, en in zip(np.flatnonzero(d == 1), np.flatnonzero(d == -1) - 1):\n"
        "    if runs and st - runs[-1][1] - 1 <= round(gap / 0.05):\n"
        "        runs[-1][1] = en\n"
        "    else:\n"
        "        runs.append([st, en])\n"
        "print(sum(1 for st, en in runs if en - st + 1 >= round(shortest / 0.05)))\n"),
        {record, offered}).trimmed();
    step(QStringLiteral("events found on the offered settings: %1, numpy's: %2").arg(count, expected));
    check(count == (expected == QStringLiteral("0") ? QStringLiteral("-") : expected),
          QStringLiteral("the offered settings find numpy's events"));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);

    // Nothing on the clipboard: the import says what it takes.
    onMain([] { QGuiApplication::clipboard()->clear(); });
    bringToFront(QStringLiteral("ramp"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("auto correlation data as text")});
    const QString said = answerAlert();
    check(said.contains(QStringLiteral("no autocorrelation curve")), QStringLiteral("the import says the clipboard holds no curve"));
    quit();
}

// An EDF recording exported from its viewer through File › Export › "Export as EDF" on what the
// save panel offers, a file name typed: MNE reads the same channels, rate, length and signals
// from the written file as from the recording (to a part in a thousand of each channel's
// peak-to-peak: the 16-bit samples of the exported file).
JOURNEY(defaults_eeg_export_as_edf_reads_back_in_mne)
{
    const QString source = QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/edf/pyedflib_test_generator.edf");
    const QString title = QStringLiteral("pyedflib_test_generator.edf");
    journeySteps::startAndOpenInFront(source, title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Export as EDF")});
    const QString written = folder() + QStringLiteral("/exported.edf");
    answerSavePanel(written);
    waitFileWritten(written, 256);
    const QString peer = python(QStringLiteral(
        "import sys, numpy as np, mne\n"
        "a = mne.io.read_raw_edf(sys.argv[1], preload=True, verbose=False)\n"
        "b = mne.io.read_raw_edf(sys.argv[2], preload=True, verbose=False)\n"
        "same = a.ch_names == b.ch_names and a.info['sfreq'] == b.info['sfreq'] and a.n_times == b.n_times\n"
        "if not same:\n"
        "    print('differ', a.ch_names, b.ch_names, a.info['sfreq'], b.info['sfreq'], a.n_times, b.n_times)\n"
        "    sys.exit(0)\n"
        "x, y = a.get_data(), b.get_data()\n"
        "span = np.maximum(np.ptp(x, axis=1), 1e-12)\n"
        "print('same %d %.3g' % (len(a.ch_names), (np.abs(x - y).max(axis=1) / span).max()))\n"),
        {source, written}).trimmed();
    step(QStringLiteral("MNE on the recording and the export: ") + peer);
    const QStringList parts = peer.split(QLatin1Char(' '));
    check(parts.size() == 3 && parts[0] == QStringLiteral("same") && parts[1].toInt() > 0 && parts[2].toDouble() < 1e-3,
          QStringLiteral("the exported file holds the recording's channels and signals"));
    quit();
}

namespace defaultsWalkJourney {

// The image view's viewport of the window titled `title`.
QWidget* walkViewport(const QString& title)
{
    for (QWidget* w : windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (dynamic_cast<BioImageView*>(area))
                return area->viewport();
    return nullptr;
}

} // namespace defaultsWalkJourney

// Line FRAP on the values its dialog offers, on a thin strip bleached in a Gaussian line that
// spreads as the one-dimensional diffusion equation's solution (w² = w0² + 4 D t, D = 0.08
// pixel² a frame), written by tifffile without a frame interval, the whole strip bleaching by the
// acquisition (by e in 10 frames); small, since the offered division limits refine the model up
// to 10,000 sub-steps a frame. Every fit used to fail ("fit line FRAP failed.") once the
// fitter reached the immobile fraction's bound of 1. The fit runs in the background: the journey waits for its Log row. The
// frames stand one time unit (1 ms) apart, which the Log says before the row; the row's D in
// pixel² a second is then 1000 times the D a frame, which is scipy's: Gaussian dips fitted to
// each frame's profile across the ROI (curve_fit), their squared widths against time (a straight
// line of slope 4 D).
JOURNEY(defaults_line_frap_on_offered_values_writes_its_log_row)
{
    const QString path = folder() + QStringLiteral("/strip.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "k, y, x = numpy.mgrid[0:10, 0:32, 0:64].astype(float)\n"
                          "t = numpy.maximum(k - 2, 0)\n"
                          "w2 = 9.0 + 4 * 0.08 * t\n"
                          "dip = numpy.where(k >= 2, 0.6 * numpy.sqrt(9.0 / w2) * numpy.exp(-(x + 0.5 - 32) ** 2 / w2), 0)\n"
                          "d = 1000 * (1 - dip) * numpy.exp(-k / 10.0)\n"
                          "tifffile.imwrite(sys.argv[1], numpy.rint(d).astype(numpy.uint16), metadata={'axes': 'TYX'})\n"),
           {path});
    start();
    waitWindow(QStringLiteral("Log"));
    openWithOfferedOptions(path, QStringLiteral("strip.tif"));
    check(onMain([] { return walkImage() && walkImage()->frameCount == 10; }), QStringLiteral("10 frames"));

    // Roi1 across the strip: x 24 to 40, y 8 to 24.
    journeySteps::bringImageWindowToFront(QStringLiteral("strip.tif"));
    // The view may show the small frame magnified: the corners go through its geometry.
    const QPair<QPoint, QPoint> corners = onMain([] {
        QPair<QPoint, QPoint> c;
        for (QWidget* w : windows(QStringLiteral("strip.tif")))
            for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
                if (auto* view = dynamic_cast<BioImageView*>(area)) {
                    const bioImageDrawing::PanelGeometry g = view->geometry();
                    auto at = [&g](double x, double y) {
                        return QPoint(int(std::lround(x * g.zoomX - g.scrollX)), int(std::lround(y * g.zoomY - g.scrollY)));
                    };
                    c = {at(24, 8), at(40, 24)};
                }
        return c;
    });
    drag([] { return walkViewport(QStringLiteral("strip.tif")); }, corners.first, corners.second);
    waitFor(QStringLiteral("Roi1 drawn"), [] { return walkImage()->roiList.count() == 1; });
    const QString box = onMain([] {
        int32_t region = 0, offset = 0, rowLength = 0;
        rectT<int> r;
        if (walkImage()->locateRoiInFrame(0, 0, &region, &offset, &r, &rowLength) != 0)
            return QString();
        return QStringLiteral("%1 %2 %3 %4").arg(r.minX()).arg(r.minY()).arg(r.maxX()).arg(r.maxY());
    });
    step(QStringLiteral("Roi1: ") + box);
    check(box.split(QLatin1Char(' ')).size() == 4, QStringLiteral("Roi1 lies in the frame"));

    journeySteps::bringImageWindowToFront(QStringLiteral("strip.tif"));
    const QString added = journeySteps::runFrapAsOffered(kWalkImageMenu, true);
    step(QStringLiteral("the Log: ") + added);
    check(added.contains(QStringLiteral("line FRAP: the frame interval of the image is not known")),
          QStringLiteral("the Log says the frames' interval is not the recording's"));
    const QStringList row = journeySteps::lineFrapResultRow(added);
    check(row.size() == 13, QStringLiteral("the result row's 13 columns"));
    const double perSecond = row.value(2).toDouble();
    const QString peer = python(QStringLiteral(
        "import sys, numpy, tifffile\n"
        "from scipy.optimize import curve_fit\n"
        "x0, y0, x1, y1 = (int(v) for v in sys.argv[2].split())\n"
        "d = tifffile.imread(sys.argv[1]).astype(float)\n"
        "prof = d[:, y0:y1, x0:x1].mean(axis=1)\n"
        "x = numpy.arange(x0, x1) + 0.5\n"
        "f = lambda x, b, a, c, w2: b * (1 - a * numpy.exp(-(x - c) ** 2 / w2))\n"
        "ws = [curve_fit(f, x, prof[k], p0=(prof[k].max(), 0.5, 32, 9))[0][3] for k in range(2, 10)]\n"
        "slope = numpy.polyfit(numpy.arange(8), ws, 1)[0]\n"
        "print('%.6g' % (slope / 4))\n"),
        {path, box}).trimmed();
    const double perFrame = peer.toDouble();
    step(QStringLiteral("D: the row's %1 pixel² a second (one time unit of 1 ms a frame), scipy's %2 pixel² a frame")
             .arg(perSecond).arg(perFrame));
    check(perFrame > 0.076 && perFrame < 0.084, QStringLiteral("scipy finds the diffusion the strip was written with"));
    check(std::abs(perSecond / 1000 - perFrame) < 0.1 * perFrame, QStringLiteral("the line FRAP fit's D is scipy's within 10 %"));
    waitWindow(QStringLiteral("re:^fit result\\("));
    quit();
}

namespace defaultsWalkJourney {

// The answers of a photon-counting server that answers every command with success and reports no
// module at all, or, once `withPhotonCounting` is set, one ready photon-counting module and no
// detector-control module.
LoopbackScanServer::Reply withoutModulesAnswer(const std::atomic<bool>& withPhotonCounting, uint32_t code, int module)
{
    using S = LoopbackScanServer;
    switch (code) {
    case 1042:  // photon-counting module information: kind 150 and ready, or no module
        return {0, withPhotonCounting && module == 0 ? S::words({150, 0, 0, 0, 0, 0}, 12)
                                                     : S::words({0xFFFF, 0, 0, 0, 1, 0}, 12)};
    case 1061:  // detector-control module information: never a module
        return {0, S::words({0xFFFF, 0, 0, 0, 1}, 24)};
    case 1003:
        return {0, QByteArray(238, '\0')};
    case 1007:
        return {0, QByteArray(40, '\0')};
    case 1058:
    case 1073:
        return {0, QByteArray(2, '\0')};
    case 1065:
        return {0, QByteArray(42, '\0')};
    case 1067:
        return {0, QByteArray(24, '\0')};
    default:
        return {};
    }
}

// The scan controller's connect clicked as a user does, the alert it gives answered: its text.
QString connectScanController()
{
    const QString title = QStringLiteral("AOD scan controller");
    bringToFront(title);
    click(title, 2004);
    return answerAlert();
}

} // namespace defaultsWalkJourney

// The Devices menu and the rig's windows of the Window menu walked on a machine without a rig,
// a board or a camera, each taken as offered: the stage and focus windows say which device is not
// set up and where to name it (the focus window used to open on no drive, its fields and on-line
// button moving nothing and saying nothing), the scan and mirror windows open, the Oscillo says
// in its status line and the Log that no A/D board is connected, and the Stimulator opens (its
// Sweep is the Oscillo's sweep).
JOURNEY(defaults_walk_device_windows_without_devices_say_so)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    auto walk = [](const QStringList& item) {
        bringToFront(QStringLiteral("Log"));
        const WalkOutcome o = walkItem(item);
        QString log = o.logAdded;
        log.replace(QLatin1Char('\n'), QStringLiteral(" / "));
        step(QStringLiteral("%1 gave: %2; windows: %3; Log: %4")
                 .arg(item.join(QStringLiteral(" › ")), o.said.join(QStringLiteral("; ")), o.newWindows.join(QStringLiteral(", ")),
                      log.left(400)));
        check(!o.said.join(QString()).contains(QStringLiteral("STILL ")), item.join(QStringLiteral(" › ")) + QStringLiteral(" ends"));
        return o;
    };
    const QString devices = QStringLiteral("Devices");
    const WalkOutcome stage = walk({devices, QStringLiteral("Stage Controller...")});
    check(stage.said.size() == 1 && stage.said.front().contains(QStringLiteral("No XY stage is set up")) &&
              stage.said.front().contains(QStringLiteral("Rig devices...")),
          QStringLiteral("the stage window says there is no stage and where to name it"));
    const WalkOutcome focus = walk({devices, QStringLiteral("Focus Control...")});
    check(focus.said.size() == 1 && focus.said.front().contains(QStringLiteral("No focus drive is set up")) &&
              focus.said.front().contains(QStringLiteral("Rig devices...")),
          QStringLiteral("the focus window says there is no focus drive and where to name it"));
    check(!focus.newWindows.contains(QStringLiteral("Focus Control")), QStringLiteral("no focus window on no drive"));
    check(walk({devices, QStringLiteral("AOD Scan Controller...")}).newWindows.contains(QStringLiteral("AOD scan controller")),
          QStringLiteral("the scan controller's window"));
    {
        // The rig's computer answers, but its server has no module to count photons with, then
        // none to drive the detectors: each connect says which modules are missing.
        std::atomic<bool> withPhotonCounting{false};
        LoopbackScanServer server(
            [&withPhotonCounting](uint32_t code, int module) { return withoutModulesAnswer(withPhotonCounting, code, module); });
        setSpcServerPort(server.port);
        const QString aod = QStringLiteral("AOD scan controller");
        auto connectTitle = [aod] {
            return onMain([aod] {
                auto* b = qobject_cast<QAbstractButton*>(control(aod, 2004));
                return b ? b->text() : QString();
            });
        };
        auto unconnected = [aod, connectTitle] {
            check(connectTitle() == QStringLiteral("connect"), QStringLiteral("the connect button still offers to connect"));
            check(onMain([aod] {
                      QWidget* group = control(aod, 2100);
                      return group && !group->isEnabled();
                  }),
                  QStringLiteral("the photon-counting parameters stay disabled"));
        };
        check(connectScanController() == QStringLiteral("No SPC card found."),
              QStringLiteral("a server without modules: the connect says there is no photon-counting module"));
        unconnected();
        withPhotonCounting = true;
        check(connectScanController() == QStringLiteral("No DCC card found."),
              QStringLiteral("a server without detector modules: the connect says there is no detector-control module"));
        unconnected();
        check(onMain([] { return aodLinkState().initialised; }), QStringLiteral("the link stays initialised"));
        // The next click closes the link, silently.
        click(aod, 2004);
        waitFor(QStringLiteral("the link closed"), [] { return !aodLinkState().initialised && programIdle(); });
        check(onMain([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) == nullptr; }),
              QStringLiteral("closing says nothing"));
        setSpcServerPort(12345);
    }
    check(walk({devices, QStringLiteral("Mirror Two-Photon Control...")}).newWindows.contains(QStringLiteral("Two-photon mirror control")),
          QStringLiteral("the mirror control's window"));
    check(walk({devices, QStringLiteral("Mirror Two-Photon Configuration...")})
              .newWindows.contains(QStringLiteral("Mirror two-photon configuration")),
          QStringLiteral("the mirror configuration's window"));
    const WalkOutcome rig = walk({devices, QStringLiteral("Rig devices...")});
    check(rig.said.size() == 1 && rig.said.front().startsWith(QStringLiteral("dialog \"Rig devices\"")),
          QStringLiteral("the rig devices dialog, answered with its offered ports"));

    const QString noBoard = QString::fromLatin1(AdOnline::kNoBoardText);
    const WalkOutcome oscillo = walk({QStringLiteral("Window"), QStringLiteral("Oscillo")});
    check(oscillo.newWindows.contains(QStringLiteral("Oscillo")), QStringLiteral("the Oscillo's window"));
    waitFor(QStringLiteral("the Log telling there is no board"),
            [noBoard] { return ResultWindow::shared().logPlainText().contains(noBoard); });
    check(onMain([noBoard] {
              QWidget* status = control(QStringLiteral("Oscillo"), 49);
              return status && status->property("text").toString() == noBoard;
          }),
          QStringLiteral("the Oscillo's status line says there is no board"));
    const WalkOutcome stimulator = walk({QStringLiteral("Window"), QStringLiteral("Stimulator")});
    check(stimulator.newWindows.contains(QStringLiteral("Stimulator")), QStringLiteral("the Stimulator's window"));
    quit();
}

namespace defaultsWalkJourney {

// The elements' rectangles of the layout in the window `title`, in list order, the pictures'
// only when asked (main thread).
QList<QRectF> walkLayoutRects(const QString& title, bool picturesOnly = false)
{
    QList<QRectF> out;
    LayoutView* v = journeySteps::layoutViewIn(title);
    if (LayoutController* l = v ? v->layout() : nullptr)
        for (const LayoutElementRef& e : l->elements()) {
            if (picturesOnly && !dynamic_cast<LayoutElementImage*>(e.get()))
                continue;
            const rectT<double> r = e->destRect();
            out << QRectF(r.minX(), r.minY(), std::abs(r.s.x), std::abs(r.s.y));
        }
    return out;
}

} // namespace defaultsWalkJourney

// A new layout's own dialogs and its Layout menu walked on its offered values, with the image
// window pasted twice (two image frames): the pasted frames draw the image (the layout view's pixels under them are the image's, not the
// sheet's white), the zoom and options dialogs taken with OK leave the zoom and the elements as
// they were, and the alignments line the selected elements' edges up on the outermost one.
JOURNEY(defaults_walk_layout_dialogs_on_offered_values)
{
    const QString path = writeDriftingDots(QStringLiteral("dots.tif"));
    start();
    waitWindow(QStringLiteral("Log"));
    openWithOfferedOptions(path, QStringLiteral("dots.tif"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Layout")});
    const QString layout = QStringLiteral("untitled");
    waitWindow(layout);
    // What the image window copies goes through a ROI: one over the entire image.
    journeySteps::bringImageWindowToFront(QStringLiteral("dots.tif"));
    chooseMenu({kWalkImageMenu, QStringLiteral("ROI"), QStringLiteral("put a ROI over entire image")});
    for (int k = 0; k < 2; ++k) {
        journeySteps::bringImageWindowToFront(QStringLiteral("dots.tif"));
        chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});
        bringToFront(layout);
        const qsizetype before = onMain([layout] { return walkLayoutRects(layout).size(); });
        chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste")});
        waitFor(QStringLiteral("the image frame pasted"),
                [layout, before] { return programIdle() && walkLayoutRects(layout).size() > before; });
    }
    // The plot of the ROI pasted as a plot frame.
    waitWindow(QStringLiteral("re: raw1 plot$"));
    bringToFront(QStringLiteral("re: raw1 plot$"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});
    bringToFront(layout);
    const qsizetype beforePlot = onMain([layout] { return walkLayoutRects(layout).size(); });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste")});
    waitFor(QStringLiteral("the plot frame pasted"),
            [layout, beforePlot] { return programIdle() && walkLayoutRects(layout).size() > beforePlot; });
    // A text where the user double-clicks below the frames.
    const QList<QRectF> frames = onMain([layout] { return walkLayoutRects(layout, true); });
    check(frames.size() == 3, QStringLiteral("two image frames and a plot frame"));
    step(QStringLiteral("the frames: %1,%2 %3x%4 and %5,%6 %7x%8")
             .arg(frames[0].x()).arg(frames[0].y()).arg(frames[0].width()).arg(frames[0].height())
             .arg(frames[1].x()).arg(frames[1].y()).arg(frames[1].width()).arg(frames[1].height()));
    // A new element takes 0.37 of its picture's size: 96 pixels make 35.52 points.
    check(std::abs(frames[0].width() - 35.52) < 0.5 && std::abs(frames[0].height() - 35.52) < 0.5,
          QStringLiteral("an image frame holds the 96 x 96 image"));
    // The drawn frame: the image's spots and background, not the sheet's white, under the first frame.
    const int drawn = onMain([layout, frames] {
        LayoutView* v = journeySteps::layoutViewIn(layout);
        if (!v)
            return 0;
        const QImage picture = v->grab().toImage();
        const double z = v->layout()->zoom() > 0 ? v->layout()->zoom() : 1.0;
        const double ratio = picture.devicePixelRatio();
        int dark = 0;
        for (int i = 1; i < 10; ++i)
            for (int j = 1; j < 10; ++j) {
                const QPointF at(frames[0].x() + frames[0].width() * i / 10.0, frames[0].y() + frames[0].height() * j / 10.0);
                const QColor c = picture.pixelColor(QPoint(int(at.x() * z * ratio), int(at.y() * z * ratio)));
                dark += c.lightness() < 200 ? 1 : 0;
            }
        return dark;
    });
    step(QStringLiteral("points under the first frame darker than the sheet: %1 of 81").arg(drawn));
    check(drawn > 40, QStringLiteral("the pasted frame draws the image"));

    // The dialogs: their offered values, taken with OK, leave the zoom and the elements as they were.
    auto zoomNow = [layout] {
        return onMain([layout] {
            LayoutView* v = journeySteps::layoutViewIn(layout);
            return v && v->layout() ? v->layout()->zoom() : -1.0;
        });
    };
    for (const QString& item : {QStringLiteral("zoom..."), QStringLiteral("options...")}) {
        const double zoomWas = zoomNow();
        const QList<QRectF> were = onMain([layout] { return walkLayoutRects(layout); });
        bringToFront(layout);
        const WalkOutcome o = walkItem({QStringLiteral("Layout"), item});
        step(item + QStringLiteral(" gave: ") + o.said.join(QStringLiteral("; ")));
        check(o.said.size() == 1 && o.said.front().startsWith(QStringLiteral("dialog")), QStringLiteral("one dialog, answered with OK"));
        check(zoomNow() == zoomWas, QStringLiteral("the zoom as it was"));
        check(onMain([layout] { return walkLayoutRects(layout); }) == were, QStringLiteral("the elements as they were"));
    }
    // The alignments of the two frames, selected: each lines up the chosen edges on the outermost.
    struct Align {
        const char* item;
        int edge;   // 0 left, 1 right, 2 top, 3 bottom
    };
    for (const Align& a : {Align{"align Left", 0}, Align{"align Right", 1}, Align{"align Top", 2}, Align{"align Bottom", 3}}) {
        bringToFront(layout);
        chooseMenu({QStringLiteral("Edit"), QStringLiteral("Select All")});
        const QList<QRectF> were = onMain([layout] { return walkLayoutRects(layout); });
        auto edge = [](const QRectF& r, int e) { return e == 0 ? r.left() : e == 1 ? r.right() : e == 2 ? r.top() : r.bottom(); };
        double outermost = edge(were[0], a.edge);
        for (const QRectF& r : were)
            outermost = (a.edge == 0 || a.edge == 2) ? std::min(outermost, edge(r, a.edge)) : std::max(outermost, edge(r, a.edge));
        chooseMenu({QStringLiteral("Layout"), QString::fromLatin1(a.item)});
        waitFor(QString::fromLatin1(a.item), [layout, a, edge, outermost] {
            const QList<QRectF> now = walkLayoutRects(layout);
            return programIdle() && std::all_of(now.begin(), now.end(), [&](const QRectF& r) {
                       return std::abs(edge(r, a.edge) - outermost) < 0.5;
                   });
        });
        const QList<QRectF> now = onMain([layout] { return walkLayoutRects(layout); });
        for (qsizetype i = 0; i < now.size(); ++i)
            check(std::abs(now[i].width() - were[i].width()) < 0.5 && std::abs(now[i].height() - were[i].height()) < 0.5,
                  QString::fromLatin1(a.item) + QStringLiteral(" keeps the frames' sizes"));
    }
    // Saved under the name the user types, the layout leaves the program free to quit.
    bringToFront(layout);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    answerSavePanel(folder() + QStringLiteral("/walk.layout"));
    waitWindow(QStringLiteral("walk.layout"));
    quit();
}

namespace defaultsWalkJourney {

// How much of a line the column of the picture at x covers between the rows y0 and y1 (in
// pixels: the sheet's white counts 0, a fully drawn pixel 1), and whether every covered pixel is
// of the colour's hue (a pixel of the line over white keeps the colour's full components and loses
// the others alike).
struct Coverage {
    double pixels = 0;
    bool ofColour = true;
    int rowsCovered = 0;
};

Coverage columnCoverage(const QImage& picture, int x, int y0, int y1, const QColor& colour)
{
    Coverage c;
    for (int y = std::max(0, y0); y <= std::min(picture.height() - 1, y1); ++y) {
        const QColor p = picture.pixelColor(x, y);
        // The components the colour lacks are the ones a line over white darkens.
        const double lost = (255 - p.green()) / 255.0;
        if (lost < 0.02 && p.red() > 250 && p.blue() > 250)
            continue;
        c.pixels += lost;
        ++c.rowsCovered;
        const bool hue = std::abs(p.red() - colour.red() - (255 - colour.red()) * (1 - lost)) <= 12 &&
                         std::abs(p.green() - p.blue()) <= 12;
        c.ofColour = c.ofColour && hue;
    }
    return c;
}

} // namespace defaultsWalkJourney

// A line added to a new layout through its context menu, then its line format dialog opened on
// it as a user does (the context menu on the line) and taken with OK as offered: the dialog offers
// the width and colour of new lines (1 point, red), and the page draws the line from where the
// menu opened, as wide as offered at the page's zoom and of the offered colour, over the white
// sheet, and nothing beyond its ends.
JOURNEY(defaults_walk_layout_line_format_on_offered_values)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Layout")});
    const QString layout = QStringLiteral("untitled");
    waitWindow(layout);
    const std::function<QWidget*()> view = [layout]() -> QWidget* { return journeySteps::layoutViewIn(layout); };
    const double zoom = onMain([layout] {
        LayoutView* v = journeySteps::layoutViewIn(layout);
        return v && v->layout() && v->layout()->zoom() > 0 ? v->layout()->zoom() : 1.0;
    });
    // Page points to the view's own (widget) coordinates and back, as the view maps its events.
    auto toWidget = [view](const QPointF& p) {
        return onMain([view, p] { return geomNS::widgetRectFromView(view(), QRectF(p, QSizeF(0, 0))).topLeft(); });
    };
    const QPoint menuAt(120, 160);
    const QPointF menuOnPage =
        onMain([view, menuAt] { return geomNS::viewRectFromWidget(view(), QRectF(QPointF(menuAt), QSizeF(0, 0))).topLeft(); });
    chooseContextMenuPath(view, menuAt, {QStringLiteral("add"), QStringLiteral("line")});
    waitFor(QStringLiteral("the line added"), [layout] { return programIdle() && walkLayoutRects(layout).size() == 1; });
    // Where the line lies on the page, in points: its path's first point, and its end points
    // where it is drawn (its path fitted to its rectangle, which holds the stroke's width).
    QPointF pathStart(-1, -1);
    const QList<QPointF> ends = onMain([layout, &pathStart] {
        QList<QPointF> out;
        LayoutView* v = journeySteps::layoutViewIn(layout);
        for (const LayoutElementRef& e : v->layout()->elements())
            if (auto* line = dynamic_cast<LayoutElementLine*>(e.get())) {
                if (!line->path().elements.empty())
                    pathStart = QPointF(line->path().elements.front().pt[0].x, line->path().elements.front().pt[0].y);
                for (const vec2<double>& p : line->endPoints(line->destRect()))
                    out << QPointF(p.x, p.y);
            }
        return out;
    });
    check(ends.size() == 2, QStringLiteral("a line element"));
    step(QStringLiteral("the line drawn from (%1, %2) to (%3, %4) at zoom %5; its path starts at (%6, %7), the menu opened at (%8, %9)")
             .arg(ends[0].x()).arg(ends[0].y()).arg(ends[1].x()).arg(ends[1].y()).arg(zoom)
             .arg(pathStart.x()).arg(pathStart.y()).arg(menuOnPage.x()).arg(menuOnPage.y()));
    check(std::abs(pathStart.x() - menuOnPage.x()) < 0.01 && std::abs(pathStart.y() - menuOnPage.y()) < 0.01,
          QStringLiteral("the line starts where the menu opened"));
    check(std::abs(ends[1].y() - ends[0].y()) < 0.01 && ends[1].x() - ends[0].x() > 50, QStringLiteral("a level line"));

    // The line format dialog from the context menu on the line, its offered values read, then OK.
    const QPoint middle = toWidget((ends[0] + ends[1]) / 2).toPoint();
    const QStringList shown = chooseContextMenuPath(view, middle, {QStringLiteral("line format...")});
    check(shown.value(0) == QStringLiteral("line format..."), QStringLiteral("the line's menu begins with its format"));
    const QString format = QStringLiteral("line format");
    waitWindow(format);
    waitFor(QStringLiteral("the line format dialog running"), [format] {
        QWidget* d = window(format);
        return d && QApplication::activeModalWidget() == d;
    });
    struct Offered {
        double width = -1;
        QColor colour;
        bool noArrow = false;
    };
    const Offered offered = onMain([format] {
        Offered o;
        QWidget* d = window(format);
        if (!d)
            return o;
        if (auto* w = d->findChild<QDoubleSpinBox*>(QStringLiteral("lineWidth")))
            o.width = w->value();
        if (auto* well = d->findChild<QPushButton*>(QStringLiteral("color")); well && !well->icon().isNull()) {
            const QImage swatch = well->icon().pixmap(well->iconSize()).toImage();
            o.colour = swatch.pixelColor(swatch.width() / 2, swatch.height() / 2);
        }
        if (auto* none = d->findChild<QAbstractButton*>(QStringLiteral("arrows10")))
            o.noArrow = none->isChecked();
        return o;
    });
    step(QStringLiteral("offered: width %1, colour %2, no arrow %3").arg(offered.width).arg(offered.colour.name()).arg(offered.noArrow));
    check(offered.width == 1.0 && offered.noArrow, QStringLiteral("new lines are 1 point wide, without arrows"));
    check(offered.colour.isValid() && offered.colour.red() > 250 && offered.colour.green() < 5 && offered.colour.blue() < 5,
          QStringLiteral("the colour well shows the line's red"));
    click(format, QStringLiteral("OK"));
    waitWindowGone(format);

    // The page's pixels along and across the line.
    waitFor(QStringLiteral("the layout drawn"), [] { return programIdle(); });
    const QImage picture = onMain([layout] {
        LayoutView* v = journeySteps::layoutViewIn(layout);
        return v ? v->grab().toImage() : QImage();
    });
    const double ratio = picture.devicePixelRatio();
    const double scale = zoom * ratio;
    const QPointF start = toWidget(ends[0]) * ratio;
    const QPointF end = toWidget(ends[1]) * ratio;
    const int lineY = int(std::lround(start.y()));
    const int reach = int(std::ceil(6 * scale));
    const double wantPixels = offered.width * scale;
    for (double along : {0.2, 0.35, 0.5, 0.65, 0.8}) {
        const int x = int(std::lround(start.x() + (end.x() - start.x()) * along));
        const Coverage c = columnCoverage(picture, x, lineY - reach, lineY + reach, offered.colour);
        step(QStringLiteral("column %1: %2 pixels covered over %3 rows, of the colour: %4")
                 .arg(x).arg(c.pixels).arg(c.rowsCovered).arg(c.ofColour));
        check(std::abs(c.pixels - wantPixels) < 0.35 * std::max(1.0, wantPixels),
              QStringLiteral("the line is drawn as wide as offered at %1 of its length").arg(along));
        check(c.ofColour, QStringLiteral("the line is drawn in the offered colour at %1 of its length").arg(along));
        check(c.rowsCovered <= int(std::ceil(wantPixels)) + 2, QStringLiteral("the line is sharp across"));
    }
    for (double beyond : {-8.0, 8.0}) {
        const double endX = beyond < 0 ? start.x() : end.x();
        const int x = int(std::lround(endX + beyond * scale));
        check(columnCoverage(picture, x, lineY - reach, lineY + reach, offered.colour).pixels < 0.05,
              QStringLiteral("nothing drawn beyond the line's end"));
    }
    // The offered values are kept for the next lines.
    check(onMain([] { return Pref(QStringLiteral("layoutToolbarDrawLineThickness")).doubleValue(0) == 1.0; }),
          QStringLiteral("the offered width kept for new lines"));
    bringToFront(layout);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    answerSavePanel(folder() + QStringLiteral("/line.layout"));
    waitWindow(QStringLiteral("line.layout"));
    quit();
}

} // namespace qvj_journeysDefaultsWalk
