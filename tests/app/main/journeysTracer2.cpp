// The neuron tracer on a first run: its data folder gets the four shipped defaults (configuration,
// settings, log and the default spine classifier), the Spine Classifier dialog offers the default
// classifier, and spines found on a synthetic dendrite are typed by it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "tests/support/testPaths.h"

#include "app/ResultWindow.h"
#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QOpenGLWidget>
#include <QTabBar>
#include <QTest>

#include <fann.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

using namespace journey;

namespace qvj_journeysTracer2 {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace tracerJourney2 {

// FANN's own parameter listing of the current classifier's network, as fann_print_parameters
// writes it to the standard output (main thread, the program idle); empty without a network.
QString fannOwnListingOfTheCurrentClassifier()
{
    NsSpinesClassifier* c = ns_spines_classifier_current();
    if (!c || !c->network)
        return {};
    std::fflush(stdout);
    FILE* sink = std::tmpfile();
    if (!sink)
        return {};
    const int saved = dup(fileno(stdout));
    dup2(fileno(sink), fileno(stdout));
    fann_print_parameters(c->network);
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    QByteArray text;
    std::rewind(sink);
    for (int ch; (ch = std::fgetc(sink)) != EOF;)
        text += char(ch);
    std::fclose(sink);
    return QString::fromUtf8(text);
}

const QString kTracerImageOption = QStringLiteral("ImageOption(each image)");
const QString kTracer = QStringLiteral("bumps.tif fr1 ch1 - QvNeuron");

// A dendrite with four spine heads, at 0.25 µm a voxel: a tube of radius 1 µm along x at
// y = 10 µm, z = 6 µm (200 on a background of 10), heads of radius 0.6 µm 1.5 µm off its axis on
// alternating sides (150 at the rim to 200 inside), a little camera noise; 8-bit, written by
// tifffile as a z stack of 48 slices of 112 x 80.
QString writeBumpyDendrite()
{
    const QString path = folder() + QStringLiteral("/bumps.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:48, 0:80, 0:112].astype(float) * 0.25\n"
                          "d = numpy.full(x.shape, 10.0)\n"
                          "d[(numpy.hypot(y - 10, z - 6) <= 1) & (x >= 1) & (x <= 27)] = 200\n"
                          "for i, bx in enumerate((5, 11, 17, 23)):\n"
                          "    by = 10 + (-1.5 if i % 2 else 1.5)\n"
                          "    r = numpy.sqrt((x - bx) ** 2 + (y - by) ** 2 + (z - 6) ** 2)\n"
                          "    d = numpy.where(r <= 0.6, numpy.maximum(d, 150 + 50 * (1 - r / 0.6)), d)\n"
                          "d += numpy.random.default_rng(3).normal(0, 2, d.shape)\n"
                          "tifffile.imwrite(sys.argv[1], numpy.clip(d, 0, 255).astype(numpy.uint8), metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

// The program started, the bumpy dendrite opened from File › Open as a z stack and shown in the
// tracer from its image's option menu.
void openBumpyDendriteInTheTracer()
{
    const QString path = writeBumpyDendrite();
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    openTiffAs(TiffPages::ZStack, QStringLiteral("bumps.tif"));
    bringToFront(QStringLiteral("bumps.tif"));
    chooseMenu({kTracerImageOption, QStringLiteral("Analyze"), QStringLiteral("QvNeuron"), QStringLiteral("show")});
    waitWindow(kTracer);
}

QWidget* bumpsView()
{
    return journeySteps::tracerViewIn(kTracer);
}

// Types into the text field of the window named `name` (the settings' fields are named by their
// page and tag, "volume/1011"), as type() does for a field named by its tag alone.
void typeIntoNamed(const QString& title, const QString& name, const QString& text)
{
    step(QStringLiteral("type \"%1\" into %2 of \"%3\"").arg(text, name, title));
    const auto field = [title, name]() -> QLineEdit* {
        QWidget* w = window(title);
        return w ? w->findChild<QLineEdit*>(name) : nullptr;
    };
    check(onMain([&] { return field() != nullptr; }), QStringLiteral("%1 of \"%2\" is no text field").arg(name, title));
    post([field, text] {
        if (QLineEdit* e = field()) {
            e->setFocus(Qt::MouseFocusReason);
            e->selectAll();
            QTest::keyClicks(e, text);
        }
    });
    waitFor(QStringLiteral("the text reaching %1").arg(name), [field, text] {
        QLineEdit* e = field();
        return e && e->text() == text;
    });
}

// The voxel size of the stacks here, 0.25 µm each way, typed in the tracer's settings; with
// `anySpineSize`, the spines page (its tab clicked) also takes spines of any voxel count, attached
// or detached.
void typeQuarterMicronVoxels(const QString& tracer, bool anySpineSize = false)
{
    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Settings...")});
    waitWindow(QStringLiteral("Settings"));
    for (const char* field : {"volume/1011", "volume/1012", "volume/1013"})
        typeIntoNamed(QStringLiteral("Settings"), QLatin1String(field), QStringLiteral("0.25"));
    if (anySpineSize) {
        step(QStringLiteral("click the \"spines\" tab of \"Settings\""));
        post([] {
            QWidget* w = window(QStringLiteral("Settings"));
            QTabBar* bar = w ? w->findChild<QTabBar*>() : nullptr;
            for (int i = 0; bar && i < bar->count(); ++i)
                if (bar->tabText(i) == QStringLiteral("spines"))
                    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
        });
        waitFor(QStringLiteral("the spines page shown"), [] {
            QWidget* w = window(QStringLiteral("Settings"));
            QWidget* field = w ? w->findChild<QLineEdit*>(QStringLiteral("spines/1111")) : nullptr;
            return field && field->isVisible();
        });
        for (const char* field : {"spines/1110", "spines/1111"})
            typeIntoNamed(QStringLiteral("Settings"), QLatin1String(field), QStringLiteral("0"));
    }
    click(QStringLiteral("Settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Settings"));
}

// The detection takes its constants from the configuration file: the user puts these (the
// shipped ones, with the layer profiles written) in place of its "spines" group.
void writeSpineConstants(const QString& data)
{
    python(QStringLiteral("import sys\n"
                          "kept, inside = [], False\n"
                          "for line in open(sys.argv[1]).read().splitlines():\n"
                          "    if line.startswith('['):\n"
                          "        inside = line == '[spines]'\n"
                          "    if not inside:\n"
                          "        kept.append(line)\n"
                          "open(sys.argv[1], 'w').write('\\n'.join(kept) + '\\n[spines]\\n'\n"
                          "  'invalid_ratio=0.1\\nmax_count_ratio=10.0\\nmax_spread_ratio=10.0\\nclump_dts_merge=0.0\\n'\n"
                          "  'merge_value=1.0\\nmerge_power=1.0\\nthresh_aabbox_scalar=1.5\\nclump_intensity_merge=0.0\\n'\n"
                          "  'max_declumping_spread=0.0\\nmin_clump_connectivity=0.0\\nmax_clump_pinch=0.5\\n'\n"
                          "  'max_clump_dts_range=0.1\\nmax_clump_intensity_range=0.0\\nremove_base_layers=false\\n'\n"
                          "  'enable_merging=false\\nsave_layers=false\\nthresh_is_2d=false\\nclump_merge_by_intensity=false\\n'\n"
                          "  'clump_merge_by_dts=false\\nmax_octree_recursion=6\\nrender_layer=-1\\ncutoff_layer=0\\n'\n"
                          "  'thresh_min_window=5\\naxis_smoothing=0\\ndo_file=true\\n')\n"),
           {data + QStringLiteral("/config")});
}

// A seed clicked on image pixel (x, y) of the tracer's view, then Build Neurites and Build
// Spines from the Run menu, each waited for.
void traceAndBuildSpines(const QString& tracer, const std::function<QWidget*()>& view, int x, int y)
{
    bringToFront(tracer);
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Seed")});
    clickAt(view, journeySteps::tracerViewPointOfPixel(x, y));
    journeySteps::waitForTracerJob();
    journeySteps::buildNeuritesThenSpines();
}

// On a first run the tracer's folder receives its four defaults; the default spine classifier is
// offered by the Spine Classifier dialog and, chosen there, types the spines Build Spines finds.
JOURNEY(tracer_first_run_default_classifier_types_the_spines)
{
    openBumpyDendriteInTheTracer();

    // The first run copied the four defaults into the tracer's data folder of this fresh home.
    const QString data = onMain([] { return nsTracerPaths().folder; });
    step(QStringLiteral("the tracer's folder: ") + data);
    check(data.startsWith(folder()), QStringLiteral("the tracer's folder lies in the journey's home"));
    for (const char* name : {"/config", "/settings", "/log", "/classifiers/Orientation_Classifier.nssc"})
        check(QFileInfo::exists(data + QLatin1String(name)), QStringLiteral("the default %1 copied").arg(QLatin1String(name)));
    const QString shipped = python(QStringLiteral("import sys\n"
                                                  "print(open(sys.argv[1]).read() == open(sys.argv[2]).read())\n"),
                                   {data + QStringLiteral("/classifiers/Orientation_Classifier.nssc"),
                                    QString::fromUtf8(QV_SOURCE_DIR) +
                                        QStringLiteral("/app/resources/QvNeuron/classifiers/Orientation_Classifier.nssc")});
    check(shipped.trimmed() == QStringLiteral("True"), QStringLiteral("the copied classifier is the shipped one: ") + shipped);

    typeQuarterMicronVoxels(kTracer);

    writeSpineConstants(data);

    // The Spine Classifier dialog lists the default classifier; chosen, it becomes current.
    bringToFront(kTracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Spine Classifier...")});
    waitWindow(QStringLiteral("Spine Classifier"));
    const QStringList names = journeySteps::spineClassifiersOffered();
    step(QStringLiteral("classifiers listed: ") + names.join(QStringLiteral(", ")));
    check(names.contains(QStringLiteral("Orientation_Classifier")), QStringLiteral("the default classifier is listed"));
    check(onMain([] {
              QWidget* dialog = window(QStringLiteral("Spine Classifier"));
              auto* box = dialog ? dialog->findChild<QComboBox*>(QStringLiteral("1139")) : nullptr;
              return box && box->currentText() == QStringLiteral("Orientation_Classifier");
          }),
          QStringLiteral("the default classifier is the one chosen"));
    click(QStringLiteral("Spine Classifier"), QStringLiteral("Use a trained classifier"));
    click(QStringLiteral("Spine Classifier"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Spine Classifier"));
    check(onMain([] {
              const NsSpinesClassifier* c = ns_spines_classifier_current();
              return c && QString::fromUtf8(ns_spines_classifier_name(c)) == QStringLiteral("Orientation_Classifier");
          }),
          QStringLiteral("the default classifier is current"));

    // A seed on the tube's axis half-way along (x 14 µm, y 10 µm), the neurites and the spines.
    traceAndBuildSpines(kTracer, bumpsView, 56, 40);

    // Typing the spines trained the classifier's network first: the Log lists that network as
    // FANN itself lists it, every line from the input layer to the number of candidates.
    waitFor(QStringLiteral("the trained network's listing in the Log"), [] {
        return programIdle() && journeySteps::logText().contains(QStringLiteral("Cascade no. of candidates"));
    });
    const QString listing = onMain([] { return fannOwnListingOfTheCurrentClassifier(); });
    step(QStringLiteral("FANN's listing of the network: %1 lines").arg(listing.count(QLatin1Char('\n'))));
    check(listing.startsWith(QStringLiteral("Input layer")) && listing.contains(QStringLiteral("Training algorithm")),
          QStringLiteral("FANN lists the trained network"));
    check(journeySteps::logText().contains(listing), QStringLiteral("the Log holds FANN's listing of the trained network whole"));

    // Every spine found is typed with one of the default classifier's classes.
    const QString found = onMain([] {
        tagMainWindow* r = mainWindowRecord();
        const NsSpinesClassifier* c = ns_spines_classifier_current();
        if (!r || !r->workspace || !c)
            return QStringLiteral("no workspace or classifier");
        const NsModel* m = workspaceFilteredModel(r->workspace);
        const uint64_t classes = ns_spines_classifier_num_classes(c);
        QString out = QStringLiteral("%1 classes;").arg(classes);
        for (const auto& s : m->spines->list)
            out += QStringLiteral(" %1%2").arg(s->type).arg(s->type >= 1 && s->type <= classes ? QString() : QStringLiteral("!"));
        return out;
    });
    step(QStringLiteral("spine types: ") + found);
    // One spine at each of the four heads (x 5, 11, 17, 23 µm).
    check(onMain([] {
              tagMainWindow* r = mainWindowRecord();
              if (!r || !r->workspace)
                  return false;
              for (const float x : {5.0f, 11.0f, 17.0f, 23.0f}) {
                  bool near = false;
                  for (const auto& sp : workspaceFilteredModel(r->workspace)->spines->list)
                      near = near || std::abs(sp->position.x - x) < 1.0f;
                  if (!near)
                      return false;
              }
              return true;
          }),
          QStringLiteral("a spine at each of the four heads"));
    const QStringList types = found.section(QLatin1Char(';'), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    check(types.size() >= 3 && !found.contains(QLatin1Char('!')),
          QStringLiteral("at least three spines found, each of a class of the default classifier: ") + found);
    // With "do_file" the layer profiles of every spine went to the tracer's folder.
    const QString profiles = python(QStringLiteral("import sys, os\n"
                                                   "names = ['invalid', 'stubby', 'thin', 'mushroom', 'other']\n"
                                                   "paths = [os.path.join(sys.argv[1], 'ns-profiles-%s.txt' % n) for n in names]\n"
                                                   "print(all(os.path.exists(p) for p in paths),\n"
                                                   "      sum(len(open(p).read().splitlines()) for p in paths if os.path.exists(p)))\n"),
                                    {data});
    step(QStringLiteral("profile files present, lines: ") + profiles.trimmed());
    check(profiles.startsWith(QStringLiteral("True")) && profiles.section(QLatin1Char(' '), 1).trimmed().toInt() >= types.size(),
          QStringLiteral("a profile line for every spine in the tracer's folder: ") + profiles);
    quit();
}

// A classifier file from elsewhere whose one sample wants six outputs for its five classes: the
// spines of Edit › "Add Selected Spines to Classifier" are not added to it, the refusal is told in
// an alert (the command used to end without a word, as if they had been added), and its sample
// stays whole (adding them copied that sample past the end of the new samples' storage).
JOURNEY(tracer_spines_of_other_lengths_are_not_added_to_a_classifier)
{
    openBumpyDendriteInTheTracer();
    const QString data = onMain([] { return nsTracerPaths().folder; });
    // The only classifier of the folder, in place of the default one.
    python(QStringLiteral("import sys\n"
                          "text = '[name]\\nvalue=Foreign\\n[classes]\\nA=1\\nB=2\\nC=3\\nD=4\\nE=5\\n[training]\\nmethod=0\\n'\n"
                          "text += '[data0]\\n' + ''.join('i%d=%d\\n' % (k, k + 1) for k in range(7))\n"
                          "text += ''.join('o%d=%d\\n' % (k, k == 5) for k in range(6))\n"
                          "open(sys.argv[1], 'w').write(text)\n"),
           {data + QStringLiteral("/classifiers/Orientation_Classifier.nssc")});
    typeQuarterMicronVoxels(kTracer);
    writeSpineConstants(data);
    traceAndBuildSpines(kTracer, bumpsView, 56, 40);

    bringToFront(kTracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Spine Classifier...")});
    waitWindow(QStringLiteral("Spine Classifier"));
    check(journeySteps::spineClassifiersOffered() == QStringList{QStringLiteral("Foreign")},
          QStringLiteral("the foreign classifier is the one offered"));
    click(QStringLiteral("Spine Classifier"), QStringLiteral("Use a trained classifier"));
    click(QStringLiteral("Spine Classifier"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Spine Classifier"));
    waitFor(QStringLiteral("the foreign classifier current, the program idle"), [] {
        const NsSpinesClassifier* c = ns_spines_classifier_current();
        return programIdle() && c && QString::fromUtf8(ns_spines_classifier_name(c)) == QStringLiteral("Foreign");
    });
    const QString types = onMain([] {
        tagMainWindow* r = mainWindowRecord();
        QString out;
        if (r && r->workspace)
            for (const auto& sp : workspaceFilteredModel(r->workspace)->spines->list)
                out += QStringLiteral(" %1").arg(sp->type);
        return out;
    });
    step(QStringLiteral("spine types:") + types);

    // Every spine selected in the spine mode, and added.
    bringToFront(kTracer);
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Spine")});
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Select All")});
    const int selected = onMain([] {
        tagMainWindow* r = mainWindowRecord();
        int n = 0;
        if (r && r->workspace)
            for (const auto& sp : workspaceModel(r->workspace)->spines->list)
                n += sp->is_selected && sp->is_auto && sp->type >= 1 && sp->type <= 5 ? 1 : 0;
        return n;
    });
    step(QStringLiteral("selected spines of a class: %1").arg(selected));
    check(selected >= 1, QStringLiteral("a spine of a class of the classifier is selected"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Add Selected Spines to Classifier")});
    const QString said = answerAlert(QStringLiteral("Ok"));
    check(said == QStringLiteral("Invalid argument."), QStringLiteral("the refusal told: ") + said);
    const QString held = onMain([] {
        NsSpinesClassifier* c = ns_spines_classifier_current();
        if (!c)
            return QStringLiteral("no classifier");
        float in[7] = {}, out[6] = {};
        const uint64_t n = ns_spines_classifier_num_samples(c);
        if (n != 1 || ns_error_is_failure(ns_spines_classifier_get_sample(c, 0, in, 7, out)))
            return QStringLiteral("%1 samples").arg(n);
        return QStringLiteral("1 sample: i6 %1, o5 %2").arg(double(in[6])).arg(double(out[5]));
    });
    step(QStringLiteral("the classifier holds ") + held);
    check(held == QStringLiteral("1 sample: i6 7, o5 1"), QStringLiteral("the classifier keeps its one sample whole: ") + held);
    quit();
}

// A dendrite running along the image's top edge with two bright single voxels beside it: one in
// the edge row itself, one on the far side clear of every edge (0.25 µm a voxel: a tube of radius
// 1 µm along x at y = 1.5 µm, z = 6 µm, x 1 to 27 µm, 200 on a background of 10; the voxels at x
// 10 and 18 µm, rows 0 and 12, slice 24). 8-bit, written by tifffile as a z stack of 48 slices of
// 112 x 80.
QString writeDendriteAtTheEdge()
{
    const QString path = folder() + QStringLiteral("/edge.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:48, 0:80, 0:112].astype(float) * 0.25\n"
                          "d = numpy.full(x.shape, 10, numpy.uint8)\n"
                          "d[(numpy.hypot(y - 1.5, z - 6) <= 1) & (x >= 1) & (x <= 27)] = 200\n"
                          "d[24, 0, 40] = 200\n"
                          "d[24, 12, 72] = 200\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

// A spine's growth that runs out in the image's edge row is cut off there: its last layer is
// measured as not valid with the largest spread (its profile ends with the largest voxel size x
// 100) and no spine results; the same growth clear of the edges ends in a detached tip, a spine.
JOURNEY(tracer_growth_exhausted_at_the_image_edge_is_cut_off)
{
    const QString path = writeDendriteAtTheEdge();
    const QString tracer = QStringLiteral("edge.tif fr1 ch1 - QvNeuron");
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    openTiffAs(TiffPages::ZStack, QStringLiteral("edge.tif"));
    bringToFront(QStringLiteral("edge.tif"));
    chooseMenu({kTracerImageOption, QStringLiteral("Analyze"), QStringLiteral("QvNeuron"), QStringLiteral("show")});
    waitWindow(tracer);
    const QString data = onMain([] { return nsTracerPaths().folder; });
    // Spines of any voxel count: the two bright voxels are the growths here.
    typeQuarterMicronVoxels(tracer, true);
    writeSpineConstants(data);
    // A seed on the tube's axis half-way along (x 14 µm, y 1.5 µm).
    traceAndBuildSpines(tracer, [tracer] { return journeySteps::tracerViewIn(tracer); }, 56, 6);

    // The spines by where they stand.
    const QString spines = onMain([] {
        tagMainWindow* r = mainWindowRecord();
        if (!r || !r->workspace)
            return QStringLiteral("no workspace");
        QString out;
        for (const auto& sp : workspaceFilteredModel(r->workspace)->spines->list)
            out += QStringLiteral("(%1,%2,%3) type %4; ").arg(sp->position.x).arg(sp->position.y).arg(sp->position.z).arg(sp->type);
        return out;
    });
    step(QStringLiteral("spines: ") + spines);
    const auto spineNear = [](float x, float y) {
        return onMain([x, y] {
            tagMainWindow* r = mainWindowRecord();
            if (!r || !r->workspace)
                return false;
            for (const auto& sp : workspaceFilteredModel(r->workspace)->spines->list)
                if (std::abs(sp->position.x - x) < 0.5f && std::abs(sp->position.y - y) < 0.5f)
                    return true;
            return false;
        });
    };
    // Cut off, the edge voxel's growth has no valid last layer to end in: the shape decision
    // finds no spine there. Clear of the edges, the same growth ends in a detached tip: a spine.
    check(!spineNear(10.0f, 0.0f), QStringLiteral("the growth cut off at the edge row makes no spine: ") + spines);
    check(spineNear(18.0f, 3.0f), QStringLiteral("the growth clear of the edges makes a spine: ") + spines);
    // The profiles the detection wrote tell why: each growth's last layer diameter, the cut-off
    // one written as the largest voxel size x 100 (25 µm) in the invalid profiles, the detached
    // tip's the x voxel size / 10 (0.025 µm).
    const QString last = python(QStringLiteral("import sys, os\n"
                                               "for n in ['invalid', 'stubby', 'thin', 'mushroom', 'other']:\n"
                                               "    p = os.path.join(sys.argv[1], 'ns-profiles-%s.txt' % n)\n"
                                               "    for l in (open(p) if os.path.exists(p) else []):\n"
                                               "        if l.split():\n"
                                               "            print(n, '%g' % float(l.split()[-1]))\n"),
                                {data});
    step(QStringLiteral("last profile diameters: ") + last.simplified());
    const QStringList lines = last.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(lines.size() == 2, QStringLiteral("one profile for each of the two growths: ") + last);
    check(lines.contains(QStringLiteral("invalid 25")), QStringLiteral("the edge growth's profile ends cut off: ") + last);
    check(lines.contains(QStringLiteral("thin 0.025")), QStringLiteral("the clear growth's profile ends in a tip: ") + last);
    quit();
}

// The tracer's help: Help › Contents... and the F1 key of its window each hand the desktop the
// tracer's own start page shipped with the program.
JOURNEY(tracer_help_contents_and_f1_open_the_tracers_start_page)
{
    openBumpyDendriteInTheTracer();
    journeySteps::recordDesktopUrls();

    bringToFront(kTracer);
    int seen = journeySteps::desktopUrlCount();
    chooseMenu({QStringLiteral("Help"), QStringLiteral("Contents...")});
    const QString shipped = QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources/QvNeuron/help/index.html");
    const auto isShippedPage = [&](const QString& opened) {
        QFile a(opened), b(shipped);
        check(opened.endsWith(QStringLiteral("/QvNeuron/help/index.html")) && a.open(QIODevice::ReadOnly) &&
                  b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll(),
              QStringLiteral("the tracer's start page opened: ") + opened);
    };
    isShippedPage(journeySteps::expectPageOpened(seen, QStringLiteral("index.html"), QString()));
    seen = journeySteps::desktopUrlCount();
    key(kTracer, Qt::Key_F1);
    isShippedPage(journeySteps::expectPageOpened(seen, QStringLiteral("index.html"), QString()));
    quit();
}



// The spines' surfaces in the 3-D view: Render › Spine Shape › Solid Surface (3D Only) draws the
// ray-burst surface that Build Spines measured on each spine, where Off draws no spine.
// needs: xvfb
JOURNEY(tracer_3d_view_draws_the_measured_spine_surfaces)
{
    openBumpyDendriteInTheTracer();
    const QString data = onMain([] { return nsTracerPaths().folder; });
    typeQuarterMicronVoxels(kTracer);
    writeSpineConstants(data);
    traceAndBuildSpines(kTracer, bumpsView, 56, 40);
    const QString surfaces = onMain([] {
        tagMainWindow* r = mainWindowRecord();
        int spines = 0, meshed = 0;
        if (r && r->workspace)
            for (const auto& s : workspaceFilteredModel(r->workspace)->spines->list) {
                ++spines;
                meshed += s->triangle_count > 0 && !s->ray_distances.empty();
            }
        return QStringLiteral("%1 %2").arg(spines).arg(meshed);
    });
    step(QStringLiteral("spines, spines with a measured surface: ") + surfaces);
    check(surfaces.section(QLatin1Char(' '), 1).toInt() > 0, QStringLiteral("Build Spines measured surfaces: ") + surfaces);

    bringToFront(kTracer);
    chooseMenu({QStringLiteral("View"), QStringLiteral("3D Viewer...")});
    waitFor(QStringLiteral("the 3-D viewer shown"), [] { return onMain([] { return journeySteps::tracerThreeDView() != nullptr; }); });
    waitFor(QStringLiteral("the volume rendering made"), [] { return viewer3dSplats().ready; }, 120000);
    journeySteps::waitForTracerJob();

    journeySteps::bringTracerToFront(kTracer);
    chooseMenu({QStringLiteral("Render"), QStringLiteral("Spine Shape"), QStringLiteral("Off")});
    const QImage without = journeySteps::tracerThreeDFrame();
    journeySteps::bringTracerToFront(kTracer);
    chooseMenu({QStringLiteral("Render"), QStringLiteral("Spine Shape"), QStringLiteral("Solid Surface (3D Only)")});
    const QImage with = journeySteps::tracerThreeDFrame();
    check(!without.isNull() && with.size() == without.size(), QStringLiteral("both frames of the 3-D view grabbed"));
    int changed = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            changed += with.pixel(x, y) != without.pixel(x, y);
    step(QStringLiteral("pixels changed by the spine surfaces: %1 of %2").arg(changed).arg(with.width() * with.height()));
    check(changed >= 20, QStringLiteral("the spine surfaces are drawn (%1 pixels changed)").arg(changed));
    quit();
}

// The bumpy dendrite's tube running on to the image's right edge (x 27.75 µm), with a fifth head
// 1.5 µm above its axis at x = 26 µm; 8-bit, written by tifffile as a z stack of 48 slices of 112 x
// 80 at 0.25 µm a voxel.
QString writeDendriteLeavingTheImage()
{
    const QString path = folder() + QStringLiteral("/leaving.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:48, 0:80, 0:112].astype(float) * 0.25\n"
                          "d = numpy.full(x.shape, 10.0)\n"
                          "d[(numpy.hypot(y - 10, z - 6) <= 1) & (x >= 1)] = 200\n"
                          "for i, bx in enumerate((5, 11, 17, 23, 26)):\n"
                          "    by = 10 + (-1.5 if i % 2 else 1.5)\n"
                          "    r = numpy.sqrt((x - bx) ** 2 + (y - by) ** 2 + (z - 6) ** 2)\n"
                          "    d = numpy.where(r <= 0.6, numpy.maximum(d, 150 + 50 * (1 - r / 0.6)), d)\n"
                          "d += numpy.random.default_rng(3).normal(0, 2, d.shape)\n"
                          "tifffile.imwrite(sys.argv[1], numpy.clip(d, 0, 255).astype(numpy.uint8), metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

// Its tracing as an SWC file: samples of radius 1 µm (or `radius`) on the tube's axis every 2 µm
// from x = 1 to 25 µm, then one at 29 µm, beyond the image.
QString writeTracingLeavingTheImage(const QString& radius = QStringLiteral("1.0"))
{
    const QString path = folder() + QStringLiteral("/leaving.swc");
    python(QStringLiteral("import sys\n"
                          "xs = list(range(1, 26, 2)) + [29]\n"
                          "with open(sys.argv[1], 'w') as f:\n"
                          "    for i, x in enumerate(xs):\n"
                          "        f.write('%d 3 %.1f 10.0 6.0 %s %d\\n' % (i + 1, x, sys.argv[2], i if i else -1))\n"),
           {path, radius});
    return path;
}

std::atomic<int> spineBuildsStarted{0};

// Run › Build Spines alone, waited for from its job's start to its end handled on the main thread.
void buildSpinesAlone()
{
    onMain([] { tracingSetBuildJobProbe([](const _WorkspaceResource*) { ++spineBuildsStarted; }); });
    const int before = spineBuildsStarted.load();
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Build Spines")});
    waitFor(QStringLiteral("the spines built"), [before] {
        return spineBuildsStarted.load() > before && !tracingBuildJobPending() && !tracingBuildWorkspace();
    }, 120000);
    journeySteps::waitForTracerJob();
    onMain([] { tracingSetBuildJobProbe(nullptr); });
}

// The program started with the z stack leaving.tif (writeDendriteLeavingTheImage) opened, shown
// in the tracer with quarter-micron voxels and the spine constants written, and the tracing of
// samples of `radius` (writeTracingLeavingTheImage) imported with File › Import SWC...; waits for
// the tracer's model to hold its 14 samples. The tracer's title.
QString openTheLeavingStackAndImportItsTracing(const QString& radius)
{
    const QString path = writeDendriteLeavingTheImage();
    const QString swc = writeTracingLeavingTheImage(radius);
    const QString tracer = QStringLiteral("leaving.tif fr1 ch1 - QvNeuron");
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    openTiffAs(TiffPages::ZStack, QStringLiteral("leaving.tif"));
    bringToFront(QStringLiteral("leaving.tif"));
    chooseMenu({kTracerImageOption, QStringLiteral("Analyze"), QStringLiteral("QvNeuron"), QStringLiteral("show")});
    waitWindow(tracer);
    const QString data = onMain([] { return nsTracerPaths().folder; });
    typeQuarterMicronVoxels(tracer);
    writeSpineConstants(data);

    bringToFront(tracer);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import SWC...")});
    answerOpenPanel({swc});
    waitFor(QStringLiteral("the tracer's model holding the file's 14 samples"), [] {
        return onMain([] {
            tagMainWindow* r = mainWindowRecord();
            return r && r->workspace && ns_model_num_vertices(workspaceFilteredModel(r->workspace)) == 14;
        });
    });
    return tracer;
}

// A tracing imported from File › Import SWC... that runs on past the image's edge: its last
// sample has no threshold the image can give, so Build Spines takes no voxel of the last edge (x
// 25 µm on) for a spine; the four heads before it become spines, the fifth, on that edge, none.
JOURNEY(tracer_no_spine_on_a_tracing_beyond_the_image)
{
    const QString tracer = openTheLeavingStackAndImportItsTracing(QStringLiteral("1.0"));

    bringToFront(tracer);
    buildSpinesAlone();
    const QString spines = onMain([] {
        tagMainWindow* r = mainWindowRecord();
        if (!r || !r->workspace)
            return QStringLiteral("no workspace");
        QString out;
        for (const auto& sp : workspaceFilteredModel(r->workspace)->spines->list)
            out += QStringLiteral("(%1,%2,%3) ").arg(sp->position.x).arg(sp->position.y).arg(sp->position.z);
        return out;
    });
    step(QStringLiteral("spines: ") + spines);
    const auto spinesNear = [](float x, float y) {
        return onMain([x, y] {
            tagMainWindow* r = mainWindowRecord();
            int n = 0;
            if (r && r->workspace)
                for (const auto& sp : workspaceFilteredModel(r->workspace)->spines->list)
                    n += std::abs(sp->position.x - x) < 1.0f && std::abs(sp->position.y - y) < 1.0f;
            return n;
        });
    };
    const float heads[4][2] = {{5, 11.5f}, {11, 8.5f}, {17, 11.5f}, {23, 8.5f}};
    for (const auto& h : heads)
        check(spinesNear(h[0], h[1]) == 1, QStringLiteral("one spine at the head at x %1 µm: ").arg(h[0]) + spines);
    check(spinesNear(26, 11.5f) == 0, QStringLiteral("no spine at the head on the edge that leaves the image: ") + spines);
    quit();
}

// Build Spines first measures each sample's thickness along z with a ray through it (the
// "Automatic z spread" of Run › Settings..., on by default): a sample of radius 0.5 µm on the tube
// of radius 1 µm spreads about 2 ways, the sample at x 29 µm, beyond the image, has no ray to
// cast and keeps the divisor 1, not the spread of the sample before it.
JOURNEY(tracer_z_spread_of_a_sample_beyond_the_image_is_one)
{
    const QString tracer = openTheLeavingStackAndImportItsTracing(QStringLiteral("0.5"));

    bringToFront(tracer);
    buildSpinesAlone();
    // The divisors of the sample beyond the image and of the last one inside it (x 25 µm).
    const auto divisorAt = [](float x) {
        return onMain([x] {
            tagMainWindow* r = mainWindowRecord();
            if (!r || !r->workspace)
                return -1.0f;
            for (const auto& v : workspaceFilteredModel(r->workspace)->vertices)
                if (std::abs(v->position[0] - x) < 0.01f)
                    return v->z_spread_divisor;
            return -1.0f;
        });
    };
    const float beyond = divisorAt(29.0f), inside = divisorAt(25.0f);
    step(QStringLiteral("z-spread divisors at x 25 and 29 µm: %1 %2").arg(double(inside)).arg(double(beyond)));
    check(inside >= 1.6f && inside <= 3.0f, QStringLiteral("the sample on the tube spreads about 2: %1").arg(double(inside)));
    check(beyond == 1.0f, QStringLiteral("the sample beyond the image keeps the divisor 1: %1").arg(double(beyond)));
    quit();
}

} // namespace tracerJourney2

} // namespace qvj_journeysTracer2
