// The stimulator's digital lines as a user sets them: the analog outputs switched off, TTL1 given
// a pulse and TTL3 a command with an error. The digital channel's range ends at TTL1's drawing
// level (3200 + 640 x 1), the highest line that was built; the failed TTL3 shows its mark.
#include "tests/app/main/journey.h"

#include "app/qvrn_cocoa.h"
#include "ephys/online/view/AdOnline.h"
#include "ephys/online/view/Stimulator.h"

#include <QWidget>

using namespace journey;

namespace qvj_journeysStimulatorDigitalRange {

JOURNEY(stimulator_digital_range_ends_at_the_highest_line_built)
{
    const QString stim = QStringLiteral("Stimulator");
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), stim});
    waitWindow(stim);
    bringToFront(stim);

    // DA0 to DA2 are used as the window opens: each box clicked off.
    for (int k = 0; k < 3; ++k) {
        click(stim, Stimulator::useTag(k));
        waitFor(QStringLiteral("DA%1 not used").arg(k),
                [k] { return onMain([k] { return gAdOnline->stimulator.da[k].param.useSw == 0; }); });
    }
    click(stim, Stimulator::useTag(5));
    type(stim, Stimulator::commandTag(5), QStringLiteral("0,1;1,1;0"));
    key(stim, Qt::Key_Return);
    waitFor(QStringLiteral("TTL1 built"), [] {
        return onMain([] {
            const Stimulator& s = gAdOnline->stimulator;
            return s.dout[1].param.useSw && s.dout[1].lastStatus == 0 && s.databuf_valid &&
                   std::string(s.dout[1].param.cmdStr) == "0,1;1,1;0";
        });
    });
    click(stim, Stimulator::useTag(7));
    type(stim, Stimulator::commandTag(7), QStringLiteral("1,-5"));
    key(stim, Qt::Key_Return);
    waitFor(QStringLiteral("TTL3's command refused"), [] {
        return onMain([] {
            const Stimulator& s = gAdOnline->stimulator;
            return s.dout[3].param.useSw && s.dout[3].lastStatus != 0 && std::string(s.dout[3].param.cmdStr) == "1,-5";
        });
    });
    const int dmax = onMain([] { return int(gAdOnline->stimulator.channels[0].dmax); });
    check(dmax == 3200 + 640 * 1, QStringLiteral("the digital channel's range ends at %1").arg(dmax));
    check(onMain([stim] {
              QWidget* mark = control(stim, Stimulator::markTag(7));
              return mark && mark->isVisible();
          }),
          QStringLiteral("TTL3's error mark is shown"));
    quit();
}

} // namespace qvj_journeysStimulatorDigitalRange
