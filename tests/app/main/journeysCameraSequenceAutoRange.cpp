// The camera panel's sequence at a first start (no stored panel record): its automatic display
// range is on, as the full frame's is.
#include "tests/app/main/journey.h"

#include "acquisition/BioImageDialog.h"

#include <QAbstractButton>

using namespace journey;

namespace qvj_journeysCameraSequenceAutoRange {

JOURNEY(camera_sequence_auto_range_is_on_at_a_first_start)
{
    const QString panel = QStringLiteral("CCD");
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);
    waitFor(QStringLiteral("the sequence's auto range box shown on"), [panel] {
        return onMain([panel] {
            auto* b = qobject_cast<QAbstractButton*>(control(panel, 4));
            return b && b->isChecked();
        });
    });
    check(onMain([] { return BioImageDialog::panel(0)->seqImage.isSeqAutoGain; }),
          QStringLiteral("the sequence follows each new frame's range"));
    quit();
}

} // namespace qvj_journeysCameraSequenceAutoRange
