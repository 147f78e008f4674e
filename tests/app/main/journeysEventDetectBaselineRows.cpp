// The baseline rows of the event-detection settings as a user sees them: an A/D record opened,
// A/D Option › Event detection..., and the baseline methods the dialog's pop-up offers chosen by
// keys one after the other; each shows its parameters under their titles and units.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

using namespace journey;

namespace qvj_journeysEventDetectBaselineRows {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace eventBaselineRowsJourney {

const char* const kFlatRecord =
    "import sys, numpy as np\n"
    "write_ad_record(sys.argv[1], np.zeros(4000, '<i2'), b'flat0001', b'flat')\n";

const QString kDialog = QStringLiteral("re:^Event Detect");

// The dialog's baseline-method pop-up (item 405).
QComboBox* methodMenu()
{
    for (QWidget* w : windows(kDialog))
        for (QComboBox* box : w->findChildren<QComboBox*>())
            if (box->property("tag").toLongLong() == 405 && box->isVisible())
                return box;
    return nullptr;
}

// The text of a row's label or unit (item `tag`), or "(hidden)" when it is not shown.
QString rowText(int tag)
{
    return onMain([tag] {
        auto* l = qobject_cast<QLabel*>(control(kDialog, tag));
        return l ? l->text() : QStringLiteral("(hidden)");
    });
}

} // namespace eventBaselineRowsJourney

using namespace eventBaselineRowsJourney;

JOURNEY(event_detect_baseline_rows_follow_the_method_chosen)
{
    const QString record = folder() + QStringLiteral("/flat.DTA");
    python(journeySteps::adRecordWriterPython() + QString::fromLatin1(kFlatRecord), {record});
    journeySteps::startAndOpenEventDetection(record, QStringLiteral("flat"), kDialog);

    // The rows by method, in the pop-up's order: label and unit of rows 1 to 3 (items 406/65,
    // 407/408, 403/409). The record's channel is in mV, the fixed value's unit.
    const QString hidden = QStringLiteral("(hidden)");
    const struct {
        QString rows[3][2];
    } wanted[] = {
        {{{QStringLiteral("detect window"), QStringLiteral("[msec]")}, {hidden, hidden}, {hidden, hidden}}},
        {{{QStringLiteral("detect window"), QStringLiteral("[msec]")}, {hidden, hidden}, {hidden, hidden}}},
        {{{QStringLiteral("iteration"), QString()}, {hidden, hidden}, {hidden, hidden}}},
        {{{QStringLiteral("fix value"), QStringLiteral("[mV]")}, {hidden, hidden}, {hidden, hidden}}},
        {{{QStringLiteral("iteration"), QString()},
          {QStringLiteral("weight"), QStringLiteral("[0..1]")},
          {QStringLiteral("smooth factor"), QString()}}},
        {{{QStringLiteral("iteration"), QString()},
          {QStringLiteral("weight"), QStringLiteral("[0..1]")},
          {QStringLiteral("smooth factor"), QString()}}},
    };
    const int tags[3][2] = {{406, 65}, {407, 408}, {403, 409}};
    const int offered = onMain([] { return methodMenu() ? methodMenu()->count() : 0; });
    check(offered == 6, QStringLiteral("the pop-up offers the six baseline methods: %1").arg(offered));
    // From the first method on, one Down key each.
    post([] {
        if (QComboBox* box = methodMenu()) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
        }
    });
    for (int m = 0; m < 6; ++m) {
        if (m > 0)
            post([] {
                if (QComboBox* box = methodMenu())
                    QTest::keyClick(box, Qt::Key_Down);
            });
        waitFor(QStringLiteral("method %1 chosen").arg(m),
                [m] { return onMain([] { return methodMenu() ? methodMenu()->currentIndex() : -1; }) == m; });
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 2; ++k) {
                const QString want = wanted[m].rows[r][k];
                waitFor(QStringLiteral("method %1, row %2 %3 \"%4\"").arg(m).arg(r + 1).arg(k ? "unit" : "label", want),
                        [&] { return rowText(tags[r][k]) == want; });
            }
    }
    click(kDialog, QStringLiteral("Cancel"));
    waitWindowGone(kDialog);
    quit();
}

} // namespace qvj_journeysEventDetectBaselineRows
