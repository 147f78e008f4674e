// A camera's full frame shown in RGB, then taken with fewer channels than RGB needs: the take
// with the filter drive's F1, F2 and dark switches on gives three channels, which the side panel
// offers as RGB; with the dark switch off the next take has two, and the frame is shown in Raw,
// each channel in its own band, as the side panel's pop-up then says. Before, the full frame
// stayed in RGB and the frame of two channels was never drawn.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "devices/DeviceElement.h"
#include "image/core/displayModes.h"
#include "image/tools/BioImageUtilDlg.h"

#include <QComboBox>
#include <QString>
#include <QTest>
#include <QWidget>

#include <cstdint>

using namespace journey;

namespace qvj_journeysCameraFewerChannelsShowRaw {

namespace {

// The side panel's display-mode pop-up while it shows the camera's full frame, or null (main
// thread).
QComboBox* fewerChannelsModePopUp()
{
    if (BioImageUtilDlg::shared().currentImage() != static_cast<BioImage*>(&BioImageDialog::panel(0)->fullImage))
        return nullptr;
    auto* box = qobject_cast<QComboBox*>(BioImageUtilDlg::shared().viewWithTag(15));
    return box && box->isVisible() ? box : nullptr;
}

// Take (control 28) pressed once; waits for the take to end with its frame of `channels`
// channels.
void fewerChannelsTake(const QString& panel, int64_t channels)
{
    const int before = onMain([] { return int(BioImageDialog::panel(0)->fullImage.runsEnded.load()); });
    click(panel, 28);
    waitFor(QStringLiteral("the take of %1 channels ended").arg(channels), [before, channels] {
        return onMain([before, channels] {
            const BioImageDialog* p = BioImageDialog::panel(0);
            return p->status == 0 && int(p->fullImage.runsEnded.load()) > before && p->fullImage.dataLoaded &&
                   p->fullImage.chanN == channels;
        });
    });
}

} // namespace

JOURNEY(camera_full_frame_in_rgb_taken_with_two_channels_shows_them_raw)
{
    const QString panel = journeySteps::startAndOpenCameraPanel();

    step(QStringLiteral("the filter drive in use, the take switches F1, F2 and dark on"));
    setChecked(panel, 65, true);
    waitFor(QStringLiteral("the drive connected"), [] {
        return onMain([] {
            FilterDrive* d = FilterDrive::shared();
            return d && d->useFilter && d->isOnline();
        });
    });
    for (int tag : {124, 125, 300})
        setChecked(panel, tag, true);
    fewerChannelsTake(panel, 3);

    step(QStringLiteral("the side panel's display mode set to RGB, its first entry, by the Home key"));
    waitFor(QStringLiteral("the side panel showing the full frame"), [] { return onMain(fewerChannelsModePopUp) != nullptr; });
    check(onMain([] { return fewerChannelsModePopUp()->itemText(0); }) == QStringLiteral("RGB"),
          QStringLiteral("the pop-up offers RGB first for three channels"));
    post([] {
        if (QComboBox* box = fewerChannelsModePopUp()) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
        }
    });
    waitFor(QStringLiteral("the full frame shown in RGB"),
            [] { return onMain([] { return BioImageDialog::panel(0)->fullImage.displayMode; }) == dispModes::kRGB; });

    step(QStringLiteral("the dark switch off and a take of two channels"));
    setChecked(panel, 300, false);
    fewerChannelsTake(panel, 2);
    waitFor(QStringLiteral("the full frame shown in Raw, its two channels one band each, the pop-up at Raw"), [] {
        return onMain([] {
            BioImageDialog::FullImageT& full = BioImageDialog::panel(0)->fullImage;
            int w = 0, h = 0;
            const uint32_t* picture = full.displayPixels(&w, &h);
            QComboBox* box = fewerChannelsModePopUp();
            return full.displayMode == dispModes::kRaw && picture && w == full.width && h == 2 * full.height && box &&
                   box->currentText() == QStringLiteral("Raw");
        });
    });
    quit();
}

} // namespace qvj_journeysCameraFewerChannelsShowRaw
