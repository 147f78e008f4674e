// A damaged movie whose video track claims a duration of more than a century: opening it leaves
// its window without frames, and the program goes on to open a sound movie after it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/SeqImageMovie.h"
#include "app/model/imageDocuments.h"

#include <QString>
#include <QStringList>

#include <string>

using namespace journey;

namespace qvj_journeysMovieOfImpossibleLength {

namespace movieOfImpossibleLengthJourney {

SeqImageMovie* movieTitled(const QString& title)
{
    for (const auto& d : ImageDocumentList::shared().documents())
        if (auto* m = dynamic_cast<SeqImageMovie*>(d.get()); m && m->windowTitle == title)
            return m;
    return nullptr;
}

} // namespace movieOfImpossibleLengthJourney

using namespace movieOfImpossibleLengthJourney;

JOURNEY(movie_claiming_a_century_opens_without_frames_and_the_program_goes_on)
{
    const QString sound = QString::fromStdString(std::string(QV_SAMPLES_DIR) + "/movie/imageio_realshort.mp4");
    const QString damaged = folder() + QStringLiteral("/ages_long.mp4");
    // The damaged copy: the video track's time scale 1 and every sample 2^31 - 1 seconds long;
    // FFmpeg's own probe gives its duration.
    const QString probed = python(
        QStringLiteral("import sys, struct, subprocess\n"
                       "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                       "m = b.find(b'mdhd')\n"
                       "b[m + 16:m + 24] = struct.pack('>II', 1, 0xF0000000)\n"
                       "s = b.find(b'stts')\n"
                       "for e in range(struct.unpack('>I', b[s + 8:s + 12])[0]):\n"
                       "    b[s + 16 + 8 * e:s + 20 + 8 * e] = struct.pack('>I', 0x7FFFFFFF)\n"
                       "open(sys.argv[2], 'wb').write(b)\n"
                       "print(subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v', '-show_entries',\n"
                       "      'stream=duration', '-of', 'csv=p=0', sys.argv[2]], capture_output=True, text=True,\n"
                       "      check=True).stdout.strip())\n"),
        QStringList{sound, damaged});
    step(QStringLiteral("the damaged movie's duration by FFmpeg: ") + probed.trimmed() + QStringLiteral(" s"));
    check(probed.trimmed().toDouble() > 1.0e9, QStringLiteral("the damaged movie claims more than 10^9 s"));

    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({damaged});
    waitWindow(QStringLiteral("ages_long.mp4"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitFor(QStringLiteral("the damaged movie read"), [] {
        SeqImageMovie* m = movieTitled(QStringLiteral("ages_long.mp4"));
        return m && !m->isDescribing();
    });
    // A sound movie opened next is described through the same main queue, after anything the
    // damaged one left there.
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({sound});
    waitWindow(QStringLiteral("imageio_realshort.mp4"));
    waitFor(QStringLiteral("the sound movie's frames known"), [] {
        SeqImageMovie* m = movieTitled(QStringLiteral("imageio_realshort.mp4"));
        return m && m->isDescribed();
    });
    const QString state = onMain([] {
        SeqImageMovie* bad = movieTitled(QStringLiteral("ages_long.mp4"));
        SeqImageMovie* good = movieTitled(QStringLiteral("imageio_realshort.mp4"));
        if (!bad || !good)
            return QString();
        return QStringLiteral("%1 %2 %3 %4")
            .arg(bad->isDescribed() ? 1 : 0)
            .arg(bad->dataLoaded ? 1 : 0)
            .arg(good->frameCount)
            .arg(good->pixelsPerFrame());
    });
    step(QStringLiteral("damaged described, loaded; sound frames, pixels: ") + state);
    // 1.2 s of 320 x 240 pictures: at least 100 frames.
    check(state == QStringLiteral("0 0 100 76800"),
          QStringLiteral("the damaged movie has no frames and the sound one its 100: ") + state);
    quit();
}

} // namespace qvj_journeysMovieOfImpossibleLength
