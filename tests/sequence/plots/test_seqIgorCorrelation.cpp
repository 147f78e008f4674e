// The correlation curves of a sequence's sparse-image plot sent to Igor Pro: the waves, the
// graph and layout command texts, and what is sent when Igor Pro or the curves are missing.
#include "fcs/Correlation.h"
#include "ephys/formats/IgorWave.h"
#include "sequence/plots/SeqIgorCorrelation.h"
#include "sequence/plots/SeqIgorLayout.h"
#include "tests/sequence/plots/igorStandIn.h"
#include "core/qvStatus.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Two spots of two curves each on one lag grid (0.01, 0.1, 1 ms); the second spot's second curve
// is empty and one more spot holds a curve on lags of its own.
std::unique_ptr<qv::Correlation> correlationOfThreeSpots()
{
    auto c = std::make_unique<qv::Correlation>();
    auto unit = [](std::vector<double> tau, std::vector<double> g, RGBColor color) {
        auto u = std::make_unique<qv::corr::FcsUnit>();
        u->tau = std::move(tau);
        u->g = std::move(g);
        u->color = color;
        return u;
    };
    const std::vector<double> lags{0.01, 0.1, 1};
    auto p0 = std::make_unique<qv::corr::Point>();
    p0->units.push_back(unit(lags, {1.5, 1.2, 1.0}, {61440, 0, 0}));
    p0->units.push_back(unit(lags, {1.4, 1.1, 1.0}, {0, 0, 61440}));
    auto p1 = std::make_unique<qv::corr::Point>();
    p1->units.push_back(unit(lags, {2.0, 1.5, 1.0}, {0, 30000, 0}));
    p1->units.push_back(unit({}, {}, {1, 1, 1}));
    auto p2 = std::make_unique<qv::corr::Point>();
    p2->units.push_back(unit({0.02, 0.2}, {3.0, 1.0}, {1, 2, 3}));
    c->points.push_back(std::move(p0));
    c->points.push_back(std::move(p1));
    c->points.push_back(std::move(p2));
    return c;
}

// Every wave Igor Pro loads: its name and values.
struct DoubleWaves {
    std::map<QString, std::vector<double>> byName;
    std::map<QString, QString> unitsByName;
    explicit DoubleWaves(FakeIgor& igor)
    {
        igor.onLoad = [this](const QString& path) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            IgorWave w;
            heapT<unsigned char> data;
            ASSERT_EQ(0, igorReadBinaryWaveBytes(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                 bytes.size(), &w, &data));
            ASSERT_EQ(kIgorFloat64, w.numberType);
            const QString name = QString::fromUtf8(bytes.mid(64 + 28, 32).constData());
            const auto* v = reinterpret_cast<const double*>(data.data());
            byName[name] = std::vector<double>(v, v + w.pointCount);
            unitsByName[name] = QString::fromLatin1(w.dataUnits);
        };
    }
};

} // namespace

TEST(SeqIgorCorrelation, CurvesGoAsWavesInOneGraphPlacedUnderTheSparsePlot)
{
    SeqIgorStandIn stand;
    DoubleWaves waves(stand.igor);
    const auto c = correlationOfThreeSpots();
    IgorLayoutPlace place;
    place.left = 10;
    place.top = 50;
    place.width = 40;
    place.height = -20;
    ASSERT_EQ(0, exportCorrelationOverlayToIgor(*c, "A0001_sparse_autocorr", "A0001_sparse_autocorrf1", true, place));

    ASSERT_EQ(6u, waves.byName.size());
    EXPECT_EQ((std::vector<double>{0.01, 0.1, 1}), waves.byName["A0001_sparse_autocorr_tau"]);
    EXPECT_EQ("ms", waves.unitsByName["A0001_sparse_autocorr_tau"].toStdString());
    EXPECT_EQ((std::vector<double>{1.5, 1.2, 1.0}), waves.byName["A0001_sparse_autocorr_0"]);
    EXPECT_EQ((std::vector<double>{1.4, 1.1, 1.0}), waves.byName["A0001_sparse_autocorr_1"]);
    EXPECT_EQ((std::vector<double>{2.0, 1.5, 1.0}), waves.byName["A0001_sparse_autocorr_2"]);
    EXPECT_EQ((std::vector<double>{0.02, 0.2}), waves.byName["A0001_sparse_autocorr_3t"]) << "lags of its own";
    EXPECT_EQ((std::vector<double>{3.0, 1.0}), waves.byName["A0001_sparse_autocorr_3"]);

    const QStringList expected = {
        "Display A0001_sparse_autocorr_0 vs A0001_sparse_autocorr_tau as \"A0001_sparse_autocorrf1\";"
        "DoWindow/C A0001_sparse_autocorrf1;ModifyGraph rgb(A0001_sparse_autocorr_0)=(61440,0,0)",
        "AppendToGraph A0001_sparse_autocorr_1 vs A0001_sparse_autocorr_tau;"
        "ModifyGraph rgb(A0001_sparse_autocorr_1)=(0,0,61440)",
        "AppendToGraph A0001_sparse_autocorr_2 vs A0001_sparse_autocorr_tau;"
        "ModifyGraph rgb(A0001_sparse_autocorr_2)=(0,30000,0)",
        "AppendToGraph A0001_sparse_autocorr_3 vs A0001_sparse_autocorr_3t;"
        "ModifyGraph rgb(A0001_sparse_autocorr_3)=(1,2,3)",
        "ModifyGraph log(bottom)=1;Label bottom \"lag (ms)\";Label left \"G(tau)\"",
        "AppendToLayout/R A0001_sparse_autocorrf1 (10.0,30.0,50.0,50.0)/F=0/T=1",
    };
    EXPECT_EQ(expected.join("\n").toStdString(), stand.scripts().join("\n").toStdString());

    // Without a layout the graph stays a window of its own.
    stand.igor.commands.clear();
    ASSERT_EQ(0, exportCorrelationOverlayToIgor(*c, "A0001_sparse_autocorr", "g", false, place));
    EXPECT_FALSE(stand.scripts().join("\n").contains("AppendToLayout"));
}

TEST(SeqIgorCorrelation, LongNamesKeepTheirSuffixWithinIgorsLimit)
{
    const auto c = correlationOfThreeSpots();
    // A plot window name of 23 characters and "_autocorr" make 32: the base gives way.
    const std::vector<CorrelationIgorCurve> curves =
        correlationIgorCurves(*c, "abcdefghijklmnopqrstuvw_autocorr");
    ASSERT_EQ(4u, curves.size());
    EXPECT_EQ("abcdefghijklmnopqrstuvw_autoc_0", curves[0].wave.toStdString());
    EXPECT_EQ("abcdefghijklmnopqrstuvw_aut_tau", curves[0].lagWave.toStdString());
    EXPECT_EQ("abcdefghijklmnopqrstuvw_auto_3t", curves[3].lagWave.toStdString());
    for (const CorrelationIgorCurve& k : curves)
        EXPECT_LE(k.wave.size(), 31);
    // Characters Igor Pro does not take in a name become "_".
    EXPECT_EQ("a_b_0", correlationIgorCurves(*c, "a b")[0].wave.toStdString());
}

TEST(SeqIgorCorrelation, NothingIsSentWithoutIgorOrWithoutCurves)
{
    SeqIgorStandIn stand;
    const auto c = correlationOfThreeSpots();
    stand.igor.installed = false;
    EXPECT_EQ(266, exportCorrelationOverlayToIgor(*c, "n", "g", true, IgorLayoutPlace()));
    EXPECT_EQ("Igor Pro is not found in this computer.", errorMessageStore().toStdString());
    EXPECT_TRUE(stand.igor.commands.isEmpty());

    stand.igor.installed = true;
    qv::Correlation empty;
    EXPECT_EQ(256, exportCorrelationOverlayToIgor(empty, "n", "g", true, IgorLayoutPlace()));
    EXPECT_TRUE(stand.igor.commands.isEmpty());

    // A wave Igor Pro refuses ends the export before any graph is made.
    stand.igor.reply = [](const QString& c) { return c.startsWith("LoadWave") ? statusT(300) : statusT(-1); };
    EXPECT_NE(0, exportCorrelationOverlayToIgor(*c, "n", "g", true, IgorLayoutPlace()));
    EXPECT_TRUE(stand.scripts().isEmpty()) << stand.scripts().join("\n").toStdString();
}
