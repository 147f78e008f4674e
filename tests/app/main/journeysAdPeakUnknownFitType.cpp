// An A/D record whose header carries a tau measure of fit type 3, a type no fit has (the peak
// panel offers single, double and straight line): with the peak box on, the window's fit button
// fits nothing, the measure has no result for the sweep and keeps the parameters the header
// stored, rather than a double exponential passed off as that measure's fit.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"

#include <QString>

#include <array>

using namespace journey;

namespace qvj_journeysAdPeakUnknownFitType {

namespace {

// The parameters the header stores for measure 1, each exact in single precision.
constexpr std::array<double, 5> kStored = {1.0, 2.0, 0.5, 3.0, 0.25};

// One sweep of 2000 samples 0.1 ms apart, 200 + 8000·e^(−t/5) + 4000·e^(−t/60) counts. Measure 1:
// tau of channel 1 over 20-170 ms with fit type 3 and the parameters above; the others off.
constexpr const char* kUnknownFit = R"PY(
import sys, struct
import numpy as np
n = 2000
h = bytearray(header(n, b'fit0000003', 0.1e-3))
struct.pack_into('<hhi', h, 268, 192, 4, 0)
for u in range(4):
    at = 268 + 8 + 36 * u
    if u == 0:
        struct.pack_into('<hhhhff5f', h, at, 0, 0, 5, 3, 20.0, 150.0, 1.0, 2.0, 0.5, 3.0, 0.25)
    else:
        struct.pack_into('<hhh', h, at, -1, 1, 8)
t = np.arange(n) * 0.1
x = np.round(200 + 8000 * np.exp(-t / 5) + 4000 * np.exp(-t / 60)).astype('<i2')
with open(sys.argv[1], 'wb') as f:
    f.write(bytes(h) + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

} // namespace

JOURNEY(ad_tau_of_an_unknown_fit_type_fits_nothing_and_keeps_its_stored_parameters)
{
    const QString file = folder() + QStringLiteral("/fittype.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kUnknownFit), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("fittype"));
    bringToFront(QStringLiteral("fittype"));
    step(QStringLiteral("the peak box"));
    click(QStringLiteral("fittype"), AdDialog::kTagPeakSwitch);
    waitFor(QStringLiteral("the peak panel showing the window"), [] {
        return onMain([] {
            AdDialog::PeakDialog& panel = AdDialog::peakDialog();
            return panel.isOpen() && panel.window() && panel.window()->isVisibleNS() && panel.shownAd != nullptr;
        });
    });
    step(QStringLiteral("the window's fit button"));
    click(QStringLiteral("fittype"), AdDialog::kTagFit);
    struct Seen {
        bool found = false, valid = true;
        int fitType = -1;
        std::array<double, 5> k{};
    };
    const Seen seen = onMain([] {
        Seen s;
        AdDialog* w = AdDialog::peakDialog().shownAd;
        if (!w || !w->isPeak || !w->peak(0))
            return s;
        s.found = true;
        s.valid = w->peak(0)->resultValid;
        s.fitType = w->peak(0)->fitType;
        for (int j = 0; j < 5; ++j)
            s.k[size_t(j)] = w->peak(0)->k[j];
        return s;
    });
    check(seen.found, QStringLiteral("the window's first measure"));
    check(seen.fitType == 3, QStringLiteral("the measure keeps the stored fit type"));
    check(!seen.valid, QStringLiteral("the measure has no result for the sweep"));
    for (int j = 0; j < 5; ++j)
        check(seen.k[size_t(j)] == kStored[size_t(j)],
              QStringLiteral("k%1 is the stored %2, not %3").arg(j).arg(kStored[size_t(j)]).arg(seen.k[size_t(j)]));
    quit();
}

} // namespace qvj_journeysAdPeakUnknownFitType
