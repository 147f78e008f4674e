// A camera panel's full frame saved with File › Save: the record save panel asks for the file,
// its compression box offered on (the frame's save switch), and the frame is written as one
// coded record of a new file, with the save's line in the Log. A frame binned to an odd number
// of 8-bit pixels is written plain with the box on, since a coded block of an odd number of bytes
// would lose its last pixel.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"

#include "ephys/data/ElOp.h"
#include "sequence/core/BioImageParam.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>

#include <cstring>

using namespace journey;

namespace qvj_journeysCameraFullSavePanel {

namespace cameraFullSaveJourney {

// The compression box of the open file panel: 1 checked, 0 unchecked, -1 none shown.
int compressBoxState()
{
    return onMain([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                for (QCheckBox* b : d->findChildren<QCheckBox*>())
                    if (b->text() == QStringLiteral("compress") && b->isVisible() && b->isEnabled())
                        return b->isChecked() ? 1 : 0;
        return -1;
    });
}

} // namespace cameraFullSaveJourney

using namespace cameraFullSaveJourney;

JOURNEY(camera_full_frame_save_asks_with_the_compression_box_and_codes_the_frame)
{
    const QString panel = QStringLiteral("CCD");
    const QString full = QStringLiteral("CCD full frame");
    const QString path = folder() + QStringLiteral("/frame.dtf");
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);

    // Focus shows the live frame in the full frame's window; stopped, the last frame stays.
    step(QStringLiteral("focus, then stop it"));
    click(panel, 34);
    waitWindow(full);
    waitFor(QStringLiteral("the focus run going"), [] {
        return onMain([] { return (BioImageDialog::panel(0)->status & BioImageDialog::kFocus) != 0; });
    });
    click(panel, 34);
    waitFor(QStringLiteral("the focus run ended with its frame"), [] {
        return onMain([] {
            BioImageDialog* p = BioImageDialog::panel(0);
            return p->status == 0 && p->fullImage.dataLoaded;
        });
    });

    step(QStringLiteral("File › Save with the full frame in front"));
    bringToFront(full);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    waitFor(QStringLiteral("the save panel with its compression box"), [] { return compressBoxState() >= 0; });
    check(compressBoxState() == 1, QStringLiteral("the compression box is offered on"));
    answerSavePanel(path);
    waitFileWritten(path);
    // The file's first record: the file's name padded to the ID's ten characters, then 0001.
    waitFor(QStringLiteral("the save's Log line"),
            [] { return journeySteps::logText().contains(QStringLiteral(" full save 'frame.dtf' (frame_0001)]")); });

    // The dummy camera's frame is blank (every pixel 0): coded, the record starts its data with
    // the codec's name and is far smaller than the frame's plain pixels.
    const int64_t plain = onMain([] {
        const BioImageDialog::FullImageT& f = BioImageDialog::panel(0)->fullImage;
        return f.planeBytes() * f.chanN;
    });
    QFile f(path);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("read ") + path);
    const QByteArray bytes = f.readAll();
    check(bytes.contains(QByteArray("newformat", 9)), QStringLiteral("the record is coded"));
    check(bytes.size() < plain / 4,
          QStringLiteral("the coded record (%1 bytes) is far smaller than the frame (%2 bytes)").arg(bytes.size()).arg(plain));
    quit();
}

JOURNEY(camera_full_frame_of_an_odd_pixel_count_saves_plain_with_the_compression_box_on)
{
    const QString panel = QStringLiteral("CCD");
    const QString full = QStringLiteral("CCD full frame");
    const QString path = folder() + QStringLiteral("/odd.dtf");
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);

    step(QStringLiteral("the full frame's binning 7"));
    doubleClick(panel, 9);
    type(panel, 9, QStringLiteral("7"));
    key(panel, Qt::Key_Return);
    waitFor(QStringLiteral("the binning taken"), [] { return onMain([] { return BioImageDialog::panel(0)->fullImage.bin == 7; }); });

    step(QStringLiteral("focus, then stop it"));
    click(panel, 34);
    waitWindow(full);
    waitFor(QStringLiteral("the focus run going"), [] {
        return onMain([] { return (BioImageDialog::panel(0)->status & BioImageDialog::kFocus) != 0; });
    });
    click(panel, 34);
    waitFor(QStringLiteral("the focus run ended with its frame"), [] {
        return onMain([] {
            BioImageDialog* p = BioImageDialog::panel(0);
            return p->status == 0 && p->fullImage.dataLoaded;
        });
    });
    // The frame as the panel holds it: one byte a pixel, an odd count of them.
    const QByteArray frame = onMain([] {
        const BioImageDialog::FullImageT& f = BioImageDialog::panel(0)->fullImage;
        return QByteArray(reinterpret_cast<const char*>(f.data()), qsizetype(f.planeBytes() * f.chanN));
    });
    const int64_t pixels = onMain([] {
        const BioImageDialog::FullImageT& f = BioImageDialog::panel(0)->fullImage;
        return int64_t(f.width) * f.height;
    });
    check(frame.size() == pixels && pixels % 2 == 1,
          QStringLiteral("the binned frame holds an odd number of 8-bit pixels (%1 bytes)").arg(frame.size()));

    step(QStringLiteral("File › Save with the compression box as offered"));
    bringToFront(full);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    waitFor(QStringLiteral("the save panel with its compression box"), [] { return compressBoxState() >= 0; });
    check(compressBoxState() == 1, QStringLiteral("the compression box is offered on"));
    answerSavePanel(path);
    waitFileWritten(path);
    waitFor(QStringLiteral("the save's Log line"),
            [] { return journeySteps::logText().contains(QStringLiteral(" full save 'odd.dtf' (")); });

    // Plain: the 1024-byte header, one time stamp, the frame's bytes as they are, the length.
    QFile f(path);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("read ") + path);
    const QByteArray bytes = f.readAll();
    check(bytes.size() > 1024 && ElOp::loadU32(bytes.constData() + 156 + bip::frameN, true) == 1 &&
              ElOp::loadU16(bytes.constData() + 156 + bip::chanNminusOne, true) == 0,
          QStringLiteral("one frame of one channel saved"));
    check(!bytes.contains(QByteArray("newformat", 9)), QStringLiteral("the record is not coded"));
    check(bytes.size() == 1024 + 4 + frame.size() + 4,
          QStringLiteral("the plain record holds every pixel: %1 bytes for a %2-byte frame").arg(bytes.size()).arg(frame.size()));
    check(bytes.mid(1028, frame.size()) == frame, QStringLiteral("the saved pixels are the frame's, the last one too"));
    quit();
}

} // namespace qvj_journeysCameraFullSavePanel
