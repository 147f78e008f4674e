// A baseline sweep chosen in "Average, Bleach, Autofluorescence..." and then left for the 1stLast
// linear correction stays with the record: File › Export › "Parameter file of this image segment
// (.qvprm)" writes it into the file's image meta information (block 19, which Python finds
// naming the baseline record's file), where it was left out while no correction used it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "ratio/HighImage.h"
#include "sequence/core/SeqImageOffline.h"

#include <QApplication>
#include <QLabel>
#include <QUrl>
#include <QWidget>

using namespace journey;

namespace qvj_journeysRatioBaselineSweepKept {

namespace baselineSweepKeptJourney {

constexpr int kFrames = 10;

// The blocks of a parameter file (payload length and id, little-endian): whether block 19 is
// there and whether its payload names the baseline record's file.
constexpr const char* kSweepBlockReader = R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
at, found = 0, 'no 19'
while at + 8 <= len(b):
    n, t = struct.unpack_from('<II', b, at)
    if t == 19:
        found = '19 names base.dts' if b'base.dts' in b[at + 8:at + 8 + n] else '19 without base.dts'
    at += 8 + n
print(found)
)PY";

// Writes one record of ten bleaching frames with the data id into the file at `path`.
statusT writeBleachingRecord(const QString& path, const char* dataId, int start)
{
    return onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 32, 24, 1, kFrames, 1, nullptr, nullptr, 0))
            return s;
        for (int64_t f = 0; f < kFrames; ++f) {
            auto* px = static_cast<uint8_t*>(seq.rawDataPtr(f, 0, 0));
            for (int p = 0; p < 32 * 24; ++p)
                px[p] = uint8_t(start - 5 * f + p % 32);
        }
        seq.setDataID(dataId, false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
}

// Whether the last opened image is the ratio image of the data's ten frames.
bool dataRatioImageOpen()
{
    return onMain([] {
        auto* hi = dynamic_cast<HighImage*>(ImageDocumentList::shared().last());
        return hi && hi->frameCount == kFrames;
    });
}

// The text the dialog's label with the tag shows ("" when there is none).
QString sweepLabel(const QString& dialog, int tag)
{
    return onMain([dialog, tag] {
        auto* l = qobject_cast<QLabel*>(control(dialog, tag));
        return l ? l->text() : QString();
    });
}

bool alertUp()
{
    return onMain([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("QMessageBox"))
                return true;
        return false;
    });
}

} // namespace baselineSweepKeptJourney

JOURNEY(ratio_a_baseline_sweep_left_for_the_1stlast_correction_goes_into_the_exported_parameter_file)
{
    using namespace baselineSweepKeptJourney;
    const QString data = folder() + QStringLiteral("/data.dts");
    const QString base = folder() + QStringLiteral("/base.dts");
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    check(writeBleachingRecord(data, "data000001", 200) == 0, QStringLiteral("the data record written"));
    check(writeBleachingRecord(base, "base000001", 180) == 0, QStringLiteral("the baseline record written"));

    step(QStringLiteral("open data.dts: a ratio image"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({data});
    waitFor(QStringLiteral("the ratio image of the data"), [] { return dataRatioImageOpen(); });
    const QString title = QStringLiteral("data.dts");
    waitWindow(title);
    journeySteps::bringImageWindowToFront(title);

    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    step(QStringLiteral("line fit of a baseline sweep, base.dts chosen as the sweep"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    waitWindow(dialog);
    waitDialogTakesInput(dialog);
    click(dialog, 17);
    answerOpenPanel({base});
    waitFor(QStringLiteral("the baseline sweep taken, or an alert"),
            [dialog] { return alertUp() || !sweepLabel(dialog, 7).isEmpty(); });
    check(!alertUp(), QStringLiteral("the baseline record is taken"));
    check(sweepLabel(dialog, 7) == QStringLiteral("base000001"),
          QStringLiteral("the sweep named by its data id: ") + sweepLabel(dialog, 7));

    step(QStringLiteral("1stLast linear instead, the sweep left in place; OK"));
    click(dialog, 16);
    waitFor(QStringLiteral("the tail range's frame field shown"), [dialog] {
        return onMain([dialog] {
            QWidget* w = control(dialog, 50);
            return w && w->isVisible();
        });
    });
    click(dialog, 1);
    waitWindowGone(dialog);

    step(QStringLiteral("File › Export › Parameter file of this image segment (.qvprm)"));
    const QString exported = folder() + QStringLiteral("/data.qvprm");
    journeySteps::bringImageWindowToFront(title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"),
                QStringLiteral("Parameter file of this image segment (.qvprm)")});
    answerSavePanel(exported);
    waitFileWritten(exported);
    waitFor(QStringLiteral("the program idle"), [] { return programIdle(); });
    const QString told = python(QString::fromUtf8(kSweepBlockReader), {exported}).trimmed();
    check(told == QStringLiteral("19 names base.dts"),
          QStringLiteral("the parameter file keeps the baseline sweep in its image meta information: ") + told);
    quit();
}

} // namespace qvj_journeysRatioBaselineSweepKept
