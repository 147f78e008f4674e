// Trajectories entered by hand on a binned image and their circular analysis, as a user runs
// them: numpy writes a native image packet binned 2 x 2 with its own pixel size, time unit and
// frame interval; with "add points" on, the right arrow adds the point under the mouse and steps
// the frame; the 3-D view's list runs "Circular analysis", whose line brings the Log to the
// front; numpy reads the Igor Text back and checks the times and positions against the image's
// interval and pixel size; points entered on that binned image are drawn in the 3-D view over the
// frame pixels they were entered at. And a
// Dovek series whose baseline run is fitted once for two OKs of its settings dialog and a step
// through the series, its A/D window named after each run's ".elc" file, a Dovek series whose
// next run, of another region, leaves out the baseline run kept from the run before, a Dovek
// set's full frame picture shown with its own parameter file's display range, and a Dovek run whose
// autofluorescence run of another region is taken off at the same place on the chip.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/ResultWindow.h"
#include "app/model/imageDocuments.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "ratio/DovekSet.h"
#include "ephys/data/PacketLocation.h"
#include "image/formats/DovekImage.h"
#include "image/formats/ImageParamFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"
#include "tests/support/itxNumpy.h"
#include "tracking/view/QDotTracker3DWindow.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QOpenGLWidget>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace journey;

namespace qvj_journeysTracking2 {

namespace {

// 64 x 64 sensor pixels binned 2 x 2 (32 x 32 in the frames), 30 float frames, camera type 16
// (0.01 ms per time unit), exposure 1000 and interval 4000 units (40 ms per frame), 0.2 um per
// sensor pixel.
constexpr int kTrackFrames = 30;
constexpr const char* kBinnedWriter = R"PY(
import pathlib, sys, struct, numpy
F, W, H = 30, 32, 32
rng = numpy.random.default_rng(5)
data = (100.0 + rng.normal(0.0, 2.0, (F, H, W))).astype('<f4')
rec = bytearray(868)
def put_u16(at, v): struct.pack_into('<H', rec, at, v)
def put_s16(at, v): struct.pack_into('<h', rec, at, v)
def put_u32(at, v): struct.pack_into('<I', rec, at, v)
def put_s32(at, v): struct.pack_into('<i', rec, at, v)
def put_f32(at, v): struct.pack_into('<f', rec, at, v)
put_s16(0, 6)                      # float pixels
put_s16(4, 0)                      # one channel
put_u16(6, 0)                      # one z slice
struct.pack_into('<4h', rec, 20, 0, 0, 64, 64)   # sensor rectangle top, left, bottom, right
put_s16(28, 2); put_s16(30, 2)         # binned 2 x 2
put_s32(32, 0)                     # no sub-regions
put_s32(198, F)                    # frames
put_s32(202, 1000); put_s32(206, 4000) # exposure and interval in time units
put_u32(644, 16)                   # camera type 16: 0.01 ms per time unit
put_u16(768, 1)
put_f32(846, 0.2)                  # um per sensor pixel
put_f32(850, 10.0)
stamps = (numpy.arange(F, dtype=numpy.int64) * 4000).astype('<u4').tobytes()
ident = b'bin201'
label = b'binned dots\0'
)PY";

// numpy with scikit-image on the entered points ("x y frame" lines of the first argument) and
// the waves the program sent (the Igor Text of the second): the ellipse fitted to the points,
// each point's offset from its centre along the long axis times the scale (third argument)
// against |v|, and the times against (frame - first frame) x delta (fourth). Prints the
// largest differences of |v| and of t, and the number of points.
constexpr const char* kCircularPeer = R"PY(
import io, pathlib, re, sys, numpy as np
from skimage.measure import EllipseModel
pts = np.loadtxt(sys.argv[1], ndmin=2)
scale, delta, base = float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
lines = pathlib.Path(sys.argv[2]).read_text(encoding='utf-8').splitlines()
waves, i = {}, 0
while i < len(lines):
    if lines[i].startswith('WAVES'):
        name = re.split(r'\s+', lines[i], maxsplit=1)[1].strip()
        j = i + 2
        while lines[j].strip() != 'END':
            j += 1
        waves[name] = np.loadtxt(io.StringIO('\n'.join(lines[i + 2:j])), ndmin=1)
        i = j
    i += 1
m = EllipseModel(); assert m.estimate(pts[:, :2])
xc, yc, a, b, t = m.params
ang = t if a >= b else t + np.pi / 2
along = (pts[:, 0] - xc) * np.cos(ang) + (pts[:, 1] - yc) * np.sin(ang)
v, tt = waves[base], waves[base + '_t']
assert len(v) == len(pts) and len(tt) == len(pts), (len(v), len(tt), len(pts))
print(np.max(np.abs(np.abs(v) - np.abs(along) * scale)), np.max(np.abs(tt - (pts[:, 2] - pts[0, 2]) * delta)), len(pts))
)PY";

SeqImageOnDisk* binnedImage()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im && im->frameCount == kTrackFrames && im->binning.x == 2 ? im : nullptr;
}

// numpy writes the binned time lapse at `path`; the program is started and opens it. Answers the
// title of the window whose view shows the image, checked to be the image's window.
QString startAndOpenBinnedLapse(const QString& path)
{
    python(QString::fromUtf8(kBinnedWriter) + journeySteps::cameraPacketPython(), {path});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the binned image of 30 frames"), [] { return binnedImage() != nullptr; });
    waitWindowGone(QStringLiteral("About Qorvane"));
    // The window whose view shows the image, by its title.
    const QString title = onMain([] { return journeySteps::windowTitleShowing(binnedImage); });
    check(!title.isEmpty() && onMain([&] { return journeySteps::imageWindowWithView(title) != nullptr; }),
          QStringLiteral("the image's window; windows: %1").arg(windowTitles().join(QLatin1String(", "))));
    return title;
}

// The image window's "add points" switch (tag 110) clicked on, as a user does.
void switchBinnedAddPointsOn(const QString& title)
{
    const auto addPoints = [title]() -> QAbstractButton* {
        QWidget* w = journeySteps::imageWindowWithView(title);
        if (!w)
            return nullptr;
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->property("tag").toLongLong() == 110 && b->isVisible())
                return b;
        return nullptr;
    };
    const int boxHeight = onMain([&] { return addPoints() ? addPoints()->height() : 0; });
    check(boxHeight > 0, QStringLiteral("the image window's \"add points\""));
    clickAt([&]() -> QWidget* { return addPoints(); }, QPoint(7, boxHeight / 2));
    waitFor(QStringLiteral("\"add points\" on"), [&] { return addPoints() && addPoints()->isChecked(); });
}

// The mouse put at `at` of the image view's viewport, then a key pressed in the image window:
// what a user does holding the mouse over the image.
void keyWithMouseAt(const QString& title, QPoint at, int qtKey)
{
    post([title, at] {
        if (BioImageView* v = journeySteps::imageViewOf(title))
            QCursor::setPos(v->viewport()->mapToGlobal(at));
    });
    moveMouse(
        [title] { return journeySteps::imageViewOf(title) ? journeySteps::imageViewOf(title)->viewport() : nullptr; },
        at);
    waitFor(QStringLiteral("the mouse over the image"), [title, at] {
        BioImageView* v = journeySteps::imageViewOf(title);
        return v && v->viewport()->mapFromGlobal(QCursor::pos()) == at;
    }, 5000);
    post([title, qtKey] {
        if (QWidget* w = journeySteps::imageWindowWithView(title))
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key(qtKey));
    });
}

} // namespace

// needs: xvfb
JOURNEY(track_binned_point_entry_and_circular_analysis)
{
    step(QStringLiteral("numpy writes a binned time lapse with its own pixel size and frame interval"));
    const QString path = folder() + QStringLiteral("/loops.dts");
    const QString title = startAndOpenBinnedLapse(path);
    check(onMain([] {
              SeqImageOnDisk* im = binnedImage();
              return std::abs(im->timeUnitMs - 0.01) < 1e-12 && im->frameMultiplier() == 4000 &&
                     std::abs(im->pixelSizeUm - 0.2f) < 1e-6f && !im->tracker;
          }),
          QStringLiteral("the image's time unit, interval and pixel size as numpy stored them"));
    bringToFront(title);

    step(QStringLiteral("\"add points\" on, then the right arrow over points of an ellipse"));
    switchBinnedAddPointsOn(title);
    // Two turns round an ellipse of semi-axes 10 and 5 frame pixels about (16, 16), its long
    // axis at 30 degrees, one turn every 12 frames: as far as x = 26, which times the binning
    // would lie outside the 32-pixel frame.
    struct Entered {
        QPoint at;
        vec2<double> pixel;
    };
    std::vector<Entered> entered;
    const int points = 24;
    for (int f = 0; f < points; ++f) {
        const double a = 2 * M_PI * f / 12, c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
        const double u = 10 * std::cos(a), w = 5 * std::sin(a);
        const vec2<double> want(16 + u * c - w * s, 16 + u * s + w * c);
        const Entered e = onMain([&] {
            Entered out;
            BioImageView* v = journeySteps::imageViewOf(title);
            const bioImageDrawing::PanelGeometry g = v->geometry();
            out.at = QPoint(int(std::lround(want.x * g.zoomX - g.scrollX)), int(std::lround(want.y * g.zoomY - g.scrollY)));
            out.pixel = v->viewPosToPixel(vec2<double>(out.at.x(), out.at.y()));
            return out;
        });
        check(onMain([&] { return journeySteps::imageViewOf(title)->viewport()->rect().contains(e.at); }),
              QStringLiteral("point %1 at (%2, %3) is in the view").arg(f).arg(e.at.x()).arg(e.at.y()));
        check(onMain([] { return binnedImage()->currentFrame; }) == f, QStringLiteral("frame %1 shown").arg(f));
        keyWithMouseAt(title, e.at, Qt::Key_Right);
        waitFor(QStringLiteral("point %1 entered and the next frame shown").arg(f), [f] {
            SeqImageOnDisk* im = binnedImage();
            return im && im->tracker && !im->tracker->spots.empty() && im->tracker->spots[0].pointCount() == f + 1 &&
                   im->currentFrame == f + 1;
        });
        entered.push_back(e);
    }
    waitWindow(QStringLiteral("Qdot3D"));

    step(QStringLiteral("the tracker's trajectory holds each point where the mouse was, in frame pixels"));
    const std::vector<CoordT> stored = onMain([] {
        std::vector<CoordT> all;
        for (const segmentT& g : binnedImage()->tracker->spots[0].segments)
            all.insert(all.end(), g.points.begin(), g.points.end());
        return all;
    });
    check(int(stored.size()) == points && onMain([] { return binnedImage()->tracker->spots.size(); }) == 1u,
          QStringLiteral("one trajectory of %1 points (%2)").arg(points).arg(stored.size()));
    for (int f = 0; f < points; ++f)
        check(stored[size_t(f)].frame == f && std::abs(stored[size_t(f)].x - entered[size_t(f)].pixel.x) < 1e-9 &&
                  std::abs(stored[size_t(f)].y - entered[size_t(f)].pixel.y) < 1e-9,
              QStringLiteral("point %1: stored (%2, %3) frame %4, the mouse was over (%5, %6)")
                  .arg(f)
                  .arg(stored[size_t(f)].x)
                  .arg(stored[size_t(f)].y)
                  .arg(stored[size_t(f)].frame)
                  .arg(entered[size_t(f)].pixel.x)
                  .arg(entered[size_t(f)].pixel.y));
    const float trackerInterval = onMain([] { return binnedImage()->tracker->params.frameInterval; });
    check(std::abs(trackerInterval - 40.0f) > 1.0f,
          QStringLiteral("the tracker's own frame interval (%1 ms) is not the image's").arg(trackerInterval));

    step(QStringLiteral("\"Circular analysis\" from the 3-D view list's context menu"));
    auto threeDList = [] {
        QWidget* w = window(QStringLiteral("Qdot3D"));
        return w ? w->findChild<QTreeWidget*>(QStringLiteral("1000")) : nullptr;
    };
    waitFor(QStringLiteral("the trajectory's row in the 3-D view"),
            [&] { return threeDList() && threeDList()->topLevelItemCount() >= 1; });
    const QPoint row = onMain([&] {
        QTreeWidget* list = threeDList();
        const QRect r = list->visualItemRect(list->topLevelItem(0));
        return QPoint(std::min(r.left() + 30, list->viewport()->width() / 2), r.center().y());
    });
    chooseContextMenuItem([threeDList] { return threeDList()->viewport(); }, row, QStringLiteral("Circular analysis"));
    const QString igor = folder() + QStringLiteral("/igor");
    QDir().mkpath(igor);
    answerFolderPanel(QStringLiteral("Choose the folder for Igor Pro files"), igor);
    waitFor(QStringLiteral("the analysis's Igor Text written"),
            [igor] { return !QDir(igor).entryList({QStringLiteral("*.itx")}).isEmpty(); });
    const QString itx = igor + QLatin1Char('/') + QDir(igor).entryList({QStringLiteral("*.itx")}).constFirst();

    step(QStringLiteral("the Log line and the waves, named after the file, against numpy"));
    waitFor(QStringLiteral("the analysis's Log line"), [] {
        return ResultWindow::shared().logPlainText().contains(QStringLiteral("circular analysis loops_0\tvariance\t"));
    });
    // The Log comes to the front with its line, over the 3-D view the command was chosen in.
    waitFor(QStringLiteral("the Log the key window"), [] {
        return programIdle() && NSApp()->keyWindow() && NSApp()->keyWindow()->windowTitle() == QStringLiteral("Log");
    });
    check(onMain([] { return windowTitles().value(0) == QStringLiteral("Log"); }),
          QStringLiteral("the Log stands in front of the 3-D view: ") + onMain([] { return windowTitles().join(", "); }));
    const ItxByNumpy waves = readItxWithNumpy(itx);
    check(waves.ok, QStringLiteral("numpy reads the Igor Text: ") + QString::fromStdString(waves.error));
    check(waves.waves.count("loops_0") && waves.waves.count("loops_0_t") && waves.waves.count("loops_0_fit"),
          QStringLiteral("the waves loops_0, loops_0_t and loops_0_fit"));
    const std::vector<double>& t = waves.waves.at("loops_0_t");
    check(t.size() == size_t(points) && std::abs(t.back() - 40.0 * (points - 1)) < 1e-9,
          QStringLiteral("the times run at the image's 40 ms (last %1)").arg(t.empty() ? -1 : t.back()));
    QString input;
    for (const CoordT& c : stored)
        input += QStringLiteral("%1 %2 %3\n").arg(c.x, 0, 'g', 17).arg(c.y, 0, 'g', 17).arg(c.frame);
    const QString inputPath = folder() + QStringLiteral("/entered.txt");
    {
        QFile f(inputPath);
        check(f.open(QIODevice::WriteOnly) && f.write(input.toUtf8()) == input.toUtf8().size(),
              QStringLiteral("the points written for numpy"));
    }
    // 2 x 0.2 um per frame pixel, 0.01 ms x 4000 per frame.
    const QStringList answer = python(QString::fromUtf8(kCircularPeer),
                                      {inputPath, itx, QStringLiteral("0.4"), QStringLiteral("40"), QStringLiteral("loops_0")})
                                   .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    check(answer.size() == 3 && answer[2].trimmed().toInt() == points, QStringLiteral("numpy's answer: %1").arg(answer.join(' ')));
    check(answer[0].toDouble() < 0.05, QStringLiteral("|v| is the long-axis offset x 0.4 um (largest difference %1)").arg(answer[0]));
    check(answer[1].toDouble() < 1e-9, QStringLiteral("t is (frame - first) x 40 ms (largest difference %1)").arg(answer[1]));
    quit();
}

namespace {

// A Dovek lab series as the lab's program writes it: "<name>.pic" (a 160-byte header with the
// text "cellrun*runs*5*frame ms*0", '@' at byte 99 for little-endian and the geometry at bytes
// 116-140, then each frame after one skipped row of 16-bit pixels) and "<name>.elc" (16-bit
// samples). Two runs of a series, run040 and run041, and a baseline run base040 of the same
// format that bleaches: 20 frames of 100 ms, 8 x 6 pixels.
constexpr const char* kDovekSeriesWriter = R"PY(
import pathlib, struct, sys, numpy
folder = pathlib.Path(sys.argv[1])
F, W, H = 20, 8, 6
def dovek_run(name, pixel):
    lab = bytearray(160)
    text = b'cellrun*1*5*100*0'
    lab[:len(text)] = text
    lab[99] = ord('@')
    for at, v in ((120, W), (122, F * (H + 1)), (124, 1), (126, 1), (138, H + 1), (140, 1)):
        struct.pack_into('<H', lab, at, v)
    frames = numpy.full((F, H + 1, W), 9999, numpy.uint16)
    f, y, x = numpy.mgrid[0:F, 0:H, 0:W]
    frames[:, 1:, :] = numpy.clip(pixel(f, y * W + x), 0, 65535).astype(numpy.uint16)
    (folder / (name + '.pic')).write_bytes(bytes(lab) + frames.astype('<u2').tobytes())
    (folder / (name + '.elc')).write_bytes(b'\x01' * 60)
dovek_run('run040', lambda f, i: 1000 + 300 * numpy.exp(-0.08 * f) + 40 * (f == 12) + i)
dovek_run('run041', lambda f, i: 1200 + 300 * numpy.exp(-0.08 * f) + 60 * (f == 14) + 2 * i)
dovek_run('base040', lambda f, i: 900 + 300 * numpy.exp(-0.08 * f) + i)
)PY";

// The last opened image when it is a Dovek set, or null.
DovekImage* dovekSet()
{
    return dynamic_cast<DovekImage*>(ImageDocumentList::shared().last());
}

// The side panel's control of the tag (the panel shares the image's title; it is the one
// window that is a panel).
QWidget* sidePanelControl(int tag)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* ns = qobject_cast<WindowNS*>(top); ns && ns->isPanel() && ns->isVisible())
            for (QWidget* c : ns->findChildren<QWidget*>()) {
                const QVariant t = c->property("tag");
                if (t.isValid() && t.toLongLong() == tag && c->isVisible())
                    return c;
            }
    return nullptr;
}

// The window of the Dovek set's view.
QWidget* dovekWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QAbstractScrollArea* area : top->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area); view && dovekSet() && view->image() == dovekSet())
                return top;
    return nullptr;
}

// The settings dialog from the side panel's button, edited, then OK.
void dovekSettingsOk(const std::function<void(const QString& dialog)>& edit)
{
    const QString dialog = QStringLiteral("Dovek image set");
    waitFor(QStringLiteral("the side panel's settings button"), [] { return sidePanelControl(16) != nullptr; });
    const QPoint middle = onMain([] { return sidePanelControl(16)->rect().center(); });
    clickAt([] { return sidePanelControl(16); }, middle);
    waitWindow(dialog);
    edit(dialog);
    click(dialog, 1);
    waitWindowGone(dialog);
}

// File › Open of the Dovek run `run` (its ".pic" in the journey's folder), waited for as a set
// of `frames` frames with its A/D window, which is named after the run's ".elc" file; the set's
// window brought to the front. Its title.
QString openDovekRun(const QString& run, int64_t frames)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({folder() + QLatin1Char('/') + run + QStringLiteral(".pic")});
    waitFor(QStringLiteral("the Dovek set of ") + run, [frames] { return dovekSet() && dovekSet()->frameCount == frames; });
    waitWindow(run + QStringLiteral(".elc"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString title = onMain([] { return dovekWindow() ? dovekWindow()->windowTitle() : QString(); });
    check(!title.isEmpty(), QStringLiteral("the set's window"));
    bringToFront(title);
    return title;
}

// In the settings dialog: the round button `tag` clicked (on the round button: the label leaves
// the middle of a wide button empty), the run `run` chosen in the open panel, `answer` given to
// what the dialog asks then, and the button waited for checked.
void chooseDovekRun(const QString& dialog, int tag, const QString& what, const QString& run,
                    const std::function<void()>& answer = {})
{
    const int h = onMain([dialog, tag] { return control(dialog, tag) ? control(dialog, tag)->height() : 0; });
    check(h > 0, QStringLiteral("the dialog's ") + what);
    clickAt([dialog, tag] { return control(dialog, tag); }, QPoint(7, h / 2));
    answerOpenPanel({folder() + QLatin1Char('/') + run + QStringLiteral(".pic")});
    if (answer)
        answer();
    waitFor(what + QStringLiteral(" chosen"), [dialog, tag] {
        auto* b = qobject_cast<QAbstractButton*>(control(dialog, tag));
        return b && b->isChecked();
    });
}

} // namespace

// The baseline run's per-pixel fit is made once: a second OK with the same settings and a step
// to the next run of the series reuse it.
JOURNEY(dovek_baseline_fit_made_once_for_two_oks_and_a_series_step)
{
    step(QStringLiteral("numpy writes a Dovek series of two runs and a baseline run"));
    python(QString::fromUtf8(kDovekSeriesWriter), {folder()});
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = openDovekRun(QStringLiteral("run040"), 20);
    const int64_t before = onMain([] { return dovekSet()->baselineFitsMade; });

    step(QStringLiteral("\"fit line\" with the baseline run, OK"));
    dovekSettingsOk([](const QString& dialog) {
        chooseDovekRun(dialog, 17, QStringLiteral("\"fit line\""), QStringLiteral("base040"));
    });
    waitFor(QStringLiteral("the baseline run fitted with a line"), [] {
        DovekImage* set = dovekSet();
        return set && set->baselineImage && set->baselineImage->fitModel == 4 && set->settings.baselineMode == 4;
    });
    check(onMain([] { return dovekSet()->baselineFitsMade; }) == before + 1, QStringLiteral("one fit"));
    const float corrected = onMain([] { return static_cast<const float*>(dovekSet()->rawDataPtr(12, 0, 0))[7]; });

    step(QStringLiteral("the dialog again, OK without a change: computed with the same fit"));
    dovekSettingsOk([](const QString&) {});
    check(onMain([] { return dovekSet()->baselineFitsMade; }) == before + 1,
          QStringLiteral("still one fit after the second OK (%1)").arg(onMain([] { return dovekSet()->baselineFitsMade; }) - before));
    check(onMain([] { return static_cast<const float*>(dovekSet()->rawDataPtr(12, 0, 0))[7]; }) == corrected,
          QStringLiteral("the frames as the first OK corrected them"));

    step(QStringLiteral("the next run of the series from the window's \">\" button"));
    const auto nextButton = [] { return dovekWindow() ? dovekWindow()->findChild<QWidget*>(QStringLiteral("nextSegment")) : nullptr; };
    check(onMain([&] { return nextButton() && nextButton()->isVisible() && nextButton()->isEnabled(); }),
          QStringLiteral("the window's \">\" button"));
    clickAt(nextButton, onMain([&] { return nextButton()->rect().center(); }));
    waitFor(QStringLiteral("run041 shown"), [] {
        DovekImage* set = dovekSet();
        return set && QFileInfo(set->raw.file.url.toLocalFile()).completeBaseName() == QStringLiteral("run041");
    });
    waitWindow(QStringLiteral("run041.elc"));
    check(onMain([] { return windows(QStringLiteral("run040.elc")).isEmpty(); }),
          QStringLiteral("one A/D window, renamed for run041"));
    check(onMain([] {
              DovekImage* set = dovekSet();
              return set->baselineImage && set->baselineImage->fitModel == 4 && set->settings.baselineMode == 4;
          }),
          QStringLiteral("the baseline run and its fit follow the series"));
    check(onMain([] { return dovekSet()->baselineFitsMade; }) == before + 1,
          QStringLiteral("still one fit after the step (%1)").arg(onMain([] { return dovekSet()->baselineFitsMade; }) - before));
    check(onMain([] { return static_cast<const float*>(dovekSet()->rawDataPtr(12, 0, 0))[7]; }) != corrected,
          QStringLiteral("the frames are run041's"));
    quit();
}

namespace {

// Two runs of a Dovek series through two regions of the chip, run060 at chip column 0 and run061
// at column 2, a baseline run base060 of run060's region and a lone picture chip060 (values 800
// to 1035): 20 frames of 100 ms, 8 x 6 pixels.
constexpr const char* kDovekShiftedSeriesWriter = R"PY(
import pathlib, struct, sys, numpy
folder = pathlib.Path(sys.argv[1])
F, W, H = 20, 8, 6
def dovek_run(name, x0, pixel, elc):
    lab = bytearray(160)
    text = b'cellrun*1*5*100*0'
    lab[:len(text)] = text
    lab[99] = ord('@')
    for at, v in ((116, x0), (120, W), (122, F * (H + 1)), (124, 1), (126, 1), (138, H + 1), (140, 1)):
        struct.pack_into('<H', lab, at, v)
    frames = numpy.full((F, H + 1, W), 9999, numpy.uint16)
    f, y, x = numpy.mgrid[0:F, 0:H, 0:W]
    frames[:, 1:, :] = numpy.clip(pixel(f, y * W + x), 0, 65535).astype(numpy.uint16)
    (folder / (name + '.pic')).write_bytes(bytes(lab) + frames.astype('<u2').tobytes())
    if elc:
        (folder / (name + '.elc')).write_bytes(b'\x01' * 60)
dovek_run('run060', 0, lambda f, i: 1000 + 300 * numpy.exp(-0.08 * f) + i, True)
dovek_run('run061', 2, lambda f, i: 1200 + 300 * numpy.exp(-0.08 * f) + 2 * i, True)
dovek_run('base060', 0, lambda f, i: 900 + 300 * numpy.exp(-0.08 * f) + i, False)
dovek_run('chip060', 0, lambda f, i: 800 + 0 * f + 5 * i, False)
print(struct.unpack_from('<H', (folder / 'run061.pic').read_bytes(), 116)[0])
)PY";

} // namespace

// A baseline run chosen for one run of a series does not fit the next run, recorded through
// another region of the chip: the step to it says so and leaves the baseline out, also when the
// baseline file is no longer where it was chosen (the set goes on with the one it read).
JOURNEY(dovek_series_step_drops_a_kept_baseline_of_another_region)
{
    step(QStringLiteral("numpy writes two runs through two regions and a baseline run of the first"));
    const QString origin = python(QString::fromUtf8(kDovekShiftedSeriesWriter), {folder()}).trimmed();
    check(origin == QStringLiteral("2"), QStringLiteral("run061 starts at chip column 2: ") + origin);
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = openDovekRun(QStringLiteral("run060"), 20);

    step(QStringLiteral("\"fit line\" with base060, OK"));
    dovekSettingsOk([](const QString& dialog) {
        chooseDovekRun(dialog, 17, QStringLiteral("\"fit line\""), QStringLiteral("base060"));
    });
    waitFor(QStringLiteral("run060 corrected with base060's fit"), [] {
        DovekImage* set = dovekSet();
        return set && set->baselineImage && set->baselineImage->fitModel == 4 && set->settings.baselineMode == 4;
    });

    step(QStringLiteral("base060.pic moved away, then the window's \">\" button"));
    check(QDir(folder()).mkdir(QStringLiteral("moved")) &&
              QFile::rename(folder() + QStringLiteral("/base060.pic"), folder() + QStringLiteral("/moved/base060.pic")),
          QStringLiteral("base060.pic moved into moved/"));
    const auto nextButton = [] { return dovekWindow() ? dovekWindow()->findChild<QWidget*>(QStringLiteral("nextSegment")) : nullptr; };
    check(onMain([&] { return nextButton() && nextButton()->isVisible() && nextButton()->isEnabled(); }),
          QStringLiteral("the window's \">\" button"));
    clickAt(nextButton, onMain([&] { return nextButton()->rect().center(); }));
    const QString said = answerAlert();
    check(said == QStringLiteral("Format incompatible. Baseline and/or autofluorescence information was detouched."),
          QStringLiteral("the alert says the baseline was left out: ") + said);
    check(onMain([] {
              DovekImage* set = dovekSet();
              return set && QFileInfo(set->raw.file.url.toLocalFile()).completeBaseName() == QStringLiteral("run061") &&
                     !set->baselineImage && set->settings.baselineMode == 0;
          }),
          QStringLiteral("run061 without a baseline image, its baseline mode none"));
    quit();
}

// The full frame picture chosen in a set's settings dialog shows with the display range its own
// parameter file keeps (saved when the picture was looked at alone), not the range of its values.
JOURNEY(dovek_full_frame_shows_with_the_display_range_of_its_parameter_file)
{
    step(QStringLiteral("numpy writes a Dovek run and a lone picture; the picture's parameter file keeps 123 to 4567"));
    const QString origin = python(QString::fromUtf8(kDovekShiftedSeriesWriter), {folder()}).trimmed();
    check(origin == QStringLiteral("2"), QStringLiteral("numpy wrote the runs: ") + origin);
    start();
    waitWindow(QStringLiteral("Log"));
    const QString dir = folder();
    const bool written = onMain([dir] {
        SeqImageOffline alone(1);
        PacketLocation at(QUrl::fromLocalFile(dir + QStringLiteral("/chip060.pic")), 0);
        vec2<double> range(123, 4567);
        return readDovekLabFile(&alone, &at, true, false) == 0 && alone.setDispRange(range) == 0 &&
               writeImageParamFile(alone, fileT(QUrl::fromLocalFile(dir + QStringLiteral("/chip060.pic_chip060.qvprm")))) == 0;
    });
    check(written, QStringLiteral("chip060's parameter file written"));
    const QString title = openDovekRun(QStringLiteral("run060"), 20);

    step(QStringLiteral("\"full frame image\" with chip060, OK"));
    dovekSettingsOk([](const QString& dialog) {
        chooseDovekRun(dialog, 10, QStringLiteral("\"full frame image\""), QStringLiteral("chip060"));
    });
    step(QStringLiteral("the full frame's display range"));
    waitFor(QStringLiteral("the full frame chip060 read"), [] {
        DovekImage* set = dovekSet();
        SeqImageOffline::RefImage* full = set ? set->referenceImageIfMade() : nullptr;
        return full && full->dataLoaded;
    });
    const QString range = onMain([] {
        SeqImageOffline::RefImage* full = dovekSet()->referenceImageIfMade();
        return QStringLiteral("%1 to %2").arg(full->dispLut[0].dispMin).arg(full->dispLut[0].dispMax);
    });
    check(range == QStringLiteral("123 to 4567"), QStringLiteral("the full frame's display range: ") + range);
    quit();
}

namespace {

// A scene fixed on the camera chip recorded by two Dovek runs through two regions: run050 over
// chip columns 3-8 and rows 4-8, its autofluorescence run af050 over columns 5-7 and rows 5-7.
// Pixel (f, X, Y) at chip position (X, Y) holds 200 + 3 X + 5 Y + (X + 2 Y) f; 30 frames of
// 100 ms, the shutter at 400 ms. Prints, for frame 20 of the run's pixels 15 (chip (6, 6), inside
// both regions) and 0 (chip (3, 4), outside the autofluorescence region), the run less its
// background (frames 1 and 2) less the autofluorescence pixel at the same chip position (the
// nearest edge pixel outside its region) less its own background.
constexpr const char* kDovekRegionsWriter = R"PY(
import pathlib, struct, sys, numpy as np
folder = pathlib.Path(sys.argv[1])
F = 30
def run(name, x0, y0, w, h):
    lab = bytearray(160)
    text = b'scene*1*5*100*400'
    lab[:len(text)] = text
    lab[99] = ord('@')
    for at, v in ((116, x0), (118, y0 - 1), (120, w), (122, F * (h + 1)), (124, 1), (126, 1), (138, h + 1), (140, 1)):
        struct.pack_into('<H', lab, at, v)
    f, Y, X = np.meshgrid(np.arange(F), y0 + np.arange(h), x0 + np.arange(w), indexing='ij')
    pix = (200 + 3 * X + 5 * Y + (X + 2 * Y) * f).astype('<u2')
    rows = np.concatenate([np.full((F, 1, w), 9999, '<u2'), pix], axis=1)
    (folder / (name + '.pic')).write_bytes(bytes(lab) + rows.tobytes())
    (folder / (name + '.elc')).write_bytes(b'\x01' * 60)
    return pix.astype(float)
raw = run('run050', 3, 4, 6, 5)
af = run('af050', 5, 5, 3, 3)
data = raw - raw[1:3].mean(axis=0)
auto = af - af[1:3].mean(axis=0)
def corrected(x, y):
    ax, ay = min(max(3 + x - 5, 0), 2), min(max(4 + y - 5, 0), 2)
    return data[20, y, x] - auto[20, ay, ax]
print(corrected(3, 2), corrected(0, 0))
)PY";

} // namespace

// The autofluorescence run of another region, chosen in the set's settings dialog (its format
// differs from the run's, which the dialog asks about), is taken off each pixel at the same
// place on the chip: where both regions see the scene nothing is left.
JOURNEY(dovek_autofluorescence_of_another_region_is_taken_off_on_the_chip)
{
    step(QStringLiteral("numpy writes a Dovek run and an autofluorescence run through a smaller region"));
    const QStringList want =
        python(QString::fromUtf8(kDovekRegionsWriter), {folder()}).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    check(want.size() == 2, QStringLiteral("numpy's values: ") + want.join(QLatin1Char(' ')));
    const double inside = want.value(0).toDouble(), outside = want.value(1).toDouble();
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = openDovekRun(QStringLiteral("run050"), 30);

    step(QStringLiteral("the autofluorescence image af050 in the settings dialog, used as it is, OK"));
    dovekSettingsOk([](const QString& dialog) {
        chooseDovekRun(dialog, 35, QStringLiteral("autofluorescence image"), QStringLiteral("af050"), [] {
            const QString said = answerAlert(QStringLiteral("Ok"));
            check(said.contains(QStringLiteral("Use it anyway?")), QStringLiteral("the dialog asked about the format: ") + said);
        });
    });
    waitFor(QStringLiteral("frame 21 less the autofluorescence at the same chip position: %1 and %2").arg(inside).arg(outside),
            [inside, outside] {
                return onMain([inside, outside] {
                    DovekImage* set = dovekSet();
                    if (!set || !set->autoflImage || set->settings.autoflSource != 1)
                        return false;
                    const auto* frame = static_cast<const float*>(set->rawDataPtr(20, 0, 0));
                    return frame && std::fabs(frame[15] - inside) < 1e-2 && std::fabs(frame[0] - outside) < 1e-2;
                });
            });
    quit();
}

namespace {

QOpenGLWidget* binnedTrajectoryView()
{
    QWidget* w = window(QStringLiteral("Qdot3D"));
    return w ? w->findChild<QOpenGLWidget*>(QStringLiteral("openglView")) : nullptr;
}

// The 3-D view's "frame" switch (its controls are named by their tags).
QCheckBox* binnedFrameSwitch()
{
    QWidget* w = window(QStringLiteral("Qdot3D"));
    return w ? w->findChild<QCheckBox*>(QStringLiteral("1006")) : nullptr;
}

} // namespace

// Trajectory points entered on a binned image lie in the 3-D view over the pixels they were
// entered at: the frame plane off (its "frame" switch), each point's ball is drawn where the
// view's own frame placement puts that frame pixel (the frame's longer side of 32 pixels spans
// 0.8 units about the centre, rows downwards; the frame index is the depth, 1.6 units for the
// 30 frames), seen through the view's camera.
// needs: xvfb
JOURNEY(track_binned_points_lie_over_their_pixels_in_the_3d_view)
{
    step(QStringLiteral("numpy writes a binned time lapse of 32 x 32 frame pixels"));
    const QString path = folder() + QStringLiteral("/binned.dts");
    const QString title = startAndOpenBinnedLapse(path);
    bringToFront(title);

    step(QStringLiteral("\"add points\" on, then the right arrow over two points of the lower right"));
    switchBinnedAddPointsOn(title);
    // Far from the view's axes (along the frame's top and left edges) and from each other.
    const vec2<double> wanted[2] = {{26.3, 25.6}, {20.4, 28.2}};
    for (int f = 0; f < 2; ++f) {
        const QPoint at = onMain([&] {
            BioImageView* v = journeySteps::imageViewOf(title);
            const bioImageDrawing::PanelGeometry g = v->geometry();
            return QPoint(int(std::lround(wanted[f].x * g.zoomX - g.scrollX)),
                          int(std::lround(wanted[f].y * g.zoomY - g.scrollY)));
        });
        check(onMain([&] { return journeySteps::imageViewOf(title)->viewport()->rect().contains(at); }),
              QStringLiteral("point %1 at (%2, %3) is in the view").arg(f).arg(at.x()).arg(at.y()));
        keyWithMouseAt(title, at, Qt::Key_Right);
        waitFor(QStringLiteral("point %1 entered and the next frame shown").arg(f), [f] {
            SeqImageOnDisk* im = binnedImage();
            return im && im->tracker && !im->tracker->spots.empty() && im->tracker->spots[0].pointCount() == f + 1 &&
                   im->currentFrame == f + 1;
        });
    }
    waitWindow(QStringLiteral("Qdot3D"));
    waitFor(QStringLiteral("the 3-D view shown"), [] { return binnedTrajectoryView() && binnedTrajectoryView()->isVisible(); });
    const std::vector<CoordT> points = onMain([] {
        std::vector<CoordT> all;
        for (const segmentT& g : binnedImage()->tracker->spots[0].segments)
            all.insert(all.end(), g.points.begin(), g.points.end());
        return all;
    });
    check(points.size() == 2u && points[0].x > 16 && points[0].y > 16 && points[1].x > 16 && points[1].y > 16,
          QStringLiteral("two points in the lower right quarter of the frame (%1)").arg(points.size()));

    journeySteps::clickCheckBox(QStringLiteral("the 3-D view's \"frame\" off"),
                                [] { return binnedFrameSwitch(); });
    waitFor(QStringLiteral("the frame plane off"), [] {
        QCheckBox* box = binnedFrameSwitch();
        return box && !box->isChecked() && !binnedImage()->tracker->view3d.showFramePlane;
    });

    step(QStringLiteral("the view drawn, and each ball over its frame pixel"));
    auto swapped = std::make_shared<std::atomic<int>>(0);
    runOnMain([swapped] {
        if (QOpenGLWidget* gl = binnedTrajectoryView()) {
            QObject::connect(gl, &QOpenGLWidget::frameSwapped, gl, [swapped] { ++*swapped; });
            gl->update();
        }
    });
    waitFor(QStringLiteral("the 3-D view drawn"), [swapped] { return swapped->load() > 0; });
    const QImage drawn = onMain([] {
        QOpenGLWidget* gl = binnedTrajectoryView();
        return gl ? gl->grabFramebuffer().convertToFormat(QImage::Format_RGB32) : QImage();
    });
    check(!drawn.isNull(), QStringLiteral("the 3-D view's picture"));
    const view3d::Mat4 mvp = onMain([] {
        QDotTracker3D* gl = qdotTracker3DObjectOf(binnedImage());
        return gl ? gl->mvp() : view3d::identity();
    });
    const QRgb background = drawn.pixel(2, drawn.height() - 3);
    for (const CoordT& c : points) {
        // 0.8 / 32 units per frame pixel; the ball at the pixel's n(x + 0.5).
        const double unit = 0.8 / 32;
        const double x = -0.4 + std::round(c.x + 0.5) * unit, y = 0.4 - std::round(c.y + 0.5) * unit;
        const double z = double(c.frame) * 1.6 / 30 - 0.8;
        const std::array<double, 3> ndc = view3d::transformPoint(mvp, x, y, z);
        const QPoint at(int(std::lround((ndc[0] + 1) / 2 * drawn.width())),
                        int(std::lround((1 - ndc[1]) / 2 * drawn.height())));
        bool ball = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (drawn.rect().contains(at + QPoint(dx, dy)) && drawn.pixel(at + QPoint(dx, dy)) != background)
                    ball = true;
        check(ball, QStringLiteral("the ball of frame %1's point (%2, %3) is drawn at (%4, %5) of the view")
                        .arg(c.frame)
                        .arg(c.x)
                        .arg(c.y)
                        .arg(at.x())
                        .arg(at.y()));
    }
    quit();
}

} // namespace qvj_journeysTracking2
