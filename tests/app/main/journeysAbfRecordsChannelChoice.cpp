// The record browser's File › Export › Axon ABF file(s) three times on the values its panel
// offers: a record of three channels alone (every channel ticked, none chosen yet), that record
// with one of two channels (channel 3 not offered), then the first record alone again: channel 3
// comes ticked as it was left, and neo reads the three channels back (the second export had
// stored channel 3 as unticked, so the third file held two). And the name the panel offers for a
// data file named with a dot of its own, "run.2.dta": it ends in ".abf", and the file saved
// under it is one neo reads (the name was offered without the extension, and the file written
// without one).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "ephys/windows/view/AdMeta.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QTreeView>

#include <algorithm>

using namespace journey;

namespace qvj_journeysAbfRecordsChannelChoice {

namespace abfChannelChoiceJourney {

const QString kTitle = QStringLiteral("mixed");

// Three packets of 100 samples: "mix0000001" of three channels, "mix0000002" of two and
// "mix0000003" of three; channel c of record k counts up from 1000 k + 100 c, 0.5 mV a count.
constexpr const char* kMixedFile = R"PY(
import sys, struct
import numpy as np
n = 100
with open(sys.argv[1], 'wb') as f:
    for k, channels in ((1, 3), (2, 2), (3, 3)):
        h = bytearray(header(n, b'mix%07d' % k))
        size = 692 + 2 * n * channels + 4
        struct.pack_into('<I', h, 0, size)
        struct.pack_into('<H', h, 204, channels)
        # channel 2 (the header's second slot) and channel 3 (the first of channels 3 to 8)
        struct.pack_into('<h', h, 208, -1000)
        struct.pack_into('<h', h, 212, 1000)
        struct.pack_into('<d', h, 232, 0.5)
        h[250:252] = b'mV'
        h[223] = 1
        struct.pack_into('<H', h, 258, 1)
        struct.pack_into('<H', h, 262, 65534)
        struct.pack_into('<h', h, 266, -32767)
        struct.pack_into('<hh', h, 500, -1000, 1000)
        struct.pack_into('<h', h, 508, 1)
        struct.pack_into('<d', h, 510, 0.5)
        h[520:522] = b'mV'
        struct.pack_into('<hHh', h, 526, 1, 65534, -32767)
        f.write(bytes(h))
        for c in range(channels):
            f.write((np.arange(n) + 1000 * k + 100 * c).astype('<i2').tobytes())
        f.write(struct.pack('<I', size))
)PY";

AdMeta* browserWindow() { return dynamic_cast<AdMeta*>(AdOptionMenu::currentAdWindow()); }
QTreeView* recordList(const QString& title = kTitle)
{
    return window(title) ? window(title)->findChild<QTreeView*>(QStringLiteral("browser")) : nullptr;
}

// A point in the name cell of the row listing record `id`, in the list's viewport.
QPoint rowOf(const QString& id)
{
    return onMain([id] {
        QTreeView* view = recordList();
        for (int i = 0; view && i < view->model()->rowCount(); ++i)
            if (view->model()->index(i, 0).data().toString() == id) {
                const QRect cell = view->visualRect(view->model()->index(i, 0));
                return QPoint(std::min(cell.center().x(), cell.left() + 20), cell.center().y());
            }
        return QPoint(-1, -1);
    });
}

// The names of the selected rows, in list order.
QStringList selectedRows(const QString& title = kTitle)
{
    return onMain([title] {
        QStringList names;
        QTreeView* view = recordList(title);
        if (!view || !view->selectionModel())
            return names;
        QModelIndexList rows = view->selectionModel()->selectedRows(0);
        std::sort(rows.begin(), rows.end(),
                  [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        for (const QModelIndex& r : rows)
            names << r.data().toString();
        return names;
    });
}

// Clicks the row of record `id` (with the modifiers) and waits until the rows `want` are selected.
void selectRows(const QString& id, int modifiers, const QStringList& want)
{
    const QPoint at = rowOf(id);
    check(at.x() >= 0, QStringLiteral("the row of ") + id);
    clickAt([] { return recordList() ? recordList()->viewport() : nullptr; }, at, modifiers);
    waitFor(QStringLiteral("the rows %1 selected").arg(want.join(QStringLiteral(", "))),
            [want] { return selectedRows() == want && onMain([] { return programIdle(); }); });
}

// The signals neo reads from the ABF file `abf`, one line per sweep: the number of channels,
// then each channel's first value in mV.
QString neoReads(const QString& abf)
{
    return python(QStringLiteral("import sys, neo\n"
                                 "b = neo.io.AxonIO(sys.argv[1]).read_block(signal_group_mode='split-all')\n"
                                 "for s in b.segments:\n"
                                 "    a = s.analogsignals\n"
                                 "    print(len(a), ' '.join('%g' % float(x.rescale('mV').magnitude[0, 0]) for x in a))\n"),
                  {abf})
        .trimmed();
}

// File › Export › Axon ABF file(s) with the panel's offered values, written as `name` in the
// journey's folder; what neo reads from it.
QString exportAbf(const QString& name)
{
    bringToFront(kTitle);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Axon ABF file(s)")});
    const QString abf = folder() + QLatin1Char('/') + name;
    answerSavePanel(abf);
    waitFileWritten(abf, 2048);
    const QString read = neoReads(abf);
    step(name + QStringLiteral(" as neo reads it: ") + read);
    return read;
}

// Opens the data file of the three records as `name` in the journey's folder and waits until the
// record browser window `title` lists them, the first selected.
void openMixedFile(const QString& name, const QString& title)
{
    const QString file = folder() + QLatin1Char('/') + name;
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kMixedFile), {file});
    journeySteps::startAndOpenInFront(file, title);
    waitFor(QStringLiteral("the three records listed, the first selected"), [title] {
        return onMain([] {
                   AdMeta* m = browserWindow();
                   return m && !m->scanning && m->metaBrowser()->browser.rows.count() == 3 && m->recordShown &&
                          programIdle();
               }) &&
               selectedRows(title) == QStringList{QStringLiteral("mix0000001")};
    });
}

} // namespace abfChannelChoiceJourney

using namespace abfChannelChoiceJourney;

JOURNEY(record_browser_abf_export_keeps_the_choice_of_a_channel_it_did_not_offer)
{
    openMixedFile(QStringLiteral("mixed.dta"), kTitle);

    // The three-channel record alone: all three channels, each from 1000 + 100 c counts.
    const QString first = exportAbf(QStringLiteral("first.abf"));
    check(first == QStringLiteral("3 500 550 600"), QStringLiteral("the first file holds the record's three channels"));

    // With the two-channel record: channel 3 is not offered, so each sweep has two; the browser
    // hands the selected rows over from the last to the first.
    selectRows(QStringLiteral("mix0000002"), Qt::ShiftModifier,
               {QStringLiteral("mix0000001"), QStringLiteral("mix0000002")});
    const QString second = exportAbf(QStringLiteral("second.abf"));
    check(second == QStringLiteral("2 1000 1050\n2 500 550"),
          QStringLiteral("the second file holds two channels of each record"));

    // The first record alone again: channel 3 as it was left.
    selectRows(QStringLiteral("mix0000001"), 0, {QStringLiteral("mix0000001")});
    const QString third = exportAbf(QStringLiteral("third.abf"));
    check(third == QStringLiteral("3 500 550 600"),
          QStringLiteral("the third file holds the record's three channels again"));
    quit();
}

JOURNEY(record_browser_abf_export_offers_its_name_with_the_abf_extension)
{
    const QString title = QStringLiteral("run.2");
    openMixedFile(QStringLiteral("run.2.dta"), title);
    bringToFront(title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Axon ABF file(s)")});
    const SavePanelOffer offer = savePanelOffer();
    step(QStringLiteral("the panel offers \"%1\" in %2").arg(offer.name, offer.folder));
    check(offer.name == QStringLiteral("run.2_mix0000001.abf"),
          QStringLiteral("the offered name is the data file's, the data ID and .abf: \"%1\"").arg(offer.name));
    // Saved as offered, in the data file's folder.
    const QString abf = offer.folder + QLatin1Char('/') + offer.name;
    answerSavePanel(abf);
    waitFileWritten(abf, 2048);
    const QString read = neoReads(abf);
    step(QStringLiteral("neo reads: ") + read);
    check(read == QStringLiteral("3 500 550 600"), QStringLiteral("the file holds the record's three channels"));
    quit();
}

} // namespace qvj_journeysAbfRecordsChannelChoice
