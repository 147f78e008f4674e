// The fit-result text of one curve of a correlation in its layouts.
#include "fcs/correlationFitText.h"
#include "scripting/igorText.h"
#include "tests/support/itxCommandNames.h"
#include "tests/support/itxReader.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// One point, two channels; channel 0 fitted from its curve.
void twoChannels(qv::Correlation& c)
{
    std::vector<double> taus;
    for (int i = 0; i < 40; ++i)
        taus.push_back(0.001 * std::pow(10.0, 5.0 * i / 39.0));
    c.name = QStringLiteral("cellA");
    c.setup(1, 2, &taus, 0, nullptr, false, 0.001, 100);
    for (auto& u : c.points[0]->units) {
        correlationParamSetDefaults(&u->fit.settings);
        u->fit.settings.fitTauFrom = 0;
        u->fit.settings.fitTauTo = 1e9;
        u->fit.settings.weighted = 0;
        for (size_t i = 0; i < taus.size(); ++i)
            u->g[i] = 0.2 / (1 + taus[i] / 0.5) / std::sqrt(1 + taus[i] / 0.5 / 400) + 0.001;
    }
}

// One export of channel 1 of point 0 into an Igor Text file of its own, read back.
ItxFile exportedItx(qv::Correlation& c)
{
    HandOverFolders folders;
    {
        IgorHandOverScope scope(QStringLiteral("fit text"));
        int32_t counter = 0;
        EXPECT_EQ(scope.end(qv::exportCorrelationToIgor(c, 0, 0, QString(), counter, false)), 0);
    }
    const QStringList files = folders.itxFiles();
    EXPECT_EQ(files.size(), 1);
    return files.isEmpty() ? ItxFile() : readItxFile(files.front());
}

// The quoted text of an Igor command line as Igor Pro reads it: the body of its one string
// literal, which must close at the line's end, with Igor's escapes taken (\\ \" \n \r \t); a
// backslash before anything else stays, as the text box's own codes (\Z09) do.
struct IgorLiteral {
    bool closedAtEnd = false;
    std::string raw;    // the body as written
    std::string shown;  // the text Igor Pro makes of it
};
IgorLiteral igorLiteral(const std::string& line)
{
    IgorLiteral out;
    size_t i = line.find('"');
    if (i == std::string::npos)
        return out;
    for (++i; i < line.size(); ++i) {
        const char ch = line[i];
        if (ch == '"') {
            out.closedAtEnd = i + 1 == line.size();
            return out;
        }
        out.raw += ch;
        if (ch == '\\' && i + 1 < line.size() && std::strchr("\\\"nrt", line[i + 1])) {
            const char n = line[++i];
            out.raw += n;
            out.shown += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n;
        } else {
            out.shown += ch;
        }
    }
    return out;
}

// The result box of the export: the bodies of its TextBox command and AppendText commands.
std::vector<IgorLiteral> resultBox(const ItxFile& f)
{
    std::vector<IgorLiteral> pieces;
    for (const std::string& cmd : f.commands)
        if (cmd.rfind("TextBox/W=", 0) == 0 || cmd.rfind("AppendText ", 0) == 0)
            pieces.push_back(igorLiteral(cmd));
    return pieces;
}

} // namespace

TEST(CorrelationFitText, LayoutsSurroundTheReport)
{
    qv::Correlation c;
    twoChannels(c);
    const QString inline0 = qv::correlationFitText(c, 0, 0, 0, false).string();
    EXPECT_TRUE(inline0.startsWith(QStringLiteral("Ginf: "))) << inline0.toStdString();
    EXPECT_TRUE(inline0.contains(QStringLiteral(", G0: 2.000e-01"))) << inline0.toStdString();
    EXPECT_FALSE(inline0.contains(QStringLiteral("binFactor")));
    const QString table = qv::correlationFitText(c, 0, 1, 1, false).string();
    EXPECT_TRUE(table.startsWith(QStringLiteral("cellA 1\tch2\tbinFactor:\t7\tbleachCorrection:\tno\t3D model"))) << table.toStdString();
    EXPECT_TRUE(table.endsWith(QStringLiteral("\n")));
    // The FCCS unit of a point set up without cross curves is not fitted.
    EXPECT_EQ(qv::correlationFitText(c, 0, -1, 3, false).string(), QStringLiteral("fccs, fit error"));
    EXPECT_EQ(qv::correlationFitText(c, 4, 0, 0, false).string(), QString());
}

// The curves of an image whose frames have no times count their lags in frames, but the fit
// report read its diffusion time as milliseconds and gave a diffusion coefficient in µm²/s from
// it, a number with no time base behind it. With lags in frames the diffusion time is labelled in
// frames, the coefficient is "-" without a unit, and the rest of the report stays; every layout
// (the browser's column, the copied table, the Igor graph's text box, the panel) says the same.
TEST(CorrelationFitText, RegressionLagsInFramesGiveNoMadeUpDiffusionCoefficient)
{
    qv::Correlation c;
    twoChannels(c);
    const QString timed = qv::correlationFitText(c, 0, 0, 0, true).string();
    ASSERT_TRUE(timed.contains(QStringLiteral("\u00b5m\u00b2/s"))) << timed.toStdString();
    // The curve's τD is 0.5: D = Rxy² / (4 τD) in µm²/s from the offered Rxy.
    ASSERT_TRUE(timed.contains(QStringLiteral("\u03c4D: 0.5 , "))) << timed.toStdString();
    ASSERT_TRUE(timed.contains(QStringLiteral("D: 1.000e+01 \u00b5m\u00b2/s"))) << timed.toStdString();
    for (int layout = 0; layout <= 4; ++layout) {
        SCOPED_TRACE(layout);
        const QString frames = qv::correlationFitText(c, 0, 0, layout, true, true).string();
        const QString ascii = qv::correlationFitText(c, 0, 0, layout, false, true).string();
        EXPECT_FALSE(frames.contains(QStringLiteral("\u00b5m\u00b2/s"))) << frames.toStdString();
        EXPECT_FALSE(ascii.contains(QStringLiteral("um2/s"))) << ascii.toStdString();
        EXPECT_TRUE(frames.contains(QStringLiteral("\u03c4D [frame]"))) << frames.toStdString();
        EXPECT_TRUE(ascii.contains(QStringLiteral("tauD [frame]"))) << ascii.toStdString();
        // τD's value stays (in frames); D has none.
        EXPECT_TRUE(frames.contains(QStringLiteral("0.5"))) << frames.toStdString();
        EXPECT_TRUE(frames.contains(QRegularExpression(QStringLiteral("D[:\t ]+-")))) << frames.toStdString();
        EXPECT_TRUE(frames.contains(QStringLiteral("G0"))) << frames.toStdString();
    }
    // A focus calibrated from a reference's D cannot be either.
    c.points[0]->units[0]->fit.settings.rxyFromReference = 1;
    const QString calibrated = qv::correlationFitText(c, 0, 0, 0, true, true).string();
    EXPECT_FALSE(calibrated.contains(QStringLiteral("(preset)"))) << calibrated.toStdString();
}

// The Igor graph's result box: the layout's line ends are the text box's own \n (one backslash,
// which Igor Pro turns into a line break) while a name's double quote and backslash are escaped
// once. Every backslash of the text used to be doubled, so Igor Pro showed "\n" literally.
TEST(CorrelationFitText, RegressionResultBoxLineEndsReachIgorAsLineBreaks)
{
    qv::Correlation c;
    twoChannels(c);
    c.name = QStringLiteral("cell \"A\\B\"");
    const std::string layout2 = qv::correlationFitText(c, 0, 0, 2, true).string().toStdString();
    ASSERT_NE(layout2.find("\\n"), std::string::npos) << layout2;
    const ItxFile f = exportedItx(c);
    ASSERT_TRUE(f.error.empty()) << f.error;
    const std::vector<IgorLiteral> box = resultBox(f);
    ASSERT_EQ(box.size(), 1u);
    ASSERT_TRUE(box[0].closedAtEnd) << box[0].raw;
    // Written: the heading's name escaped once, the items ended by backslash and n.
    EXPECT_EQ(box[0].raw.rfind("\\Z09cell \\\"A\\\\B\\\" 1, ch1, binFactor: 7", 0), 0u) << box[0].raw;
    EXPECT_NE(box[0].raw.find("\\nGinf: "), std::string::npos) << box[0].raw;
    EXPECT_EQ(box[0].raw.find("\\\\n"), std::string::npos) << box[0].raw;
    // Shown: the layout's text with a line break for each of its ends.
    std::string expected = "\\Z09";
    for (size_t i = 0; i < layout2.size(); ++i) {
        if (layout2.compare(i, 2, "\\n") == 0) {
            expected += '\n';
            ++i;
        } else {
            expected += layout2[i];
        }
    }
    EXPECT_EQ(box[0].shown, expected);
}

// A result text longer than 300 characters goes in pieces of at most 300, each a whole quoted
// text of its own: a piece never ends inside a line end's backslash and n, nor inside an escape.
// The name is made as long as puts the first line end across the 300th character.
TEST(CorrelationFitText, RegressionResultBoxPiecesNeverSplitALineEnd)
{
    qv::Correlation c;
    twoChannels(c);
    c.name = QStringLiteral("x");
    const QString shortText = qv::correlationFitText(c, 0, 0, 2, true).string();
    const qsizetype firstEnd = shortText.indexOf(QStringLiteral("\\n"));
    ASSERT_GT(firstEnd, 0);
    ASSERT_LT(firstEnd, 290);
    // The name's quote and backslash count as one character each of the text Igor Pro shows.
    c.name = QStringLiteral("x\"\\") + QString(299 - firstEnd - 2, QLatin1Char('y'));
    const QString text = qv::correlationFitText(c, 0, 0, 2, true).string();
    ASSERT_EQ(text.indexOf(QStringLiteral("\\n")), 299);
    ASSERT_GT(text.size(), 300);
    const ItxFile f = exportedItx(c);
    ASSERT_TRUE(f.error.empty()) << f.error;
    const std::vector<IgorLiteral> box = resultBox(f);
    ASSERT_GE(box.size(), 2u);
    std::string shown;
    for (size_t k = 0; k < box.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(box[k].closedAtEnd) << box[k].raw;
        std::string piece = box[k].shown;
        if (k == 0) {
            ASSERT_EQ(piece.rfind("\\Z09", 0), 0u);
            piece.erase(0, 4);
        }
        // At most 300 characters of the text (a line end counts its two).
        const QString pieceText = QString::fromStdString(piece);
        EXPECT_LE(pieceText.size() + pieceText.count(QLatin1Char('\n')), 300);
        shown += piece;
    }
    // The first piece stops before the line end instead of cutting it.
    const QString first = QString::fromStdString(box[0].shown).mid(4);
    EXPECT_EQ(first.size(), 299);
    EXPECT_FALSE(first.endsWith(QLatin1Char('\\')));
    QString expected = text;
    expected.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    EXPECT_EQ(QString::fromStdString(shown), expected);
}

// The lag wave carries its units both ways, as Igor Pro shows them: "ms" for its values, "msec"
// on x. It had the x unit alone.
TEST(CorrelationFitText, RegressionLagWaveHasItsDataUnit)
{
    qv::Correlation c;
    twoChannels(c);
    const ItxFile f = exportedItx(c);
    ASSERT_TRUE(f.error.empty()) << f.error;
    std::string lags;
    for (const ItxWave& w : f.waves)
        if (w.name.size() > 10 && w.name.compare(w.name.size() - 10, 10, "_lapseMsec") == 0)
            lags = w.name;
    ASSERT_EQ(lags.rfind("cellA", 0), 0u) << lags;
    ASSERT_EQ(f.wave(lags)->values.size(), c.points[0]->units[0]->tau.size());
    bool xUnit = false, dataUnit = false;
    for (const std::string& cmd : f.commands) {
        xUnit = xUnit || cmd.find("SetScale/P x 0,1,\"msec\", " + lags) != std::string::npos;
        dataUnit = dataUnit || cmd.find("SetScale d 0,0,\"ms\", " + lags) != std::string::npos;
    }
    EXPECT_TRUE(xUnit);
    EXPECT_TRUE(dataUnit);
}

namespace {

// Points that carry names of their own ("pt0", "pt1", ...).
struct NamedPointsCorrelation : qv::Correlation {
    QString pointName(int64_t index) const override { return QStringLiteral("pt%1").arg(index); }
};

} // namespace

// A data name that is already a plain identifier names the waves and the graph as it is: base,
// "<base>_lapseMsec", "g<base>", each suffix added once. Every name was cleaned, which put a "_"
// after "cellA" and gave "cellA__lapseMsec", "cellA___1" and "gcellA__1". A name that is no
// identifier is still cleaned.
TEST(CorrelationFitText, RegressionPlainDataNamesNameTheWavesAsTheyAre)
{
    struct Case {
        const char* what;
        const char* name;
        bool namedPoints;
        int64_t points, units, point, unit;
        const char* lags;
        const char* data;
        const char* graph;
    };
    const Case cases[] = {
        {"one point, one unit", "cellA", false, 1, 1, 0, 0, "cellA_lapseMsec", "cellA", "gcellA"},
        {"one point, two units", "cellA", false, 1, 2, 0, 0, "cellA_lapseMsec", "cellA_1", "gcellA_1"},
        {"three points, two units, cross of point 2", "cellA", true, 3, 2, 2, -1, "cellA_lapseMsec",
         "cellApt2_2_fccs", "gcellA_2_fccs"},
        {"a name with a blank", "cell A", false, 1, 2, 0, 1, "cell_A__lapseMsec", "cell_A__2", "gcell_A__2"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::unique_ptr<qv::Correlation> c =
            k.namedPoints ? std::make_unique<NamedPointsCorrelation>() : std::make_unique<qv::Correlation>();
        std::vector<double> taus;
        for (int i = 0; i < 20; ++i)
            taus.push_back(0.001 * std::pow(10.0, 4.0 * i / 19.0));
        c->name = QString::fromUtf8(k.name);
        c->setup(k.points, k.units, &taus, 0, nullptr, false, 0.001, 100);
        for (auto& p : c->points)
            for (auto& u : p->units)
                for (size_t i = 0; i < taus.size(); ++i)
                    u->g[i] = 0.1 / (1 + taus[i] / 0.3);
        HandOverFolders folders;
        {
            IgorHandOverScope scope(QStringLiteral("names"));
            int32_t counter = 0;
            EXPECT_EQ(scope.end(qv::exportCorrelationToIgor(*c, k.point, k.unit, QString(), counter, false)), 0);
        }
        const QStringList files = folders.itxFiles();
        ASSERT_EQ(files.size(), 1);
        const ItxFile f = readItxFile(files.front());
        ASSERT_TRUE(f.error.empty()) << f.error;
        std::string names;
        for (const ItxWave& w : f.waves)
            names += w.name + " ";
        EXPECT_NE(f.wave(k.lags), nullptr) << names;
        EXPECT_NE(f.wave(k.data), nullptr) << names;
        const std::string display = std::string("Display /N=") + k.graph + " " + k.data + " vs " + k.lags;
        EXPECT_NE(std::find(f.commands.begin(), f.commands.end(), display), f.commands.end())
            << (f.commands.empty() ? std::string() : f.commands.front());
    }
}

// The table row ends in the unit's photons per second of the recording (samples x first lag):
// 150,000 photons over 50,000 samples of 1 us are 3e+06 per second. Without a duration (no sample
// count, or a first lag of 0) the field stays empty, as the browser's count/s column does; it
// read 0, a rate the curve never had.
TEST(CorrelationFitText, RegressionCountRateWithoutADurationIsLeftEmpty)
{
    struct Case {
        const char* what;
        uint32_t samples;
        bool zeroFirstLag;
        const char* rate;
    };
    const Case cases[] = {
        {"50,000 samples of 1 us", 50000, false, "3e+06"},
        {"no sample count", 0, false, ""},
        {"a first lag of 0", 50000, true, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        qv::Correlation c;
        twoChannels(c);
        for (auto& u : c.points[0]->units) {
            u->intervals.clear();
            u->storedSampleCount = k.samples;
            u->storedPhotonCount = 150000;
        }
        if (k.zeroFirstLag)
            c.points[0]->units[0]->tau.front() = 0;
        const QString text = qv::correlationFitText(c, 0, 0, 1, true).string();
        ASSERT_TRUE(text.endsWith(QLatin1Char('\n'))) << text.toStdString();
        ASSERT_FALSE(text.contains(QStringLiteral("fit error"))) << text.toStdString();
        const QStringList fields = text.chopped(1).split(QLatin1Char('\t'));
        ASSERT_GE(fields.size(), 3);
        EXPECT_EQ(fields.back().toStdString(), k.rate) << text.toStdString();
    }
}

// The waves reach the Igor Text file under standard Igor names (at most 31 characters, a letter
// first, letters, digits and underscores), and every name the graph commands give a trace must be
// a wave of the file: the commands kept the names before they were made so, and a long data name
// (or one whose first letter only came with the cleaning) gave a Display of waves the file did not
// hold, no graph in Igor Pro. A short name keeps the names it always had; a long one is cut so
// that every suffix still fits.
TEST(CorrelationFitText, RegressionGraphCommandsNameTheWavesOfTheFile)
{
    struct Case {
        const char* what;
        const char* name;
        // The names a short name keeps (null: not checked by name).
        const char* lags;
        const char* data;
        const char* graph;
    };
    const Case cases[] = {
        {"a short plain name", "cellA", "cellA_lapseMsec", "cellA_1", "gcellA_1"},
        {"a short dated name", "20270103 cell-A", "a20270103_cell_A__lapseMsec", "a20270103_cell_A__1",
         "ga20270103_cell_A__1"},
        {"a long name", "recording of slice two cell A in the bath", nullptr, nullptr, nullptr},
        {"a long dated name", "20270103 slice2 cellA after wash-in", nullptr, nullptr, nullptr},
        {"a name in brackets, a digit first", "(20270103) cellA", nullptr, nullptr, nullptr},
        {"a letter outside ASCII", "Zelle \xc3\xa4", nullptr, nullptr, nullptr},
    };
    // Each case to its end, whatever an earlier one found.
    const auto run = [](const Case& k) {
        qv::Correlation c;
        twoChannels(c);
        c.name = QString::fromUtf8(k.name);
        qv::corr::FcsUnit& u = *c.points[0]->units[0];
        u.sd.assign(u.g.size(), 0.002);
        const std::vector<double> given = u.g, lags = u.tau;
        const ItxFile f = exportedItx(c);
        ASSERT_TRUE(f.error.empty()) << f.error;
        std::string held;
        for (const ItxWave& w : f.waves) {
            held += w.name + " ";
            EXPECT_TRUE(itxStandardName(w.name)) << w.name;
        }
        const ItxCommandNames named = itxCommandNames(f.commands);
        // The data, its deviations, the fit and the residual, against the lags.
        EXPECT_EQ(named.waves.size(), 5u) << held;
        for (const std::string& name : named.waves)
            EXPECT_NE(f.wave(name), nullptr) << name << " is named by a command; the file holds " << held;
        ASSERT_EQ(named.graphs.size(), 1u);
        const std::string graph = *named.graphs.begin();
        EXPECT_TRUE(itxStandardName(graph)) << graph;

        // The Display's trace holds the curve the test gave, against its lags.
        std::string display;
        for (const std::string& cmd : f.commands)
            if (cmd.rfind("Display ", 0) == 0)
                display = cmd;
        const ItxCommandNames shown = itxCommandNames({display});
        ASSERT_EQ(shown.waves.size(), 2u) << display;
        const size_t vs = display.find(" vs ");
        ASSERT_NE(vs, std::string::npos) << display;
        const std::string lagName = itxNameAt(display, vs + 4);
        const std::string dataName = itxNameAt(display, display.rfind(' ', vs - 1) + 1);
        const ItxWave* data = f.wave(dataName);
        const ItxWave* lagWave = f.wave(lagName);
        ASSERT_NE(data, nullptr) << display;
        ASSERT_NE(lagWave, nullptr) << display;
        EXPECT_EQ(data->values, given);
        EXPECT_EQ(lagWave->values, lags);
        if (k.lags) {
            EXPECT_EQ(lagName, k.lags);
            EXPECT_EQ(dataName, k.data);
            EXPECT_EQ(graph, k.graph);
            EXPECT_NE(f.wave(std::string("std") + k.data), nullptr) << held;
            EXPECT_NE(f.wave(std::string(k.data) + "_residual"), nullptr) << held;
            EXPECT_NE(f.wave(std::string(k.data) + "_fit"), nullptr) << held;
        }
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        run(k);
    }
}

// A focus calibrated from a reference dye's D gives Rxy from the first diffusion time and Rz from
// the fitted Rz/Rxy, and the report showed those, yet took the concentration's detection volume
// and the extra component's D from the Rxy and Rz typed into the window. The values here follow
// from the calibrated focus alone: Rxy² = τD1 · 0.008 · D_ref (two-photon convention),
// Rz = Rxy · Rz/Rxy, V = (π/2)^1.5 · Rxy² · Rz, conc = 1 / (G0 · N_A · V), D = Rxy² / (8 τD).
TEST(CorrelationFitText, RegressionCalibratedFocusGivesTheVolumeAndDiffusionCoefficients)
{
    qv::Correlation c;
    twoChannels(c);
    ASSERT_TRUE(qv::correlationFitText(c, 0, 0, 0, true).string().contains(QStringLiteral("G0")));
    qv::corr::FcsUnit& u = *c.points[0]->units[0];
    ASSERT_TRUE(u.fit.fitted);
    CorrelationParam& p = u.fit.settings;
    p.radiusConvention = 1;
    p.geometry = 1;
    p.fitStructure = 1;
    p.rxyFromReference = 1;
    p.referenceD = 414.0;
    p.componentCount = 1;
    p.extraComponent = 1;
    p.rxy = 0.2;
    p.rz = 4.0;
    u.fit.tauD[0] = 0.1;
    u.fit.structure = 5.0;
    u.fit.g0 = 0.5;
    u.fit.extraTauD = 1.0;
    u.fit.extraFraction = 0.3;
    const QString text = qv::correlationFitText(c, 0, 0, 3, true).string();
    // Reference values computed apart (Python): Rxy 0.58, Rz 2.88, conc 0.00177 µM, D 41.4.
    EXPECT_TRUE(text.contains(QStringLiteral("Rxy (fit): 0.58"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("0.00177"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("4.140e+01"))) << text.toStdString();
    // The single component's D is the reference's by construction.
    EXPECT_TRUE(text.contains(QStringLiteral("4.140e+02"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("0.0105"))) << text.toStdString();
}
