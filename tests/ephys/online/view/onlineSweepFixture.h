#pragma once
// The on-line window with two inputs and sweeps of a given length, fed by the simulated source
// on a clock the test moves in 50-ms idle ticks; the Log and the alerts are recorded and the
// data file lies in a temporary folder.

#include "ephys/online/view/AdOnline.h"
#include "tests/support/alertRecorder.h"
#include "tests/ephys/online/view/simulatedSampleSource.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

class OnlineSweepFixture : public ::testing::Test {
protected:
    AlertRecorder alerts;
    QStringList logged;
    FakeSweepClock clock;
    SimulatedSampleSource source{clock};
    QTemporaryDir dir;
    std::unique_ptr<AdOnline> a;

    // Sweeps of `seconds` holding `points` points per channel at 0.1 ms.
    void openWindow(double seconds, int32_t points)
    {
        setLogAppender([this](const QString& s) { logged << s; });
        a = std::make_unique<AdOnline>();
        a->setSweepClock(&clock);
        a->setSampleSource(&source);
        a->inputs[0].selected = true;
        a->inputs[1].selected = true;
        a->applyChannels();
        ASSERT_EQ(a->channel_num, 2);
        ASSERT_EQ(a->setDuration(seconds), 0);
        ASSERT_EQ(a->sampling_num, points);
        a->setFile(fileT(QUrl::fromLocalFile(dir.filePath(QStringLiteral("online.dat")))));
    }
    void TearDown() override
    {
        a.reset();
        setLogAppender(nullptr);
    }
    // Peaks on, measure `index` the mean of a channel over a search window against a baseline
    // window (ms); its result not yet valid.
    AdPeak::Peak* useMeanMeasure(int index, int channel, double baseFrom, double baseWidth, double searchFrom,
                                 double searchWidth)
    {
        a->isPeak = true;
        AdPeak::Peak* m = a->peak(index);
        m->peakchan = channel;
        m->peak_mode = AdPeak::kMean;
        m->baseline_from_ms = baseFrom;
        m->baseline_width_ms = baseWidth;
        m->peak_search_from_ms = searchFrom;
        m->peak_search_width_ms = searchWidth;
        m->resultValid = false;
        return m;
    }
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            a->idle();
            clock.advance(50);
        }
    }
};
