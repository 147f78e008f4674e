// Run › Image Filter › Flip Vertical writes its call to the tracer's log file as every logged call
// of the tracer's library is written: the entry type, the time, then the source path with the word
// __FUNCTION__ and the arguments, the volume named "volume" (the flip logged its own function's
// name there, unlike the log's other entries).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsstartup.h"

using namespace journey;

namespace qvj_journeysTracerLoggedFlip {

JOURNEY(tracer_flip_is_logged_like_the_librarys_other_calls)
{
    journeySteps::startAndShowGreyFieldInTheTracer(QStringLiteral("field.tif"), 40, 30, 90);
    const QString log = onMain([] { return nsTracerPaths().log; });
    step(QStringLiteral("the tracer's log file: ") + log);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Image Filter"), QStringLiteral("Flip Vertical")});
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the tracer idle"), [] { return programIdle(); });

    // Python reads the file on its own: each entry is "type: time: text", the time in the
    // 24-character calendar form.
    const QString script = QStringLiteral(
        "import re, sys\n"
        "lines = open(sys.argv[1], encoding='latin-1').read().splitlines()\n"
        "flips = [l for l in lines if 'image=\"volume\", progress=' in l]\n"
        "shape = re.compile(r'^Function Call: \\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}: '\n"
        "                   r'lib/QvNeuron/ns/src/image/nsimage::__FUNCTION__\\( image=\"volume\", '\n"
        "                   r'progress=0x[0-9a-f]+, record=0x[0-9a-f]+ \\)$')\n"
        "print(len(flips), all(shape.match(l) for l in flips))\n"
        "for l in flips: print(l)\n");
    // The entry is written and flushed before the flip runs, so it is in the file once the job ended.
    const QString seen = python(script, {log});
    step(QStringLiteral("the flip's entries: ") + seen.trimmed());
    check(seen.startsWith(QStringLiteral("1 True")),
          QStringLiteral("one entry for the flip, named after its source path and __FUNCTION__: ") + seen);
    quit();
}

} // namespace qvj_journeysTracerLoggedFlip
