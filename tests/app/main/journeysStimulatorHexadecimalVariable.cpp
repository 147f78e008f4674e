// The stimulator's x field as a user fills it with a hexadecimal number: "1 0x10" holds the two
// numbers 1 and 16 (as the C library reads them), so DA0's command "x(1),5" builds a level of 16
// units, 16 x 1000 / the channel's scale codes.
#include "tests/app/main/journey.h"

#include "app/qvrn_cocoa.h"
#include "ephys/online/view/AdOnline.h"
#include "ephys/online/view/Stimulator.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace journey;

namespace qvj_journeysStimulatorHexadecimalVariable {

JOURNEY(stimulator_reads_a_hexadecimal_user_variable)
{
    const QString stim = QStringLiteral("Stimulator");
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), stim});
    waitWindow(stim);
    bringToFront(stim);

    constexpr int kXField = 92;
    type(stim, kXField, QStringLiteral("1 0x10"));
    key(stim, Qt::Key_Return);
    waitFor(QStringLiteral("x taken"),
            [] { return onMain([] { return gAdOnline->stimulator.userVar[0] == "1 0x10"; }); });
    type(stim, Stimulator::commandTag(0), QStringLiteral("x(1),5"));
    key(stim, Qt::Key_Return);
    waitFor(QStringLiteral("DA0 built"), [] {
        return onMain([] {
            const Stimulator& s = gAdOnline->stimulator;
            return s.da[0].param.useSw && s.da[0].lastStatus == 0 && !s.modified && s.databuf_valid &&
                   std::string(s.da[0].param.cmdStr) == "x(1),5";
        });
    });
    const double scale = onMain([] { return gAdOnline->stimulator.channels[0].scale; });
    const int first = onMain([] { return int(gAdOnline->stimulator.samples.at(0, 0)[0]); });
    const int expected = int(std::trunc(std::clamp(16.0 * 1000.0 / scale, -32767.0, 32767.0)));
    check(first == expected, QStringLiteral("DA0 starts at %1 codes, 16 units are %2").arg(first).arg(expected));
    quit();
}

} // namespace qvj_journeysStimulatorHexadecimalVariable
