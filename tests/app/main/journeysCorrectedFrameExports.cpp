// The export panel's "With shift, rotation and frame combination" switch on a plain binary
// export, as a user reaches it: a time lapse mirrored from its option menu shows its frames
// reversed left to right; File › Export › binary... on the offered values (the switch off)
// writes the first frame as stored, and with the switch ticked as the window shows it. tifffile
// reads the time lapse's first page and numpy compares each file with it and with its mirror.
// (The switch was read and ignored: the corrections were always written.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/wincNS.h"

#include <QFileInfo>
#include <QLabel>

using namespace journey;

namespace qvj_journeysCorrectedFrameExports {

namespace correctedFrameExportsJourney {

bool lapseMirrored()
{
    return onMain([] {
        for (QWidget* w : windows(QStringLiteral("lapse.tif")))
            if (auto* ns = qobject_cast<WindowNS*>(w))
                if (auto* bw = dynamic_cast<BioImageWindow*>(windowtOf(ns)); bw && bw->image)
                    return bw->image->stored.mirrorImage;
        return false;
    });
}

// File › Export › binary... to `base` in the journey's folder, the switch ticked when `corrected`;
// the path of the first frame's file, which the panel's note names.
QString exportFirstFrame(const QString& base, bool corrected)
{
    bringToFront(QStringLiteral("lapse.tif"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("binary...")});
    const QString panel = QStringLiteral("Export Image data");
    waitWindow(panel);
    if (corrected)
        click(panel, QStringLiteral("With shift, rotation and frame combination"));
    click(panel, QStringLiteral("Browse..."));
    answerSavePanel(folder() + QLatin1Char('/') + base);
    const QString written = folder() + QLatin1Char('/') + base + QStringLiteral(".1.1");
    const auto shownNote = [panel] {
        QWidget* w = window(panel);
        auto* label = w ? w->findChild<QLabel*>(QStringLiteral("exportWrittenNote")) : nullptr;
        return label && label->isVisible() ? label->text() : QString();
    };
    waitFor(QStringLiteral("the note naming the chosen file"), [shownNote, base] { return shownNote().contains(base); });
    check(onMain(shownNote).contains(QLatin1Char('"') + base + QStringLiteral(".1.1\"")),
          QStringLiteral("the note names ") + base + QStringLiteral(".1.1"));
    click(panel, QStringLiteral("OK"));
    waitWindowGone(panel);
    waitFileWritten(written, 24 * 16 * 2);
    return written;
}

} // namespace correctedFrameExportsJourney

using namespace correctedFrameExportsJourney;

JOURNEY(binary_export_writes_stored_or_corrected_frames_as_switched)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openTimeLapseTiff(QStringLiteral("lapse.tif"), 24, 16, 12);
    bringToFront(QStringLiteral("lapse.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Mirror image")});
    waitFor(QStringLiteral("the time lapse mirrored"), [] { return lapseMirrored(); });

    const QString stored = exportFirstFrame(QStringLiteral("asStored"), false);
    const QString corrected = exportFirstFrame(QStringLiteral("asShown"), true);
    const QString compared =
        python(QStringLiteral("import sys, numpy, tifffile\n"
                              "a = tifffile.imread(sys.argv[1])[0]\n"
                              "def read(p):\n"
                              "    b = numpy.fromfile(p, a.dtype.newbyteorder('='))\n"
                              "    return b.reshape(a.shape) if b.size == a.size else None\n"
                              "s, c = read(sys.argv[2]), read(sys.argv[3])\n"
                              "flip = a[:, ::-1]\n"
                              "print(s is not None and bool((s == a).all()), c is not None and bool((c == flip).all()),\n"
                              "      bool((flip != a).any()))\n"),
               {folder() + QStringLiteral("/lapse.tif"), stored, corrected})
            .trimmed();
    step(QStringLiteral("numpy: stored, mirrored, the mirror differs: ") + compared);
    check(compared == QStringLiteral("True True True"),
          QStringLiteral("without the switch the file holds the stored frame, with it the mirrored frame: ") + compared);
    quit();
}

} // namespace qvj_journeysCorrectedFrameExports
