// The neuron tracer opening an image (ImageOption(each image) › Analyze › QvNeuron › show, and its
// own File › Close and File › Open...): a 16-bit stack whose values fit 12 bits offers the default
// fixed threshold on the 8-bit scale in Run › Settings..., and the launch logs the jitter; a
// frame the tracer cannot read says why; a new image opens on its projection, not in the XY
// slice viewer left on for the last one; one file of a numbered series opened alone takes the
// series' settings group.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QWidget>

using namespace journey;

namespace qvj_journeysTracerOpeningImages {

namespace tracerOpeningJourney {

// A z stack of `slices` slices of 100 x 96 written by tifffile, one grey page per slice: 16-bit
// noise from 100 to 4000 ("u16"), or the same as 32-bit floats ("f32").
QString writeTracerStack(const QString& name, const QString& type, int slices)
{
    const QString path = folder() + QLatin1Char('/') + name;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "n = int(sys.argv[3])\n"
                          "s = numpy.random.default_rng(3).integers(100, 4001, (n, 96, 100))\n"
                          "s = s.astype(numpy.uint16 if sys.argv[2] == 'u16' else numpy.float32)\n"
                          "tifffile.imwrite(sys.argv[1], s, photometric='minisblack', metadata={'axes': 'ZYX'})\n"),
           {path, type, QString::number(slices)});
    return path;
}

// The slices of the tracer's volume (0 without an image), and the XY slice viewer's state.
struct TracerVolume {
    uint64_t slices = 0;
    bool sliceViewer = false;
    uint64_t slice = 0;
};

TracerVolume tracerVolume()
{
    return onMain([] {
        TracerVolume v;
        tagMainWindow* r = mainWindowRecord();
        if (r && r->workspace)
            v.slices = workspaceVolume(r->workspace)->length;
        v.sliceViewer = workspaceOptions().sliceViewer.load();
        v.slice = workspaceOptions().currentSlice.load();
        return v;
    });
}

} // namespace tracerOpeningJourney

using namespace tracerOpeningJourney;

JOURNEY(tracer_on_a_16_bit_stack_of_12_bit_values_offers_the_8_bit_default_threshold)
{
    const QString stack = writeTracerStack(QStringLiteral("twelve.tif"), QStringLiteral("u16"), 6);
    const QString tracer = journeySteps::openStackInTheTracer(stack);
    waitFor(QStringLiteral("the stack in the tracer"), [] { return tracerVolume().slices == 6; });
    // The launch read the jitter of the tracer's configuration, as "Open..." does.
    waitFor(QStringLiteral("the jitter in the log"), [] { return journeySteps::logText().contains(QStringLiteral("JITTER=")); });

    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Settings...")});
    waitWindow(QStringLiteral("Settings"));
    const QString shown = onMain([] {
        QWidget* w = window(QStringLiteral("Settings"));
        auto* field = w ? w->findChild<QLineEdit*>(QStringLiteral("threshold/1099")) : nullptr;
        return field ? field->text() : QString();
    });
    step(QStringLiteral("the fixed value offered: ") + shown);
    // The default fixed threshold is 128 on the 8-bit scale; 2048 here was the 16-bit default
    // (32768) seen through the 12-bit volume.
    check(shown == QStringLiteral("128.000"), QStringLiteral("the default fixed threshold 128 offered"));
    click(QStringLiteral("Settings"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Settings"));
    quit();
}

// The user picks the fixed threshold in Run › Settings..., and in a later visit clicks it again,
// as it is shown chosen: it stays chosen and OK keeps the fixed threshold.
JOURNEY(tracer_settings_keep_the_fixed_threshold_clicked_again)
{
    const QString stack = writeTracerStack(QStringLiteral("fixed.tif"), QStringLiteral("u16"), 4);
    const QString tracer = journeySteps::openStackInTheTracer(stack);
    waitFor(QStringLiteral("the stack in the tracer"), [] { return tracerVolume().slices == 4; });
    auto useFixed = [] {
        return onMain([] {
            tagMainWindow* r = mainWindowRecord();
            return r && r->workspace ? workspaceSettings(r->workspace)->threshold.use_fixed : -1;
        });
    };
    check(useFixed() == 0, QStringLiteral("the automatic threshold at first"));
    for (int visit = 0; visit < 2; ++visit) {
        bringToFront(tracer);
        chooseMenu({QStringLiteral("Run"), QStringLiteral("Settings...")});
        waitWindow(QStringLiteral("Settings"));
        step(QStringLiteral("click the \"threshold\" tab of \"Settings\""));
        post([] {
            QWidget* w = window(QStringLiteral("Settings"));
            QTabBar* bar = w ? w->findChild<QTabBar*>() : nullptr;
            for (int i = 0; bar && i < bar->count(); ++i)
                if (bar->tabText(i) == QStringLiteral("threshold"))
                    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
        });
        auto fixedButton = [] {
            QWidget* w = window(QStringLiteral("Settings"));
            return w ? w->findChild<QRadioButton*>(QStringLiteral("threshold/1101")) : nullptr;
        };
        waitFor(QStringLiteral("the threshold page shown"), [fixedButton] {
            QRadioButton* b = fixedButton();
            return b && b->isVisible();
        });
        check(onMain([fixedButton] { return fixedButton()->isChecked(); }) == (visit == 1),
              QStringLiteral("the fixed threshold shown as stored"));
        click(QStringLiteral("Settings"), QStringLiteral("Fixed threshold"));
        waitFor(QStringLiteral("the click on the fixed threshold answered"), [fixedButton] {
            QRadioButton* b = fixedButton();
            return b && b->isChecked() && !b->isDown();
        });
        check(onMain([] {
                  QWidget* w = window(QStringLiteral("Settings"));
                  auto* automatic = w ? w->findChild<QRadioButton*>(QStringLiteral("threshold/1098")) : nullptr;
                  return automatic && !automatic->isChecked();
              }),
              QStringLiteral("the automatic threshold not chosen"));
        click(QStringLiteral("Settings"), QStringLiteral("OK"));
        waitWindowGone(QStringLiteral("Settings"));
        check(useFixed() == 1, QStringLiteral("OK keeps the fixed threshold"));
    }
    quit();
}

JOURNEY(tracer_launched_on_a_float_stack_says_it_cannot_read_it)
{
    const QString stack = writeTracerStack(QStringLiteral("floats.tif"), QStringLiteral("f32"), 4);
    const QString name = journeySteps::startAndOpenStack(stack);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("show")});
    const QString said = answerAlert(QStringLiteral("Ok"));
    check(said == QStringLiteral("Unsupported pixel format"), QStringLiteral("the read's error told: ") + said);
    waitWindow(name + QStringLiteral(" fr1 ch1 - QvNeuron"));
    check(tracerVolume().slices == 0, QStringLiteral("the tracer holds no image"));
    quit();
}

JOURNEY(tracer_opens_a_new_image_on_its_projection_not_in_the_slice_viewer)
{
    journeySteps::openStackInTheTracer(writeTracerStack(QStringLiteral("deep.tif"), QStringLiteral("u16"), 12));
    waitFor(QStringLiteral("the deep stack in the tracer"), [] { return tracerVolume().slices == 12; });
    chooseMenu({QStringLiteral("View"), QStringLiteral("XY Slice Viewer")});
    waitFor(QStringLiteral("the slice viewer on"), [] { return tracerVolume().sliceViewer; });

    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitFor(QStringLiteral("the stack closed"), [] { return tracerVolume().slices == 0; });
    check(!tracerVolume().sliceViewer, QStringLiteral("closing the image switched the slice viewer off"));

    const QString shallow = writeTracerStack(QStringLiteral("shallow.tif"), QStringLiteral("u16"), 3);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open...")});
    answerOpenPanel({shallow});
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the shallow stack in the tracer"), [] { return tracerVolume().slices == 3; });
    const TracerVolume v = tracerVolume();
    check(!v.sliceViewer && v.slice == 0, QStringLiteral("the new image on its projection at slice 0"));
    quit();
}

// File › Open... on one file of a numbered series, answered No to the series question, reads
// that file alone and names its settings group after the series (its number as 0), so the
// settings saved while the series was open are found for it too.
JOURNEY(tracer_opens_one_file_of_a_series_under_the_series_settings_group)
{
    journeySteps::openStackInTheTracer(writeTracerStack(QStringLiteral("first.tif"), QStringLiteral("u16"), 2));
    waitFor(QStringLiteral("the first stack in the tracer"), [] { return tracerVolume().slices == 2; });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitFor(QStringLiteral("the stack closed"), [] { return tracerVolume().slices == 0; });

    for (const int number : {1, 2, 10})
        writeTracerStack(QStringLiteral("img%1.tif").arg(number), QStringLiteral("u16"), 1);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open...")});
    answerOpenPanel({folder() + QStringLiteral("/img2.tif")});
    const QString asked = answerAlert(QStringLiteral("No"));
    check(asked.contains(QStringLiteral("img1.tif ... img10.tif")),
          QStringLiteral("the series question names img1.tif and img10.tif"));
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the one file in the tracer"), [] { return tracerVolume().slices == 1; });
    const QString group = folder() + QStringLiteral("/img0.tif");
    waitFor(QStringLiteral("the settings group named in the Log"), [group] {
        return journeySteps::logText().contains(QStringLiteral("The SETTINGS FILE entry will be named ") + group);
    });
    check(onMain([] {
              tagMainWindow* r = mainWindowRecord();
              return r ? r->settingsGroup : QString();
          }) == group,
          QStringLiteral("the one file's settings group is the series' ") + group);
    quit();
}

} // namespace qvj_journeysTracerOpeningImages
