// The digital filter of an A/D channel, opened from the window's filter switch: a moving average
// chosen (the sweep is filtered while the dialog is open, its data range the smoothed trace's),
// then Cancel. The channel shows its samples unfiltered again and its data range is theirs, as
// numpy reads them from the file, where it stayed the smoothed trace's (the full-range button and
// the data maximum and minimum texts take that range).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "sequence/plots/view/DigitalFilterController.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

using namespace journey;

namespace qvj_journeysAdFilterCancelDataRange {

namespace {

// The pop-up with the tag in the window `title`, when shown.
QComboBox* adFilterDialogPopUp(const QString& title, int tag)
{
    for (QWidget* w : windows(title))
        for (QComboBox* box : w->findChildren<QComboBox*>())
            if (box->property("tag").toLongLong() == tag && box->isVisible())
                return box;
    return nullptr;
}

// Sets the pop-up by keys, as a user does: Home, then Down to the item that reads `item`.
void adFilterDialogChoose(const QString& title, int tag, const QString& item)
{
    step(QStringLiteral("pop-up %1 of \"%2\" set to %3 by keys").arg(tag).arg(title, item));
    waitFor(QStringLiteral("pop-up %1 shown").arg(tag), [title, tag] { return adFilterDialogPopUp(title, tag) != nullptr; });
    const int downs = onMain([&] { return adFilterDialogPopUp(title, tag)->findText(item); });
    check(downs >= 0, QStringLiteral("pop-up %1 offers %2").arg(tag).arg(item));
    post([title, tag] {
        if (QComboBox* box = adFilterDialogPopUp(title, tag))
            box->setFocus(Qt::TabFocusReason);
    });
    waitFor(QStringLiteral("pop-up %1 taking the keys").arg(tag), [title, tag] {
        QComboBox* box = adFilterDialogPopUp(title, tag);
        return box && QApplication::focusWidget() == box;
    });
    key(title, Qt::Key_Home);
    for (int i = 0; i < downs; ++i)
        key(title, Qt::Key_Down);
    waitFor(QStringLiteral("pop-up %1 showing %2").arg(tag).arg(item), [title, tag, item] {
        QComboBox* box = adFilterDialogPopUp(title, tag);
        return box && box->currentText() == item;
    });
}

} // namespace

JOURNEY(ad_filter_cancelled_gives_the_channel_its_raw_data_range)
{
    AdDialog* const ad = journeySteps::startAndOpenToneRecord();
    // The extremes of the record's samples, read from the file.
    const QString raw = python(QStringLiteral("import sys, struct, numpy as np\n"
                                              "b = open(sys.argv[1], 'rb').read()\n"
                                              "n = struct.unpack_from('<I', b, 182)[0]\n"
                                              "d = np.frombuffer(b, dtype='<i2', count=n, offset=692)\n"
                                              "print(int(d.min()), int(d.max()))\n"),
                               {folder() + QStringLiteral("/tone.DTA")})
                            .trimmed();
    step(QStringLiteral("the samples' extremes in the file: ") + raw);

    click(QStringLiteral("tone"), AdDialog::kTagFilter1);
    const QString dialog = QStringLiteral("re:^Filter: ");
    waitWindow(dialog);
    adFilterDialogChoose(dialog, DigitalFilterController::kTagMode, QStringLiteral("moving average"));
    // The record stores no width for the average: the user gives one, 5 points, typed into the
    // slide field after a double click, and leaves the field (Return would press OK).
    const QString offered = onMain([dialog] {
        auto* f = qobject_cast<QLineEdit*>(control(dialog, DigitalFilterController::kTagPoints));
        return f ? f->text() : QString();
    });
    step(QStringLiteral("the points the dialog offers: ") + offered);
    doubleClick(dialog, DigitalFilterController::kTagPoints);
    type(dialog, DigitalFilterController::kTagPoints, QStringLiteral("5"));
    key(dialog, Qt::Key_Tab);
    // The preview: the channel filters, and its data range is the smoothed trace's.
    waitFor(QStringLiteral("the sweep filtered over 5 points while the dialog is open"),
            [ad] { return ad->filters[0].type == 1 && ad->filters[0].k == 5; });
    const QString previewed = onMain([ad] { return QStringLiteral("%1 %2").arg(ad->channels[0].dmin).arg(ad->channels[0].dmax); });
    step(QStringLiteral("the data range while the moving average is previewed: ") + previewed);
    check(previewed != raw, QStringLiteral("the smoothed trace has other extremes"));

    click(dialog, 2);
    waitFor(QStringLiteral("the dialog closed"), [] { return windows(QStringLiteral("re:^Filter: ")).isEmpty(); });
    waitFor(QStringLiteral("the channel without a filter again"), [ad] { return ad->filters[0].type == 0; });
    const QString after = onMain([ad] { return QStringLiteral("%1 %2").arg(ad->channels[0].dmin).arg(ad->channels[0].dmax); });
    check(after == raw, QStringLiteral("after Cancel the data range is the samples' again (%1), not %2").arg(raw, after));
    quit();
}

} // namespace qvj_journeysAdFilterCancelDataRange
