#include <gtest/gtest.h>

#include "ephys/windows/AdSummaryText.h"
#include "ephys/windows/AdWindowSettings.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

struct UtcZone {
    UtcZone()
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

AdSummaryRecord twoChannelRecord()
{
    AdSummaryRecord r;
    r.dataID = QStringLiteral("c12s003");
    r.expTime = 1700000000;   // 11/14/2023 22:13:20 UTC
    r.channelCount = 2;
    r.intervalMs = 0.1;
    r.duration = 0.5;
    r.board = 3;
    r.hardwareScale = 0.3125;
    r.channels = {AdSummaryChannel{0.625, 0.3125, 10, QStringLiteral("mV")},
                  AdSummaryChannel{2.0, 0.5, -4, QStringLiteral("pA")}};
    return r;
}

// A measure on channel 0 whose base (0-1 ms) and search (2-7 ms) windows hold samples.
AdSummaryMeasure windowedMeasure(int mode, double value)
{
    AdSummaryMeasure m;
    m.channel = 0;
    m.mode = mode;
    m.baseWidthMs = 1;
    m.searchStartMs = 2;
    m.searchWidthMs = 5;
    m.measuredValue = value;
    return m;
}

} // namespace

TEST(AdSummaryText, DefaultItemsWithoutMeasures)
{
    UtcZone utc;
    const QString s = adSummaryText(twoChannelRecord(), adSummary::kDefault);
    EXPECT_EQ(QStringLiteral("c12s003\t11/14/2023 22:13:20\tchan#=2\tfreq=0.100ms\tduration=0.50s\t\n\n\n"), s);
}

TEST(AdSummaryText, GainsItemListsEveryChannelAndTheBoard)
{
    UtcZone utc;
    const QString s = adSummaryText(twoChannelRecord(), adSummary::kGains);
    EXPECT_EQ(QStringLiteral("ch[1], gain=2.000000 mV/mV, offset=6.250000 mV\t"
                             "ch[2], gain=4.000000 pA/mV, offset=-8.000000 pA\t"
                             "(hardware scale: 0.312500(mV/digital bits, board(3))\t\n\n\n"),
              s);
}

TEST(AdSummaryText, NoItemsLeavesOnlyThePeakLogRows)
{
    EXPECT_EQ(QStringLiteral("\n\n"), adSummaryText(twoChannelRecord(), 0));
    EXPECT_EQ(QStringLiteral("\n"), adPeakLogText(twoChannelRecord(), adSummary::kDefault, false));
}

TEST(AdSummaryText, DataIDIsCutToElevenCharacters)
{
    AdSummaryRecord r = twoChannelRecord();
    r.dataID = QStringLiteral("abcdefghijklmno");
    EXPECT_EQ(QStringLiteral("abcdefghijk\t\n\n\n"), adSummaryText(r, adSummary::kDataID));
}

TEST(AdSummaryText, PeakLogColumnsByMode)
{
    struct Case {
        const char* what;
        AdSummaryMeasure m;
        uint16_t items;
        const char* titles;
        const char* values;
    };
    AdSummaryMeasure peak;
    peak.channel = 0;
    peak.mode = 0;
    peak.baseStartMs = 0;
    peak.baseWidthMs = 1;
    peak.searchStartMs = 2;
    peak.searchWidthMs = 5;
    peak.measuredValue = 1.5;
    peak.base = 14;   // (14 - 10) x 0.625
    AdSummaryMeasure fit = peak;
    fit.mode = 5;
    fit.fitType = 1;
    fit.k[0] = 1;
    fit.k[1] = 2;
    fit.k[2] = 4;
    fit.k[3] = 8;
    fit.k[4] = 0;
    AdSummaryMeasure slope = peak;
    slope.mode = 6;
    slope.channel = 1;
    slope.measuredValue = -0.25;
    AdSummaryMeasure count = peak;
    count.mode = 10;
    count.count = 17;
    const Case cases[] = {
        {"peak and base", peak, adSummary::kPeakValue | adSummary::kBase, "[1]peak[mV]\t[1]base [mV]\t", "1.5\t2.5\t"},
        {"peak only", peak, adSummary::kPeakValue, "[1]peak[mV]\t", "1.5\t"},
        {"fit parameters", fit, 0, "[1]fitK0\tfitK1\tfitK2\tfitK3\tfitK4\t", "1\t2\t4\t8\t0\t"},
        {"fit as time constants", fit, adSummary::kFitAsTau, "[1]tau\t", "0\t0.25\t"},
        {"slope", slope, 0, "[1]slope pA/ms\t", "-0.25\t"},
        {"count", count, 0, "[1]count\t", "17\t"},
    };
    for (const Case& c : cases) {
        AdSummaryRecord r = twoChannelRecord();
        r.measures = {c.m};
        EXPECT_EQ(QString::fromUtf8(c.titles) + "\n" + QString::fromUtf8(c.values) + "\n",
                  adPeakLogText(r, c.items, true))
            << c.what;
    }
}

TEST(AdSummaryText, PeakLogSkipsUnsetEmptyAndUnselectedMeasures)
{
    AdSummaryRecord r = twoChannelRecord();
    AdSummaryMeasure mean;
    mean.channel = 0;
    mean.mode = 3;
    mean.baseWidthMs = 1;
    mean.searchWidthMs = 1;
    mean.measuredValue = 3;
    AdSummaryMeasure emptyWindow = mean;
    emptyWindow.searchStartMs = 5;
    emptyWindow.searchWidthMs = -1;   // ends before it starts
    AdSummaryMeasure noChannel = mean;
    noChannel.channel = -1;
    AdSummaryMeasure otherChannel = mean;
    otherChannel.channel = 2;   // not below the channel count
    r.measures = {mean, emptyWindow, noChannel, otherChannel, mean};
    r.selectedMeasure = 0;
    EXPECT_EQ(QStringLiteral("3\t\n"), adPeakLogText(r, 0, false));
    EXPECT_EQ(QStringLiteral("3\t3\t\n"), adPeakLogText(r, adSummary::kEveryMeasure, false));
    r.selectedMeasure = 4;
    EXPECT_EQ(QStringLiteral("[5]mean [mV]\t\n3\t\n"), adPeakLogText(r, 0, true));
}

TEST(AdSummaryText, KineticsFollowOnlyThePeakModesAndOnlyWhenAsked)
{
    struct Case {
        int mode;
        bool kinetics;
        const char* titles;
        const char* values;
    };
    const uint16_t items = adSummary::kPeakValue | adSummary::kBase;
    const Case cases[] = {
        {0, false, "[1]peak[mV]\t[1]base [mV]\t", "1.5\t2.5\t"},
        {0, true, "[1]peak[mV]\t[1]base [mV]\t\tK-T\t", "1.5\t2.5\t\tK-V\t"},
        {1, false, "[1]peak[mV]\t[1]base [mV]\t", "1.5\t2.5\t"},
        {1, true, "[1]peak[mV]\t[1]base [mV]\t\tK-T\t", "1.5\t2.5\t\tK-V\t"},
        {8, false, "[1]peak[mV]\t[1]base [mV]\t", "1.5\t2.5\t"},
        {8, true, "[1]peak[mV]\t[1]base [mV]\t\tK-T\t", "1.5\t2.5\t\tK-V\t"},
        // The other modes have no kinetics group.
        {2, true, "[1]baseline [mV]\t", "1.5\t"},
        {3, true, "[1]mean [mV]\t", "1.5\t"},
        {6, true, "[1]slope mV/ms\t", "1.5\t"},
    };
    for (const Case& c : cases) {
        AdSummaryRecord r = twoChannelRecord();
        AdSummaryMeasure m = windowedMeasure(c.mode, 1.5);
        m.base = 14;
        m.kineticsTitles = QStringLiteral("K-T");
        m.kineticsValues = QStringLiteral("K-V");
        r.measures = {m};
        r.withKinetics = c.kinetics;
        EXPECT_EQ(QString::fromUtf8(c.titles) + "\n" + QString::fromUtf8(c.values) + "\n",
                  adPeakLogText(r, items, true))
            << "mode " << c.mode << " kinetics " << c.kinetics;
    }
}

// Regression: the kinetics group ended without a tab, so with every measure logged its last
// value ran into the next measure's first ("3.00" and "1.5" became "3.001.5").
TEST(AdSummaryText, KineticsGroupDoesNotRunIntoTheNextMeasure)
{
    AdSummaryRecord r = twoChannelRecord();
    AdSummaryMeasure peak = windowedMeasure(1, 1.5);
    peak.kineticsTitles = QStringLiteral("kinetics [msec]: peak at\thalf width");
    peak.kineticsValues = QStringLiteral("4.000000\t3.00");
    r.measures = {peak, peak};
    r.withKinetics = true;
    EXPECT_EQ(QStringLiteral("[1]peak[mV]\t\tkinetics [msec]: peak at\thalf width\t"
                             "[2]peak[mV]\t\tkinetics [msec]: peak at\thalf width\t\n"
                             "1.5\t\t4.000000\t3.00\t1.5\t\t4.000000\t3.00\t\n"),
              adPeakLogText(r, adSummary::kPeakValue | adSummary::kEveryMeasure, true));
}

// Regression: a ratio divides the first measure's value by the second's, but its title named
// the units of the second and third measures ("[3]ratio [pA/mV]" for mV over pA).
TEST(AdSummaryText, RatioTitleNamesTheUnitsOfTheTwoMeasuresItDivides)
{
    struct Case {
        const char* what;
        int firstChannel, secondChannel, ratioChannel;
        const char* title;
    };
    const Case cases[] = {
        {"mV over pA", 0, 1, 0, "[3]ratio [mV/pA]\t"},
        {"pA over mV", 1, 0, 1, "[3]ratio [pA/mV]\t"},
        {"both on one channel", 1, 1, 0, "[3]ratio [pA/pA]\t"},
    };
    for (const Case& c : cases) {
        AdSummaryRecord r = twoChannelRecord();
        AdSummaryMeasure first = windowedMeasure(3, 4.0);
        first.channel = c.firstChannel;
        AdSummaryMeasure second = windowedMeasure(3, 2.0);
        second.channel = c.secondChannel;
        AdSummaryMeasure ratio = windowedMeasure(9, 2.0);
        ratio.channel = c.ratioChannel;
        r.measures = {first, second, ratio};
        r.selectedMeasure = 2;
        EXPECT_EQ(std::string(c.title) + "\n2\t\n", adPeakLogText(r, 0, true).toStdString()) << c.what;
    }
}
