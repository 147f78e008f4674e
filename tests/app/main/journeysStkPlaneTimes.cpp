// File › Open of a MetaMorph stack whose plane records date two planes before the first (a clock
// set back): those planes start with the first, and the next plane is two seconds after it,
// rather than the earlier ones being placed 49 days on.
#include "tests/app/main/journey.h"

#include "tests/app/main/journeySteps.h"
#include "tests/image/formats/tiffTestFiles.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QString>

#include <cstdint>

using namespace journey;

namespace qvj_journeysStkPlaneTimes {

JOURNEY(stk_planes_dated_before_the_first_start_with_it)
{
    // Creation day (Julian day number) and milliseconds since midnight of each plane.
    const uint32_t day = 2459278;
    const QString stk = tifftest::writeFile(
        folder(), QStringLiteral("backwards.stk"),
        tifftest::stkFile(false, {{day, 3600000}, {day, 3599000}, {day - 1, 3600000}, {day, 3602000}}));

    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({stk});
    waitWindow(QStringLiteral("re:backwards"));

    step(QStringLiteral("the planes' times: 0, 0, 0 and 2000 ms"));
    const QString seen = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        if (!im)
            return QStringLiteral("no image");
        if (im->frameCount != 4)
            return QStringLiteral("%1 frames").arg(im->frameCount);
        QString times;
        for (int64_t k = 0; k < 4; ++k) {
            const uint32_t* t = im->frameTimeStamp(k);
            times += t ? QString::number(*t) + QLatin1Char(' ') : QStringLiteral("none ");
        }
        return times.trimmed();
    });
    check(seen == QStringLiteral("0 0 0 2000"), QStringLiteral("the planes' times: ") + seen);
    quit();
}

} // namespace qvj_journeysStkPlaneTimes
