// Particle tracking as a user runs it: a time lapse of moving dots written by tifffile, the
// quantum-dot tracker, a synapse image, a trajectory picked on the image, and its analyses in
// the trajectory drawer (its runs, MSD and D) checked against numpy on the same tracks.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/ResultWindow.h"
#include "app/model/imageDocuments.h"
#include "core/pref.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"
#include "tracking/view/QDotDrawerWindow.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace journey;

namespace qvj_journeysTracking {

namespace {

const QString kTrackingImageOption = QStringLiteral("ImageOption(each image)");

SeqImageOnDisk* trackedImage()
{
    return ImageDocumentList::shared().last();
}

BioImageView* trackedImageView(const QString& title)
{
    // The view class has no meta-object of its own: found among the scroll areas by its type.
    for (QWidget* w : windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area))
                return view;
    return nullptr;
}

QTreeWidget* drawerList()
{
    SeqImageOnDisk* image = trackedImage();
    QWidget* drawer = image ? qdotDrawerOf(image) : nullptr;
    return drawer ? drawer->findChild<QTreeWidget*>(QStringLiteral("1")) : nullptr;
}

// numpy's MSD and D of one track, computed as the tracker's estimators define them: for lag n
// the first point of the whole track n frames after each point, single-precision squared steps
// summed in double, times the squared pixel width; D by the estimator code: 200 and 1000 a line
// fitted with weights 1 / sigma (sigma from the pair counts) over lags 1 (200) or 2 (1000) up to
// the fit's lag count, kept when its offset is within the limit, else the slope through a fixed
// offset of 2.5e-5; 1001 the pair-weighted mean of MSD / 4t over lags 2 on. Input lines: "x y
// frame" in the file of the first argument; then the pixel width (nm), frame interval (ms), fit
// lags, estimator and lags to list. Prints D, then "time MSD" per listed lag.
const char* const kTrackMsdPeer = R"PY(
import sys, numpy as np
pw, fi, fitn, code, listn = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
pts = np.array([[float(v) for v in l.split()] for l in open(sys.argv[1]) if l.strip()])
x, y, fr = pts[:, 0].astype(np.float32), pts[:, 1].astype(np.float32), pts[:, 2].astype(np.int64)
dt = np.float32(fi) / np.float32(1000)
s = np.float32((pw / 1000.0) ** 2)
def track_msd(maxlag):
    t, m, k = [0.0], [0.0], [len(fr)]
    first = {}
    for j, f in enumerate(fr):
        first.setdefault(int(f), j)
    for n in range(1, maxlag):
        tot, cnt = 0.0, 0
        for i in range(len(fr)):
            j = first.get(int(fr[i]) + n)
            if j is not None:
                dx, dy = np.float32(x[j] - x[i]), np.float32(y[j] - y[i])
                tot += float(np.float32(dx * dx + dy * dy)); cnt += 1
        t.append(float(np.float32(n * dt))); k.append(cnt)
        m.append(float(np.float32(tot * float(s) / cnt)) if cnt else float('nan'))
    return np.array(t), np.array(m), np.array(k)
def track_rel_var(n, K):
    if K == 0: return 0.0
    if n > K: return 1 + (K ** 3 - 4 * n * K * K - K + 4 * n) / (6.0 * n * n * K)
    return (4 * n * n * K + 2 * K + n - n ** 3) / (6.0 * n * K * K)
def track_D():
    t, m, k = track_msd(fitn)
    if code == 1001:
        if min(fitn, len(fr)) < 3: return float('nan')
        sel = [i for i in range(2, min(fitn, len(fr))) if np.isfinite(m[i])]
        W = sum(k[i] for i in sel)
        return sum(k[i] * m[i] / t[i] for i in sel) / (4 * W) if W > 0 else float('nan')
    first = 1 if code == 200 else 2
    end = min(fitn, len(m))
    keep = [i for i in range(first, end) if np.isfinite(m[i])]
    if len(keep) < 2: return float('nan')
    sig = np.array([np.sqrt(track_rel_var(i, k[i])) * m[i] for i in keep])
    tt, yy = t[keep], m[keep]
    A = np.stack([tt / sig, 1 / sig], axis=1)
    (a, c), *_ = np.linalg.lstsq(A, yy / sig, rcond=None)
    D = a / 4
    limit = D if code == 1000 else 0.0009
    if c >= 0 and c <= limit and D >= 0: return D
    ys = yy - 2.5e-5
    D = (tt * ys).sum() / (tt * tt).sum() / 4
    return D if D >= 0 else float('nan')
def track_report():
    t, m, k = track_msd(listn)
    print('%.9g' % track_D())
    for i in range(max(listn, 1)):
        print('%.9g %.9g' % (t[i], m[i]))
track_report()
)PY";

// Clicks the radio button with the text on its round button, as a user does (a short label
// leaves the middle of a wide button empty, where a click misses), and waits until it is on.
void chooseTrackingRadio(const QString& title, const QString& text)
{
    auto on = [title, text] {
        auto* b = qobject_cast<QAbstractButton*>(button(title, text));
        return b && b->isChecked();
    };
    const int h = onMain([&] { return button(title, text) ? button(title, text)->height() : 0; });
    check(h > 0, QStringLiteral("no \"%1\" in \"%2\"").arg(text, title));
    clickAt([title, text] { return button(title, text); }, QPoint(7, h / 2));
    waitFor(QStringLiteral("\"%1\" in \"%2\" on").arg(text, title), on);
}

// The program starts, opens the 30-frame time lapse at `lapse` (its window titled `title`) and
// tracks it with the tracker's offered settings, up to its 3-D view.
void trackLapseToTheQdot3DView(const QString& lapse, const QString& title)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({lapse});
    openTiffAs(TiffPages::TimeLapse, title);
    check(onMain([] { return trackedImage() && trackedImage()->frameCount == 30; }), QStringLiteral("30 frames"));
    bringToFront(title);
    chooseMenu({kTrackingImageOption, QStringLiteral("Analyze"), QStringLiteral("QDot tracker...")});
    waitWindow(QStringLiteral("QDot tracker"));
    click(QStringLiteral("QDot tracker"), QStringLiteral("OK"));
    waitWindow(QStringLiteral("Qdot3D"));
}

// The tracker's settings that numpy's MSD and D need.
struct MsdSettings {
    float pixelWidth = 0, frameInterval = 0;
    int fitPoints = 0;
    int64_t estimator = 0;
};

MsdSettings msdSettingsOf(const QDotTrackerT* tr)
{
    MsdSettings m;
    m.pixelWidth = tr->params.pixelWidth;
    m.frameInterval = tr->params.frameInterval;
    m.fitPoints = tr->params.msdFitPoints;
    m.estimator = tr->params.dMethod;
    return m;
}

// numpy's D and its first `lags` MSD lines ("time MSD") of `points`, written for it as
// `fileName` in the journey's folder (`what` naming them in a failure).
QStringList numpyTrackMsd(const std::vector<CoordT>& points, const QString& fileName, const QString& what,
                          const MsdSettings& settings, int lags)
{
    QString input;
    for (const CoordT& c : points)
        input += QStringLiteral("%1 %2 %3\n").arg(c.x, 0, 'g', 17).arg(c.y, 0, 'g', 17).arg(c.frame);
    const QString inputPath = folder() + QLatin1Char('/') + fileName;
    {
        QFile f(inputPath);
        check(f.open(QIODevice::WriteOnly) && f.write(input.toUtf8()) == input.toUtf8().size(),
              QStringLiteral("the %1 written for numpy").arg(what));
    }
    const QString answer = python(QString::fromLatin1(kTrackMsdPeer),
                                  {inputPath, QString::number(double(settings.pixelWidth), 'g', 9),
                                   QString::number(double(settings.frameInterval), 'g', 9),
                                   QString::number(settings.fitPoints), QString::number(settings.estimator),
                                   QString::number(lags)});
    const QStringList lines = answer.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(lines.size() == 1 + lags, QStringLiteral("numpy's answer: %1").arg(answer));
    return lines;
}

// "MSD plot to Clipboard" from the drawer list's context menu at `row`: the clipboard's text
// (once it starts with `prefix`) has the heading `heading` and `lags` lines, each lag's time and
// MSD numpy's (`lines`, as numpyTrackMsd answers them); `whose` names the lags in a failure.
void checkMsdOnTheClipboard(QPoint row, const QString& prefix, const QString& heading, const QString& whose,
                            const QStringList& lines, int lags)
{
    post([] { QApplication::clipboard()->clear(); });
    chooseContextMenuItem([] { return drawerList()->viewport(); }, row, QStringLiteral("MSD plot to Clipboard"));
    waitFor(QStringLiteral("the MSD on the clipboard"),
            [prefix] { return QApplication::clipboard()->text().startsWith(prefix); });
    const QStringList copied =
        onMain([] { return QApplication::clipboard()->text(); }).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(copied.size() == 1 + lags && copied[0] == heading,
          QStringLiteral("the MSD text's heading and %1%2 lags: %3").arg(whose).arg(lags).arg(copied.join(QLatin1Char('|'))));
    for (int i = 0; i < lags; ++i) {
        const QStringList ours = copied[1 + i].split(QLatin1Char('\t'));
        const QStringList theirs = lines[1 + i].split(QLatin1Char(' '));
        check(ours.size() == 2 && theirs.size() == 2, QStringLiteral("lag %1's line").arg(i));
        const double t = theirs[0].toDouble(), m = theirs[1].toDouble();
        check(std::fabs(ours[0].toDouble() - t) <= 2e-6 && std::fabs(ours[1].toDouble() - m) <= 2e-6 + 1e-4 * m,
              QStringLiteral("lag %1: ours %2, numpy %3 %4").arg(i).arg(copied[1 + i], theirs[0], theirs[1]));
    }
}

// The drawer's MSD plot (null while no drawer shows).
QWidget* drawerMsdPlot()
{
    SeqImageOnDisk* image = trackedImage();
    QWidget* drawer = image ? qdotDrawerOf(image) : nullptr;
    return drawer ? drawer->findChild<QWidget*>(QStringLiteral("20")) : nullptr;
}

// A click on the longest trajectory of "dots.tif" where no other lies, until the drawer lists
// it with its runs.
void pickTheLongestTrajectoryWithItsRuns()
{
    const journeySteps::TrajectoryPick pick = onMain([] {
        return journeySteps::pickLongestTrajectoryClearOfOthers(trackedImage(), trackedImageView(QStringLiteral("dots.tif")));
    });
    check(pick.spot >= 0, QStringLiteral("a point of the longest trajectory clear of the others"));
    clickAt([] { return trackedImageView(QStringLiteral("dots.tif"))->viewport(); }, pick.at);
    waitFor(QStringLiteral("the picked trajectory listed in the drawer"), [] {
        return drawerList() && drawerList()->topLevelItemCount() == 1 && drawerList()->topLevelItem(0)->childCount() > 0;
    });
}

// A click on the listed trajectory's first run, until the list has it current.
void pickTheFirstRun()
{
    const QPoint at = onMain([] {
        QTreeWidget* list = drawerList();
        QTreeWidgetItem* spot = list->topLevelItem(0);
        if (!spot->isExpanded())
            spot->setExpanded(true);
        const QRect r = list->visualItemRect(spot->child(0));
        return QPoint(std::min(r.left() + 30, list->viewport()->width() / 2), r.center().y());
    });
    clickAt([] { return drawerList()->viewport(); }, at);
    waitFor(QStringLiteral("the run picked"), [] {
        QTreeWidget* list = drawerList();
        return list && list->currentItem() && list->currentItem()->parent() &&
               list->currentItem() == list->topLevelItem(0)->child(0);
    });
}

struct TrackedPoints {
    std::vector<CoordT> points;
    MsdSettings settings;
};

// tifffile writes three dots moving through 30 frames and a synapse image in the journey's folder;
// the program starts, opens the dots as a time lapse and tracks them with the tracker's offered
// settings, up to its 3-D view. The synapse image's path.
QString trackMovingDotsToTheQdot3DView()
{
    step(QStringLiteral("tifffile writes three dots moving through 30 frames and a synapse image"));
    const QString lapse = folder() + QStringLiteral("/dots.tif");
    const QString synapses = folder() + QStringLiteral("/synapses.tif");
    journeySteps::writeMovingDotsAndSynapses(lapse, synapses);

    trackLapseToTheQdot3DView(lapse, QStringLiteral("dots.tif"));
    return synapses;
}

} // namespace

// needs: xvfb
JOURNEY(tracking_synapse_analysis_against_numpy)
{
    const QString synapses = trackMovingDotsToTheQdot3DView();
    const int spots = onMain([] {
        SeqImageOnDisk* image = trackedImage();
        int n = 0;
        if (image && image->tracker)
            for (const spotT& s : image->tracker->spots)
                n += s.pointCount() >= 20 ? 1 : 0;
        return n;
    });
    check(spots >= 3, QStringLiteral("the three dots tracked through most frames (%1 long trajectories)").arg(spots));

    step(QStringLiteral("the synapse image, from the 3-D view's button"));
    journeySteps::openSynapseImageFromThe3DView(synapses);
    check(onMain([] { return trackedImage()->tracker && trackedImage()->tracker->hasSynapseData; }),
          QStringLiteral("the synapse image classifies the points"));
    check(onMain([] { return drawerList() && drawerList()->topLevelItemCount() == 0; }),
          QStringLiteral("no trajectory in the drawer before one is picked"));

    // The longest trajectory's point farthest from every other trajectory: a click there can
    // pick no other.
    step(QStringLiteral("click a trajectory on the image"));
    const journeySteps::TrajectoryPick pick = onMain([] {
        return journeySteps::pickLongestTrajectoryClearOfOthers(trackedImage(), trackedImageView(QStringLiteral("dots.tif")));
    });
    check(pick.spot >= 0, QStringLiteral("a point of the longest trajectory clear of the others"));
    clickAt([] { return trackedImageView(QStringLiteral("dots.tif"))->viewport(); }, pick.at);
    waitFor(QStringLiteral("the picked trajectory listed in the drawer"),
            [] { return drawerList() && drawerList()->topLevelItemCount() == 1; });

    // What the drawer lists: the trajectory, its runs of one location and their points.
    const TrackedPoints tracked = onMain([&] {
        TrackedPoints t;
        const QDotTrackerT* tr = trackedImage()->tracker.get();
        t.points = tr->spots[size_t(pick.spot)].allPoints;
        t.settings = msdSettingsOf(tr);
        return t;
    });
    check(tracked.points.size() >= 20, QStringLiteral("the picked trajectory's points"));
    struct Listed {
        QString label, D, points;
        int runs = 0, pointRows = 0, runPoints = 0;
        bool locationsKnown = true;
    };
    const Listed listed = onMain([] {
        Listed l;
        QTreeWidget* list = drawerList();
        QTreeWidgetItem* spot = list->topLevelItem(0);
        l.label = spot->text(1);
        l.D = spot->text(4);
        l.points = spot->text(3);
        for (int i = 0; i < spot->childCount(); ++i) {
            QTreeWidgetItem* row = spot->child(i);
            if (row->childCount() != 0)
                l.locationsKnown = false;   // point rows hang flat under the spot
            const QString loc = row->text(5);
            if (loc != QStringLiteral("ex") && loc != QStringLiteral("pr") && loc != QStringLiteral("nd") &&
                loc != QStringLiteral("sn"))
                l.locationsKnown = false;
            // A run row counts its points; a point row names its frame.
            if (!row->text(3).isEmpty()) {
                ++l.runs;
                l.runPoints += row->text(3).toInt();
            } else {
                ++l.pointRows;
            }
        }
        return l;
    });
    check(listed.label == QString::number(pick.spot + 1), QStringLiteral("the drawer lists the picked trajectory"));
    const int confinementWidth = onMain([] {
        QTreeWidget* list = drawerList();
        const int last = list->columnCount() - 1;
        return list->headerItem()->text(last) == QStringLiteral("L, Dmac") ? list->header()->sectionSize(last) : -1;
    });
    check(confinementWidth == 115, QStringLiteral("the \"L, Dmac\" column, the last, opens 115 wide: %1").arg(confinementWidth));
    check(listed.runs >= 1 && listed.locationsKnown, QStringLiteral("its runs with their locations, flat"));
    check(listed.points == QString::number(tracked.points.size()),
          QStringLiteral("the trajectory's row shows all its %1 points: %2").arg(tracked.points.size()).arg(listed.points));
    check(listed.runPoints == int(tracked.points.size()) && listed.pointRows == listed.runPoints,
          QStringLiteral("every point in one run (%1 in runs, %2 point rows, %3 points)")
              .arg(listed.runPoints)
              .arg(listed.pointRows)
              .arg(tracked.points.size()));

    step(QStringLiteral("numpy's MSD and D of the same track"));
    const int lags = std::min(int(tracked.points.size()), 30);
    const QStringList lines = numpyTrackMsd(tracked.points, QStringLiteral("track.txt"), QStringLiteral("track"),
                                            tracked.settings, lags);
    const double numpyD = lines[0].toDouble();
    check(std::isfinite(numpyD) && std::fabs(listed.D.toDouble() - numpyD) <= 1e-5 + 1e-3 * std::fabs(numpyD),
          QStringLiteral("the drawer's D %1 is numpy's %2").arg(listed.D).arg(numpyD, 0, 'g', 9));

    step(QStringLiteral("MSD plot to Clipboard from the drawer list's context menu"));
    const QPoint row = onMain([] {
        QTreeWidget* list = drawerList();
        const QRect r = list->visualItemRect(list->topLevelItem(0));
        return QPoint(std::min(r.left() + 30, list->viewport()->width() / 2), r.center().y());
    });
    checkMsdOnTheClipboard(row, QStringLiteral("MSD of spot"), QStringLiteral("MSD of spot %1").arg(pick.spot + 1),
                           QString(), lines, lags);

    step(QStringLiteral("Set to Verified from the 3-D view list's context menu"));
    const QString label = QString::number(pick.spot + 1);
    auto threeDList = [] {
        QWidget* w = window(QStringLiteral("Qdot3D"));
        return w ? w->findChild<QTreeWidget*>(QStringLiteral("1000")) : nullptr;
    };
    const QPoint spotRow = onMain([&] {
        QTreeWidget* list = threeDList();
        for (int i = 0; list && i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(1) == label) {
                const QRect r = list->visualItemRect(list->topLevelItem(i));
                return QPoint(std::min(r.left() + 30, list->viewport()->width() / 2), r.center().y());
            }
        return QPoint(-1, -1);
    });
    check(spotRow.y() >= 0, QStringLiteral("the picked trajectory's row in the 3-D view"));
    check(onMain([&] { return trackedImage()->tracker->spots[size_t(pick.spot)].verified == 0; }),
          QStringLiteral("the picked trajectory starts unverified"));
    chooseContextMenuItem([threeDList] { return threeDList()->viewport(); }, spotRow, QStringLiteral("Set to Verified"));
    waitFor(QStringLiteral("the trajectory verified"),
            [&] { return trackedImage()->tracker->spots[size_t(pick.spot)].verified == 1; });

    step(QStringLiteral("the drawer's report of the trajectory to the Log"));
    click(QStringLiteral("trajectories"), QStringLiteral("text output..."));
    waitWindow(QStringLiteral("trajectory report"));
    chooseTrackingRadio(QStringLiteral("trajectory report"), QStringLiteral("trajectories and chunks"));
    chooseTrackingRadio(QStringLiteral("trajectory report"), QStringLiteral("Log"));
    click(QStringLiteral("trajectory report"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("trajectory report"));
    const QString summary = QStringLiteral("spot %1 (%2 points, ").arg(pick.spot + 1).arg(tracked.points.size());
    const bool reported =
        waitUntil([summary] { return ResultWindow::shared().logPlainText().contains(summary); }, 30000);
    const QString log = onMain([] { return ResultWindow::shared().logPlainText(); });
    check(reported, QStringLiteral("the report in the Log (%1); the Log ends: %2; content %3 destination %4; clipboard %5")
                        .arg(summary, log.right(600))
                        .arg(onMain([] { return Pref(QStringLiteral("DialogQdotTextOut_content")).value().toInt(); }))
                        .arg(onMain([] { return Pref(QStringLiteral("DialogQdotTextOut_destination")).value().toInt(); }))
                        .arg(onMain([] { return QApplication::clipboard()->text().left(300); })));
    const qsizetype at = log.lastIndexOf(summary);
    const QString line = log.mid(at, log.indexOf(QLatin1Char('\n'), at) - at);
    check(line.contains(QStringLiteral("D = %1").arg(listed.D)),
          QStringLiteral("the report's summary line gives the drawer's D: %1").arg(line));
    quit();
}

// The scale dragged in the drawer's MSD plot outlives the drawer: "discard synapse image" closes
// it, the 3-D view's "synapse image..." opens it again, and the same run is drawn at the same
// scale.
JOURNEY(tracking_drawer_keeps_its_msd_scale)
{
    const QString synapses = trackMovingDotsToTheQdot3DView();

    auto openDrawer = [&synapses] { journeySteps::openSynapseImageFromThe3DView(synapses); };
    auto msdPlot = [] { return drawerMsdPlot(); };

    step(QStringLiteral("the synapse image opens the drawer; a trajectory picked on the image"));
    openDrawer();
    pickTheLongestTrajectoryWithItsRuns();
    pickTheFirstRun();

    step(QStringLiteral("a drag down the MSD plot triples its scale"));
    const QImage unscaled = onMain([msdPlot] { return msdPlot()->grab().toImage(); });
    drag(msdPlot, QPoint(40, 10), QPoint(40, 30));
    // Each point down adds a tenth of the scale the drag started from.
    waitFor(QStringLiteral("the scale tripled"),
            [] { return std::fabs(trackedImage()->tracker->drawerMsdScale - 3.0f) < 1e-6f; });
    const QImage scaled = onMain([msdPlot] { return msdPlot()->grab().toImage(); });
    check(scaled != unscaled, QStringLiteral("the plot drawn anew at the new scale"));

    step(QStringLiteral("discard synapse image closes the drawer; synapse image... opens it again"));
    click(QStringLiteral("trajectories"), QStringLiteral("discard synapse image"));
    waitWindowGone(QStringLiteral("trajectories"));
    openDrawer();
    waitFor(QStringLiteral("the trajectory listed again"), [] {
        return drawerList() && drawerList()->topLevelItemCount() == 1 && drawerList()->topLevelItem(0)->childCount() > 0;
    });
    pickTheFirstRun();
    const QImage again = onMain([msdPlot] { return msdPlot()->grab().toImage(); });
    check(again.size() == scaled.size() && again == scaled,
          QStringLiteral("the reopened drawer draws the run at the dragged scale, not at 1"));
    quit();
}

// The drawer's MSD plot of a picked run: framed in middle grey, its scale dragged by the main
// button only, and its scale's ticks stopping at the full scale itself. At the scale of 1 the top
// tick, 1.0, has its label by the top of the axis; dragged 10 points up to the least scale, 0.01,
// the ticks run 0.002 to 0.008 (five steps of 0.002 add up past 0.01 in single precision), so no
// label stands there.
// needs: xvfb
JOURNEY(tracking_drawer_msd_plot_frame_and_top_tick)
{
    const QString synapses = trackMovingDotsToTheQdot3DView();
    journeySteps::openSynapseImageFromThe3DView(synapses);
    auto msdPlot = [] { return drawerMsdPlot(); };

    step(QStringLiteral("a trajectory picked on the image, its first run in the drawer's list"));
    pickTheLongestTrajectoryWithItsRuns();
    pickTheFirstRun();

    // The plot's pixels: the frame's left column between the lag labels and the lower edge, and
    // whether any dark pixel (axis text, not the grey frame) lies left of the axis by its top.
    struct Looked {
        QRgb frame = 0;
        bool topLabel = false;
    };
    auto look = [msdPlot] {
        Looked l;
        const QImage img = msdPlot()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        l.frame = img.pixel(1, img.height() - 6);
        for (int y = 2; y < 8; ++y)
            for (int x = 2; x < 17; ++x)
                l.topLabel = l.topLabel || qGray(img.pixel(x, y)) < 100;
        return l;
    };
    const Looked atOne = onMain(look);
    check(std::abs(qRed(atOne.frame) - 128) <= 1 && std::abs(qGreen(atOne.frame) - 128) <= 1 &&
              std::abs(qBlue(atOne.frame) - 128) <= 1,
          QStringLiteral("the plot framed in middle grey: %1").arg(QColor(atOne.frame).name()));
    check(atOne.topLabel, QStringLiteral("at the scale of 1 the top tick's label by the top of the axis"));

    step(QStringLiteral("a drag with the other button leaves the scale"));
    drag(msdPlot, QPoint(60, 30), QPoint(60, 50), 0, Qt::RightButton);
    // The check runs on the main thread after the drag's events, which were posted before it.
    check(onMain([] { return trackedImage()->tracker->drawerMsdScale == 1.0f; }),
          QStringLiteral("the scale still 1 after the drag with the other button"));

    step(QStringLiteral("a drag 10 points up takes the scale to its least"));
    drag(msdPlot, QPoint(60, 30), QPoint(60, 20));
    waitFor(QStringLiteral("the scale at 0.01"),
            [] { return std::fabs(trackedImage()->tracker->drawerMsdScale - 0.01f) < 1e-7f; });
    const Looked atLeast = onMain(look);
    check(!atLeast.topLabel, QStringLiteral("at 0.01 no tick label by the top of the axis"));
    quit();
}

// One dot walks across the synapse image's edge: the drawer cuts its trajectory into a synaptic
// run and one outside, and "MSD plot to Clipboard" on the shorter run's row copies the MSD of
// that run's points alone, against numpy on the same points.
// needs: xvfb
JOURNEY(tracking_drawer_msd_of_a_run_is_the_runs_own)
{
    step(QStringLiteral("tifffile writes a dot crossing the synapse image's edge in 30 frames"));
    const QString lapse = folder() + QStringLiteral("/crossing.tif");
    const QString synapses = folder() + QStringLiteral("/edge.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(5)\n"
                          "T, H, W = 30, 64, 64\n"
                          "yy, xx = numpy.mgrid[0:H, 0:W]\n"
                          "d = 100 + rng.normal(0, 3, (T, H, W))\n"
                          "for f in range(T):\n"
                          "    cx, cy = 22 + 0.6 * f + rng.normal(0, 0.1), 32 + rng.normal(0, 0.3)\n"
                          "    d[f] += 2000 * numpy.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * 1.2 ** 2))\n"
                          "tifffile.imwrite(sys.argv[1], numpy.clip(d, 0, 65535).astype(numpy.uint16), "
                          "metadata={'axes': 'TYX'})\n"
                          "syn = numpy.zeros((H, W), numpy.uint8); syn[:, :32] = 255\n"
                          "tifffile.imwrite(sys.argv[2], syn)\n"),
           {lapse, synapses});

    trackLapseToTheQdot3DView(lapse, QStringLiteral("crossing.tif"));

    step(QStringLiteral("the synapse image, from the 3-D view's button"));
    journeySteps::openSynapseImageFromThe3DView(synapses);

    step(QStringLiteral("click the trajectory on the image"));
    const journeySteps::TrajectoryPick pick = onMain([] {
        return journeySteps::pickLongestTrajectoryClearOfOthers(trackedImage(),
                                                                trackedImageView(QStringLiteral("crossing.tif")));
    });
    check(pick.spot >= 0, QStringLiteral("a point of the trajectory clear of any other"));
    clickAt([] { return trackedImageView(QStringLiteral("crossing.tif"))->viewport(); }, pick.at);
    waitFor(QStringLiteral("the picked trajectory listed in the drawer with two runs"), [] {
        QTreeWidget* list = drawerList();
        if (!list || list->topLevelItemCount() != 1)
            return false;
        int runs = 0;
        for (int i = 0; i < list->topLevelItem(0)->childCount(); ++i)
            runs += list->topLevelItem(0)->child(i)->text(3).isEmpty() ? 0 : 1;
        return runs == 2;
    });

    // The shorter run's row, where a user right-clicks it, and the points the drawer gave it.
    struct Run {
        QPoint at;
        int points = 0, all = 0;
        std::vector<CoordT> own;
        MsdSettings settings;
    };
    const Run run = onMain([&] {
        Run r;
        QTreeWidget* list = drawerList();
        QTreeWidgetItem* spot = list->topLevelItem(0);
        spot->setExpanded(true);
        r.all = spot->text(3).toInt();
        QTreeWidgetItem* shortest = nullptr;
        for (int i = 0; i < spot->childCount(); ++i) {
            QTreeWidgetItem* row = spot->child(i);
            if (!row->text(3).isEmpty() && (!shortest || row->text(3).toInt() < shortest->text(3).toInt()))
                shortest = row;
        }
        r.points = shortest->text(3).toInt();
        const QDotTrackerT* tr = trackedImage()->tracker.get();
        for (const segmentT& g : tr->spots[size_t(pick.spot)].segments2)
            if (int(g.points.size()) == r.points && r.own.empty())
                r.own = g.points;
        r.settings = msdSettingsOf(tr);
        list->scrollToItem(shortest);
        const QRect rect = list->visualItemRect(shortest);
        r.at = QPoint(std::min(rect.left() + 30, list->viewport()->width() / 2), rect.center().y());
        return r;
    });
    check(run.points >= 2 && run.points < run.all && int(run.own.size()) == run.points,
          QStringLiteral("a run of %1 of the trajectory's %2 points").arg(run.points).arg(run.all));

    step(QStringLiteral("numpy's MSD of the run's points"));
    const int lags = std::min(run.points, 30);
    const QStringList lines =
        numpyTrackMsd(run.own, QStringLiteral("run.txt"), QStringLiteral("run"), run.settings, lags);

    step(QStringLiteral("MSD plot to Clipboard on the run's row"));
    checkMsdOnTheClipboard(run.at, QStringLiteral("MSD of"), QStringLiteral("MSD of (part of) spot %1").arg(pick.spot + 1),
                           QStringLiteral("the run's "), lines, lags);
    quit();
}

} // namespace qvj_journeysTracking
