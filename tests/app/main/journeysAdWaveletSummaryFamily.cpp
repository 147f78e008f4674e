// A wavelet filter chosen for an A/D channel in its filter dialog is named in the window's filter
// summary by the family the channel is filtered with: Haar chosen reads "Wavelet haar", where
// the summary named every wavelet Daubechies.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "sequence/plots/view/DigitalFilterController.h"

#include <QApplication>
#include <QComboBox>

using namespace journey;

namespace qvj_journeysAdWaveletSummaryFamily {

namespace adWaveletSummaryJourney {

// The pop-up with the tag in the window `title`, when shown.
QComboBox* summaryFilterPopUp(const QString& title, int tag)
{
    for (QWidget* w : windows(title))
        for (QComboBox* box : w->findChildren<QComboBox*>())
            if (box->property("tag").toLongLong() == tag && box->isVisible())
                return box;
    return nullptr;
}

// Sets the pop-up by keys, as a user does: Home, then Down to the item that reads `item`.
void summaryFilterChoose(const QString& title, int tag, const QString& item)
{
    step(QStringLiteral("pop-up %1 of \"%2\" set to %3 by keys").arg(tag).arg(title, item));
    waitFor(QStringLiteral("pop-up %1 shown").arg(tag), [title, tag] { return summaryFilterPopUp(title, tag) != nullptr; });
    const int downs = onMain([&] { return summaryFilterPopUp(title, tag)->findText(item); });
    check(downs >= 0, QStringLiteral("pop-up %1 offers %2").arg(tag).arg(item));
    post([title, tag] {
        if (QComboBox* box = summaryFilterPopUp(title, tag))
            box->setFocus(Qt::TabFocusReason);
    });
    waitFor(QStringLiteral("pop-up %1 taking the keys").arg(tag), [title, tag] {
        QComboBox* box = summaryFilterPopUp(title, tag);
        return box && QApplication::focusWidget() == box;
    });
    key(title, Qt::Key_Home);
    for (int i = 0; i < downs; ++i)
        key(title, Qt::Key_Down);
    waitFor(QStringLiteral("pop-up %1 showing %2").arg(tag).arg(item), [title, tag, item] {
        QComboBox* box = summaryFilterPopUp(title, tag);
        return box && box->currentText() == item;
    });
}

} // namespace adWaveletSummaryJourney

JOURNEY(ad_filter_summary_names_the_chosen_wavelet_family)
{
    using namespace adWaveletSummaryJourney;
    AdDialog* const ad = journeySteps::startAndOpenToneRecord();
    click(QStringLiteral("tone"), AdDialog::kTagFilter1);
    const QString dialog = QStringLiteral("re:^Filter: ");
    waitWindow(dialog);
    summaryFilterChoose(dialog, DigitalFilterController::kTagMode, QStringLiteral("wavelet"));
    summaryFilterChoose(dialog, DigitalFilterController::kTagWaveletFamily, QStringLiteral("Haar"));
    click(dialog, QStringLiteral("OK"));
    waitFor(QStringLiteral("the dialog closed"), [] { return windows(QStringLiteral("re:^Filter: ")).isEmpty(); });
    waitFor(QStringLiteral("channel 1 filtered with a Haar wavelet, the window idle"), [ad] {
        return onMain([ad] { return ad->filters[0].type == 6 && int(ad->filters[0].waveletFamily) == 2; }) && programIdle();
    });
    const QString summary = onMain([ad] { return ad->getString(AdDialog::kTagFilterSummary); });
    step(QStringLiteral("the filter summary: ") + summary);
    // GSL's name of the Haar family.
    check(summary.startsWith(QStringLiteral("Ch1:Wavelet haar (")),
          QStringLiteral("the summary names the Haar wavelet: ") + summary);
    quit();
}

} // namespace qvj_journeysAdWaveletSummaryFamily
