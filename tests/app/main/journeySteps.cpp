#include "tests/app/main/journeySteps.h"
#include "platform/files/desktopOpenable.h"
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeyDesktopUrls.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/support/testPaths.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "app/ResultWindow.h"
#include "app/shellGlue.h"
#include "core/fileT.h"
#include "sequence/core/SeqImageOffline.h"
#include "image/formats/NativeImageFile.h"
#include "app/model/imageDocuments.h"
#include "ephys/formats/view/EEGReader.h"
#include "ephys/online/view/AdOnline.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "events/eventDetect.h"
#include "events/eventDetectInfo.h"
#include "events/view/EventEnsembleController.h"
#include "events/view/SpikeTimingDialog.h"
#include "fcs/ExtractedCorrelation.h"
#include "fcs/view/CorrelationWindow.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/core/view/ParamFileImportDialog.h"
#include "app/AVMovieWindowController.h"
#include "app/view3dGlue.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementImage.h"
#include "layout/view/LayoutView.h"
#include "plot/view/GraphViewNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/view/SeqHistogramWindow.h"
#include "sequence/plots/SeqFilePlot.h"
#include "sequence/plots/view/SeqPlotView.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "view3d/BioImage3D.h"
#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"
#include "image/tools/BioImageUtilDlg.h"
#include "app/BioImageWindow.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/WindowPlacementNS.h"
#include "ui/MyDataBrowser.h"
#include "ui/SlideTextEditNS.h"
#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "ui/wincNS.h"
#include "ui/windowList.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMap>
#include <QLineEdit>
#include <QPixmap>
#include <QPrintDialog>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QApplication>
#include <QStyleOptionButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QColor>
#include <QColorDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QDragMoveEvent>
#include <QMouseEvent>
#include <QMessageBox>
#include <QModelIndex>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QTreeView>
#include <QTreeWidget>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <csignal>

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>
#include <string>

using namespace journey;

namespace {

// The first sweep of an ABF sample (current clamp, a ramp firing action potentials), read by neo
// and written by numpy as an A/D record file of the program (one packet, 0.05 ms a point, 0.01 mV
// a count); the spikes found by the numpy rule (runs at or above 1 mV at least 1 ms long, gaps of
// up to 0.2 ms bridged) are printed (kSpikeRunCount, below).
const char* const kAdRecordFromAbf =
    "import sys, neo, numpy as np\n"
    "b = neo.io.AxonIO(sys.argv[1]).read_block()\n"
    "s = b.segments[0].analogsignals[0]\n"
    "c = np.round(np.asarray(s.rescale('mV').magnitude[:, 0], float) / 0.01).astype('<i2')\n"
    "write_ad_record(sys.argv[2], c, (sys.argv[3] if len(sys.argv) > 3 else '17o05027').encode(), b'neo IC')\n"
    "v = c.astype(np.float32) * np.float32(0.01)\n"
    "a = (v >= 1).astype(np.int8)\n"
    "d = np.diff(np.concatenate(([0], a, [0])))\n";

// Counts the runs of points at or above the threshold at least 20 points (1 ms) long, gaps of up
// to 4 points (0.2 ms) bridged, from `d`, the steps of the record's padded mask.
const char* const kSpikeRunCount =
    "runs = []\n"
    "for st, en in zip(np.flatnonzero(d == 1), np.flatnonzero(d == -1) - 1):\n"
    "    if runs and st - runs[-1][1] - 1 <= 4:\n"
    "        runs[-1][1] = en\n"
    "    else:\n"
    "        runs.append([st, en])\n"
    "print(sum(1 for st, en in runs if en - st + 1 >= 20))\n";

} // namespace

QAction* journeySteps::shownMenuItem(QMenu* menu, const QString& item)
{
    if (!menu)
        return nullptr;
    emit menu->aboutToShow();
    for (QAction* a : menu->actions())
        if (a->text() == item)
            return a;
    return nullptr;
}

// Chooses an item of a pull-down button's menu (the event information's "Action"), as its
// popup shows it: the menu's validation runs first, and the journey fails when the item is
// missing or disabled.
void journeySteps::choosePullDown(const QString& title, const QString& buttonText, const QString& item)
{
    step(QStringLiteral("choose \"%1\" from \"%2\" of \"%3\"").arg(item, buttonText, title));
    auto find = [title, buttonText, item]() -> QAction* {
        auto* b = qobject_cast<QToolButton*>(button(title, buttonText));
        return shownMenuItem(b ? b->menu() : nullptr, item);
    };
    check(onMain([&] { return find() != nullptr; }), QStringLiteral("no item \"%1\" under \"%2\"").arg(item, buttonText));
    check(onMain([&] { return find()->isEnabled(); }), QStringLiteral("the item \"%1\" is disabled").arg(item));
    post([find] {
        if (QAction* a = find(); a && a->isEnabled())
            a->trigger();
    });
}

QString journeySteps::startAndOpenRampRecord()
{
    const QString record = writeRampRecord(QStringLiteral("ramp.DTA"));
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("ramp"));
    return record;
}

void journeySteps::startAndCorrelateAdRecord(const QString& file, const QString& windowTitle)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(windowTitle);
    bringToFront(windowTitle);
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("time correlation")});
}

AdDialog* journeySteps::startAndOpenToneRecord(const QString& writer)
{
    const QString record = folder() + QStringLiteral("/tone.DTA");
    python(writer.isEmpty() ? QString::fromLatin1(kAdToneRecord) : writer, {record});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("tone"));
    bringToFront(QStringLiteral("tone"));
    AdDialog* const ad = onMain([] { return AdOptionMenu::currentAdWindow(); });
    check(ad != nullptr, QStringLiteral("the A/D window"));
    return ad;
}

QString journeySteps::spikeRunCountPython() { return QString::fromLatin1(kSpikeRunCount); }

QString journeySteps::writeRampRecord(const QString& name)
{
    const QString sample = QString::fromStdString(std::string(QV_SAMPLES_DIR) + "/abf/17o05027_ic_ramp.abf");
    const QString record = folder() + QLatin1Char('/') + name;
    python(adRecordWriterPython() + QString::fromLatin1(kAdRecordFromAbf) + spikeRunCountPython(), {sample, record});
    return record;
}

int journeySteps::detectRampEvents(const QByteArray& dataID)
{
    const QString sample = QString::fromStdString(std::string(QV_SAMPLES_DIR) + "/abf/17o05027_ic_ramp.abf");
    const QString record = folder() + QStringLiteral("/ramp.DTA");
    const int expected =
        python(adRecordWriterPython() + QString::fromLatin1(kAdRecordFromAbf) + spikeRunCountPython(),
               {sample, record, QString::fromLatin1(dataID)})
            .trimmed()
            .toInt();
    check(expected > 0, QStringLiteral("the peer finds spikes in the sample"));

    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("ramp"));   // the A/D window, titled by its file
    bringToFront(QStringLiteral("ramp"));

    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    type(dialog, 27, QStringLiteral("1"));     // set 1: threshold 1 mV
    type(dialog, 28, QStringLiteral("1"));     // shortest event 1 ms
    type(dialog, 30, QStringLiteral("0.2"));   // gap 0.2 ms
    const int found = detectedEventCount(dialog);
    check(found == expected, QStringLiteral("set 1 found %1 events, numpy %2").arg(found).arg(expected));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);

    waitWindow(QStringLiteral("Event Info"));
    return found;
}

QString journeySteps::startAndOpenStack(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(QStringLiteral("TIFF read options"));
    click(QStringLiteral("TIFF read options"), 1);
    waitWindow(name);
    bringToFront(name);
    return name;
}

QString journeySteps::writeTracerLineStack(const QString& name)
{
    const QString path = folder() + QLatin1Char('/') + name;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.full((8, 32, 32), 10, numpy.uint8)\n"
                          "d[4, 16, 4:28] = 200\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

QString journeySteps::tracerSpineTypes()
{
    return onMain([] {
        QStringList types;
        tagMainWindow* r = mainWindowRecord();
        NsModel* m = r && r->workspace ? workspaceModel(r->workspace) : nullptr;
        if (m)
            for (auto s = ns_model_begin_spines(m); s != ns_model_end_spines(m); ++s)
                types << QString::number((*s)->type);
        return types.join(QLatin1Char(' '));
    });
}

QString journeySteps::makeSpineClassifierAndReadItsClasses(const QString& stack, const QString& name,
                                                           const QString& classList)
{
    const QString tracer = openStackInTheTracer(writeTracerLineStack(stack));
    const QString file = onMain([] { return nsTracerPaths().classifiers; }) + QStringLiteral("/") + name +
                         QStringLiteral(".nssc");
    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Spine Classifier...")});
    const QString dialog = QStringLiteral("Spine Classifier");
    waitWindow(dialog);
    // The classifier group takes input once a trained classifier is to be used.
    click(dialog, QStringLiteral("Use a trained classifier"));
    click(dialog, QStringLiteral("New..."));
    const QString made = QStringLiteral("New Spine Classifier");
    waitWindow(made);
    // The name and the class list typed into their fields, as a user types them.
    post([made, name, classList] {
        const std::pair<QString, QString> typed[] = {{QStringLiteral("1128"), name}, {QStringLiteral("1127"), classList}};
        for (const auto& [field, text] : typed) {
            QWidget* w = window(made);
            auto* edit = w ? w->findChild<QLineEdit*>(field) : nullptr;
            if (!edit)
                continue;
            edit->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(edit, text);
        }
    });
    waitFor(QStringLiteral("the name and the classes typed"), [made, name, classList] {
        return onMain([made, name, classList] {
            QWidget* w = window(made);
            auto* nameField = w ? w->findChild<QLineEdit*>(QStringLiteral("1128")) : nullptr;
            auto* list = w ? w->findChild<QLineEdit*>(QStringLiteral("1127")) : nullptr;
            return nameField && list && nameField->text() == name && list->text() == classList;
        });
    });
    click(made, QStringLiteral("OK"));
    waitWindowGone(made);
    // Written when the classifier is made, while the Spine Classifier dialog stays open.
    waitFor(QStringLiteral("the classifier file written to its last group"), [file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("[training]");
    });
    const QString classes = python(QStringLiteral("import sys, configparser\n"
                                                  "c = configparser.ConfigParser()\n"
                                                  "c.read(sys.argv[1])\n"
                                                  "print(' '.join('%s=%s' % kv for kv in c.items('classes')))\n"),
                                   {file})
                                .trimmed();
    step(QStringLiteral("the classifier file's classes: ") + classes);
    return classes;
}

QString journeySteps::writeTracerDendrite(const QString& name, bool spineHead, int noiseSeed)
{
    const QString path = folder() + QLatin1Char('/') + name;
    const QString head = spineHead
        ? QStringLiteral("d += 2400 * numpy.exp(-((x - 50) ** 2 + (y - 56) ** 2 + (z - 8) ** 2) / 4.0)\n"
                         "d += 1800 * numpy.exp(-((x - 50) ** 2 + (z - 8) ** 2) / 2.0) * ((y > 48) & (y < 56))\n")
        : QString();
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:16, 0:96, 0:100].astype(float)\n"
                          "d = 2800 * numpy.exp(-((y - 48) ** 2 + (z - 8) ** 2) / 18.0) * ((x > 8) & (x < 92))\n") +
               head +
               QStringLiteral("d = numpy.clip(150 + d + numpy.random.default_rng(%1).normal(0, 20, d.shape), 0, 65535)\n"
                              "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'ZYX'})\n")
                   .arg(noiseSeed),
           {path});
    return path;
}

void journeySteps::seedAndBuildNeurites(const QString& tracer, QPoint seed)
{
    const auto view = [tracer] { return tracerViewIn(tracer); };
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Seed")});
    clickAt(view, tracerViewPointOfPixel(seed.x(), seed.y()));
    waitForTracerJob();
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Build Neurites")});
    waitForTracerJob();
    waitFor(QStringLiteral("the neurites built"), [] {
        return onMain([] {
            tagMainWindow* r = mainWindowRecord();
            return r && r->workspace && ns_model_num_vertices(workspaceFilteredModel(r->workspace)) > 0;
        });
    });
}

void journeySteps::dragSpineByHand(const QString& tracer, QPoint head, QPoint base)
{
    const auto view = [tracer] { return tracerViewIn(tracer); };
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Spine")});
    drag(view, tracerViewPointOfPixel(head.x(), head.y()), tracerViewPointOfPixel(base.x(), base.y()));
    waitForTracerJob();
}

std::vector<uint32_t> journeySteps::tracerSpineNumbers()
{
    return onMain([] {
        std::vector<uint32_t> ids;
        tagMainWindow* r = mainWindowRecord();
        NsModel* m = r && r->workspace ? workspaceModel(r->workspace) : nullptr;
        if (m)
            for (auto s = ns_model_begin_spines(m); s != ns_model_end_spines(m); ++s)
                ids.push_back((*s)->id);
        std::sort(ids.begin(), ids.end());
        return ids;
    });
}

QString journeySteps::openStackInTheTracer(const QString& path)
{
    const QString name = startAndOpenStack(path);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("show")});
    const QString tracer = name + QStringLiteral(" fr1 ch1 - QvNeuron");
    waitWindow(tracer);
    bringToFront(tracer);
    return tracer;
}

QWidget* journeySteps::tracerViewIn(const QString& title)
{
    // Of the windows of that title (the tracer window and its 3-D view), the one with the image.
    for (QWidget* w : windows(title))
        for (QWidget* c : w->findChildren<QWidget*>())
            if (qobject_cast<QvNeuronViewNS*>(c))
                return c;
    return nullptr;
}

void journeySteps::bringTracerToFront(const QString& title)
{
    step(QStringLiteral("bring the tracer window \"%1\" to the front").arg(title));
    auto target = [title]() -> WindowNS* {
        QWidget* view = tracerViewIn(title);
        return view ? qobject_cast<WindowNS*>(view->window()) : nullptr;
    };
    check(onMain([target] { return target() != nullptr; }), QStringLiteral("no tracer window \"%1\"").arg(title));
    post([target] {
        if (WindowNS* w = target())
            w->makeKeyAndOrderFront();
    });
    waitFor(QStringLiteral("the tracer window \"%1\" becoming the key window").arg(title), [target] {
        WindowNS* w = target();
        return w && (w->isKeyWindow() || w->isMainWindow());
    });
}

void journeySteps::optionKeyIn(const QString& where, const std::function<QWidget*()>& view, bool press)
{
    step((press ? QStringLiteral("hold Option down in ") : QStringLiteral("let Option go in ")) + where);
    post([view, press] {
        QWidget* v = view();
        QWidget* w = v ? v->window() : nullptr;
        if (!w)
            return;
        QWidget* target = w->focusWidget() ? w->focusWidget() : w;
        if (press)
            QTest::keyPress(target, Qt::Key_Alt, Qt::AltModifier);
        else
            QTest::keyRelease(target, Qt::Key_Alt, Qt::NoModifier);
    });
}

void journeySteps::waitForTracerJob()
{
    waitFor(QStringLiteral("the tracer's job ended"), [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QStringLiteral("QvNeuron"))
                return false;
        return true;
    }, 120000);
}

namespace {
// Build jobs that have started on the build's thread, counted by the tracer's job probe.
std::atomic<int> buildJobsStarted{0};
}

void journeySteps::buildNeuritesThenSpines()
{
    onMain([] { tracingSetBuildJobProbe([](const _WorkspaceResource*) { ++buildJobsStarted; }); });
    // Each build is waited for from its job's start to its end handled on the main thread.
    int before = buildJobsStarted.load();
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Build Neurites")});
    waitFor(QStringLiteral("the neurites built"), [before] {
        return buildJobsStarted.load() > before && !tracingBuildRunning() && !tracingBuildJobPending();
    }, 120000);
    waitForTracerJob();
    before = buildJobsStarted.load();
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Build Spines")});
    waitFor(QStringLiteral("the spines built"), [before] {
        return buildJobsStarted.load() > before && !tracingBuildJobPending() && !tracingBuildWorkspace();
    }, 120000);
    waitForTracerJob();
    onMain([] { tracingSetBuildJobProbe(nullptr); });
}

QStringList journeySteps::spineClassifiersOffered()
{
    return journey::onMain([] {
        QStringList out;
        QWidget* dialog = journey::window(QStringLiteral("Spine Classifier"));
        if (auto* box = dialog ? dialog->findChild<QComboBox*>(QStringLiteral("1139")) : nullptr)
            for (int i = 0; i < box->count(); ++i)
                out << box->itemText(i);
        return out;
    });
}

QPoint journeySteps::tracerViewPointOfPixel(int x, int y)
{
    return onMain([x, y] {
        tagMainWindow* r = mainWindowRecord();
        if (!r || !r->workspace)
            return QPoint(x, y);
        const float zoom = workspaceViewZoom(r->workspace, 0, 0);
        const WorkspaceScroll scroll = workspaceViewScroll(r->workspace, 0, 0);
        // About the middle of the pixel's span in the view, then moved to where the view reads the
        // pixel back: at a fractional zoom the span's start can read as the pixel before.
        const auto viewOf = [zoom](int p, int64_t s) {
            int64_t v = int64_t((double(p - s) + 0.5) * double(zoom));
            for (int k = 0; k < 3 && displayImageCoord(v, zoom, s) < p; ++k)
                ++v;
            for (int k = 0; k < 3 && displayImageCoord(v, zoom, s) > p; ++k)
                --v;
            return int(v);
        };
        return QPoint(viewOf(x, scroll.x), viewOf(y, scroll.y));
    });
}

void journeySteps::chooseDisplayModeByKeys(const QString& title, const QString& item, int mode)
{
    step(QStringLiteral("the side panel's display mode set to %1 by keys").arg(item));
    const auto modeMenu = [title]() -> QComboBox* {
        for (QWidget* w : windows(title))
            for (QComboBox* box : w->findChildren<QComboBox*>())
                if (box->property("tag").toLongLong() == 15 && box->isVisible())
                    return box;
        return nullptr;
    };
    check(onMain([&] { return modeMenu() != nullptr; }), QStringLiteral("the side panel shows its display-mode pop-up"));
    const int downs = onMain([&] {
        QComboBox* box = modeMenu();
        for (int i = 0; i < box->count(); ++i)
            if (box->itemText(i).startsWith(item))
                return i;
        return -1;
    });
    check(downs >= 0, QStringLiteral("the pop-up offers %1").arg(item));
    post([modeMenu, downs] {
        if (QComboBox* box = modeMenu()) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
            for (int i = 0; i < downs; ++i)
                QTest::keyClick(box, Qt::Key_Down);
        }
    });
    waitFor(QStringLiteral("the image shown in %1").arg(item), [mode] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->getDispMode() == mode;
    });
}

void journeySteps::bringImageWindowToFront(const QString& title)
{
    step(QStringLiteral("click the image window \"%1\"").arg(title));
    post([title] {
        for (QWidget* w : windows(title))
            if (w->windowType() != Qt::Tool) {
                if (auto* ns = qobject_cast<WindowNS*>(w))
                    ns->makeKeyAndOrderFront();
                return;
            }
    });
    waitFor(QStringLiteral("the image window key"), [title] {
        QWidget* a = QApplication::activeWindow();
        return a && a->windowTitle() == title && a->windowType() != Qt::Tool;
    });
}

SeqImageOnDisk* journeySteps::imageTitled(const QString& title)
{
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (doc && doc->windowTitle == title)
            return doc.get();
    return nullptr;
}

void journeySteps::chooseOverlayByKeysAndOk(const QString& host, const QString& overlay)
{
    const QString dialog = QStringLiteral("Overlay and Linking");
    const auto popup = [dialog]() -> QComboBox* { return qobject_cast<QComboBox*>(control(dialog, 5)); };
    const int at = onMain([popup, overlay] { return popup() && popup()->count() == 2 ? popup()->findText(overlay) : -1; });
    check(at >= 0, QStringLiteral("the pop-up offers the two other images"));
    // The keys that end on the overlay's item, each a move a user makes to reach it.
    post([popup, at] {
        if (QComboBox* box = popup()) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, at == 0 ? Qt::Key_End : Qt::Key_Home);
            QTest::keyClick(box, at == 0 ? Qt::Key_Home : Qt::Key_Down);
        }
    });
    waitFor(QStringLiteral("%1 drawn over %2").arg(overlay, host), [host, overlay] {
        return onMain([host, overlay] {
            SeqImageOnDisk* img = imageTitled(host);
            SeqImageOnDisk* over = img ? img->overlayLink.overlayImage() : nullptr;
            return over && over->windowTitle == overlay;
        });
    });
    click(dialog, 1);
    waitWindowGone(dialog);
}

journeySteps::DialogFrames journeySteps::dialogFramesOnScreen(const QString& imageTitle, const QString& dialogTitle)
{
    DialogFrames f = onMain([&] {
        DialogFrames out;
        // The image window, not the side panel, which carries the title of the image it shows.
        QWidget* image = nullptr;
        for (QWidget* w : windows(imageTitle))
            if (w->windowType() != Qt::Tool) {
                image = w;
                break;
            }
        QWidget* dialog = window(dialogTitle);
        if (image && dialog) {
            out.image = placementNS::frameOf(image);
            out.dialog = placementNS::frameOf(dialog);
            out.screen = image->screen() ? image->screen()->availableGeometry() : QRect();
        }
        return out;
    });
    f.text = QStringLiteral("image %1,%2 %3x%4; dialog %5,%6 %7x%8; screen %9x%10")
                 .arg(f.image.x()).arg(f.image.y()).arg(f.image.width()).arg(f.image.height())
                 .arg(f.dialog.x()).arg(f.dialog.y()).arg(f.dialog.width()).arg(f.dialog.height())
                 .arg(f.screen.width()).arg(f.screen.height());
    step(f.text);
    check(!f.image.isEmpty() && !f.dialog.isEmpty(), QStringLiteral("both windows' frames"));
    check(f.screen.contains(f.dialog), QStringLiteral("the dialog is on the screen: ") + f.text);
    return f;
}

QRect journeySteps::scrollBarThumb(QScrollBar* bar)
{
    QStyleOptionSlider o;
    o.initFrom(bar);
    o.subControls = QStyle::SC_All;
    o.orientation = bar->orientation();
    o.minimum = bar->minimum();
    o.maximum = bar->maximum();
    o.sliderPosition = bar->sliderPosition();
    o.sliderValue = bar->value();
    o.singleStep = bar->singleStep();
    o.pageStep = bar->pageStep();
    o.upsideDown = false;
    if (bar->orientation() == Qt::Horizontal)
        o.state |= QStyle::State_Horizontal;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarSlider, bar);
}

LayoutView* journeySteps::layoutViewIn(const QString& title)
{
    for (QWidget* w : windows(title))
        for (QWidget* c : w->findChildren<QWidget*>())
            if (auto* v = dynamic_cast<LayoutView*>(c))
                return v;
    return nullptr;
}

QString journeySteps::startAndOpenTwoChannelPair(const QString& pixels)
{
    const QString tif = folder() + QStringLiteral("/pair.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "t, c, y, x = numpy.mgrid[0:2, 0:2, 0:16, 0:24]\n"
                          "a = %1\n"
                          "tifffile.imwrite(sys.argv[1], a.astype(numpy.uint16), imagej=True, metadata={'axes': 'TCYX'})\n")
               .arg(pixels),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("pair.tif"));
    return tif;
}

QString journeySteps::writeCellPicture()
{
    const QString tif = folder() + QStringLiteral("/cell.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], (numpy.indices((40, 50)).sum(axis=0) * 30).astype(numpy.uint16))\n"),
           {tif});
    return tif;
}

namespace {

// The side panel's range button `tag` beside the image window `imageTitle`, null while it does
// not show (main thread).
QWidget* sidePanelRangeButton(const QString& imageTitle, int tag)
{
    for (QWidget* w : windows(imageTitle))
        if (w->windowType() == Qt::Tool)
            for (QWidget* c : w->findChildren<QWidget*>())
                if (c->property("tag").toLongLong() == tag && c->isVisible())
                    return c;
    return nullptr;
}

} // namespace

QString journeySteps::sidePanelRangeButtonText(const QString& imageTitle, int tag)
{
    auto* b = qobject_cast<QAbstractButton*>(sidePanelRangeButton(imageTitle, tag));
    return b ? b->text() : QString();
}

QString journeySteps::openDisplayRangeDialogInSidePanel(const QString& imageTitle)
{
    const auto rangeButton = [imageTitle]() -> QWidget* { return sidePanelRangeButton(imageTitle, 12); };
    waitFor(QStringLiteral("the side panel shows the image's display range"), [rangeButton] { return rangeButton() != nullptr; });
    const QPoint middle = onMain([&] { return rangeButton()->rect().center(); });
    clickAt(rangeButton, middle);
    const QString rangeDialog = QStringLiteral("Display range");
    waitWindow(rangeDialog);
    waitDialogTakesInput(rangeDialog);
    return rangeDialog;
}

void journeySteps::typeDisplayRangeInSidePanel(const QString& imageTitle, const QString& minimum, const QString& maximum)
{
    const QString rangeDialog = openDisplayRangeDialogInSidePanel(imageTitle);
    type(rangeDialog, 7, minimum);
    type(rangeDialog, 5, maximum);
    click(rangeDialog, 1);
    waitWindowGone(rangeDialog);
}

void journeySteps::checkInTheRatioSettings(const QString& imageTitle, const std::vector<int>& checked)
{
    bringImageWindowToFront(imageTitle);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Ratio and [Ca] parameters...")});
    const QString ratioDialog = QStringLiteral("Ratio and [Ca] parameters");
    waitWindow(ratioDialog);
    for (const int item : checked)
        setChecked(ratioDialog, item, true);
    click(ratioDialog, QStringLiteral("OK"));
    waitWindowGone(ratioDialog);
}

void journeySteps::chooseFOverF0OfTheFirstFrame(const QString& imageTitle)
{
    checkInTheRatioSettings(imageTitle, {27});  // F/F0
    waitFor(QStringLiteral("the image divides by F0 of its first frame"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->ratio.ratioMode == 1 && im->ratio.f0Frame_ == 0 && im->ratio.f0AverageFrameN_ == 1;
    });
}

QString journeySteps::chooseAnExternalF0Image(const QString& imageTitle, const QString& imageMenu,
                                             const QString& f0Path)
{
    bringToFront(imageTitle);
    chooseMenu({imageMenu, QStringLiteral("Ratio and [Ca] parameters...")});
    const QString ratioDialog = QStringLiteral("Ratio and [Ca] parameters");
    waitWindow(ratioDialog);
    setChecked(ratioDialog, 27, true);   // F/F0
    waitFor(QStringLiteral("the external F0 image offered"), [ratioDialog] {
        QWidget* box = control(ratioDialog, 32);
        return box && box->isEnabled();
    });
    click(ratioDialog, 32);   // external F0 image: the panel "Choose an F0 image" opens
    answerOpenPanel({f0Path});
    return ratioDialog;
}

journeySteps::F0BandColumns journeySteps::f0BandColumns(const QImage& picture)
{
    const int grey = int(std::lround(47872.0 / 65535 * 255));
    F0BandColumns out;
    std::vector<int> band(size_t(std::max(picture.width(), 0)), 0);
    for (int x = 0; x < picture.width(); ++x) {
        int red = 0;
        for (int y = 0; y < picture.height(); ++y) {
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - grey) <= 1 && c.green() == c.red() && c.blue() == c.red())
                ++band[size_t(x)];
            if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                ++red;
        }
        if (red > 0) {
            out.curveLeft = out.curveLeft < 0 ? x : out.curveLeft;
            out.curveRight = x;
        }
    }
    for (int x = std::max(out.curveLeft, 0); x <= out.curveRight; ++x)
        if (band[size_t(x)] > picture.height() / 3) {
            out.bandLeft = out.bandLeft < 0 ? x : out.bandLeft;
            out.bandRight = x;
            ++out.bandColumns;
        }
    return out;
}

double journeySteps::writeRisingTimeLapse(const QString& path)
{
    const QStringList printed = python(QStringLiteral(
                                           "import sys, numpy, tifffile\n"
                                           "f, y, x = numpy.mgrid[0:8, 0:24, 0:32]\n"
                                           "pix = (1000 + 40 * f + (7 * x + 3 * y) % 20).astype(numpy.uint16)\n"
                                           "tifffile.imwrite(sys.argv[1], pix, photometric='minisblack')\n"
                                           "d = pix[5].astype(float) - pix[0]\n"
                                           "assert d.min() == d.max()\n"
                                           "print(d.mean())\n"),
                                       {path})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(printed.size() == 1, QStringLiteral("numpy gave frame 5 less frame 0: ") + printed.join(QLatin1Char(' ')));
    return printed.value(0).toDouble();
}

double journeySteps::raw1PlotValue(const SeqImageOnDisk* image, int64_t frame, int dataSet)
{
    if (image)
        for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(image))
            if (p->plot() && p->plot()->kind == 1001 && p->isOpen() && p->plot()->pointCount() > frame &&
                p->plot()->unitCount() >= 1)
                return double(p->plot()->value(0, frame, dataSet));
    return std::nan("");
}

QString journeySteps::drawFirstRoi(const QString& imageTitle, QPoint from, QPoint to)
{
    drag([imageTitle] { return imageViewport(imageTitle); }, from, to);
    const QString plot = QStringLiteral("re: raw1 plot$");
    waitWindow(plot);
    waitFor(QStringLiteral("one ROI"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->roiList.count() == 1;
    });
    return plot;
}

std::function<QWidget*()> journeySteps::plotGraphInFront(const QString& plot)
{
    bringToFront(plot);
    const auto graph = [plot] {
        QWidget* w = window(plot);
        return w ? static_cast<QWidget*>(w->findChild<GraphViewNS*>()) : nullptr;
    };
    waitFor(QStringLiteral("the plot's graph"), [graph] { return graph() && graph()->isVisible(); });
    return graph;
}

namespace {

QString plotDisplayRangeDialog() { return QStringLiteral("Display Range"); }

} // namespace

double journeySteps::plotDisplayRangeUnitSec()
{
    auto* label = qobject_cast<QLabel*>(control(plotDisplayRangeDialog(), 12));
    const QMap<QString, double> units = {{QStringLiteral("X axis  [sec]"), 1.0},
                                         {QStringLiteral("X axis  [msec]"), 0.001},
                                         {QStringLiteral("X axis  [min]"), 60.0}};
    return label ? units.value(label->text(), NAN) : NAN;
}

std::function<QWidget*()> journeySteps::differentiateThePlot(const std::function<QWidget*()>& graph)
{
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("Differentiate"));
    const QString child = QStringLiteral("re:^raw1_diff$");
    waitWindow(child);
    return plotGraphInFront(child);
}

double journeySteps::openPlotDisplayRange(const std::function<QWidget*()>& graph)
{
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("Disp Range..."));
    waitDialogTakesInput(plotDisplayRangeDialog());
    const double unitSec = onMain([] { return plotDisplayRangeUnitSec(); });
    check(std::isfinite(unitSec), QStringLiteral("the dialog names its time unit"));
    return unitSec;
}

void journeySteps::typePlotDisplayRangeSeconds(int tag, double seconds, double unitSec)
{
    doubleClick(plotDisplayRangeDialog(), tag);
    waitFor(tag == 8 ? QStringLiteral("the start field taking typing") : QStringLiteral("the end field taking typing"),
            [tag] {
                auto* f = qobject_cast<SlideTextEditNS*>(control(plotDisplayRangeDialog(), tag));
                return f && f->typingMode() && f->hasFocus();
            });
    type(plotDisplayRangeDialog(), tag, QString::number(seconds / unitSec));
}

QString journeySteps::writePrairieLineScan(const QString& lineValue)
{
    const QString dir = folder();
    python(QStringLiteral("import sys, os, numpy, tifffile\n"
                          "d = sys.argv[1]\n"
                          "frames = []\n"
                          "for j in range(40):\n"
                          "    name = 'line_%03d.tif' % j\n"
                          "    tifffile.imwrite(os.path.join(d, name), numpy.full((1, 64), ")
               + lineValue
               + QStringLiteral(", numpy.uint16))\n"
                          "    frames.append('<Frame absoluteTime=\"%.4f\"><File filename=\"%s\"/></Frame>' % (j * 0.002, name))\n"
                          "open(os.path.join(d, 'scan.xml'), 'w').write('<PVScan><Sequence type=\"Linescan\">' + ''.join(frames)"
                          " + '</Sequence></PVScan>')\n"),
           {dir});
    return dir + QStringLiteral("/scan.xml");
}

QString journeySteps::newLayoutWindow()
{
    const QStringList before = onMain([] { return windowTitles(); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Layout")});
    QString title;
    waitFor(QStringLiteral("the new layout window"), [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !before.contains(w->windowTitle()) && layoutViewIn(w->windowTitle())) {
                title = w->windowTitle();
                return true;
            }
        return false;
    });
    return title;
}

QString journeySteps::startWithANewLayout()
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString title = newLayoutWindow();
    bringToFront(title);
    return title;
}

void journeySteps::pastePictureIntoLayout(const QString& layoutTitle, const QString& what)
{
    bringToFront(layoutTitle);
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste")});
    waitFor(what, [layoutTitle] {
        LayoutView* v = layoutViewIn(layoutTitle);
        if (!v || !v->layout())
            return false;
        for (const LayoutElementRef& e : v->layout()->elements())
            if (dynamic_cast<LayoutElementImage*>(e.get()))
                return true;
        return false;
    });
}

void journeySteps::quitLeavingTheLayoutUnsaved()
{
    step(QStringLiteral("quit, the new layout left unsaved"));
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    const QString question = QStringLiteral("has:This layout has been modified.");
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

void journeySteps::appendImageToANewLayout(const QString& imageTitle)
{
    auto layouts = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                for (QWidget* c : w->findChildren<QWidget*>())
                    n += dynamic_cast<LayoutView*>(c) ? 1 : 0;
        return n;
    };
    const int before = onMain(layouts);
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Layout")});
    waitFor(QStringLiteral("the new layout's window"), [&] { return layouts() > before; });
    bringToFront(imageTitle);
    chooseMenu({QStringLiteral("Layout"), QStringLiteral("append to Layout")});
    waitFor(QStringLiteral("the layout holding the image"), [] {
        LayoutView* v = layoutViewIn(QStringLiteral("untitled"));
        return v && v->layout() && !v->layout()->elements().empty();
    });
}

QString journeySteps::openIgorExport()
{
    const QStringList before = onMain([] { return windowTitles(); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("to Igor/E")});
    QString dialog;
    waitFor(QStringLiteral("the Igor export dialog"), [&] {
        for (const QString& t : windowTitles())
            if (!before.contains(t) && !t.isEmpty()) {
                dialog = t;
                return true;
            }
        return false;
    });
    return dialog;
}

QString journeySteps::igorTextWritten()
{
    const QString igor = folder() + QStringLiteral("/igor");
    QDir().mkpath(igor);
    answerFolderPanel(QStringLiteral("Choose the folder for Igor Pro files"), igor);
    QString itx;
    waitFor(QStringLiteral("the Igor Text file written"), [&] {
        const QStringList files = QDir(igor).entryList({QStringLiteral("*.itx")}, QDir::Files);
        if (files.isEmpty())
            return false;
        itx = QDir(igor).filePath(files.front());
        return true;
    });
    waitFileWritten(itx);
    return itx;
}

QString journeySteps::igorTextOfAllFrames(bool pixelTimeCourses)
{
    const QString dialog = openIgorExport();
    setChecked(dialog, 10, true);
    setChecked(dialog, 33, true);
    setChecked(dialog, 59, true);
    if (pixelTimeCourses)
        setChecked(dialog, 63, true);
    click(dialog, 1);
    return igorTextWritten();
}

QString journeySteps::igorWaveOfDataFramesOneToFour(const QString& itx)
{
    step(QStringLiteral("the wave read back against the data frames 1 to 4"));
    const QString out = python(QStringLiteral(R"(
import sys, re, numpy as np
t, y, x = np.mgrid[1:5, 0:6, 0:8]
data = 1000 + 100 * t + 10 * y + x                 # (frames, y, x), the F2 frames 0 and 5 left out
text = open(sys.argv[1], encoding='latin-1').read()
waves = re.findall(r'WAVES(/\S+)*/N=\((\d+),(\d+),(\d+)\)\s+(\S+)\s*\nBEGIN\n(.*?)\nEND', text, re.S)
assert len(waves) == 1, 'one three-dimensional wave, not %d' % len(waves)
flags, w, h, n, name, body = waves[0]
w, h, n = int(w), int(h), int(n)
assert (n, h, w) == data.shape, ('dimensions', (w, h, n), data.shape)
values = np.array(body.split(), dtype=float).reshape(n, w, h)
assert np.array_equal(values, data.transpose(0, 2, 1).astype(float)), 'values differ from the data frames'
print(name, n)
)"),
                               {itx});
    step(QStringLiteral("the wave ") + out.trimmed());
    return out.trimmed();
}

QStringList journeySteps::exportedEventTableLines()
{
    waitWindow(QStringLiteral("Event Info"));
    choosePullDown(QStringLiteral("Event Info"), QStringLiteral("Action"), QStringLiteral("Export to text files..."));
    const QString base = folder() + QStringLiteral("/events");
    answerSavePanel(base);
    const QString table = base + QStringLiteral(".1.txt");
    waitFileWritten(table);
    QFile f(table);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("read ") + table);
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int journeySteps::detectedEventCount(const QString& dialog)
{
    click(dialog, QStringLiteral("Detect"));
    waitFor(QStringLiteral("the dialog's event count"), [dialog] {
        QWidget* count = control(dialog, 33);
        const QString text = count ? count->property("text").toString() : QString();
        return !text.isEmpty() && text != QStringLiteral("-");
    });
    return onMain([dialog] { return control(dialog, 33)->property("text").toString().toInt(); });
}

int journeySteps::openPlotEventDetection(const QString& plot)
{
    bringToFront(plot);
    const auto view = [plot] {
        QWidget* w = window(plot);
        return w ? static_cast<QWidget*>(w->findChild<SeqPlotView*>()) : nullptr;
    };
    const QPoint middle = onMain([view] {
        QWidget* w = view();
        return w ? QPoint(w->width() / 2, w->height() / 2) : QPoint();
    });
    chooseContextMenuItem(view, middle, QStringLiteral("Event detection..."));
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    return detectedEventCount(dialog);
}

QString journeySteps::polygonRoiShapesEntryPython()
{
    return QStringLiteral(R"PY(
import struct
verts = [(4.5, 3.0), (40.25, 6.0), (20.0, 30.5)]
xs, ys = [v[0] for v in verts], [v[1] for v in verts]
shape = struct.pack('<IIffffI', 0, 0, min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys), 16 * len(verts))
shape += b''.join(struct.pack('<dd', x, y) for x, y in verts)
rest = struct.pack('<Iq', 0, 1) + struct.pack('<III', 0, 1, 1) + shape
payload = struct.pack('<II', 25, len(rest)) + rest
roi_shapes_entry = struct.pack('<II', len(payload), 25) + payload
)PY");
}

QString journeySteps::adRecordWriterPython()
{
    return QStringLiteral(
        "import struct\n"
        "def write_ad_record(path, c, name, comment):\n"
        "    n = c.size\n"
        "    h = bytearray(692)\n"
        "    interval = 5 * 0.01e-3\n"
        "    size = 692 + 2 * n + 4\n"
        "    struct.pack_into('<IHBB', h, 0, size, 692, 6, 0)\n"
        "    struct.pack_into('<HIH', h, 10, 100, 1500000000 + 2082844800, 128)\n"
        "    h[18:18 + len(name)] = name\n"
        "    h[28:28 + len(comment)] = comment\n"
        "    struct.pack_into('<ddd', h, 156, n * interval, 0.0, n * interval)\n"
        "    struct.pack_into('<HI', h, 180, 5, n)\n"
        "    struct.pack_into('<dd', h, 186, 1 / interval, interval * 1e6)\n"
        "    struct.pack_into('<HH', h, 202, 1, 1)\n"
        "    struct.pack_into('<hh', h, 206, -1000, 1000)\n"
        "    h[222] = 1\n"
        "    struct.pack_into('<d', h, 224, 0.01)\n"
        "    h[244:246] = b'mV'\n"
        "    struct.pack_into('<H', h, 256, 1)\n"
        "    struct.pack_into('<H', h, 260, 65534)\n"
        "    struct.pack_into('<h', h, 264, -32767)\n"
        "    open(path, 'wb').write(bytes(h) + c.astype('<i2').tobytes() + struct.pack('<I', size))\n");
}

QString journeySteps::spikePairWriterPython()
{
    return QStringLiteral(
        "def write_spike_pair(path, a, b, duration):\n"
        "    def text(s):\n"
        "        s = s.encode()\n"
        "        return struct.pack('<I', len(s) + 4) + s\n"
        "    def array(x, code):\n"
        "        raw = numpy.asarray(x, dtype=code).tobytes()\n"
        "        return struct.pack('<I', len(raw)) + raw\n"
        "    unit = (struct.pack('<Id', 102, 3.0) + array([], '<f4') + text('pair 1') +\n"
        "            struct.pack('<dI', duration, 0) + text('recording') + text('A') + text('B') +\n"
        "            array(a, '<f8') + array(b, '<f8') + struct.pack('<Id', 0, 0.0) +\n"
        "            array([], '<f4') + array([], '<f4') + struct.pack('<dddd', 0, 0, 0, 0))\n"
        "    record = struct.pack('<Idi', 100, 1.0, 1) + struct.pack('<Id', 101, 1.0) + unit + struct.pack('<i', 0)\n"
        "    open(path, 'wb').write(struct.pack('<II', 100, len(record)) + record)\n");
}

QString journeySteps::writeBallStack(const QString& name)
{
    const QString tif = folder() + QLatin1Char('/') + name;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:20, 0:64, 0:64]\n"
                          "d = (200 + 3000 * numpy.exp(-((x - 32) ** 2 + (y - 32) ** 2 + (z - 10) ** 2) / 200.0)).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d)\n"),
           {tif});
    return tif;
}

SeqImageOnDisk* journeySteps::lastImage() { return ImageDocumentList::shared().last(); }

QString journeySteps::roiCentres(SeqImageOnDisk* image)
{
    QStringList out;
    for (int64_t i = 0; image && i < image->roiList.count(); ++i) {
        int32_t region = 0, offset = 0, rowLength = 0;
        rectT<int> r;
        if (image->locateRoiInFrame(i, 0, &region, &offset, &r, &rowLength) == 0)
            out << QStringLiteral("%1,%2").arg((r.minX() + r.maxX()) / 2.0).arg((r.minY() + r.maxY()) / 2.0);
    }
    std::sort(out.begin(), out.end());
    return out.join(QLatin1Char(' '));
}

void journeySteps::writeThreeSpots(const QString& path, int frames, int size, int dx, int dy)
{
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "n, size, dx, dy = (int(v) for v in sys.argv[2:6])\n"
                          "t, y, x = numpy.mgrid[0:n, 0:size, 0:size]\n"
                          "d = 100.0 + numpy.zeros((n, size, size))\n"
                          "for cx, cy in ((20, 30), (60, 50), (40, 75)):\n"
                          "    d += 3000 * numpy.exp(-((x - cx - dx * t) ** 2 + (y - cy - dy * t) ** 2) / 6.0)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'TYX'})\n"),
           {path, QString::number(frames), QString::number(size), QString::number(dx), QString::number(dy)});
}

bool journeySteps::centresOnTheThreeSpots(const QString& centres, double tolerance)
{
    return python(QStringLiteral("import sys\n"
                                 "got = sorted(tuple(float(v) for v in c.split(',')) for c in sys.argv[1].split())\n"
                                 "want = sorted([(20, 30), (60, 50), (40, 75)])\n"
                                 "tol = float(sys.argv[2])\n"
                                 "print(len(got) == 3 and all(abs(a - c) <= tol and abs(b - d) <= tol\n"
                                 "      for (a, b), (c, d) in zip(got, want)))\n"),
                  {centres, QString::number(tolerance)})
               .trimmed() == QStringLiteral("True");
}

QString journeySteps::openStackThreeDView(const QString& imageTitle)
{
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(imageTitle);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of stack images...")});
    waitWindow(QStringLiteral("3D view settings"));
    click(QStringLiteral("3D view settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("3D view settings"));
    const QString title = onMain([] { return QStringLiteral("3D:") + lastImage()->dataIDString(); });
    waitWindow(title);
    waitFor(QStringLiteral("the 3-D view has drawn its scene"), [] {
        BioImageOpenGL* gl = view3dOfImageIfMade(lastImage());
        if (gl && gl->openglView())
            gl->openglView()->update();
        return gl && (gl->viewFlags & BioImage3D::kDrawn);
    });
    return title;
}

QWidget* journeySteps::imageViewport(const QString& title)
{
    // The view class has no meta-object of its own: found among the scroll areas by its type.
    for (QWidget* w : windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area))
                return view->viewport();
    return nullptr;
}

QPoint journeySteps::imageViewPointOfPixel(const QString& title, double x, double y)
{
    for (QWidget* w : windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area)) {
                const vec2<double> a = view->viewPosToPixel(vec2<double>(0, 0));
                const vec2<double> b = view->viewPosToPixel(vec2<double>(100, 100));
                const double sx = (b.x - a.x) / 100, sy = (b.y - a.y) / 100;
                if (sx > 0 && sy > 0)
                    return QPoint(int(std::lround((x - a.x) / sx)), int(std::lround((y - a.y) / sy)));
            }
    return QPoint(-1, -1);
}

int journeySteps::shownImageGreyAt(const QString& title, double x, double y)
{
    return onMain([title, x, y] {
        QWidget* view = imageViewport(title);
        QWidget* w = view ? view->window() : nullptr;
        const QPoint at = imageViewPointOfPixel(title, x, y);
        if (!w || !w->screen() || at.x() < 0)
            return -1;
        const QPoint corner = view->mapTo(w, QPoint(0, 0));
        const QImage shot = w->screen()
                                ->grabWindow(w->winId(), corner.x(), corner.y(), view->width(), view->height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
        return shot.valid(at) ? qGray(shot.pixel(at)) : -1;
    });
}

QString journeySteps::fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QImage journeySteps::clipboardPicture()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (mime && mime->hasFormat(QStringLiteral("image/png"))) {
        const QImage png = QImage::fromData(mime->data(QStringLiteral("image/png")), "PNG");
        if (!png.isNull())
            return png;
    }
    return QGuiApplication::clipboard()->image();
}

QString journeySteps::logText()
{
    return onMain([] { return ResultWindow::shared().logPlainText(); });
}

EEGReader* journeySteps::eegViewer(const QString& title)
{
    for (QWidget* w : windows(title))
        if (auto* ns = qobject_cast<WindowNS*>(w))
            if (auto* c = qobject_cast<EEGReader*>(ns->windowController()))
                return c;
    return nullptr;
}

namespace {
JourneyDesktopUrls* desktopUrls = nullptr;
}

void journeySteps::recordDesktopUrls()
{
    onMain([] {
        if (!desktopUrls)
            desktopUrls = new JourneyDesktopUrls;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), desktopUrls, "open");
        // The recorder is the browser.
        webBrowserCheck() = [] { return true; };
    });
}

int journeySteps::desktopUrlCount()
{
    return onMain([] { return desktopUrls ? int(desktopUrls->urls.size()) : 0; });
}

QString journeySteps::expectPageOpened(int before, const QString& page, const QString& fragment)
{
    waitFor(QStringLiteral("the page %1#%2 handed to the browser").arg(page, fragment),
            [before] { return desktopUrls && desktopUrls->urls.size() > before; });
    const QUrl u = onMain([] { return desktopUrls->urls.back(); });
    const QString path = u.toLocalFile();
    check(QFileInfo(path).fileName() == page && u.fragment() == fragment,
          QStringLiteral("the help opened %1, not %2#%3").arg(u.toString(), page, fragment));
    QFile f(path);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("the page %1 exists").arg(path));
    const QByteArray html = f.readAll();
    check(fragment.isEmpty() || html.contains(QStringLiteral("id=\"%1\"").arg(fragment).toUtf8()),
          QStringLiteral("the page %1 has the section %2").arg(page, fragment));
    return path;
}

QImage journeySteps::adSweepPicture(const QString& title)
{
    for (QWidget* w : windows(title))
        for (AdGraphView* graph : w->findChildren<AdGraphView*>())
            if (graph->isVisible() && graph->width() > 100)
                return graph->grab().toImage();
    return QImage();
}

bool journeySteps::isTraceRed(const QColor& c) { return c.red() > 150 && c.green() < 80 && c.blue() < 80; }

std::vector<int> journeySteps::traceRedRuns(const QImage& picture, int x)
{
    std::vector<int> runs;
    bool inRun = false;
    for (int y = 0; y < picture.height(); ++y) {
        const bool red = isTraceRed(picture.pixelColor(x, y));
        if (red && !inRun)
            runs.push_back(y);
        inRun = red;
    }
    return runs;
}

std::set<int> journeySteps::rowsStandingOut(const QImage& picture, int x)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        ++counts[picture.pixel(x, y)];
    const QRgb common = counts.empty() ? 0
                                       : std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                             return a.second < b.second;
                                         })->first;
    std::set<int> rows;
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb c = picture.pixel(x, y);
        if (std::abs(qRed(c) - qRed(common)) + std::abs(qGreen(c) - qGreen(common)) + std::abs(qBlue(c) - qBlue(common)) > 12)
            rows.insert(y);
    }
    return rows;
}

bool journeySteps::anyRowWithin(const std::set<int>& rows, int y, int reach)
{
    for (int r : rows)
        if (std::abs(r - y) <= reach)
            return true;
    return false;
}

void journeySteps::startWindowManager()
{
    step(QStringLiteral("a window manager on the display"));
    const QString managing = folder() + QStringLiteral("/window-manager-started");
    check(QProcess::startDetached(QStringLiteral("openbox"), {QStringLiteral("--startup"), QStringLiteral("touch ") + managing}),
          QStringLiteral("openbox started"));
    QElapsedTimer clock;
    clock.start();
    // The journey's own program is not up yet: nothing to ask on its main thread.
    while (!QFileInfo::exists(managing) && clock.elapsed() < 60000)
        pause(50);
    check(QFileInfo::exists(managing), QStringLiteral("the window manager runs"));
}

namespace {

// Runs the display's own pointer through `moves` (python statements over move(x, y), press() and
// release(), with the points given as arguments), through the X server's test extension. Each
// event is synced with the server before the next, so that the window manager and the program
// see them one by one, as from a hand on the mouse.
void runThePointer(const QString& moves, const QStringList& args)
{
    python(QStringLiteral("import sys, ctypes\n"
                          "x11 = ctypes.CDLL('libX11.so.6')\n"
                          "xtst = ctypes.CDLL('libXtst.so.6')\n"
                          "x11.XOpenDisplay.restype = ctypes.c_void_p\n"
                          "x11.XOpenDisplay.argtypes = [ctypes.c_char_p]\n"
                          "x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]\n"
                          "xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]\n"
                          "xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]\n"
                          "d = x11.XOpenDisplay(None)\n"
                          "if not d:\n"
                          "    sys.exit('no display')\n"
                          "def move(x, y):\n"
                          "    xtst.XTestFakeMotionEvent(d, -1, x, y, 0); x11.XSync(d, 0)\n"
                          "def press():\n"
                          "    xtst.XTestFakeButtonEvent(d, 1, 1, 0); x11.XSync(d, 0)\n"
                          "def release():\n"
                          "    xtst.XTestFakeButtonEvent(d, 1, 0, 0); x11.XSync(d, 0)\n"
                          "a = [int(v) for v in sys.argv[1:]]\n") +
               moves,
           args);
}

// Asks the display server where a window's client area lies (its origin on the root window) and,
// for each screen point given, whether the window the server shows there is that window or one
// of its own: "x y" and then, per point, "1" or "0" and the id of the window found there.
QStringList askTheServer(qulonglong window, const QList<QPoint>& points)
{
    QStringList args{QString::number(window)};
    for (const QPoint& p : points)
        args << QString::number(p.x()) << QString::number(p.y());
    const QString answer = python(QStringLiteral(
        "import sys, ctypes\n"
        "from ctypes import c_void_p, c_ulong, c_int, c_uint, c_char_p, POINTER, byref\n"
        "x11 = ctypes.CDLL('libX11.so.6')\n"
        "x11.XOpenDisplay.restype = c_void_p\n"
        "x11.XOpenDisplay.argtypes = [c_char_p]\n"
        "x11.XDefaultRootWindow.restype = c_ulong\n"
        "x11.XDefaultRootWindow.argtypes = [c_void_p]\n"
        "x11.XTranslateCoordinates.argtypes = [c_void_p, c_ulong, c_ulong, c_int, c_int, POINTER(c_int), POINTER(c_int), POINTER(c_ulong)]\n"
        "x11.XQueryTree.argtypes = [c_void_p, c_ulong, POINTER(c_ulong), POINTER(c_ulong), POINTER(POINTER(c_ulong)), POINTER(c_uint)]\n"
        "x11.XFree.argtypes = [c_void_p]\n"
        "d = x11.XOpenDisplay(None)\n"
        "if not d:\n"
        "    sys.exit('no display')\n"
        "root = x11.XDefaultRootWindow(d)\n"
        "win = int(sys.argv[1])\n"
        "def to_root(w, x, y):\n"
        "    rx, ry, child = c_int(), c_int(), c_ulong()\n"
        "    x11.XTranslateCoordinates(d, w, root, x, y, byref(rx), byref(ry), byref(child))\n"
        "    return rx.value, ry.value\n"
        "def deepest(x, y):\n"
        "    w = root\n"
        "    while True:\n"
        "        cx, cy, child = c_int(), c_int(), c_ulong()\n"
        "        if not x11.XTranslateCoordinates(d, root, w, x, y, byref(cx), byref(cy), byref(child)) or not child.value:\n"
        "            return w\n"
        "        w = child.value\n"
        "def within(w):\n"
        "    while w and w != root:\n"
        "        if w == win:\n"
        "            return True\n"
        "        r, parent, kids, n = c_ulong(), c_ulong(), POINTER(c_ulong)(), c_uint()\n"
        "        if not x11.XQueryTree(d, w, byref(r), byref(parent), byref(kids), byref(n)):\n"
        "            return False\n"
        "        if kids:\n"
        "            x11.XFree(kids)\n"
        "        w = parent.value\n"
        "    return False\n"
        "out = list(to_root(win, 0, 0))\n"
        "for i in range(2, len(sys.argv), 2):\n"
        "    w = deepest(int(sys.argv[i]), int(sys.argv[i + 1]))\n"
        "    out += [int(within(w)), w]\n"
        "print(*out)\n"),
        args);
    return answer.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The screen points of points of the view, once the display server shows the view's window where
// the program has it and nothing over those points. A window manager frames, places and stacks a
// window in its own time: the program learns where a window went only when the server tells it,
// and a window it moves (placed clear of a side panel that came up after it, set again once framed)
// stands where it was until the window manager has done it. A pointer sent at the program's idea
// of the window meanwhile lands on what stood there.
QList<QPoint> onScreen(const std::function<QWidget*()>& view, const QList<QPoint>& at)
{
    struct Seen {
        bool there = false;
        qulonglong window = 0;
        QPoint origin;
        QList<QPoint> points;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    QString last;
    for (;;) {
        const Seen seen = onMain([&] {
            Seen s;
            QWidget* v = view();
            if (!v || !v->isVisible())
                return s;
            // The window the server knows the view by, from the window system's own handle (a
            // window made again underneath, its flags changed after it was made, keeps its
            // widget's old id), asked without making one.
            QWidget* w = v->internalWinId() ? v : v->nativeParentWidget();
            QWindow* handle = w ? w->windowHandle() : nullptr;
            if (!handle || !handle->handle())
                return s;
            s.there = true;
            s.window = qulonglong(handle->winId());
            s.origin = w->mapToGlobal(QPoint(0, 0));
            for (const QPoint& p : at)
                s.points << v->mapToGlobal(p);
            return s;
        });
        check(seen.there, QStringLiteral("the view to use is not there"));
        const QStringList server = askTheServer(seen.window, seen.points);
        bool agree = server.size() == 2 + 2 * seen.points.size() &&
                     QPoint(server[0].toInt(), server[1].toInt()) == seen.origin;
        for (int i = 0; agree && i < seen.points.size(); ++i)
            agree = server[2 + 2 * i] == QStringLiteral("1");
        if (agree)
            return seen.points;
        // What stands over the points, by the titles of the program's own windows.
        QStringList over;
        for (int i = 0; 3 + 2 * i < server.size(); ++i) {
            if (server[2 + 2 * i] == QStringLiteral("1"))
                continue;
            const qulonglong id = server[3 + 2 * i].toULongLong();
            const QString title = onMain([id] {
                for (QWidget* t : QApplication::topLevelWidgets())
                    if (t->internalWinId() && qulonglong(t->internalWinId()) == id)
                        return QStringLiteral("\"%1\"").arg(t->windowTitle());
                return QStringLiteral("window 0x%1 (not the program's, or its frame)").arg(id, 0, 16);
            });
            over << QStringLiteral("(%1, %2) shows %3").arg(seen.points[i].x()).arg(seen.points[i].y()).arg(title);
        }
        last = QStringLiteral("the program has the window at (%1, %2), the display at (%3, %4)%5")
                   .arg(seen.origin.x())
                   .arg(seen.origin.y())
                   .arg(server.value(0), server.value(1), over.isEmpty() ? QString() : QStringLiteral("; ") + over.join(QStringLiteral(", ")));
        if (std::chrono::steady_clock::now() >= end)
            fail(QStringLiteral("the view is not shown where the program has it within 60 s: ") + last);
        pause(50);
    }
}

} // namespace

void journeySteps::dragWithThePointer(const std::function<QWidget*()>& view, QPoint from, QPoint to)
{
    step(QStringLiteral("drag with the pointer from (%1, %2) to (%3, %4)").arg(from.x()).arg(from.y()).arg(to.x()).arg(to.y()));
    const QList<QPoint> p = onScreen(view, {from, to});
    runThePointer(QStringLiteral("move(a[0], a[1])\n"
                                 "press()\n"
                                 "for i in range(1, 5):\n"
                                 "    move(a[0] + (a[2] - a[0]) * i // 4, a[1] + (a[3] - a[1]) * i // 4)\n"
                                 "release()\n"),
                  {QString::number(p[0].x()), QString::number(p[0].y()), QString::number(p[1].x()), QString::number(p[1].y())});
}

void journeySteps::pressThePointer(const std::function<QWidget*()>& view, QPoint at)
{
    step(QStringLiteral("press the pointer at (%1, %2)").arg(at.x()).arg(at.y()));
    const QList<QPoint> p = onScreen(view, {at});
    runThePointer(QStringLiteral("move(a[0], a[1])\n"
                                 "press()\n"),
                  {QString::number(p[0].x()), QString::number(p[0].y())});
}

void journeySteps::moveThePointer(const std::function<QWidget*()>& view, QPoint to)
{
    step(QStringLiteral("move the pointer to (%1, %2)").arg(to.x()).arg(to.y()));
    // Where the program has the view, taken as the display's (the press checked that they agree):
    // once a drag is on, its picture follows the pointer and stands over the view there.
    const QPoint p = onMain([&] {
        QWidget* v = view();
        return v ? v->mapToGlobal(to) : QPoint();
    });
    runThePointer(QStringLiteral("move(a[0], a[1])\n"), {QString::number(p.x()), QString::number(p.y())});
}

void journeySteps::releaseThePointer()
{
    step(QStringLiteral("let the pointer go"));
    runThePointer(QStringLiteral("release()\n"), {});
}

void journeySteps::doubleClickWithThePointer(const std::function<QWidget*()>& view, QPoint at)
{
    step(QStringLiteral("double-click with the pointer at (%1, %2)").arg(at.x()).arg(at.y()));
    const QList<QPoint> p = onScreen(view, {at});
    runThePointer(QStringLiteral("move(a[0], a[1])\n"
                                 "press()\n"
                                 "release()\n"
                                 "press()\n"
                                 "release()\n"),
                  {QString::number(p[0].x()), QString::number(p[0].y())});
}

void journeySteps::openTimeLapseTiff(const QString& name, int width, int height, int frames)
{
    const QString path = folder() + QLatin1Char('/') + name;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "w, h, t = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])\n"
                          "d = (numpy.arange(t * h * w) % 4096).astype(numpy.uint16).reshape(t, h, w)\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'TYX'})\n"),
           {path, QString::number(width), QString::number(height), QString::number(frames)});
    openWrittenTimeLapse(name);
}

void journeySteps::openWrittenTimeLapse(const QString& name)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({folder() + QLatin1Char('/') + name});
    // A few pages open as frames at once; more ask how to read them.
    waitFor(QStringLiteral("%1 opened or its read options asked").arg(name),
            [&name] { return window(name) != nullptr || window(QStringLiteral("TIFF read options")) != nullptr; });
    if (!window(name))
        openTiffAs(TiffPages::TimeLapse, name);
    waitWindow(name);
    bringToFront(name);
}

void journeySteps::trackParticles(const QString& imageMenu)
{
    chooseMenu({imageMenu, QStringLiteral("Analyze"), QStringLiteral("Particle tracker...")});
    waitWindow(QStringLiteral("Particle tracker"));
    waitFor(QStringLiteral("Track enabled after the detection"), [] {
        QWidget* b = button(QStringLiteral("Particle tracker"), QStringLiteral("Track"));
        return b && b->isEnabled();
    });
    click(QStringLiteral("Particle tracker"), QStringLiteral("Track"));
    waitFor(QStringLiteral("the tracking done"), [] {
        QWidget* tracked = control(QStringLiteral("Particle tracker"), 110);
        return tracked && tracked->isEnabled();
    });
}

void journeySteps::printToPdf(const QString& path)
{
    step(QStringLiteral("File › Print... to a PDF"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Print...")});
    answerPrintDialogToPdf(path);
    waitFileWritten(path, 1000);
}

rectT<double> journeySteps::pasteABluePictureIntoANewLayout()
{
    step(QStringLiteral("a blue picture on the clipboard, pasted into a new layout"));
    onMain([] {
        QImage picture(160, 90, QImage::Format_RGB32);
        picture.fill(QColor(0, 0, 255));
        QGuiApplication::clipboard()->setImage(picture);
    });
    const QString title = newLayoutWindow();
    pastePictureIntoLayout(title, QStringLiteral("the picture on the page"));
    return onMain([title] {
        for (const LayoutElementRef& e : layoutViewIn(title)->layout()->elements())
            if (dynamic_cast<LayoutElementImage*>(e.get()))
                return e->destRect();
        return rectT<double>();
    });
}

void journeySteps::answerPrintDialogToPdf(const QString& path)
{
    step(QStringLiteral("print to the PDF file %1").arg(path));
    auto dialog = [] { return qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()); };
    waitFor(QStringLiteral("the print dialog"), [dialog] { return dialog() != nullptr; });
    post([dialog, path] {
        QPrintDialog* d = dialog();
        if (!d)
            return;
        for (QComboBox* box : d->findChildren<QComboBox*>())
            for (int i = 0; i < box->count(); ++i)
                if (box->itemText(i).contains(QStringLiteral("PDF"))) {
                    box->setCurrentIndex(i);
                    break;
                }
        if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("filename"))) {
            name->setFocus(Qt::MouseFocusReason);
            name->selectAll();
            QTest::keyClicks(name, path);
        }
        for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
            if (b->text().remove(QLatin1Char('&')).trimmed() == QStringLiteral("Print")) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
    });
}

namespace journeySteps {

PrivateSessionBus::PrivateSessionBus() : daemon_(std::make_unique<QProcess>())
{
    // A journey that fails ends its process at once: the daemon goes with it.
    daemon_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    daemon_->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address=1")});
    if (!daemon_->waitForStarted(30000))
        journey::fail(QStringLiteral("dbus-daemon does not start"));
    while (!daemon_->canReadLine() && daemon_->waitForReadyRead(30000)) {
    }
    const QByteArray address = daemon_->readLine().trimmed();
    if (address.isEmpty())
        journey::fail(QStringLiteral("dbus-daemon names no address"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
}

PrivateSessionBus::~PrivateSessionBus()
{
    daemon_->terminate();
    daemon_->waitForFinished(30000);
}

} // namespace journeySteps

void journeySteps::openThroughPanel(const QString& path)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
}

void journeySteps::startAndOpenInFront(const QString& path, const QString& title)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    openThroughPanel(path);
    const QString shown = title.isEmpty() ? QFileInfo(path).fileName() : title;
    waitWindow(shown);
    bringToFront(shown);
}

SpikeTimingDialog* journeySteps::shownSpikeTimingWindow()
{
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* d = dynamic_cast<SpikeTimingDialog*>(all.data()[i]); d && d->browser.outlineView())
            return d;
    return nullptr;
}

QStringList journeySteps::lineFrapResultRow(const QString& added)
{
    QStringList row;
    const QStringList lines = added.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].contains(QStringLiteral("Fit line FRAP file name")))
            row = lines[i + 1].split(QLatin1Char('\t'));
    return row;
}

QString journeySteps::runFrapAsOffered(const QString& imageMenu, bool line, QString* alert,
                                      const std::function<void(const QString&)>& set)
{
    const qsizetype before = onMain([] { return ResultWindow::shared().logPlainText().size(); });
    const QString dialog = QStringLiteral("line FRAP analysis");
    chooseMenu({imageMenu, QStringLiteral("Analyze"), line ? dialog : QStringLiteral("FRAP analysis")});
    if (line) {
        waitWindow(dialog);
        if (set)
            set(dialog);
        click(dialog, QStringLiteral("OK"));
        waitWindowGone(dialog);
    }
    const QString header = line ? QStringLiteral("Fit line FRAP file name") : QStringLiteral("Fit FRAP file name");
    const QString failed = line ? QStringLiteral("fit line FRAP failed") : QStringLiteral("FRAP fit failed");
    waitFor(QStringLiteral("the FRAP analysis answering"), [before, header, failed] {
        const QString added = ResultWindow::shared().logPlainText().mid(before);
        const QRegularExpression rowWritten(QRegularExpression::escape(header) + QStringLiteral("[^\n]*\n[^\n]*\n"));
        return (rowWritten.match(added).hasMatch() && programIdle()) || added.contains(failed) ||
               qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
    }, 600000);
    if (onMain([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; })) {
        const QString said = answerAlert();
        step(QStringLiteral("said: ") + said);
        if (alert)
            *alert = said;
    }
    return onMain([before] { return ResultWindow::shared().logPlainText().mid(before); });
}

journeySteps::TrajectoryPick journeySteps::pickLongestTrajectoryClearOfOthers(SeqImageOnDisk* image, BioImageView* view)
{
    TrajectoryPick p;
    if (!image || !image->tracker || !view)
        return p;
    const std::vector<spotT>& all = image->tracker->spots;
    for (size_t s = 0; s < all.size(); ++s)
        if (p.spot < 0 || all[s].pointCount() > all[size_t(p.spot)].pointCount())
            p.spot = int(s);
    if (p.spot < 0)
        return p;
    double best = -1;
    const bioImageDrawing::PanelGeometry g = view->geometry();
    for (const segmentT& chunk : all[size_t(p.spot)].segments)
        for (const CoordT& c : chunk.points) {
            double clearance = std::numeric_limits<double>::max();
            for (size_t s = 0; s < all.size(); ++s)
                if (int(s) != p.spot)
                    for (const segmentT& other : all[s].segments)
                        for (const CoordT& o : other.points)
                            clearance = std::min(clearance, std::hypot(o.x - c.x, o.y - c.y));
            const QPoint at(int(std::lround(c.x * g.zoomX - g.scrollX)), int(std::lround(c.y * g.zoomY - g.scrollY)));
            if (clearance > best && view->viewport()->rect().contains(at)) {
                best = clearance;
                p.at = at;
            }
        }
    if (best < 6)
        p.spot = -1;
    return p;
}

void journeySteps::openSynapseImageFromThe3DView(const QString& synapses)
{
    click(QStringLiteral("Qdot3D"), QStringLiteral("synapse image..."));
    answerOpenPanel({synapses});
    waitWindowGone(QStringLiteral("Open"));
    waitFor(QStringLiteral("the synapse image opened or its read options asked"), [] {
        return window(QStringLiteral("TIFF read options")) || window(QStringLiteral("trajectories"));
    });
    if (onMain([] { return window(QStringLiteral("TIFF read options")) != nullptr; }))
        click(QStringLiteral("TIFF read options"), 1);
    waitWindow(QStringLiteral("trajectories"));
}

void journeySteps::writeMovingDotsAndSynapses(const QString& lapse, const QString& synapses)
{
    python(QStringLiteral(
               "import sys, numpy, tifffile\n"
               "rng = numpy.random.default_rng(3)\n"
               "T, H, W = 30, 64, 64\n"
               "start = numpy.array([[16.0, 16.0], [46.0, 20.0], [30.0, 46.0]])\n"
               "steps = rng.normal(0, 0.45, (T, 3, 2)); steps[0] = 0\n"
               "pos = numpy.clip(start + numpy.cumsum(steps, axis=0), 6, 58)\n"
               "yy, xx = numpy.mgrid[0:H, 0:W]\n"
               "d = 100 + rng.normal(0, 3, (T, H, W))\n"
               "for f in range(T):\n"
               "    for cx, cy in pos[f]:\n"
               "        d[f] += 2000 * numpy.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * 1.2 ** 2))\n"
               "tifffile.imwrite(sys.argv[1], numpy.clip(d, 0, 65535).astype(numpy.uint16), metadata={'axes': 'TYX'})\n"
               "syn = numpy.zeros((H, W), numpy.uint8); syn[:, :32] = 255\n"
               "tifffile.imwrite(sys.argv[2], syn)\n"),
           {lapse, synapses});
}

QString journeySteps::openMovingDots()
{
    step(QStringLiteral("tifffile writes three dots moving through 30 frames"));
    const QString lapse = folder() + QStringLiteral("/dots.tif");
    writeMovingDotsAndSynapses(lapse, folder() + QStringLiteral("/synapses.tif"));

    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({lapse});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("dots.tif"));
    check(onMain([] {
              SeqImageOnDisk* image = ImageDocumentList::shared().last();
              return image && image->frameCount == 30;
          }),
          QStringLiteral("30 frames"));
    bringToFront(QStringLiteral("dots.tif"));
    return lapse;
}

void journeySteps::openAsOfferedWithOneRoi(const QString& path, const QString& title)
{
    openThroughPanel(path);
    const QString options = QStringLiteral("TIFF read options");
    waitFor(QStringLiteral("the read options or the image"),
            [options, title] { return window(options) || window(title); });
    if (onMain([options] { return window(options) != nullptr; })) {
        step(QStringLiteral("the read options answered as offered"));
        click(options, 1);
        waitWindowGone(options);
    }
    waitWindow(title);
    waitWindowGone(QStringLiteral("About Qorvane"));
    drag([title] { return imageViewport(title); }, QPoint(10, 8), QPoint(34, 26));
    waitFor(QStringLiteral("one ROI"),
            [] { return lastImage() && lastImage()->roiList.count() == 1; });
}

QString journeySteps::openPsfDeconvolution()
{
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"),
                QStringLiteral("Deconvolution 3D using a PSF image...")});
    const QString dialog = QStringLiteral("Deconvolution 3D using a PSF image");
    waitDialogTakesInput(dialog);
    const QString offered = onMain([dialog] {
        QStringList v;
        for (int tag : {10, 4, 6, 12}) {
            QWidget* f = control(dialog, tag);
            v << (f ? f->property("text").toString() : QString());
        }
        return v.join(QLatin1Char(' '));
    });
    return offered;
}

QTreeWidget* journeySteps::trajectoryList()
{
    QWidget* w = window(QStringLiteral("Qdot3D"));
    return w ? w->findChild<QTreeWidget*>(QStringLiteral("1000")) : nullptr;
}

QPoint journeySteps::trajectoryRowMark(QTreeWidget* list, QTreeWidgetItem* item)
{
    list->scrollToItem(item);
    const QRect r = list->visualItemRect(item);
    return QPoint(r.left() - list->indentation() / 2, r.center().y());
}

QPoint journeySteps::trajectoryRowLabel(QTreeWidget* list, QTreeWidgetItem* item)
{
    list->scrollToItem(item);
    const QRect r = list->visualItemRect(item);
    return QPoint(list->columnViewportPosition(1) + list->columnWidth(1) / 2, r.center().y());
}

QTreeWidgetItem* journeySteps::trajectoryListRow(const QString& label)
{
    QTreeWidget* list = trajectoryList();
    if (!list)
        return nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(1) == label)
            return list->topLevelItem(i);
    return nullptr;
}

QString journeySteps::trackMovingDots()
{
    const QString lapse = openMovingDots();

    step(QStringLiteral("the QDot tracker with the settings it offers"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QDot tracker...")});
    waitWindow(QStringLiteral("QDot tracker"));
    click(QStringLiteral("QDot tracker"), QStringLiteral("OK"));
    waitWindow(QStringLiteral("Qdot3D"));
    check(onMain([] {
              SeqImageOnDisk* image = ImageDocumentList::shared().last();
              return image && image->tracker && !image->tracker->spots.empty();
          }),
          QStringLiteral("the run found trajectories"));
    return lapse;
}

QMap<QString, QString> journeySteps::probeVideoStream(const QString& movie, const QString& entries)
{
    const QString probed = run(QStringLiteral("ffprobe"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                QStringLiteral("-count_frames"), QStringLiteral("-show_entries"), QStringLiteral("stream=") + entries,
                                QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"), movie});
    step(QStringLiteral("ffprobe: ") + probed.simplified());
    QMap<QString, QString> v;
    for (const QString& line : probed.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        v.insert(line.section(QLatin1Char('='), 0, 0).trimmed(), line.section(QLatin1Char('='), 1).trimmed());
    return v;
}

namespace journeySteps {

QWidget* sidePanelComment()
{
    WindowNS* w = BioImageUtilDlg::shared().window();
    return w ? w->findChild<QTextEdit*>(QStringLiteral("commentTE")) : nullptr;
}

void typeAtTheEndOfTheSidePanelComment(const QString& shown, const QString& typed)
{
    waitFor(QStringLiteral("the side panel's comment \"%1\"").arg(shown), [shown] {
        auto* c = qobject_cast<QTextEdit*>(sidePanelComment());
        return c && c->isVisible() && c->toPlainText() == shown && programIdle();
    });
    // A click at the end of the comment, and the text typed.
    clickAt(sidePanelComment, QPoint(200, 40));
    post([typed] {
        if (auto* c = qobject_cast<QTextEdit*>(sidePanelComment())) {
            QTest::keyClick(c, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(c, typed);
        }
    });
    const QString whole = shown + typed;
    waitFor(QStringLiteral("the comment typed"), [whole] {
        auto* c = qobject_cast<QTextEdit*>(sidePanelComment());
        return c && c->toPlainText() == whole;
    });
}

} // namespace journeySteps

QString journeySteps::sheetOnImageWindow(const QString& dialog, SeqImageOnDisk* image, const QString& what)
{
    auto* sheet = qobject_cast<WindowNS*>(window(dialog));
    BioImageWindow* w = BioImageWindow::windowFor(image);
    WindowNS* host = w ? w->window() : nullptr;
    if (!sheet || !host)
        return QStringLiteral("no %1 or no image window").arg(what);
    if (!sheet->isSheet() || sheet->sheetParent() != host)
        return QStringLiteral("the %1 is no sheet on the image window").arg(what);
    const QRect own = placementNS::frameOf(sheet), frame = placementNS::frameOf(host);
    if (own.top() < frame.top() || own.top() > frame.top() + frame.height() / 2 ||
        std::abs(own.center().x() - frame.center().x()) > 2)
        return QStringLiteral("the sheet %1,%2 %3x%4 does not hang from the image window %5,%6 %7x%8")
            .arg(own.x()).arg(own.y()).arg(own.width()).arg(own.height())
            .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    return QString();
}

QString journeySteps::unmixedAgainst(BioImage* image, const uint16_t* want, int pixels)
{
    if (!image || !image->correction.unmix)
        return QStringLiteral("the crosstalk correction is not on");
    int worst = 0, changed = 0;
    for (int c = 0; c < 3; ++c) {
        const auto* got = static_cast<const uint16_t*>(image->frameData(0, c, 0, 0, 0, false, nullptr));
        const auto* raw = static_cast<const uint16_t*>(image->rawDataPtr(0, c, 0));
        if (!got || !raw)
            return QStringLiteral("channel %1 has no corrected frame").arg(c);
        for (int i = 0; i < pixels; ++i) {
            worst = std::max(worst, std::abs(int(got[i]) - int(want[c * pixels + i])));
            changed += got[i] != raw[i];
        }
    }
    if (worst > 1)
        return QStringLiteral("a corrected value is %1 off numpy's").arg(worst);
    if (changed < pixels)
        return QStringLiteral("only %1 values changed").arg(changed);
    return QString();
}

QvNeuronOpenGLView* journeySteps::tracerThreeDView()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (QWidget* c : top->findChildren<QWidget*>())
            if (auto* v = dynamic_cast<QvNeuronOpenGLView*>(c))
                return v;
    }
    return nullptr;
}

QImage journeySteps::tracerThreeDFrame()
{
    auto swapped = std::make_shared<std::atomic<int>>(0);
    runOnMain([swapped] {
        if (QOpenGLWidget* gl = tracerThreeDView()) {
            QObject::connect(gl, &QOpenGLWidget::frameSwapped, gl, [swapped] { ++*swapped; });
            gl->update();
        }
    });
    waitFor(QStringLiteral("the 3-D view drawn"), [swapped] { return swapped->load() > 0; });
    return onMain([] {
        QOpenGLWidget* gl = tracerThreeDView();
        return gl ? gl->grabFramebuffer() : QImage();
    });
}

CameraImageWindowT* journeySteps::cameraFullFrameWindow()
{
    BioImageDialog* p = BioImageDialog::panel(0);
    auto* windows = p ? dynamic_cast<BioImageDialogWindows*>(p->window()) : nullptr;
    return windows ? windows->imageWindow(BioImageDialog::Part::FullImage) : nullptr;
}

CameraImageWindowT* journeySteps::cameraSequenceWindow()
{
    BioImageDialog* p = BioImageDialog::panel(0);
    auto* windows = p ? dynamic_cast<BioImageDialogWindows*>(p->window()) : nullptr;
    return windows ? windows->imageWindow(BioImageDialog::Part::Sequence) : nullptr;
}

void journeySteps::clickCheckBox(const QString& what, const std::function<QWidget*()>& box)
{
    step(QStringLiteral("click ") + what);
    const QPoint middle = onMain([&] {
        auto* b = qobject_cast<QCheckBox*>(box());
        if (!b)
            return QPoint();
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        return b->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, b).center();
    });
    clickAt(box, middle);
}

int64_t journeySteps::writeTwoCellPackets(const QString& path)
{
    for (const char* comment : {"first cell", "second cell"}) {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 8, 6, 1, 2, 1, nullptr, nullptr, 0))
            return s;
        seq.setDataID(comment[0] == 'f' ? "cel0000001" : "cel0000002", false);
        seq.setComment(comment);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        if (const statusT s = appendNativeImagePacket(&seq, file))
            return s;
    }
    return 0;
}

int64_t journeySteps::appendSquareStack(SeqImageOffline& seq, const QString& path)
{
    const auto fill = [](SeqImageOnDisk* image) -> statusT {
        auto* v = reinterpret_cast<uint8_t*>(image->data.data());
        for (int64_t z = 0; z < 4; ++z)
            for (int y = 12; y < 20; ++y)
                for (int x = 12; x < 20; ++x)
                    v[(z * 32 + y) * 32 + x] = 200;
        return 0;
    };
    if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 32, 32, 1, 1, 4, fill, nullptr, 0))
        return s;
    seq.setDataID("stk0000001", false);
    fileT file;
    file.setURL(QUrl::fromLocalFile(path));
    return appendNativeImagePacket(&seq, file);
}

int64_t journeySteps::appendTwoU8Packets(const QString& path, int width, int height, int frames, const QString& first,
                                         const QString& second,
                                         const std::function<void(int k, SeqImageOffline& seq)>& fill)
{
    for (int k = 0; k < 2; ++k) {
        SeqImageOffline seq(1);
        if (const statusT s =
                seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, width, height, 1, frames, 1, nullptr, nullptr, 0))
            return s;
        fill(k, seq);
        seq.setDataID((k == 0 ? first : second).toLatin1().constData(), false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        if (const statusT s = appendNativeImagePacket(&seq, file))
            return s;
    }
    return 0;
}

QString journeySteps::startAndOpenTwoPacketSeries()
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/series.dts");
    const statusT written = onMain([&] {
        return appendTwoU8Packets(path, 64, 48, 3, QStringLiteral("ser0000001"), QStringLiteral("ser0000002"),
                                  [](int k, SeqImageOffline& seq) {
                                      seq.timeStamps = {0, 500, 1000};
                                      seq.stored.intervalUnit = 500;
                                      seq.recordTimeSec = 1700000000u + 60u * uint32_t(k);
                                      for (int64_t f = 0; f < 3; ++f)
                                          if (auto* px = static_cast<uint8_t*>(seq.rawDataPtr(f, 0, 0)))
                                              std::memset(px, 40 + 60 * k, 64 * 48);
                                  });
    });
    check(written == 0, QStringLiteral("the two packets written (%1)").arg(written));
    return openAndWaitForWindowOfDataId(path, QStringLiteral("ser0000001"));
}

void journeySteps::chooseFixedThresholdAndAnalyze(double threshold)
{
    step(QStringLiteral("choose the fixed threshold from the threshold pop-up menu by keys, type %1").arg(threshold));
    post([] {
        auto* box = qobject_cast<QComboBox*>(control(QStringLiteral("Analyze"), 26));
        if (!box)
            return;
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box, Qt::Key_Home);
        QTest::keyClick(box, Qt::Key_Down);
    });
    waitFor(QStringLiteral("the fixed threshold chosen"), [] {
        auto* box = qobject_cast<QComboBox*>(control(QStringLiteral("Analyze"), 26));
        return box && box->currentData().toInt() == 1;
    });
    typeNumber(QStringLiteral("Analyze"), 28, threshold, 1);
    click(QStringLiteral("Analyze"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Analyze"));
}

SeqImageOnDisk* journeySteps::risingTimeLapse()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im && im->frameCount == 8 ? im : nullptr;
}

QString journeySteps::openRisingLapseWithBackgroundFromTheImage(const QString& tif)
{
    const QString name = QFileInfo(tif).fileName();
    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("open the time lapse; a ROI on it"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, name);
    waitFor(QStringLiteral("the time lapse of eight frames"), [] { return onMain([] { return risingTimeLapse() != nullptr; }); });
    const QString plot = drawFirstRoi(name, QPoint(4, 4), QPoint(20, 16));
    waitFor(QStringLiteral("the raw1 plot's frame 6"),
            [] { return !std::isnan(onMain([] { return raw1PlotValue(risingTimeLapse(), 5, 0); })); });

    step(QStringLiteral("ImageOption › Average, Bleach, Autofluorescence...: background from the image, OK"));
    bringImageWindowToFront(name);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    waitWindow(dialog);
    click(dialog, QStringLiteral("background from the image"));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    return plot;
}

void journeySteps::startAndOpenSlopeTiff(const QString& name, int width, int height)
{
    const QString tif = folder() + QLatin1Char('/') + name;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:%1, 0:%2]\n"
                          "tifffile.imwrite(sys.argv[1], (x + y).astype(numpy.uint16))\n")
               .arg(height)
               .arg(width),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitFor(QStringLiteral("the %1 x %2 image").arg(width).arg(height), [width, height] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->fullRect.s.x == width && im->fullRect.s.y == height;
    });
    bringImageWindowToFront(name);
}

QString journeySteps::measureInTheSliceViewer(const QString& path)
{
    const QString tracer = openStackInTheTracer(path);
    const auto view = [tracer] { return tracerViewIn(tracer); };
    chooseMenu({QStringLiteral("View"), QStringLiteral("XY Slice Viewer")});
    waitFor(QStringLiteral("the slice viewer on"), [] { return onMain([] { return workspaceOptions().sliceViewer.load(); }); });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Measure")});
    clickAt(view, tracerViewPointOfPixel(50, 48));
    waitForTracerJob();
    return tracer;
}

QString journeySteps::startAndOpenTimeLapseWrittenBy(const QString& name, const QString& script, const QString& interval)
{
    const QString tif = folder() + QLatin1Char('/') + name;
    python(script, {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, name, interval);
    return tif;
}

QString journeySteps::startWithATwelveFrameLapsePlot(const QString& name, const QString& value, QPoint from, QPoint to)
{
    startAndOpenTimeLapseWrittenBy(name, QStringLiteral("import sys, numpy, tifffile\n"
                                                        "t, y, x = numpy.mgrid[0:12, 0:48, 0:64]\n"
                                                        "tifffile.imwrite(sys.argv[1], (%1).astype(numpy.uint16))\n")
                                             .arg(value));
    return drawFirstRoi(name, from, to);
}

rectT<double> journeySteps::firstRoiBoundsOfLastImage()
{
    SeqImageOnDisk* im = lastImage();
    if (!im || im->roiList.count() < 1)
        return rectT<double>(0, 0, 0, 0);
    return roiBoundsAtFrame(im->roiList.elementAt(0), im->currentFrame);
}

QString journeySteps::startAndOpenNoisyTimeLapse(const QString& name, int seed, int lo, int hi, int rows, int cols)
{
    const QString tif = folder() + QLatin1Char('/') + name;
    const QString mean = python(QStringLiteral("import sys, numpy, tifffile\n"
                                               "seed, lo, hi, rows, cols = map(int, sys.argv[2:7])\n"
                                               "rng = numpy.random.default_rng(seed)\n"
                                               "img = rng.integers(lo, hi, (2, rows, cols)).astype(numpy.uint16)\n"
                                               "tifffile.imwrite(sys.argv[1], img)\n"
                                               "print('%.4g' % img[0].astype(numpy.float64).mean())\n"),
                                {tif, QString::number(seed), QString::number(lo), QString::number(hi),
                                 QString::number(rows), QString::number(cols)})
                             .trimmed();
    check(!mean.isEmpty(), QStringLiteral("the reference ran"));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, name, QStringLiteral("0.05"));
    waitFor(QStringLiteral("the image open"), [] { return ImageDocumentList::shared().last() != nullptr; });
    bringImageWindowToFront(name);
    return mean;
}

QString journeySteps::startAndOpenDimTimeLapse(const QString& value)
{
    const QString tif = startAndOpenTimeLapseWrittenBy(
        QStringLiteral("dim.tif"),
        QStringLiteral("import sys, numpy, tifffile\n"
                       "t, y, x = numpy.mgrid[0:3, 0:16, 0:24]\n"
                       "a = ") + value + QStringLiteral("\n"
                       "tifffile.imwrite(sys.argv[1], a.astype(numpy.uint8), imagej=True, metadata={'axes': 'TYX'})\n"),
        QString());
    waitFor(QStringLiteral("a one-channel 8-bit time lapse"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 1 && im->frameCount == 3;
    });
    return tif;
}

QString journeySteps::exportDimLapseRatioDisplay()
{
    chooseDisplayModeByKeys(QStringLiteral("dim.tif"), QStringLiteral("Ratio"), 3);

    bringImageWindowToFront(QStringLiteral("dim.tif"));
    const QString out = folder() + QStringLiteral("/ratio.tif");
    exportAllFramesAsFloatTiff(out);
    waitFor(QStringLiteral("the TIFF written"), [out] { return QFileInfo(out).size() > 0; });
    return out;
}

void journeySteps::exportAllFramesAsFloatTiff(const QString& path)
{
    step(QStringLiteral("File › Export › TIFF... as 32 bit float"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("TIFF...")});
    const QString panel = QStringLiteral("Export Image data");
    waitWindow(panel);
    click(panel, QStringLiteral("All frames"));
    step(QStringLiteral("click \"32 bit float\" on its button"));
    const auto floatRow = [panel] { return button(panel, QStringLiteral("32 bit float")); };
    check(onMain([floatRow] { QWidget* b = floatRow(); return b && b->isEnabled(); }), QStringLiteral("the float row is offered"));
    clickAt(floatRow, QPoint(8, onMain([floatRow] { return floatRow()->height() / 2; })));
    waitFor(QStringLiteral("the float row chosen"), [floatRow] {
        auto* b = qobject_cast<QAbstractButton*>(floatRow());
        return b && b->isChecked();
    });
    click(panel, QStringLiteral("Pack into one file"));
    click(panel, QStringLiteral("Browse..."));
    answerSavePanel(path);
    click(panel, QStringLiteral("OK"));
    waitWindowGone(panel);
}

SeqPlotWindowT* journeySteps::raw1PlotWindowOfLastImage()
{
    SeqImageOnDisk* image = lastImage();
    if (!image)
        return nullptr;
    for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(image))
        if (p->plot() && p->plot()->kind == 1001)
            return p;
    return nullptr;
}

QString journeySteps::writeBlockStack()
{
    const QString path = folder() + QStringLiteral("/block.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:16, 0:96, 0:96]\n"
                          "block = (abs(x - 48) <= 8) & (abs(y - 48) <= 8) & (abs(z - 8) <= 4)\n"
                          "d = numpy.where(block, 3000, 200)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

QString journeySteps::startAndOpenCameraPanel()
{
    const QString panel = QStringLiteral("CCD");
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);
    return panel;
}

QString journeySteps::startAndOpenOscillo()
{
    const QString oscillo = QStringLiteral("Oscillo");
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), oscillo});
    waitWindow(oscillo);
    return oscillo;
}

QTreeView* journeySteps::onlineProtocolOutline()
{
    return qobject_cast<QTreeView*>(control(QStringLiteral("Oscillo"), AdOnline::kTagOutline));
}

QString journeySteps::onlineProtocolOutlineText(bool expansion)
{
    return onMain([expansion] {
        QTreeView* view = onlineProtocolOutline();
        QAbstractItemModel* model = view ? view->model() : nullptr;
        if (!model)
            return QStringLiteral("no outline");
        QString out;
        for (int g = 0; g < model->rowCount(); ++g) {
            const QModelIndex group = model->index(g, 0);
            out += group.data().toString();
            if (expansion)
                out += view->isExpanded(group) ? QStringLiteral("+") : QStringLiteral("-");
            out += QStringLiteral(":");
            for (int u = 0; u < model->rowCount(group); ++u)
                out += QStringLiteral(" ") + model->index(u, 0, group).data().toString();
            out += QStringLiteral(" | ");
        }
        return out;
    });
}

void journeySteps::typeIntoPanelField(const QString& panel, int tag, const QString& value)
{
    doubleClick(panel, tag);
    type(panel, tag, value);
    key(panel, Qt::Key_Return);
}

void journeySteps::takeFullFrame(const QString& panel)
{
    click(panel, 28);
    waitFor(QStringLiteral("the take ended"), [] {
        BioImageDialog* p = BioImageDialog::panel(0);
        return p->status == 0 && p->fullImage.dataLoaded;
    });
}

void journeySteps::startAndTakeBinnedFullFrame()
{
    const QString panel = QStringLiteral("CCD");
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);

    step(QStringLiteral("the full frame's binning 2"));
    doubleClick(panel, 9);
    type(panel, 9, QStringLiteral("2"));
    key(panel, Qt::Key_Return);
    waitFor(QStringLiteral("the binning taken, the frame shown at 200 %"), [] {
        return onMain([] {
            const BioImageDialog::FullImageT& f = BioImageDialog::panel(0)->fullImage;
            return f.bin == 2 && f.magnification == 200;
        });
    });

    step(QStringLiteral("take"));
    takeFullFrame(panel);
    waitWindow(QStringLiteral("CCD full frame"), 10000);
}

void journeySteps::createEventEnsemble()
{
    choosePullDown(QStringLiteral("Event Info"), QStringLiteral("Action"), QStringLiteral("Create event ensemble"));
    waitWindow(QStringLiteral("re:^$"));   // a new ensemble has no title yet
    bringToFront(QStringLiteral("re:^$"));
}

EventEnsembleController* journeySteps::newEnsembleController()
{
    return ensembleTitled(QString());
}

EventEnsembleController* journeySteps::ensembleTitled(const QString& title)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = dynamic_cast<WindowNS*>(top); w && w->isVisible() && w->title() == title)
            if (auto* c = dynamic_cast<EventEnsembleController*>(w->windowController()))
                return c;
    return nullptr;
}

void journeySteps::startAndOpenLsmSample()
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/lsm/jimpipeline_test.lsm")});
    // A Zeiss file is a TIFF: its read options come first.
    waitWindow(QStringLiteral("TIFF read options"));
    click(QStringLiteral("TIFF read options"), 1);
    waitWindow(QStringLiteral("re:jimpipeline_test"));
}

QString journeySteps::windowTitleShowing(const std::function<SeqImageOnDisk*()>& image)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area); view && view->image() == image())
                return w->windowTitle();
    return QString();
}

QString journeySteps::startOpenAndFront(const QString& path, const QString& what,
                                        const std::function<SeqImageOnDisk*()>& image)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(what, [image] { return onMain([image] { return image() != nullptr; }); });
    const QString title = onMain([image] { return windowTitleShowing(image); });
    check(!title.isEmpty(), QStringLiteral("the window of %1; windows: %2").arg(what, windowTitles().join(QLatin1String(", "))));
    bringToFront(title);
    return title;
}

QString journeySteps::trackerResultsFinderPython()
{
    return QStringLiteral(R"PY(
import sys, struct
for p in sys.argv[1:]:
    b = open(p, 'rb').read()
    at, found, ok = 0, None, True
    while len(b) - at >= 8:
        ln, tag = struct.unpack_from('<II', b, at)
        if at + 8 + ln > len(b):
            ok = False
            break
        if tag == 13:
            found = at + 8
        at += 8 + ln
    if ok and at == len(b) and found is not None:
        break
else:
    print('none')
    sys.exit()
w = lambda pos: struct.unpack_from('<I', b, pos)[0]
assert w(found) == 2 and w(found + 4) == 1 and w(found + 8) == 968
pos = found + 12 + 968
assert w(pos) == 2
)PY");
}

QStringList journeySteps::parameterFileCandidates(const QString& saved)
{
    QStringList files;
    QDirIterator it(folder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (!f.endsWith(QStringLiteral(".tif")) && f != saved)
            files << f;
    }
    return files;
}

QString journeySteps::trackAndSaveMovingDots()
{
    trackMovingDots();
    const size_t tracked = onMain([] {
        SeqImageOnDisk* image = ImageDocumentList::shared().last();
        return image && image->tracker ? image->tracker->spots.size() : size_t(0);
    });
    check(tracked >= 3, QStringLiteral("the dots tracked (%1 trajectories)").arg(tracked));

    step(QStringLiteral("File › Save as... writes the tracked image with its parameter file"));
    bringToFront(QStringLiteral("dots.tif"));
    const QString saved = folder() + QStringLiteral("/tracked.dts");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(saved);
    waitFor(QStringLiteral("the image saved"), [saved] { return QFileInfo(saved).size() > 64 * 64 * 30; });
    waitFor(QStringLiteral("the parameter file written"), [saved] { return !parameterFileCandidates(saved).isEmpty(); });
    waitUntil([] { return programIdle(); }, 60000);
    return saved;
}

void journeySteps::reopenTrackedImage(const QString& saved)
{
    const size_t before = onMain([] { return ImageDocumentList::shared().documents().size(); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({saved});
    waitFor(QStringLiteral("the saved image open"),
            [before] { return ImageDocumentList::shared().documents().size() > before; });
    waitFor(QStringLiteral("its tracker read"), [] {
        SeqImageOnDisk* image = ImageDocumentList::shared().last();
        return image && image->tracker != nullptr;
    });
}

QStringList journeySteps::startAndOpenLevelSweeps(const QString& name, const QString& idPrefix)
{
    const QString file = folder() + QLatin1Char('/') + name + QStringLiteral(".dta");
    const QStringList stored = python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kAdLevelSweeps), {file, idPrefix})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(name);
    bringToFront(name);
    return stored;
}

void journeySteps::openPeakPlotOf(const QString& adTitle)
{
    click(adTitle, AdDialog::kTagPeakSwitch);
    waitFor(QStringLiteral("the peak panel"), [] {
        AdDialog::PeakDialog& panel = AdDialog::peakDialog();
        return panel.isOpen() && panel.window() && panel.window()->isVisibleNS();
    });
    const auto plotSwitch = [] { return AdDialog::peakDialog().viewWithTag(AdDialog::kPeakPlotSwitch); };
    clickAt(plotSwitch, onMain([plotSwitch] { return plotSwitch()->rect().center(); }));
    waitWindow(adTitle + QStringLiteral(" peak plot"));
}

void journeySteps::replotAsOffered()
{
    waitFor(QStringLiteral("the replot button"), [] { return !AdDialog::peakDialog().isControlHidden(AdDialog::kPeakReplot); });
    const auto replot = [] { return AdDialog::peakDialog().viewWithTag(AdDialog::kPeakReplot); };
    clickAt(replot, onMain([replot] { return replot()->rect().center(); }));
    waitWindow(QStringLiteral("replot"));
    click(QStringLiteral("replot"), 1);
    waitWindowGone(QStringLiteral("replot"));
}

_WorkspaceResource* journeySteps::openTracerWorkspace()
{
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* t = dynamic_cast<QvNeuronTracerWindow*>(*all.elementAt(i)))
            if (t->workspace())
                return t->workspace();
    return nullptr;
}

QString journeySteps::showInTheTracer(const QString& image, int frame)
{
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("show")});
    const QString tracer = image + QStringLiteral(" fr%1 ch1 - QvNeuron").arg(frame);
    waitWindow(tracer);
    waitForTracerJob();
    waitFor(QStringLiteral("the tracer window loaded with frame %1").arg(frame), [] { return programIdle(); });
    return tracer;
}

QString journeySteps::showWrittenTimeLapseInTheTracer(const QString& name)
{
    openWrittenTimeLapse(name);
    const QString tracer = showInTheTracer(name);
    bringToFront(tracer);
    return tracer;
}

QString journeySteps::startAndShowGreyFieldInTheTracer(const QString& name, int width, int height, int grey)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "f = numpy.full((%1, %2), %3, numpy.uint8)\n"
                          "tifffile.imwrite(sys.argv[1], numpy.stack([f] * 5), metadata={'axes': 'TYX'})\n")
               .arg(height)
               .arg(width)
               .arg(grey),
           {folder() + QLatin1Char('/') + name});
    return showWrittenTimeLapseInTheTracer(name);
}

void journeySteps::resizeTheTracerVolume(int width, int height)
{
    const QString data = onMain([] { return nsTracerPaths().folder; });
    python(QStringLiteral("import sys\n"
                          "open(sys.argv[1], 'a').write('\\n[resize]\\nwidth=%1\\nheight=%2\\nlength=1\\n')\n")
               .arg(width)
               .arg(height),
           {data + QStringLiteral("/config")});
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Image Filter"), QStringLiteral("Resize...")});
    waitForTracerJob();
    waitFor(QStringLiteral("the volume resized"), [width] {
        return onMain([width] {
            _WorkspaceResource* ws = openTracerWorkspace();
            return ws && ns_image_width(workspaceVolume(ws)) == uint64_t(width);
        });
    });
    waitFor(QStringLiteral("the view redrawn"), [] { return programIdle(); });
}

SeqHistogramWindow* journeySteps::histogramWindowShown()
{
    QWidget* top = window(QStringLiteral("re:^histogram \\("));
    if (!top)
        return nullptr;
    for (QWidget* w : top->findChildren<QWidget*>())
        if (auto* v = dynamic_cast<SeqHistogramWindow*>(w))
            return v;
    return nullptr;
}

QString journeySteps::okAndIgorTextWritten(const QString& dialog)
{
    click(dialog, 1);
    const QString itx = igorTextWritten();
    waitWindowGone(dialog);
    return itx;
}

void journeySteps::checkTraceWavesWritten(const QRegularExpression& trace, const QString& command,
                                          const std::set<std::string>& waves, int* traces)
{
    if (const auto m = trace.match(command); m.hasMatch()) {
        ++*traces;
        for (int k = 1; k <= 2; ++k)
            check(waves.count(m.captured(k).toStdString()) == 1, QStringLiteral("the graph's wave is written: ") + command);
    }
}

QString journeySteps::chooseFirstLastLinearBleach()
{
    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    waitWindow(dialog);
    waitDialogTakesInput(dialog);
    click(dialog, 16);
    waitFor(QStringLiteral("the tail range's frame field shown"), [dialog] {
        return onMain([dialog] {
            QWidget* w = control(dialog, 50);
            return w && w->isVisible();
        });
    });
    return dialog;
}

void journeySteps::openAndBringToFront(const QString& path, const QString& title)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(title);
    bringImageWindowToFront(title);
}

SeqImageOnDisk* journeySteps::imageOfDataId(const QString& id)
{
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (doc && doc->dataIDString() == id)
            return doc.get();
    return nullptr;
}

QString journeySteps::openAndWaitForWindowOfDataId(const QString& path, const QString& dataId)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    QString title;
    waitFor(QStringLiteral("the image's window"), [&title, dataId] {
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc->dataIDString() == dataId && doc->windowOpen && !doc->windowTitle.isEmpty() &&
                window(doc->windowTitle) && programIdle()) {
                title = doc->windowTitle;
                return true;
            }
        return false;
    });
    return title;
}

void journeySteps::startAndOpenInTheFolder(const QString& name, const QString& title)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({folder() + QLatin1Char('/') + name});
    waitWindow(title);
    waitWindowGone(QStringLiteral("About Qorvane"));
}

void journeySteps::startAndOpenEventDetection(const QString& record, const QString& title, const QString& dialog)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(title);
    bringToFront(title);
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    waitWindow(dialog);
}

QWidget* journeySteps::cameraFullFrameView()
{
    CameraImageWindowT* w = cameraFullFrameWindow();
    return w ? w->view() : nullptr;
}

QPoint journeySteps::cameraFullFramePoint(double fx, double fy)
{
    return onMain([fx, fy] {
        const BioImageDialog::FullImageT& f = BioImageDialog::panel(0)->fullImage;
        auto* label = qobject_cast<QLabel*>(cameraFullFrameView());
        const double zoom = f.magnification > 0 ? f.magnification / 100.0 : 1.0;
        const QSize pm = label->pixmap().size();
        return QPoint(int((label->width() - pm.width()) / 2.0 + fx * f.width * zoom),
                      int((label->height() - pm.height()) / 2.0 + fy * f.height * zoom));
    });
}

void journeySteps::drawRoiOverTheFullFramesMiddle()
{
    drag(cameraFullFrameView, cameraFullFramePoint(0.25, 0.25), cameraFullFramePoint(0.75, 0.75));
    waitFor(QStringLiteral("the sequence holds the ROI drawn"),
            [] { return onMain([] { return BioImageDialog::panel(0)->seqImage.roiList.count() == 1; }); });
}

void journeySteps::runCameraSequence(const QString& panel)
{
    step(QStringLiteral("the run"));
    click(panel, 1);
    waitWindow(QStringLiteral("CCD sequence"));
    waitFor(
        QStringLiteral("the run's frames taken"),
        [] {
            const BioImageDialog* p = BioImageDialog::panel(0);
            return p->status == 0 && p->seqImage.hasUnsavedRun;
        },
        120000);
}

QPushButton* journeySteps::cameraPanelOptionsButton(const QString& panel)
{
    return qobject_cast<QPushButton*>(control(panel, 95));
}

void journeySteps::chooseCameraPanelOption(const QString& panel, const QString& item)
{
    step(QStringLiteral("options › %1").arg(item));
    auto find = [panel, item]() -> QAction* {
        QPushButton* b = cameraPanelOptionsButton(panel);
        return shownMenuItem(b ? b->menu() : nullptr, item);
    };
    check(onMain([&] { return find() != nullptr; }), QStringLiteral("no item \"%1\" under \"options\"").arg(item));
    check(onMain([&] { return find()->isEnabled(); }), QStringLiteral("the item \"%1\" is disabled").arg(item));
    post([find] {
        if (QAction* a = find(); a && a->isEnabled())
            a->trigger();
    });
}

QColorDialog* journeySteps::shownColourPicker()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QColorDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

QColor journeySteps::colourPickerOffers()
{
    step(QStringLiteral("the colour picker"));
    waitFor(QStringLiteral("the colour picker open"), [] { return onMain([] { return shownColourPicker() != nullptr; }); });
    return onMain([] { return shownColourPicker()->currentColor(); });
}

void journeySteps::acceptTheColourPicker()
{
    const QString title = onMain([] { return shownColourPicker()->windowTitle(); });
    click(title, QStringLiteral("OK"));
    waitFor(QStringLiteral("the colour picker closed"), [] { return onMain([] { return shownColourPicker() == nullptr; }); });
}

void journeySteps::pickColourInThePicker(const QColor& colour)
{
    colourPickerOffers();
    runOnMain([colour] { shownColourPicker()->setCurrentColor(colour); });
    acceptTheColourPicker();
}

bool journeySteps::DragWatch::eventFilter(QObject*, QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress: seen << QStringLiteral("press"); break;
    case QEvent::MouseMove: lastMouse = static_cast<QMouseEvent*>(e)->position().toPoint(); break;
    case QEvent::DragEnter: seen << QStringLiteral("enter"); break;
    case QEvent::DragMove: lastMove = static_cast<QDragMoveEvent*>(e)->position().toPoint(); break;
    case QEvent::Drop: ++drops; seen << QStringLiteral("drop"); break;
    default: break;
    }
    return false;
}

QString journeySteps::binnedCameraPacketPython()
{
    return QStringLiteral(R"PY(
import pathlib, sys, struct
rec = bytearray(868)
def put_u16(at, v): struct.pack_into('<H', rec, at, v)
def put_s16(at, v): struct.pack_into('<h', rec, at, v)
def put_u32(at, v): struct.pack_into('<I', rec, at, v)
def put_s32(at, v): struct.pack_into('<i', rec, at, v)
def put_f32(at, v): struct.pack_into('<f', rec, at, v)
put_s16(0, 2)                      # unsigned 16-bit pixels
put_s16(4, 0)                      # one channel
put_u16(6, 0)                      # one z slice
struct.pack_into('<4h', rec, 20, 0, 0, 48, 64)   # sensor rectangle top, left, bottom, right
put_s16(28, 2); put_s16(30, 2)     # binned 2 x 2
put_s32(32, 0)                     # no sub-region: the whole sensor
put_s32(198, F)
put_s32(202, 1000); put_s32(206, 4000)
put_u32(644, 16)
put_u16(768, 1)
put_f32(846, 0.2)                  # um per sensor pixel
put_f32(850, 1.0)
stamps = struct.pack('<%dI' % F, *[250 * k for k in range(F)])
label = b'camera bin\0\0'
)PY") + cameraPacketPython();
}

QString journeySteps::twoSubRegionRecordPython()
{
    return QStringLiteral(R"PY(
import pathlib, sys, struct, numpy
def two_region_record(channels, sensor, first, second, slices=1):
    rec = bytearray(868)
    struct.pack_into('<h', rec, 0, 2)                        # unsigned 16-bit pixels
    struct.pack_into('<h', rec, 4, channels - 1)
    struct.pack_into('<H', rec, 6, 2 * (slices - 1))         # z slices
    struct.pack_into('<4h', rec, 20, *sensor)                # sensor rectangle top, left, bottom, right
    struct.pack_into('<h', rec, 28, 1); struct.pack_into('<h', rec, 30, 1)
    struct.pack_into('<i', rec, 32, 2)                       # two sub-regions
    struct.pack_into('<4h', rec, 36, *first)                 # the first's top, left, bottom, right
    struct.pack_into('<4h', rec, 44, *second)                # the second's
    struct.pack_into('<i', rec, 198, 1)
    struct.pack_into('<i', rec, 202, 0); struct.pack_into('<i', rec, 206, 8000)
    struct.pack_into('<I', rec, 644, 16)
    struct.pack_into('<H', rec, 768, 1)
    struct.pack_into('<f', rec, 846, 1.0)
    struct.pack_into('<f', rec, 850, 1.0)
    return rec
)PY");
}

QString journeySteps::cameraPacketPython()
{
    return QStringLiteral(R"PY(
header = bytearray(156)
pixels = data.tobytes()
size = 156 + 868 + len(stamps) + len(pixels) + 4
struct.pack_into('<I', header, 0, size)
struct.pack_into('<h', header, 4, 1024)
header[6] = 6                  # record version, little-endian
struct.pack_into('<I', header, 12, 3870000000)
struct.pack_into('<H', header, 16, 128)
header[18:18 + 6] = ident
header[28:28 + 12] = label
packet = bytes(header) + bytes(rec) + stamps + pixels + struct.pack('<I', size)
assert len(packet) == size
pathlib.Path(sys.argv[1]).write_bytes(packet)
)PY");
}

void journeySteps::moveThePointerInFourSteps(const std::function<QWidget*()>& view, DragWatch* watch, QPoint from, QPoint to)
{
    for (int i = 1; i <= 4; ++i) {
        const QPoint p = from + (to - from) * i / 4;
        moveThePointer(view, p);
        const bool had = waitUntil([watch, p] {
            return onMain([watch, p] { return watch->lastMouse == p || watch->lastMove == p; });
        }, 60000);
        check(had, QStringLiteral("the view had the pointer at (%1, %2): it saw \"%3\"")
                       .arg(p.x())
                       .arg(p.y())
                       .arg(onMain([watch] { return watch->seen.join(QStringLiteral(" ")); })));
    }
}

QString journeySteps::exportPeakPlotToIgorFromItsMenu(const QString& plot)
{
    const auto graph = plotGraphInFront(plot);
    const QPoint graphAt = onMain([graph] { return QPoint(graph()->width() / 2, graph()->height() / 2); });
    chooseContextMenuItem(graph, graphAt, QStringLiteral("Export to Igor"));
    const QString dialog = QStringLiteral("Export peak plot to Igor");
    waitWindow(dialog);
    return dialog;
}

QString journeySteps::writeScanStream()
{
    const QString dta = folder() + QStringLiteral("/stream.dta");
    python(QStringLiteral(
               "import sys, struct, numpy\n"
               "n = 100000\n"
               "h = bytearray(692)\n"
               "struct.pack_into('<IH', h, 0, 692 + 2 * n + 4, 692)\n"
               "h[6] = 6\n"
               "struct.pack_into('<H', h, 10, 100)\n"
               "struct.pack_into('<IH', h, 12, 1700000000 + 2082844800, 128)\n"
               "h[18:28] = b'scan000001'\n"
               "h[28:37] = b'line scan'\n"
               "dt = 0.02e-3\n"
               "struct.pack_into('<ddd', h, 156, n * dt, 0.0, n * dt)\n"
               "struct.pack_into('<HI', h, 180, 1, n)\n"
               "struct.pack_into('<dd', h, 186, 1 / dt, dt * 1e6)\n"
               "struct.pack_into('<HH', h, 202, 0, 1)\n"
               "struct.pack_into('<hH', h, 206, -1000, 0)\n"
               "struct.pack_into('<H', h, 210, 1000)\n"
               "h[222] = 1\n"
               "struct.pack_into('<d', h, 224, 0.5)\n"
               "h[244:246] = b'mV'\n"
               "struct.pack_into('<H', h, 256, 1)\n"
               "struct.pack_into('<H', h, 260, 65534)\n"
               "struct.pack_into('<h', h, 264, -32767)\n"
               "k = numpy.arange(n) % 100\n"
               "rng = numpy.random.default_rng(3)\n"
               "d = (10 + 200 * numpy.exp(-((k - 50) / 3.0) ** 2) + rng.integers(0, 5, n)).astype('<i2')\n"
               "open(sys.argv[1], 'wb').write(bytes(h) + d.tobytes() + struct.pack('<I', 692 + 2 * n + 4))\n"),
           {dta});
    return dta;
}

QString journeySteps::openScanStreamCorrelation(const QString& dta)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({dta});
    const QString title = QStringLiteral("re:^stream");
    waitWindow(title);
    bringToFront(title);
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("time correlation")});
    const QString correlation = QStringLiteral("re:^scan000001");
    waitWindow(correlation);
    return correlation;
}

std::vector<int> journeySteps::numpyPhotonChannels(const QString& script, const QString& fileName)
{
    const QString channels = folder() + QLatin1Char('/') + fileName;
    python(script, {channels});
    QFile f(channels);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("numpy's photon channels"));
    const QByteArray raw = f.readAll();
    std::vector<int> samples(size_t(raw.size()) / 4);
    std::memcpy(samples.data(), raw.constData(), samples.size() * 4);
    return samples;
}

void journeySteps::setPhotonCountingScanner(SeqImageOnDisk& image)
{
    image.stored.cameraType = 16;   // the photon-counting scanner
    image.stored.cameraLittleEndian = true;
    const float tacRange = 50.0f;
    const int16_t tacGain = 2;
    std::memcpy(image.stored.cameraBytes + 20, &tacRange, 4);
    std::memcpy(image.stored.cameraBytes + 56, &tacGain, 2);
}

QString journeySteps::startWithTextFileOpen(const QString& name, const QByteArray& bytes)
{
    const QString txt = folder() + QLatin1Char('/') + name;
    QFile f(txt);
    check(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size(), QStringLiteral("the note written"));
    f.close();
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({txt});
    waitWindow(name);
    return txt;
}

void journeySteps::typeAtTheEnd(const QString& title, int qtKey, QChar typed)
{
    bringToFront(title);
    post([title] {
        if (QWidget* w = window(title))
            if (auto* edit = w->findChild<QTextEdit*>()) {
                edit->setFocus(Qt::MouseFocusReason);
                edit->moveCursor(QTextCursor::End);
            }
    });
    waitFor(QStringLiteral("the text of \"%1\" taking the keys").arg(title), [title] {
        QWidget* w = window(title);
        return w && qobject_cast<QTextEdit*>(w->focusWidget()) != nullptr;
    });
    key(title, qtKey);
    waitFor(QStringLiteral("the key typed"), [title, typed] {
        QWidget* w = window(title);
        auto* edit = w ? w->findChild<QTextEdit*>() : nullptr;
        return edit && edit->toPlainText().endsWith(typed);
    });
}

QString journeySteps::lineEditText(const QString& title, int tag)
{
    return onMain([title, tag] {
        auto* f = qobject_cast<QLineEdit*>(control(title, tag));
        return f ? f->text() : QStringLiteral("(no field %1)").arg(tag);
    });
}

void journeySteps::writeTwoPacketSeries(const QString& path, const QString& first, const QString& second,
                                        const std::function<uint8_t(int k, int x, int y)>& pixel)
{
    const statusT written = onMain([&] {
        return appendTwoU8Packets(path, 64, 48, 1, first, second, [&pixel](int k, SeqImageOffline& seq) {
            seq.recordTimeSec = 1700000000u + 60u * uint32_t(k);
            if (auto* px = static_cast<uint8_t*>(seq.rawDataPtr(0, 0, 0)))
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 64; ++x)
                        px[y * 64 + x] = pixel(k, x, y);
        });
    });
    check(written == 0, QStringLiteral("the two packets written (%1)").arg(written));
}

QString journeySteps::showFilePlot(const QString& title)
{
    bringImageWindowToFront(title);
    waitFor(QStringLiteral("the side panel offers the file plot"),
            [title] { return button(title, QStringLiteral("File plot")) != nullptr; });
    click(title, QStringLiteral("File plot"));
    const QString plot = QStringLiteral("re:filePlot$");
    waitWindow(plot);
    return plot;
}

int64_t journeySteps::filePlotPoints(const QString& title)
{
    return onMain([title]() -> int64_t {
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc->windowTitle == title)
                for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(doc.get()))
                    if (p->plot() && p->plot()->kind == SeqFilePlot::kKind)
                        return p->plot()->pointCount();
        return -1;
    });
}

namespace {

// One record of 1000 samples, sample i reading i counts.
constexpr const char* kLinkedRecord = R"PY(
import sys, struct, pathlib
n = 1000
pathlib.Path(sys.argv[1]).write_bytes(header(n, b'7A03141501') + struct.pack('<%dh' % n, *range(n))
                                      + struct.pack('<I', 692 + 2 * n + 4))
)PY";

// Whether the A/D window of the record is open and shows its samples (main thread).
bool linkedRecordShown()
{
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* ad = dynamic_cast<AdDialog*>(*all.elementAt(i)); ad && ad->isOpen() && ad->databuf_valid)
            if (ad->dataIDString() == QStringLiteral("7A03141501") && ad->sampleCount() == 1000)
                return true;
    return false;
}

} // namespace

QString journeySteps::startWithAnImageLinkedToItsRecord()
{
    const QString records = folder() + QStringLiteral("/sweep.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kLinkedRecord), {records});
    // Twelve frames of 1000 + 20 f, linked to the record.
    const QString imagePath = folder() + QStringLiteral("/cells.dts");
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 40, 32, 1, 12, 1, nullptr, nullptr, 0))
            return s;
        for (int64_t f = 0; f < 12; ++f) {
            auto* px = static_cast<uint16_t*>(seq.rawDataPtr(f, 0, 0));
            for (int i = 0; i < 40 * 32; ++i)
                px[i] = uint16_t(1000 + 20 * f);
        }
        seq.setDataID("img0000001", false);
        std::memcpy(seq.stored.linkedAdDataId, "7A03141501", 10);
        fileT file;
        file.setURL(QUrl::fromLocalFile(imagePath));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));

    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({records});
    waitWindow(QStringLiteral("sweep"));
    waitFor(QStringLiteral("the record's A/D window"), [] { return linkedRecordShown() && programIdle(); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({imagePath});
    QString title;
    waitFor(QStringLiteral("the image's window"), [&title] {
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc->dataIDString() == QStringLiteral("img0000001") && doc->windowOpen &&
                !doc->windowTitle.isEmpty() && window(doc->windowTitle) && programIdle()) {
                title = doc->windowTitle;
                return true;
            }
        return false;
    });
    return title;
}

AVMovieWindowController* journeySteps::shownMovieWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* ns = qobject_cast<WindowNS*>(w); ns && ns->isVisible())
            if (auto* c = qobject_cast<AVMovieWindowController*>(ns->windowController()))
                return c;
    return nullptr;
}

QString journeySteps::recordA3dDragOfATimeLapse()
{
    const QString tif = folder() + QStringLiteral("/lapse.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:48, 0:48]\n"
                          "frames = [200 + 3000 * numpy.exp(-((x - 10 - 5 * t) ** 2 + (y - 24) ** 2) / 40.0) for t in range(6)]\n"
                          "tifffile.imwrite(sys.argv[1], numpy.stack(frames).astype(numpy.uint16))\n"),
           {tif});
    start({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("lapse.tif"), QStringLiteral("0.5"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(QStringLiteral("lapse.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of a 2D image...")});
    waitWindow(QStringLiteral("3D view settings"));
    click(QStringLiteral("3D view settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("3D view settings"));
    const QString view = onMain([] { return QStringLiteral("3D:") + journeySteps::lastImage()->dataIDString(); });
    waitWindow(view);
    waitFor(QStringLiteral("the 3-D view has drawn its scene"), [] {
        BioImageOpenGL* gl = view3dOfImageIfMade(journeySteps::lastImage());
        if (gl && gl->openglView())
            gl->openglView()->update();
        return gl && (gl->viewFlags & BioImage3D::kDrawn);
    });
    const auto glView = [view]() -> QWidget* {
        QWidget* w = window(view);
        return w ? static_cast<QWidget*>(w->findChild<BioImage3Dview*>()) : nullptr;
    };
    const QPoint middle = onMain([glView] { return glView()->rect().center(); });
    step(QStringLiteral("drag in the 3-D view with Control (Super) held: the drag is recorded"));
    drag(glView, middle, middle + QPoint(60, 20), int(Qt::MetaModifier));
    waitFor(QStringLiteral("the recorded movie in a movie window"), [] {
        AVMovieWindowController* c = shownMovieWindow();
        return c && c->playerView() && c->window()->isVisible() && programIdle();
    }, 120000);
    const QString movie = onMain([] { return shownMovieWindow()->url().toLocalFile(); });
    // The recording goes to the temporary folder, outside the journey's own.
    atQuit([movie] { QFile::remove(movie); });
    return movie;
}

qv::ExtractedCorrelationWindow* journeySteps::correlationWindowTitled(const QString& title)
{
    for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows())
        if (w->window() && w->window()->title() == title)
            return w;
    return nullptr;
}

QTreeView* journeySteps::correlationBrowserView(const QString& title)
{
    qv::ExtractedCorrelationWindow* w = correlationWindowTitled(title);
    return w ? w->browser.outlineView() : nullptr;
}

QModelIndex journeySteps::visibleCorrelationRow(const QString& title, const QString& name)
{
    qv::ExtractedCorrelationWindow* w = correlationWindowTitled(title);
    QTreeView* v = correlationBrowserView(title);
    if (!w || !v || !w->browser.model() || !w->browser.root)
        return {};
    DataBrowserModel* m = w->browser.model();
    const int col = std::max(m->columnOfProperty(qv::kColumnName), 0);
    QModelIndex found;
    std::function<void(ListViewItem*)> walk = [&](ListViewItem* item) {
        for (ListViewItem* child : item->children()) {
            const QModelIndex i = m->indexForItem(child, col);
            if (!found.isValid() && i.data(Qt::DisplayRole).toString() == name && v->visualRect(i).isValid())
                found = i;
            walk(child);
        }
    };
    walk(w->browser.root);
    return found;
}

QStringList journeySteps::correlationRowNames(const QString& title)
{
    return onMain([title] {
        QStringList names;
        for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows()) {
            if (!w->window() || w->window()->title() != title || !w->browser.model() || !w->browser.root)
                continue;
            DataBrowserModel* m = w->browser.model();
            const int col = m->columnOfProperty(qv::kColumnName);
            std::function<void(ListViewItem*)> walk = [&](ListViewItem* item) {
                for (ListViewItem* child : item->children()) {
                    names << m->indexForItem(child, std::max(col, 0)).data(Qt::DisplayRole).toString();
                    walk(child);
                }
            };
            walk(w->browser.root);
        }
        return names;
    });
}

QAction* journeySteps::threeDSurfaceAnalysisItem(const QString& view)
{
    for (QWidget* w : windows(view))
        for (QMenuBar* bar : w->findChildren<QMenuBar*>())
            for (QAction* menu : bar->actions())
                if (menu->menu() && menu->text() == QStringLiteral("Analysis"))
                    for (QAction* a : menu->menu()->actions())
                        if (a->text() == QStringLiteral("Surface Analysis...") && a->isEnabled())
                            return a;
    return nullptr;
}

QString journeySteps::dovekRunPicPython()
{
    return QStringLiteral("import sys, struct, numpy as np\n"
                          "d = sys.argv[1]\n"
                          "w, h, frames = 32, 24, 6\n"
                          "lab = bytearray(160)\n"
                          "text = b'cell*1*5*100*0'\n"
                          "lab[:len(text)] = text\n"
                          "lab[99] = ord('@')\n"
                          "for at, v in ((120, w), (122, frames * (h + 1)), (124, 1), (126, 1), (138, h + 1), (140, 1)):\n"
                          "    struct.pack_into('<H', lab, at, v)\n"
                          "pix = np.array([np.full((h, w), 100 + 10 * f) for f in range(frames)], '<u2')\n"
                          "skipped = np.full((frames, 1, w), 9999, '<u2')\n"
                          "open(d + '/cell001.pic', 'wb').write(bytes(lab) + np.concatenate([skipped, pix], axis=1).tobytes())\n");
}

void journeySteps::openAsAStack(const QStringList& paths)
{
    // The open panel's "open as a stack" switch, shown (null otherwise).
    const auto stackSwitch = []() -> QCheckBox* {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<QFileDialog*>(top); panel && panel->isVisible())
                for (QCheckBox* box : panel->findChildren<QCheckBox*>())
                    if (box->isVisible() && box->text() == QStringLiteral("open as a stack"))
                        return box;
        return nullptr;
    };
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    waitFor(QStringLiteral("the open panel with its stack switch"), [stackSwitch] { return stackSwitch() != nullptr; });
    clickAt([stackSwitch] { return static_cast<QWidget*>(stackSwitch()); }, QPoint(6, 6));
    waitFor(QStringLiteral("the stack switch on"), [stackSwitch] { return stackSwitch() && stackSwitch()->isChecked(); });
    answerOpenPanel(paths);
}

void journeySteps::firstRunEndedBySessionEnd()
{
    step(QStringLiteral("a first run, ended by the session's end, writes the preference file"));
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(programPath(), {});
    check(first.waitForStarted(30000), QStringLiteral("the first run started"));
    const QString listening = QDir::tempPath() + QLatin1Char('/') + singleInstanceServerName();
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(listening) && clock.elapsed() < 60000)
        pause(50);
    check(QFileInfo::exists(listening), QStringLiteral("the first run launched"));
    ::kill(pid_t(first.processId()), SIGTERM);
    const bool ended = first.waitForFinished(60000);
    check(ended && first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0,
          QStringLiteral("the first run ended with 0"));
}

void journeySteps::startAndOpenSparseImage(const QString& image, const std::function<bool()>& opened, const QString& corr)
{
    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the sparse image numpy wrote"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    waitFor(QStringLiteral("the sparse image of three pixels and 300 frames"), opened);
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("re: sparse plot$"));
    waitWindow(corr);
}

QStringList journeySteps::browserTextsNaming(const QString& fits, const QString& name)
{
    QStringList out;
    for (QWidget* w : windows(fits))
        for (QTreeView* v : w->findChildren<QTreeView*>()) {
            QAbstractItemModel* m = v->model();
            if (!v->isVisible() || !m)
                continue;
            for (int r = 0; r < m->rowCount(); ++r)
                for (int c = 0; c < m->columnCount(); ++c) {
                    const QString t = m->index(r, c).data().toString();
                    if (t.contains(name))
                        out << t;
                }
        }
    return out;
}

void journeySteps::plotCorrelationCoefficientsWithKernel(const QString& kernel, const QString& corr)
{
    const QString sparse = QStringLiteral("re: sparse plot$");
    bringToFront(sparse);
    const auto plotView = [sparse]() -> QWidget* {
        QWidget* w = window(sparse);
        return w ? w->findChild<SeqPlotView*>() : nullptr;
    };
    const QPoint middle = onMain([plotView] {
        QWidget* v = plotView();
        return v ? QPoint(v->width() / 2, v->height() / 2) : QPoint(-1, -1);
    });
    check(middle.x() >= 0, QStringLiteral("the pixel plot shows its view"));
    chooseContextMenuItem(plotView, middle, QStringLiteral("create a correlation coefficient plot with a kernel"));
    answerOpenPanel({kernel});
    waitWindow(QStringLiteral("re:corr_coef"));
    waitFor(QStringLiteral("the coefficient plot's correlation window beside the pixel plot's"),
            [corr] { return windows(corr).size() == 2; });
}

void journeySteps::startAndOpenCorrelationFile(const QString& path, const QString& title)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(title);
    waitWindowGone(QStringLiteral("About Qorvane"));
}

void journeySteps::clickCorrelationCrossRow(const QString& title, const QString& row)
{
    waitFor(QStringLiteral("the browser shows the cross curve's row"),
            [title, row] { return onMain([title, row] { return visibleCorrelationRow(title, row).isValid(); }); });

    step(QStringLiteral("the cross curve's row \"%1\" chosen").arg(row));
    const QPoint rowAt = onMain([title, row] {
        return correlationBrowserView(title)->visualRect(visibleCorrelationRow(title, row)).center();
    });
    clickAt(
        [title] {
            QTreeView* v = correlationBrowserView(title);
            return v ? v->viewport() : nullptr;
        },
        rowAt);
}

qv::corr::FccsUnit* journeySteps::chosenCorrelationCross(const QString& title)
{
    qv::ExtractedCorrelationWindow* w = correlationWindowTitled(title);
    if (!w)
        return nullptr;
    const listT<unsigned long> chosen = w->browser.selectedItemIDs(0, true);
    if (chosen.count() != 1)
        return nullptr;
    return dynamic_cast<qv::corr::FccsUnit*>(w->rowUnits(*chosen.elementAt(0), nullptr));
}

QString journeySteps::copyCorrelationFitResults(const QString& title, const QString& row)
{
    onMain([] {
        QGuiApplication::clipboard()->clear();
        return true;
    });
    const QPoint copyAt = onMain([title, row] {
        return correlationBrowserView(title)->visualRect(visibleCorrelationRow(title, row)).center();
    });
    chooseContextMenuItem(
        [title] {
            QTreeView* v = correlationBrowserView(title);
            return v ? v->viewport() : nullptr;
        },
        copyAt, QStringLiteral("copy fit results"));
    waitFor(QStringLiteral("the fit results on the clipboard"),
            [] { return onMain([] { return !QGuiApplication::clipboard()->text().isEmpty(); }); });
    const QString text = onMain([] { return QGuiApplication::clipboard()->text(); });
    step(QStringLiteral("the copied fit results: ") + text);
    return text;
}

QString journeySteps::threeSpeciesFccsPython(const QString& c1, const QString& name)
{
    return QStringLiteral(R"PY(
taus = [0.01 * 10 ** (k / 12.0) for k in range(40)]
c1, c2, c3, gamma, rho = %1, 15.0, 10.0, 0.1, 0.1
fr = gamma * c1 + rho * c2 + (gamma + rho) * c3
green = [(c1 * diffusion(t, 0.3) + c3 * diffusion(t, 0.8)) / (focus_volume * (c1 + c3) ** 2) for t in taus]
red = [(gamma ** 2 * c1 * diffusion(t, 0.3) + rho ** 2 * c2 * diffusion(t, 0.5) + (gamma + rho) ** 2 * c3 * diffusion(t, 0.8))
       / (focus_volume * fr ** 2) for t in taus]
cross = [(gamma * c1 * diffusion(t, 0.3) + (gamma + rho) * c3 * diffusion(t, 0.8)) / (focus_volume * fr * (c1 + c3)) for t in taus]
write_group(sys.argv[1], [framed_correlation(b'%2', fccs_point(green, red, cross, 0.3), 1)])
)PY")
        .arg(c1, name);
}

double journeySteps::reportedFitValue(const QString& text, const QString& label)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("(^|\\s)") + QRegularExpression::escape(label) +
                           QStringLiteral(":\\s+([-+0-9.eE]+)"))
            .match(text);
    return m.hasMatch() ? m.captured(2).toDouble() : std::nan("");
}

AdDialog* journeySteps::clickSweepBoxUpperArrow(const QString& data, const QString& dataId)
{
    step(QStringLiteral("the sweep box's upper arrow"));
    bringToFront(data);
    AdDialog* const ad = onMain([dataId] {
        const listT<windowT*> all = allWindowTs();
        for (int64_t i = 0; i < all.count(); ++i)
            if (auto* w = dynamic_cast<AdDialog*>(*all.elementAt(i)); w && w->isOpen() && w->databuf_valid)
                if (w->dataIDString() == dataId)
                    return w;
        return static_cast<AdDialog*>(nullptr);
    });
    check(ad != nullptr, QStringLiteral("the A/D window"));
    const auto box = [ad] { return ad->viewWithTag(AdDialog::kTagSweep); };
    const QPoint upper = onMain([&] {
        auto* spin = qobject_cast<QSpinBox*>(box());
        if (!spin)
            return QPoint(-1, -1);
        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame |
                             QStyle::SC_SpinBoxEditField;
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        option.frame = spin->hasFrame();
        return spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin).center();
    });
    check(upper.x() >= 0, QStringLiteral("the sweep box's upper arrow at (%1, %2)").arg(upper.x()).arg(upper.y()));
    clickAt(box, upper);
    return ad;
}

void journeySteps::fitRawPlot(const QString& plot)
{
    const QString analyze = QStringLiteral("Analyze");
    step(QStringLiteral("Analyze... from the raw plot's context menu, the fit switched on"));
    const auto graph = plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("Analyze..."));
    waitDialogTakesInput(analyze);
    setChecked(analyze, 26, true);
    const QString kind = onMain([analyze] {
        auto* box = qobject_cast<QComboBox*>(control(analyze, 4));
        return box ? box->currentText() : QString();
    });
    step(QStringLiteral("the fit offered: ") + kind);
    check(kind == QStringLiteral("single exponential"), QStringLiteral("the dialog offers a single exponential"));
    click(analyze, QStringLiteral("OK"));
    waitWindowGone(analyze);
    waitFor(QStringLiteral("the analysis in the Log"),
            [] { return logText().contains(QStringLiteral("fit single exponential")); });
}

QString journeySteps::fitRawPlotAndExportToIgor(const QString& plot, const QString& imageTitle)
{
    fitRawPlot(plot);
    step(QStringLiteral("the image's Igor export with the choices offered"));
    bringImageWindowToFront(imageTitle);
    click(openIgorExport(), 1);
    return igorTextWritten();
}

QString journeySteps::exportTiffAsOffered(const QString& image, const QStringList& choices)
{
    bringToFront(image);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("TIFF...")});
    const QString panel = QStringLiteral("Export Image data");
    waitWindow(panel);
    for (const QString& choice : choices)
        click(panel, choice);
    click(panel, QStringLiteral("Browse..."));
    const QString target = folder() + QStringLiteral("/out.tif");
    answerSavePanel(target);
    click(panel, QStringLiteral("OK"));
    waitWindowGone(panel);
    const auto written = [dir = folder()] {
        const QStringList found = QDir(dir).entryList({QStringLiteral("out*.tif")}, QDir::Files);
        return found.isEmpty() ? QString() : QDir(dir).filePath(found.first());
    };
    waitFor(QStringLiteral("the TIFF file written"), [written] {
        const QString f = written();
        return !f.isEmpty() && QFileInfo(f).size() > 0;
    });
    return onMain(written);
}

QString journeySteps::startWithARisingTimeLapsePlot(const QString& stem, double* lastFrameSec)
{
    const QString tif = folder() + QStringLiteral("/") + stem + QStringLiteral(".tif");
    *lastFrameSec = python(QStringLiteral("import sys, numpy, tifffile\n"
                                          "v = 100 + 10 * numpy.arange(20)\n"
                                          "tifffile.imwrite(sys.argv[1], (v[:, None, None] + numpy.zeros((20, 48, 64))).astype(numpy.uint16))\n"
                                          "print((len(v) - 1) * 1.0)\n"),
                           {tif})
                        .trimmed()
                        .toDouble();
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, stem + QStringLiteral(".tif"), QStringLiteral("1"));
    return drawFirstRoi(QStringLiteral("re:") + stem, QPoint(10, 8), QPoint(40, 30));
}

void journeySteps::exportInQorvaneFormat(const QString& path)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Qorvane format...")});
    const QString exportTitle = QStringLiteral("Export Image data");
    waitWindow(exportTitle);
    click(exportTitle, QStringLiteral("Browse..."));
    answerSavePanel(path);
    click(exportTitle, QStringLiteral("OK"));
    waitFor(QStringLiteral("the image written in the program's format"), [path] { return QFileInfo(path).size() > 0; });
}

void journeySteps::startAndOpenTickedFrames(const QString& values)
{
    const QString raw = folder() + QStringLiteral("/frames.u16");
    python(QStringLiteral("import sys, numpy as np\n"
                          "f = np.arange(%1)\n"
                          "v = %4\n"
                          "(v[:, None, None] * np.ones((%1, %2, %3))).astype('<u2').tofile(sys.argv[1])\n")
               .arg(kTickedFrames)
               .arg(kTickedHeight)
               .arg(kTickedWidth)
               .arg(values),
           {raw});
    start();
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/ticked.dts");
    const statusT written = onMain([&] {
        QFile f(raw);
        if (!f.open(QIODevice::ReadOnly))
            return statusT(256);
        const QByteArray pixels = f.readAll();
        if (pixels.size() != qsizetype(kTickedFrames) * kTickedWidth * kTickedHeight * 2)
            return statusT(256);
        SeqImageOffline seq(1);
        const statusT made = seq.setupNewImage(
            vec2<int>(1, 1), BioImage::kPixelU16, kTickedWidth, kTickedHeight, 1, kTickedFrames, 1,
            [&](SeqImageOnDisk* im) -> statusT {
                for (int fr = 0; fr < kTickedFrames; ++fr)
                    std::memcpy(im->rawDataPtr(fr, 0, 0), pixels.constData() + qsizetype(fr) * kTickedWidth * kTickedHeight * 2,
                                size_t(kTickedWidth) * kTickedHeight * 2);
                return 0;
            },
            nullptr, 0);
        if (made)
            return made;
        seq.setDataID("tick000001", false);
        seq.timeUnitMs = 1;
        seq.timeStamps.clear();
        for (int fr = 0; fr < kTickedFrames; ++fr)
            seq.timeStamps.push_back(uint32_t(100 * fr));
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(QStringLiteral("ticked.dts"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(QStringLiteral("ticked.dts"));
}

SeqPlotBase* journeySteps::raw1PlotOfLastImage()
{
    SeqPlotWindowT* w = raw1PlotWindowOfLastImage();
    return w ? w->plot() : nullptr;
}

namespace {

// The pop-up with the tag in a window titled `title`, when shown (main thread).
QComboBox* shownPopUpWithTag(const QString& title, int tag)
{
    for (QWidget* w : windows(title))
        for (QComboBox* box : w->findChildren<QComboBox*>())
            if (box->property("tag").toLongLong() == tag && box->isVisible())
                return box;
    return nullptr;
}

} // namespace

void journeySteps::choosePopUpItemByKeys(const QString& title, int tag, const QString& item)
{
    choosePopUpItemByKeys(title, QStringLiteral("pop-up %1").arg(tag), [title, tag] { return shownPopUpWithTag(title, tag); },
                          item);
}

void journeySteps::choosePopUpItemByKeys(const QString& title, const QString& what,
                                         const std::function<QComboBox*()>& popup, const QString& item)
{
    step(QStringLiteral("%1 of \"%2\" set to %3 by keys").arg(what, title, item));
    waitFor(QStringLiteral("%1 shown").arg(what), [popup] {
        QComboBox* box = popup();
        return box && box->isVisible();
    });
    const int downs = onMain([&] { return popup()->findText(item); });
    check(downs >= 0, QStringLiteral("%1 offers %2").arg(what, item));
    post([popup] {
        if (QComboBox* box = popup())
            box->setFocus(Qt::TabFocusReason);
    });
    waitFor(QStringLiteral("%1 taking the keys").arg(what), [popup] {
        QComboBox* box = popup();
        return box && QApplication::focusWidget() == box;
    });
    key(title, Qt::Key_Home);
    for (int i = 0; i < downs; ++i)
        key(title, Qt::Key_Down);
    waitFor(QStringLiteral("%1 showing %2").arg(what, item), [popup, item] {
        QComboBox* box = popup();
        return box && box->currentText() == item;
    });
}

QString journeySteps::writeNativeU16Image(const QString& name, const char* dataId, int bin, int width, int height,
                                          int channels, int frames,
                                          const std::function<uint16_t(int frame, int channel, int i)>& pixel,
                                          const std::function<void(SeqImageOffline&)>& lay)
{
    const QString path = folder() + QLatin1Char('/') + name;
    const statusT st = onMain([&] {
        SeqImageOffline img(1);
        auto fill = [&](SeqImageOnDisk* im) -> statusT {
            for (int f = 0; f < frames; ++f)
                for (int c = 0; c < channels; ++c) {
                    auto* v = static_cast<uint16_t*>(im->rawDataPtr(f, c, 0));
                    if (!v)
                        return kErrGeneral;
                    for (int i = 0; i < width * height; ++i)
                        v[i] = pixel(f, c, i);
                }
            return 0;
        };
        if (const statusT s = img.setupNewImage(vec2<int>(bin, bin), BioImage::kPixelU16, width, height, channels,
                                                frames, 1, fill, nullptr, 0))
            return s;
        if (lay)
            lay(img);
        img.setDataID(dataId, false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&img, file);
    });
    check(st == 0, QStringLiteral("%1 written (%2)").arg(name).arg(st));
    return path;
}

QString journeySteps::writeTwoTilesSideBySide(const QString& name, const char* dataId, int tile,
                                              const std::function<uint16_t(int i)>& pixel)
{
    return writeNativeU16Image(
        name, dataId, 1, 2 * tile, tile, 1, 1, [&pixel](int, int, int i) { return pixel(i); },
        [tile](SeqImageOffline& img) {
            img.stored.tiled = true;
            img.stored.tileColumns = 2;
            img.stored.tileRows = 1;
            img.subRects.assign(1, rectT<int>(0, 0, tile, tile));
        });
}

QString journeySteps::writeBinnedSquareImage(const QString& name, const char* dataId)
{
    return writeNativeU16Image(name, dataId, 2, 64, 48, 1, 1, [](int, int, int i) {
        const int x = i % 64, y = i / 64;
        return uint16_t(x >= 30 && x < 38 && y >= 20 && y < 28 ? 800 : 20);
    });
}

QString journeySteps::writeF2Recording(const QString& name, const char* dataId, int frames,
                                       const std::function<uint16_t(int frame, int y, int x)>& pixel,
                                       const std::function<void(SeqImageOffline&)>& more)
{
    const QString imagePath = folder() + QLatin1Char('/') + name;
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s =
                seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 8, 6, 1, frames, 1, nullptr, nullptr, 0))
            return s;
        for (int f = 0; f < frames; ++f) {
            auto* p = static_cast<uint16_t*>(seq.rawDataPtr(f, 0, 0));
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x)
                    p[y * 8 + x] = pixel(f, y, x);
        }
        seq.stored.firstF2 = true;
        seq.stored.lastF2 = 1;
        if (more)
            more(seq);
        seq.setDataID(dataId, false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(imagePath));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    return imagePath;
}

QString journeySteps::openAndWaitForImageOfDataId(const QString& path, const QString& dataId, const QString& what,
                                                  const std::function<bool(const SeqImageOnDisk&)>& holds)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    QString title;
    waitFor(what, [&title, dataId, holds] {
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc->dataIDString() == dataId && doc->windowOpen && !doc->windowTitle.isEmpty() &&
                window(doc->windowTitle) && programIdle()) {
                title = doc->windowTitle;
                return holds(*doc);
            }
        return false;
    });
    return title;
}

void journeySteps::openAndWaitForLoadedImage(const QString& path, const QString& dataId)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the binned image open and loaded"), [dataId] {
        SeqImageOnDisk* im = lastImage();
        return im && im->dataIDString() == dataId && im->windowOpen && im->dataLoaded && programIdle();
    });
}

QWidget* journeySteps::imageWindowWithView(const QString& title)
{
    for (QWidget* w : windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (dynamic_cast<BioImageView*>(area))
                return w;
    return nullptr;
}

BioImageView* journeySteps::imageViewOf(const QString& title)
{
    QWidget* w = imageWindowWithView(title);
    if (!w)
        return nullptr;
    for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
        if (auto* view = dynamic_cast<BioImageView*>(area))
            return view;
    return nullptr;
}

void journeySteps::pressSpaceWithTheMouseAt(const QString& title, QPoint at)
{
    post([title, at] {
        if (BioImageView* v = imageViewOf(title))
            QCursor::setPos(v->viewport()->mapToGlobal(at));
    });
    moveMouse([title] { return imageViewOf(title) ? imageViewOf(title)->viewport() : nullptr; }, at);
    waitFor(QStringLiteral("the mouse at (%1, %2) of the image view").arg(at.x()).arg(at.y()), [title, at] {
        BioImageView* v = imageViewOf(title);
        return v && v->viewport()->mapFromGlobal(QCursor::pos()) == at;
    });
    post([title] {
        if (QWidget* w = imageWindowWithView(title))
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Space);
    });
}

QStringList journeySteps::loggedPixelLines()
{
    static const QRegularExpression line(QStringLiteral("^\\d+\\t[0-9.]*\\t-?\\d+\\t-?\\d+(\\t.*)?$"));
    QStringList found;
    for (const QString& l : logText().split(QLatin1Char('\n')))
        if (line.match(l).hasMatch())
            found << l;
    return found;
}

QTreeView* journeySteps::configuredImageOutline()
{
    for (QWidget* w : windows(QStringLiteral("Configured Image")))
        for (QTreeView* tree : w->findChildren<QTreeView*>())
            if (tree->isVisible() && tree->model() &&
                qstrcmp(tree->model()->metaObject()->className(), "ConfiguredImageOutlineModel") == 0)
                return tree;
    return nullptr;
}

QLineEdit* journeySteps::configuredImageField(int tag)
{
    QTreeView* tree = configuredImageOutline();
    if (!tree)
        return nullptr;
    for (QLineEdit* e : tree->window()->findChildren<QLineEdit*>())
        if (e->property("tag").toLongLong() == tag && e->isVisible())
            return e;
    return nullptr;
}

void journeySteps::dropOnTheConfiguredImagesFirstRow(const QStringList& paths)
{
    const QPoint at = onMain([] {
        QTreeView* tree = configuredImageOutline();
        return tree->visualRect(tree->model()->index(0, 0)).center();
    });
    dropFiles([] { return configuredImageOutline() ? configuredImageOutline()->viewport() : nullptr; }, at, paths);
}

void journeySteps::newCorrelationViewerFromClipboard(const QString& text)
{
    onMain([text] {
        QGuiApplication::clipboard()->setText(text);
        return 0;
    });
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Correlation Viewer from data in clipboard")});
    waitFor(QStringLiteral("a correlation viewer"),
            [] { return onMain([] { return !qv::ExtractedCorrelationWindow::openWindows().empty(); }); });
}

QString journeySteps::lastCorrelationViewerCurve(bool withTitle)
{
    return onMain([withTitle] {
        const auto windows = qv::ExtractedCorrelationWindow::openWindows();
        qv::ExtractedCorrelationWindow* w = windows.back();
        qv::ExtractedCorrelation* doc = w->doc.get();
        if (!doc || doc->points.empty() || doc->points.front()->units.empty())
            return QStringLiteral("no curve");
        const auto& u = *doc->points.front()->units.front();
        QStringList parts;
        if (withTitle)
            parts << (w->window() ? w->window()->title() : QStringLiteral("no window"));
        parts << doc->pointNames.join(QLatin1Char('/'));
        for (size_t i = 0; i < u.tau.size() && i < u.g.size(); ++i)
            parts << QStringLiteral("%1:%2").arg(u.tau[i]).arg(u.g[i]);
        return parts.join(QLatin1Char(' '));
    });
}

void journeySteps::typeIntoEditableField(const std::function<QWidget*()>& field, const QString& text)
{
    const QSize size = onMain([&] { return field()->size(); });
    doubleClickAt(field, QPoint(size.width() / 2, size.height() / 2));
    waitFor(QStringLiteral("the field taking typing"), [&] {
        auto* f = qobject_cast<SlideTextEditNS*>(field());
        return f && f->typingMode() && f->hasFocus();
    });
    post([field, text] {
        if (auto* f = qobject_cast<SlideTextEditNS*>(field())) {
            f->selectAll();
            QTest::keyClicks(f, text);
            QTest::keyClick(f, Qt::Key_Return);
        }
    });
}

void journeySteps::startWithAHostAndTwoOverlayPatches(int width, int height)
{
    const QString host = folder() + QStringLiteral("/host.tif");
    const QString patchA = folder() + QStringLiteral("/patchA.tif");
    const QString patchB = folder() + QStringLiteral("/patchB.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:48, 0:64]\n"
                          "tifffile.imwrite(sys.argv[1], (10 + x).astype(numpy.uint8))\n"
                          "w, h = int(sys.argv[4]), int(sys.argv[5])\n"
                          "s = numpy.full((h, w), 200, numpy.uint8)\n"
                          "s[h // 2, w // 2] = 0\n"
                          "tifffile.imwrite(sys.argv[2], s)\n"
                          "tifffile.imwrite(sys.argv[3], s)\n"),
           {host, patchA, patchB, QString::number(width), QString::number(height)});
    start({host, patchA, patchB});
    waitWindowGone(QStringLiteral("About Qorvane"));
    for (const QString& t : {QStringLiteral("host.tif"), QStringLiteral("patchA.tif"), QStringLiteral("patchB.tif")})
        waitWindow(t);
    bringImageWindowToFront(QStringLiteral("host.tif"));
}

QString journeySteps::linkTheSecondOverlayOffered(const QString& host)
{
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Overlay and Linking...")});
    const QString dialog = QStringLiteral("Overlay and Linking");
    waitWindow(dialog);
    waitDialogTakesInput(dialog);
    step(QStringLiteral("the second item of the overlay image pop-up, chosen by keys"));
    const auto popup = [dialog]() -> QComboBox* { return qobject_cast<QComboBox*>(control(dialog, 5)); };
    check(onMain([popup] { return popup() && popup()->count() == 2; }),
          QStringLiteral("the pop-up offers the two other images"));
    post([popup] {
        if (QComboBox* box = popup()) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
            QTest::keyClick(box, Qt::Key_Down);
        }
    });
    QString linked;
    waitFor(QStringLiteral("a patch image is linked as the overlay"), [&] {
        SeqImageOnDisk* img = journeyMovie::imageTitled(host);
        SeqImageOnDisk* over = img ? img->overlayLink.overlayImage() : nullptr;
        linked = over ? over->windowTitle : QString();
        return linked.startsWith(QStringLiteral("patch"));
    });
    click(dialog, 1);
    waitWindowGone(dialog);
    return linked;
}

QString journeySteps::startAndOpenPixelCountPlot(const QString& tif, QPoint from, QPoint to)
{
    const QFileInfo info(tif);
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, info.fileName(), QStringLiteral("0.1"));
    const QString plot = drawFirstRoi(QStringLiteral("re:") + info.completeBaseName(), from, to);
    const auto graph = plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("plot pix num above lower range"));
    const QString child = QStringLiteral("re:^raw1_pix$");
    waitWindow(child);
    return child;
}

QString journeySteps::firstRoiRectAndLowerLimit()
{
    const QString roiAndLimit = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        int32_t region = 0, offset = 0, rowLength = 0;
        rectT<int> r;
        const DispLutRecord* lut = im ? im->dispModeLutRecord(0, 1) : nullptr;
        if (!im || !lut || im->locateRoiInFrame(0, 0, &region, &offset, &r, &rowLength) != 0)
            return QString();
        return QStringLiteral("%1 %2 %3 %4 %5").arg(r.minX()).arg(r.minY()).arg(r.maxX()).arg(r.maxY()).arg(lut->dispMin, 0, 'g', 17);
    });
    check(!roiAndLimit.isEmpty(), QStringLiteral("the ROI and the F1 display record: ") + roiAndLimit);
    return roiAndLimit;
}

QString journeySteps::writeNoisyCellStack()
{
    const QString path = folder() + QStringLiteral("/cell.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.random.default_rng(1).integers(0, 40, (8, 64, 64)).astype(numpy.uint8)\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

void journeySteps::startAndOpenCellStack(const QString& stack)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({stack});
    openTiffAs(TiffPages::ZStack, QStringLiteral("cell.tif"));
    bringToFront(QStringLiteral("cell.tif"));
}

QString journeySteps::openSwcOverTheCellStack(const QString& swc)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({swc});
    const QString tracer = QStringLiteral("cell.tif fr1 ch1 - QvNeuron");
    waitWindow(tracer);
    return tracer;
}

QString journeySteps::exportParametersCloseAndReopen(const QString& image, const QString& name)
{
    step(QStringLiteral("File › Export › Parameter file of this image segment (.qvprm), a name typed"));
    QDir(folder()).mkpath(QStringLiteral("kept"));
    const QString exported = folder() + QStringLiteral("/kept/") + name;
    bringImageWindowToFront(image);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"),
                QStringLiteral("Parameter file of this image segment (.qvprm)")});
    answerSavePanel(exported);
    waitFileWritten(exported);

    step(QStringLiteral("File › Close"));
    bringImageWindowToFront(image);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(image);

    step(QStringLiteral("File › Open of the parameter file"));
    openThroughPanel(exported);
    return exported;
}

NsModel* journeySteps::tracerModel()
{
    tagMainWindow* r = mainWindowRecord();
    return r && r->workspace ? workspaceModel(r->workspace) : nullptr;
}

QString journeySteps::tracerSelection()
{
    return onMain([] {
        QString s;
        if (NsModel* m = tracerModel())
            for (const auto& v : m->vertices)
                s += ns_model_vertex_is_selected(v.get()) ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    });
}

QString journeySteps::openHandWrittenTracing(const QString& name, const QByteArray& text, int vertices)
{
    const QString stack = writeNoisyCellStack();
    const QString swc = folder() + QLatin1Char('/') + name;
    {
        QFile f(swc);
        check(f.open(QIODevice::WriteOnly) && f.write(text) == text.size(), QStringLiteral("write ") + swc);
    }
    startAndOpenCellStack(stack);
    const QString tracer = openSwcOverTheCellStack(swc);
    waitFor(QStringLiteral("the tracer's model holding the file's %1 nodes").arg(vertices), [vertices] {
        return onMain([vertices] {
            NsModel* m = tracerModel();
            return m && ns_model_num_vertices(m) == uint64_t(vertices);
        });
    });
    waitForTracerJob();
    bringTracerToFront(tracer);
    return tracer;
}

QString journeySteps::pixelCountsBesideNumpys(const QString& tif, const QString& roiAndLimit, const QString& scale)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Text as File")});
    const QString text = folder() + QStringLiteral("/pix.txt");
    answerSavePanel(text);
    waitFileWritten(text);
    return python(
               QStringLiteral("import sys, math, numpy, tifffile\n"
                              "l, t, r, b, lo = [float(v) for v in sys.argv[2].split()]\n"
                              "d = tifffile.imread(sys.argv[1])\n"
                              "want = [int((d[f, int(t):int(b), int(l):int(r)] >= math.trunc(lo)).sum()) for f in range(6)]\n"
                              "rows = [s.split('\\t') for s in open(sys.argv[3]).read().splitlines()[1:] if s.strip()]\n"
                              "got = [round(float(row[1]) * float(sys.argv[4])) for row in rows]\n"
                              "print(' '.join(map(str, want)) + ' / ' + ' '.join(map(str, got)))\n"),
               {tif, roiAndLimit, text, scale})
        .trimmed();
}

QStringList journeySteps::shownLabelTexts(const QString& title)
{
    return onMain([title] {
        QStringList texts;
        for (QWidget* w : windows(title))
            for (QLabel* l : w->findChildren<QLabel*>())
                if (l->isVisible())
                    texts << l->text();
        return texts;
    });
}

int journeySteps::unitShownInEventInfo(const SeqPlotBase* plot)
{
    EventDetect* shown = EventDetectInfoDialog::shownDetector();
    if (!plot || !shown)
        return -1;
    for (size_t k = 0; k < plot->detectors.size(); ++k)
        if (plot->detectors[k].get() == shown)
            return int(k);
    return -1;
}

namespace {

ParamFileImportDialog* journeyParamImportTree()
{
    auto* d = dynamic_cast<ParamFileImportDialog*>(QApplication::activeModalWidget());
    return d && d->isVisible() ? d : nullptr;
}

QTreeWidgetItem* journeyParamImportItem(const QString& name)
{
    ParamFileImportDialog* d = journeyParamImportTree();
    if (!d)
        return nullptr;
    const QList<QTreeWidgetItem*> found = d->tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return found.size() == 1 ? found.front() : nullptr;
}

} // namespace

void journeySteps::importParameterFileEntry(const QString& title, const QString& path, const QString& entry)
{
    const QString dialogTitle = QStringLiteral("Select Image parameter file.");
    step(QStringLiteral("File › Import › image parameter file..., \"%1\" ticked").arg(entry));
    bringToFront(title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("image parameter file...")});
    answerOpenPanel({path});
    // The dialog takes a user's clicks and keys once it is the active window.
    waitFor(QStringLiteral("the tree of the file's entries, active"), [entry] {
        return onMain([entry] { return journeyParamImportItem(entry) && journeyParamImportTree()->isActiveWindow(); });
    });
    const auto treeView = [] {
        ParamFileImportDialog* d = journeyParamImportTree();
        return d ? d->tree()->viewport() : nullptr;
    };
    const QPoint onEntry = onMain([entry] {
        QTreeWidgetItem* item = journeyParamImportItem(entry);
        return item ? item->treeWidget()->visualItemRect(item).center() : QPoint();
    });
    clickAt(treeView, onEntry);
    key(dialogTitle, Qt::Key_Space);
    waitFor(QStringLiteral("\"%1\" ticked").arg(entry), [entry] {
        return onMain([entry] {
            QTreeWidgetItem* item = journeyParamImportItem(entry);
            return item && item->checkState(0) == Qt::Checked;
        });
    });
    click(dialogTitle, QStringLiteral("OK"));
    waitWindowGone(dialogTitle);
}
