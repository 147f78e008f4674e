// An A/D record whose time holds a whole second in its fraction (65535 parts of 65535, as
// another program may store it) shows its date in the A/D window with .999 milliseconds, within
// the second it names, not .1000.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QDateTime>

using namespace journey;

namespace qvj_journeysAdRecordTimeWholeSecond {

JOURNEY(ad_record_time_fraction_of_a_whole_second_shows_its_last_millisecond)
{
    // The tone record with its fraction of a second (bytes 464-465) set to 65535.
    QString writer = QString::fromLatin1(kAdToneRecord);
    writer.replace(QStringLiteral("open(sys.argv[1], 'wb')"),
                   QStringLiteral("struct.pack_into('<H', h, 464, 65535)\nopen(sys.argv[1], 'wb')"));
    AdDialog* const ad = journeySteps::startAndOpenToneRecord(writer);
    // The record's time, 1500000000 s after 1970, in the program's local time as Qt's own
    // calendar gives it.
    const QString when =
        QDateTime::fromSecsSinceEpoch(1500000000).toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
    waitFor(QStringLiteral("the window's date"),
            [ad] { return !ad->getString(AdDialog::kTagDate).isEmpty(); });
    const QString shown = onMain([ad] { return ad->getString(AdDialog::kTagDate); });
    check(shown == when + QStringLiteral(".999"), QStringLiteral("the date ends in .999: ") + shown);
    quit();
}

} // namespace qvj_journeysAdRecordTimeWholeSecond
