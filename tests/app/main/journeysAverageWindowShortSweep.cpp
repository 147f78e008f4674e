// A data file of three records, the first of 100 samples and the others of 50, with a record
// index beside it: one overlay of two groups, the first record's and one of the other two.
// Opened by File › Open, the record browser shows the overlay with the first record's sweep
// length; a click on the second group's row shows that group's mean, 50 samples long. Its
// "average" button is refused as a sweep that does not match, with the A/D window's alert of a
// general error: the Average window stays hidden and empty (it read the 50 samples as 100, past
// their end).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/AdMeta.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QAbstractItemModel>
#include <QRect>
#include <QTreeView>

#include <algorithm>

using namespace journey;

namespace qvj_journeysAverageWindowShortSweep {

namespace shortSweepJourney {

// Three packets (header() of kAdRecordHeader): "uneven0001" of 100 samples of 10 counts, then
// "uneven0002" and "uneven0003" of 50 samples of 20 and 30 counts; beside them "<data
// file>.meta" (version 1.2): one open overlay of two groups, the first record's and one of the
// other two.
constexpr const char* kUnevenFile = R"PY(
import sys, struct, os
import numpy as np
at = []
with open(sys.argv[1], 'wb') as f:
    for n, id, v in ((100, b'uneven0001', 10), (50, b'uneven0002', 20), (50, b'uneven0003', 30)):
        at.append(f.tell())
        f.write(header(n, id) + np.full(n, v, '<i2').tobytes() + struct.pack('<I', 692 + 2 * n + 4))
name = os.path.basename(sys.argv[1]).encode()
index = struct.pack('<fI', 1.2, len(name)) + name
index += struct.pack('<8i', 0, 0, 0, 0, 100, -1, -1, -1) + bytes(128)
index += struct.pack('<I', 1)
index += struct.pack('<III', 2, 1, 0)
index += struct.pack('<III', 1, 0, 0) + struct.pack('<I', at[0])
index += struct.pack('<III', 2, 0, 0) + struct.pack('<II', at[1], at[2])
with open(sys.argv[1] + '.meta', 'wb') as f:
    f.write(index)
)PY";

const QString kTitle = QStringLiteral("uneven");

AdMeta* browserWindow() { return dynamic_cast<AdMeta*>(AdOptionMenu::currentAdWindow()); }
QTreeView* recordList() { return window(kTitle) ? window(kTitle)->findChild<QTreeView*>(QStringLiteral("browser")) : nullptr; }

} // namespace shortSweepJourney

JOURNEY(average_window_refuses_a_browser_group_shorter_than_its_sweep_length)
{
    using namespace shortSweepJourney;
    const QString file = folder() + QStringLiteral("/uneven.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kUnevenFile), {file});
    journeySteps::startAndOpenInFront(file, kTitle);
    waitFor(QStringLiteral("the overlay of two groups shown"), [] {
        return onMain([] {
            AdMeta* m = browserWindow();
            return m && !m->scanning && m->tree.count() == 1 && m->groups.count() == 2 && m->recordShown &&
                   m->dataIDString() == QStringLiteral("uneven0001") && programIdle();
        });
    });

    step(QStringLiteral("a click on the second group's row"));
    const auto list = [] { return recordList() ? recordList()->viewport() : nullptr; };
    const QPoint second = onMain([] {
        QTreeView* view = recordList();
        const QModelIndex overlay = view->model()->index(0, 0);
        const QString name = view->model()->index(1, 0, overlay).data().toString();
        check(name == QStringLiteral("mean uneven0002..uneven0003"),
              QStringLiteral("the overlay's second row lists the mean of the two short records: ") + name);
        const QRect row = view->visualRect(view->model()->index(1, 0, overlay));
        return QPoint(std::min(row.center().x(), row.left() + 8), row.center().y());
    });
    clickAt(list, second);
    waitFor(QStringLiteral("the second group chosen"), [] {
        return onMain([] {
            AdMeta* m = browserWindow();
            return m && m->selectedGroup == 1 && m->selectedRecord == -1 && m->currentGroup == 1 && programIdle();
        });
    });
    check(onMain([] {
              AdMeta* m = browserWindow();
              return m->sampleCount() == 50 && m->sampling_num == 100;
          }),
          QStringLiteral("the shown sweep of 50 samples, the window's sweep length 100"));

    click(kTitle, AdDialog::kTagAverage);
    const QString said = answerAlert(QStringLiteral("Ok"));
    check(said.contains(QStringLiteral("An error occured. (type: general error)")),
          QStringLiteral("the refusal told as a general error: ") + said);
    waitFor(QStringLiteral("the alert answered"), [] { return onMain([] { return programIdle(); }); });
    check(onMain([] { return sharedAdDialogMean().count == 0 && !sharedAdDialogMean().databuf_valid; }),
          QStringLiteral("the average holds no sweep"));
    check(onMain([] { return window(QStringLiteral("Average")) == nullptr; }), QStringLiteral("the Average window hidden"));
    quit();
}

} // namespace qvj_journeysAverageWindowShortSweep
