#pragma once
// The bleach correction of a stored-pixel (sparse) image's pixel plot as a user switches it on:
// numpy writes an image of two pixels over 2000 frames 1 ms apart, File › Open brings its plot's
// correlation window, and "bleach correction" is ticked there.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySpikeTimingTab.h"

#include "fcs/scanningFcs.h"
#include "fcs/view/CorrelationUIonline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImagePlot.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace journeySparseBleach {

constexpr int kFrames = 2000;

inline SeqImageOnDisk* image() { return journeySpikeTab::lastSparseImage(kFrames, 2); }

inline qv::scanfcs::ScanningFcsStream* stream()
{
    SparseImagePlot* p = journeySpikeTab::sparsePlotOf(image());
    return p ? &p->correlation().stream : nullptr;
}

// The first-lag value of each pixel's curve, empty while there are not two.
inline std::vector<double> firstLagValues()
{
    return journey::onMain([] {
        std::vector<double> out;
        qv::scanfcs::ScanningFcsStream* s = stream();
        if (!s || s->corr.points.size() != 2)
            return out;
        for (const qv::scanfcs::LagPoint& p : s->corr.points) {
            if (p.channelUnits.empty() || p.channelUnits[0].corrValues.empty() || p.channelUnits[0].sampleCount <= 0)
                return std::vector<double>{};
            out.push_back(p.channelUnits[0].corrValues[0]);
        }
        return out;
    });
}

struct Run {
    std::vector<double> printed;                 // what numpy printed
    std::vector<double> uncorrected;             // each pixel's first lag before the correction
    std::vector<qv::scanfcs::BleachFit> fits;    // each pixel's fit with the correction
};

// numpy's `script` (run after the sparse packet writer, the file as its argument) writes the image
// `fileName` of the data ID `dataId` into the journey's folder and prints `printedCount` numbers.
// The program started, the file opened, both pixels correlated uncorrected (`traces` names them:
// "rising", "fading"), then "bleach correction" ticked in the correlation window and the fits read.
inline Run run(const char* script, const QString& fileName, int printedCount, const QString& traces, const QString& dataId)
{
    using namespace journey;
    Run r;
    const QString file = folder() + QLatin1Char('/') + fileName;
    const QStringList printed =
        python(QString::fromUtf8(journeySpikeTab::sparsePacketWriterPython()) + QString::fromUtf8(script), {file})
            .trimmed()
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    check(printed.size() == printedCount,
          QStringLiteral("numpy wrote the image and printed what it holds (%1)").arg(printed.join(QLatin1Char(' '))));
    for (const QString& v : printed)
        r.printed.push_back(v.toDouble());

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the sparse image of the %1 traces").arg(traces));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitFor(QStringLiteral("the sparse image of two pixels and 2000 frames"), [] { return onMain([] { return image() != nullptr; }); });
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString corr = dataId + QStringLiteral(" correlation");
    waitWindow(corr);
    waitFor(QStringLiteral("both pixels correlated"), [] { return firstLagValues().size() == 2; });
    r.uncorrected = firstLagValues();
    check(r.uncorrected[0] > 0.01 && r.uncorrected[1] > 0.01,
          QStringLiteral("the %1 traces correlate uncorrected (%2, %3)").arg(traces).arg(r.uncorrected[0]).arg(r.uncorrected[1]));

    step(QStringLiteral("bleach correction ticked"));
    setChecked(corr, int(qv::CorrelationUIonline::kTagBleach), true);
    waitFor(QStringLiteral("the correlations computed with the correction"), [] {
        return onMain([] {
            qv::scanfcs::ScanningFcsStream* s = stream();
            return s && s->bleachBoxOn && s->corr.points.size() == 2 && s->corr.points[0].channelUnits[0].sampleCount > 0;
        });
    });
    r.fits = onMain([] {
        std::vector<qv::scanfcs::BleachFit> out;
        qv::scanfcs::ScanningFcsStream* s = stream();
        for (size_t p = 0; s && p < s->bleachFits.size(); ++p)
            out.push_back(s->bleachFits[p].empty() ? qv::scanfcs::BleachFit{} : s->bleachFits[p][0]);
        return out;
    });
    check(r.fits.size() == 2, QStringLiteral("each pixel has its fit (%1)").arg(r.fits.size()));
    return r;
}

} // namespace journeySparseBleach
