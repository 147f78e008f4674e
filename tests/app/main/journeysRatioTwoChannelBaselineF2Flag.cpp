// A two-channel record chosen as the baseline sweep in "Average, Bleach, Autofluorescence..."
// is taken although its stored F2 flag differs from the data's: F2 frames before the data are
// frames of one-channel records, so the flag lays out no frame of either (the sweep panel left
// the record out as one of another timing).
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

namespace qvj_journeysRatioTwoChannelBaselineF2Flag {

namespace twoChannelBaselineJourney {

constexpr int kFrames = 8;

// Writes one record of eight two-channel frames with the data id (and the F2-first flag as
// given) into the file at `path`.
statusT writeTwoChannelRecord(const QString& path, const char* dataId, int start, bool firstF2)
{
    return onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s =
                seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 32, 24, 2, kFrames, 1, nullptr, nullptr, 0))
            return s;
        for (int64_t f = 0; f < kFrames; ++f)
            for (int64_t c = 0; c < 2; ++c) {
                auto* px = static_cast<uint8_t*>(seq.rawDataPtr(f, c, 0));
                for (int p = 0; p < 32 * 24; ++p)
                    px[p] = uint8_t(start - 5 * f + 20 * c + p % 32);
            }
        seq.stored.firstF2 = firstF2;
        seq.setDataID(dataId, false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
}

bool dataImageOpen()
{
    return onMain([] {
        auto* hi = dynamic_cast<HighImage*>(ImageDocumentList::shared().last());
        return hi && hi->frameCount == kFrames && hi->chanN == 2;
    });
}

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

} // namespace twoChannelBaselineJourney

JOURNEY(ratio_a_two_channel_baseline_sweep_with_another_f2_flag_is_taken)
{
    using namespace twoChannelBaselineJourney;
    const QString data = folder() + QStringLiteral("/data.dts");
    const QString base = folder() + QStringLiteral("/base.dts");
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    check(writeTwoChannelRecord(data, "data000001", 200, false) == 0, QStringLiteral("the data record written"));
    check(writeTwoChannelRecord(base, "base000001", 180, true) == 0,
          QStringLiteral("the baseline record written, its F2-first flag on"));

    step(QStringLiteral("open data.dts"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({data});
    waitFor(QStringLiteral("the two-channel image of the data"), [] { return dataImageOpen(); });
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

    step(QStringLiteral("Cancel"));
    click(dialog, 2);
    waitWindowGone(dialog);
    quit();
}

} // namespace qvj_journeysRatioTwoChannelBaselineF2Flag
