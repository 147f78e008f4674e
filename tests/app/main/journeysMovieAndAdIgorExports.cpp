// Exports that hand over what they offer: an image's File › Export › Movie file... written with
// the codec and quality its panel offers (an H.264 movie of every frame at its time, x264's own
// record of its settings naming the quality's rate factor), and an A/D sweep sent to Igor Pro
// from File › Export › to Igor/E with the dialog's offered choices and by a script's D-Bus
// "export" "igor", both as the sweep's values (the script's a packed experiment that
// python3-igor reads, with the sweep's units and sampling interval), never as a picture.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QMap>
#include <QWidget>

using namespace journey;

namespace qvj_journeysMovieAndAdIgorExports {

namespace {

// The current text of each pop-up in the panel's "Movie" box, in their order.
QStringList offeredMovieChoices(const QString& panel)
{
    return onMain([panel] {
        QStringList texts;
        QWidget* w = window(panel);
        for (QGroupBox* box : w ? w->findChildren<QGroupBox*>() : QList<QGroupBox*>())
            if (box->title() == QStringLiteral("Movie"))
                for (QComboBox* c : box->findChildren<QComboBox*>())
                    texts << c->currentText();
        return texts;
    });
}

// The ramp sweep's values as neo reads them from the ABF sample it was written from, in mV.
const char* const kRampValues = "import neo, numpy as np\n"
                                "def ramp_mv(abf):\n"
                                "    s = neo.io.AxonIO(abf).read_block().segments[0].analogsignals[0]\n"
                                "    return np.round(np.asarray(s.rescale('mV').magnitude[:, 0], float) / 0.01) * 0.01\n";

} // namespace

JOURNEY(movie_export_writes_the_codec_and_quality_offered)
{
    const QString tif = folder() + QStringLiteral("/spot.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:40, 0:48]\n"
                          "frames = [300 + 2500 * numpy.exp(-((x - 8 - 7 * t) ** 2 + (y - 20) ** 2) / 30.0) for t in range(5)]\n"
                          "tifffile.imwrite(sys.argv[1], numpy.stack(frames).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("spot.tif"), QStringLiteral("0.5"));
    journeySteps::bringImageWindowToFront(QStringLiteral("spot.tif"));

    step(QStringLiteral("File › Export › Movie file..., the panel's offer taken"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Movie file...")});
    const QString panel = QStringLiteral("Export Image data");
    waitWindow(panel);
    const QStringList offered = offeredMovieChoices(panel);
    check(offered == QStringList({QStringLiteral("H.264"), QStringLiteral("High")}),
          QStringLiteral("the panel offers H.264 at High quality: ") + offered.join(QStringLiteral(", ")));
    const QString movie = folder() + QStringLiteral("/spot.mov");
    click(panel, QStringLiteral("Browse..."));
    answerSavePanel(movie);
    click(panel, QStringLiteral("OK"));
    waitWindowGone(panel);
    // The movie is written after the panel has gone, on the main thread: complete once the
    // program is idle again.
    waitFileWritten(movie, 1, 120000);

    step(QStringLiteral("ffprobe reads the movie"));
    const QMap<QString, QString> v =
        journeySteps::probeVideoStream(movie, QStringLiteral("codec_name,width,height,nb_read_frames,r_frame_rate"));
    check(v.value(QStringLiteral("codec_name")) == QStringLiteral("h264"), QStringLiteral("an H.264 movie, the codec offered"));
    check(v.value(QStringLiteral("nb_read_frames")).toInt() == 5, QStringLiteral("one movie frame per image frame (5)"));
    check(v.value(QStringLiteral("width")).toInt() == 48 && v.value(QStringLiteral("height")).toInt() == 40,
          QStringLiteral("the movie is the image's size (48×40)"));
    // Frames 0.5 s apart at the offered speed of 10: 20 frames a second.
    check(v.value(QStringLiteral("r_frame_rate")) == QStringLiteral("20/1"), QStringLiteral("20 frames a second"));
    QFile file(movie);
    check(file.open(QIODevice::ReadOnly), QStringLiteral("the movie can be read"));
    const QByteArray bytes = file.readAll();
    check(bytes.contains("x264") && bytes.contains(" crf=18.0 "),
          QStringLiteral("x264's record of its settings names the rate factor of High (18)"));
    quit();
}

JOURNEY(ad_sweep_goes_to_igor_as_its_waves_from_the_menu_and_a_script)
{
    journeySteps::PrivateSessionBus bus;
    const QString abf = QString::fromStdString(std::string(QV_SAMPLES_DIR) + "/abf/17o05027_ic_ramp.abf");
    journeySteps::startAndOpenRampRecord();
    bringToFront(QStringLiteral("ramp"));

    step(QStringLiteral("File › Export › to Igor/E, the dialog's offer taken"));
    const QString dialog = journeySteps::openIgorExport();
    waitDialogTakesInput(dialog);
    click(dialog, QStringLiteral("OK"));
    const QString itx = journeySteps::igorTextWritten();
    const QString fromMenu = python(QString::fromLatin1(kRampValues) +
                                        QStringLiteral("import sys, glob, os\n"
                                                       "want = ramp_mv(sys.argv[1])\n"
                                                       "lines = open(sys.argv[2], encoding='latin-1').read().splitlines()\n"
                                                       "i = next(k for k, l in enumerate(lines) if l.startswith('WAVES'))\n"
                                                       "j = lines.index('END', i)\n"
                                                       "got = np.array([float(l.split()[0]) for l in lines[i + 2:j]])\n"
                                                       "pictures = glob.glob(os.path.dirname(sys.argv[2]) + '/*.pdf')\n"
                                                       "same = len(got) == len(want) and np.corrcoef(got, want)[0, 1] > 0.9999\n"
                                                       "print(same, len(pictures))\n"),
                                    {abf, itx})
                                 .trimmed();
    step(QStringLiteral("the Igor Text: ") + fromMenu);
    check(fromMenu == QStringLiteral("True 0"), QStringLiteral("the hand-over holds the sweep's values as a wave, and no picture: ") + fromMenu);

    step(QStringLiteral("D-Bus export \"igor\" of the A/D window"));
    const QString pxp = folder() + QStringLiteral("/ramp sweep.pxp");
    run(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"), QStringLiteral("60"),
                                  QStringLiteral("--dest"), QStringLiteral("org.qorvane.Qorvane"), QStringLiteral("--object-path"),
                                  QStringLiteral("/ads/0"), QStringLiteral("--method"), QStringLiteral("org.qorvane.Qorvane.Document.export"),
                                  QStringLiteral("igor"), pxp});
    waitFileWritten(pxp);
    const QString fromScript =
        python(QString::fromLatin1(kRampValues) +
                   QStringLiteral("import sys\n"
                                  "from igor import packed\n"
                                  "want = ramp_mv(sys.argv[1])\n"
                                  "records, fs = packed.load(sys.argv[2])\n"
                                  "waves = [v.wave['wave'] for v in fs['root'].values()]\n"
                                  "w = waves[0]; d = np.asarray(w['wData'], float); h = w['wave_header']\n"
                                  "units = w['data_units'].decode() or bytes(h['dataUnits']).split(b'\\0')[0].decode()\n"
                                  "print(len(waves), len(d) == len(want) and bool(np.allclose(d, want, atol=1e-3)), units,\n"
                                  "      round(float(h['sfA'][0]), 6))\n"),
               {abf, pxp})
            .trimmed();
    step(QStringLiteral("python3-igor reads ") + fromScript);
    check(fromScript == QStringLiteral("1 True mV 0.05"),
          QStringLiteral("one wave of the sweep's values in mV, 0.05 ms a point: ") + fromScript);
    check(QDir(folder()).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty(), QStringLiteral("no picture handed over"));
    quit();
}

} // namespace qvj_journeysMovieAndAdIgorExports
