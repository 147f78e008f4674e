// DA0's command as a user types it when the quoted path names a folder rather than a file of
// pulse intervals: the folder cannot be read as such a file, so the output fails with 256, its
// mark shows beside the command, and the output holds no pulse (its samples are cleared to 0),
// instead of a silent sweep of zeros that looks built.
#include "tests/app/main/journey.h"

#include "app/qvrn_cocoa.h"
#include "ephys/online/view/AdOnline.h"
#include "ephys/online/view/Stimulator.h"

#include <QDir>
#include <QWidget>

#include <string>

using namespace journey;

namespace qvj_journeysStimulatorFolderValueFile {

JOURNEY(stimulator_refuses_a_folder_as_value_file)
{
    const QString stim = QStringLiteral("Stimulator");
    const QString pulses = folder() + QStringLiteral("/pulses");
    check(QDir().mkpath(pulses), QStringLiteral("the folder %1 is made").arg(pulses));
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), stim});
    waitWindow(stim);
    bringToFront(stim);

    const QString command = QLatin1Char('"') + pulses + QLatin1Char('"');
    type(stim, Stimulator::commandTag(0), command);
    key(stim, Qt::Key_Return);
    const std::string typed = command.toStdString();
    waitFor(QStringLiteral("DA0 built"), [typed] {
        return onMain([typed] {
            const Stimulator& s = gAdOnline->stimulator;
            return s.da[0].param.useSw && s.da[0].lastStatus != 0 && std::string(s.da[0].param.cmdStr) == typed;
        });
    });
    const int status = onMain([] { return int(gAdOnline->stimulator.da[0].lastStatus); });
    check(status == 256, QStringLiteral("DA0 fails with %1, a value file that cannot be read is 256").arg(status));
    QWidget* mark = control(stim, Stimulator::markTag(0));
    const bool marked = onMain([mark] { return mark && mark->isVisible(); });
    check(marked, QStringLiteral("DA0's mark shows its failure"));
    const int nonZero = onMain([] {
        Stimulator& s = gAdOnline->stimulator;
        int count = 0;
        for (int64_t i = 0; i < s.samples.w_; ++i)
            count += s.samples.at(int(i), 0)[0] != 0 ? 1 : 0;
        return count;
    });
    check(nonZero == 0, QStringLiteral("DA0 holds %1 samples that are not 0").arg(nonZero));
    quit();
}

} // namespace qvj_journeysStimulatorFolderValueFile
