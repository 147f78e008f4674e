// An export never replaces the file its window was read from: Export as EDF of a BioSemi
// recording offers the EDF beside it (never the recording), refuses the recording's own name with
// the reason before any question to replace it, and then writes the EDF that MNE reads; File ›
// Export › a PDF file of an image offers "<name>.pdf" and refuses the image's own TIFF. The
// sources keep every byte.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

using namespace journey;

namespace qvj_journeysExportSources {

namespace {

QByteArray sourceDigest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The source's own name typed into the panel and Save pressed: the refusal is shown (answered
// with OK) and names the file and the rule; the panel stays.
void refusedOverSource(const QString& source)
{
    answerSavePanel(source);
    const QString said = answerAlert(QStringLiteral("OK"));
    check(said.contains(QLatin1Char('"') + QFileInfo(source).fileName() + QLatin1Char('"')) &&
              said.contains(QStringLiteral("window was read from")),
          QStringLiteral("the refusal names the file and why: ") + said);
}

} // namespace

JOURNEY(export_sources_are_never_replaced)
{
    // The BioSemi recording in the journey's own folder: a refusal that failed must not reach
    // the shared sample.
    const QString bdf = folder() + QStringLiteral("/rec.bdf");
    check(QFile::copy(QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/bdf/pyedflib_test_generator.bdf"), bdf),
          QStringLiteral("the BioSemi recording is in the journey's folder"));
    const QString tif = folder() + QStringLiteral("/cells.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], (numpy.arange(24 * 32) % 4000).reshape(24, 32).astype(numpy.uint16))\n"),
           {tif});
    const QByteArray bdfBytes = sourceDigest(bdf), tifBytes = sourceDigest(tif);
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("Export as EDF of the BioSemi recording"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({bdf});
    waitWindow(QStringLiteral("rec.bdf"));
    bringToFront(QStringLiteral("rec.bdf"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Export as EDF")});
    const SavePanelOffer edf = savePanelOffer();
    step(QStringLiteral("the panel offers ") + edf.name + QStringLiteral(" in ") + edf.folder);
    check(edf.name == QStringLiteral("rec.edf") && QDir(edf.folder).canonicalPath() == QDir(folder()).canonicalPath(),
          QStringLiteral("the panel offers the EDF beside the recording, not the recording: ") + edf.name);
    refusedOverSource(bdf);
    check(sourceDigest(bdf) == bdfBytes, QStringLiteral("the recording keeps its bytes"));
    const QString written = folder() + QStringLiteral("/rec.edf");
    answerSavePanel(written);
    waitFor(QStringLiteral("the EDF written"), [written] { return QFileInfo(written).size() > 256; });
    const QString verdict = python(QStringLiteral("import sys, warnings, mne\n"
                                                  "warnings.simplefilter('ignore'); mne.set_log_level('ERROR')\n"
                                                  "a = mne.io.read_raw_bdf(sys.argv[1]); b = mne.io.read_raw_edf(sys.argv[2])\n"
                                                  "print(len(a.ch_names) == len([n for n in b.ch_names if n != 'EDF Annotations']))\n"),
                                   {bdf, written})
                               .trimmed();
    check(verdict == QStringLiteral("True"), QStringLiteral("MNE reads the EDF beside the recording with its channels: ") + verdict);
    check(sourceDigest(bdf) == bdfBytes, QStringLiteral("the recording still keeps its bytes"));

    step(QStringLiteral("File › Export › a PDF file of the image"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitWindow(QStringLiteral("cells.tif"));
    journeySteps::bringImageWindowToFront(QStringLiteral("cells.tif"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("a PDF file")});
    const SavePanelOffer pdf = savePanelOffer();
    step(QStringLiteral("the panel offers ") + pdf.name);
    check(pdf.name == QStringLiteral("cells.pdf"), QStringLiteral("the PDF panel offers the image's name with the PDF's extension: ") + pdf.name);
    refusedOverSource(tif);
    check(sourceDigest(tif) == tifBytes, QStringLiteral("the image keeps its bytes"));
    const QString picture = folder() + QStringLiteral("/cells.pdf");
    answerSavePanel(picture);
    waitFor(QStringLiteral("the PDF written"), [picture] {
        QFile f(picture);
        return f.open(QIODevice::ReadOnly) && f.read(5) == "%PDF-";
    });
    check(sourceDigest(tif) == tifBytes, QStringLiteral("the image still keeps its bytes"));
    quit();
}

} // namespace qvj_journeysExportSources
