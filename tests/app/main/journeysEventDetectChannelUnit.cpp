// The unit beside the event thresholds is the unit of the channel chosen: an A/D record of two
// channels, the first in mV and the second in pA, A/D Option › Event detection..., and the
// second channel typed into the dialog's channel field.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysEventDetectChannelUnit {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace channelUnitJourney {

// 2,000 samples of each of two channels; the record's second channel measures pA.
const char* const kTwoUnitRecord =
    "import sys, struct, numpy as np\n"
    "n = 2000\n"
    "write_ad_record(sys.argv[1], np.zeros(2 * n, '<i2'), b'units001', b'units')\n"
    "h = bytearray(open(sys.argv[1], 'rb').read())\n"
    "interval = 5 * 0.01e-3\n"
    "struct.pack_into('<ddd', h, 156, n * interval, 0.0, n * interval)\n"
    "struct.pack_into('<I', h, 182, n)\n"
    "struct.pack_into('<H', h, 204, 2)\n"
    "struct.pack_into('<hh', h, 208, -1000, 1000)\n"
    "h[223] = 1\n"
    "struct.pack_into('<d', h, 232, 0.01)\n"
    "h[250:256] = b'pA\\0\\0\\0\\0'\n"
    "struct.pack_into('<H', h, 258, 1)\n"
    "struct.pack_into('<H', h, 262, 65534)\n"
    "struct.pack_into('<h', h, 266, -32767)\n"
    "open(sys.argv[1], 'wb').write(bytes(h))\n";

const QString kUnitDialog = QStringLiteral("re:^Event Detect");

QString thresholdUnit()
{
    return onMain([] {
        QWidget* w = control(kUnitDialog, 7);
        return w ? w->property("text").toString() : QStringLiteral("(none)");
    });
}

} // namespace channelUnitJourney

using namespace channelUnitJourney;

JOURNEY(event_detect_threshold_unit_follows_the_channel_typed)
{
    const QString record = folder() + QStringLiteral("/units.DTA");
    python(journeySteps::adRecordWriterPython() + QString::fromLatin1(kTwoUnitRecord), {record});
    journeySteps::startAndOpenEventDetection(record, QStringLiteral("units"), kUnitDialog);
    waitFor(QStringLiteral("the first channel's unit, [mV]"), [] { return thresholdUnit() == QStringLiteral("[mV]"); });
    type(kUnitDialog, 11, QStringLiteral("2"));
    waitFor(QStringLiteral("the second channel's unit, [pA]"), [] { return thresholdUnit() == QStringLiteral("[pA]"); });
    click(kUnitDialog, QStringLiteral("Cancel"));
    waitWindowGone(kUnitDialog);
    quit();
}

} // namespace qvj_journeysEventDetectChannelUnit
