#include "plot/AppControl.h"
#include "core/appleScript.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/graphExport.h"
#include "tests/plot/plotTestSupport.h"
#include "plot/plotXY.h"
#include "tests/support/privateTmpDir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace graph;
using plottest::view;

namespace {

// Stands in for R: records every statement and, for each readBin, the bytes
// the data file held at that moment.
class RecordingR {
public:
    PrivateTmpDir tmp;
    QStringList statements;
    QStringList sources;
    std::vector<QByteArray> filesAtRead;
    QString failOn; // a statement containing this answers an error text

    RecordingR()
    {
        registerAppleScriptHandler(QStringLiteral("R"), [this](const QString& src) -> std::optional<AppleScriptReply> {
            sources << src;
            const int a = src.indexOf(QStringLiteral("cmd \""));
            const int b = src.lastIndexOf(QStringLiteral("\"\rend tell"));
            const QString stmt = src.mid(a + 5, b - a - 5);
            statements << stmt;
            if (stmt.contains(QStringLiteral("readBin"))) {
                QFile f(rDataFilePath());
                f.open(QIODevice::ReadOnly);
                filesAtRead.push_back(f.readAll());
            }
            if (!failOn.isEmpty() && stmt.contains(failOn))
                return AppleScriptReply::text(QStringLiteral("Error: no"));
            return AppleScriptReply::text(QString());
        });
    }
    ~RecordingR() { registerAppleScriptHandler(QStringLiteral("R"), {}); }

    QStringList readNames() const
    {
        QStringList out;
        for (const QString& s : statements)
            if (s.contains(QStringLiteral("readBin")))
                out << s.section(QLatin1Char(' '), 0, 0).remove(QStringLiteral("invisible("));
        return out;
    }
};

std::vector<double> doublesOf(const QByteArray& b)
{
    std::vector<double> v(size_t(b.size()) / sizeof(double));
    std::memcpy(v.data(), b.constData(), v.size() * sizeof(double));
    return v;
}

} // namespace

TEST(RExport, StatementSourceForm)
{
    EXPECT_EQ(rStatementSource(QStringLiteral("R"), QStringLiteral("close(to.read)")),
              QStringLiteral("tell application \"R\"\ncmd \"close(to.read)\"\rend tell"));
}

TEST(RExport, OnePlotOneSet)
{
    RecordingR r;
    Graph g(nullptr);
    PlotXY<double, double> p(&g);
    std::vector<double> x = {0, 1}, y = {2.5, 3};
    auto ax = view(x);
    p.addData(view(y), &ax);
    p.xAxis->setRange(0, 2);
    p.yAxis->setRange(-1, 4);
    p.colors = {Color::blue()};
    EXPECT_EQ(p.exportToR(QStringLiteral("g"), true), 0);
    ASSERT_GE(r.statements.size(), 2);
    EXPECT_EQ(r.statements[0], QStringLiteral("plot(0,0,type=\\\"n\\\",xlim=c(0.000000,2.000000),"
                                              "ylim=c(-1.000000,4.000000),xlab=\\\"\\\",ylab=\\\"\\\")"));
    EXPECT_EQ(r.statements[1], QStringLiteral("to.read = file(\\\"%1\\\", \\\"rb\\\")").arg(rDataFilePath()));
    EXPECT_EQ(r.statements[2], QStringLiteral("g = readBin(to.read, double(), n=2)"));
    EXPECT_EQ(r.statements[3], QStringLiteral("close(to.read)"));
    EXPECT_EQ(r.readNames(), QStringList({"g", "g_1_x"}));
    EXPECT_EQ(doublesOf(r.filesAtRead[0]), y);
    EXPECT_EQ(doublesOf(r.filesAtRead[1]), x);
    EXPECT_EQ(r.statements.last(), QStringLiteral("lines(g_1_x, g,col=rgb(0.00,0.00,1.00,1.00))"));
    EXPECT_FALSE(r.statements.contains(QStringLiteral("par(new = TRUE)")));
}

TEST(RExport, TwoSetsAndLaterPlots)
{
    RecordingR r;
    Graph g(nullptr);
    PlotY<double> p(&g);
    std::vector<double> y = {1, 2, 3, 4, 5};
    p.addData(view(y));
    p.addData(view(y));
    p.xAxis->valueSpan = 0.1;
    p.style = 1;
    p.colors = {Color::red()};
    EXPECT_EQ(p.exportToR(QStringLiteral("g"), false), 0);
    EXPECT_EQ(r.statements[0], QStringLiteral("par(new = TRUE)"));
    EXPECT_EQ(r.readNames(), QStringList({"g_1", "g_1_x", "g_2", "g_2_x"}));
    const std::vector<double> xs = doublesOf(r.filesAtRead[1]);
    ASSERT_EQ(xs.size(), 5u);
    for (int k = 0; k < 5; ++k)
        EXPECT_DOUBLE_EQ(xs[size_t(k)], k * 0.1);
    EXPECT_TRUE(r.statements.contains(QStringLiteral("points(g_1_x,g_1,cex=1,pch=20,col=rgb(1.00,0.00,0.00,1.00))")));
}

TEST(RExport, ElementTypesAndBytes)
{
    RecordingR r;
    Graph g(nullptr);
    PlotXY<unsigned char, double> bytes(&g);
    std::vector<double> y = {1, 2, 255};
    bytes.addData(view(y));
    bytes.exportToR(QStringLiteral("b"), true);
    EXPECT_TRUE(r.statements.contains(QStringLiteral("b = readBin(to.read, integer(), n=3, size=1, signed=FALSE)")));
    EXPECT_EQ(r.filesAtRead[0], QByteArray("\x01\x02\xff", 3));

    RecordingR r2;
    PlotY<long> longs(&g);
    longs.addData(view(y));
    std::vector<int> xi = {4, 5, 6};
    PlotY<double> ints(&g);
    auto axi = plottest::viewi(xi);
    ints.addData(view(y), &axi);
    longs.exportToR(QStringLiteral("l"), true);
    ints.exportToR(QStringLiteral("i"), true);
    EXPECT_TRUE(r2.statements.contains(QStringLiteral("l = readBin(to.read, integer(), n=3, size=8, signed=TRUE)")));
    EXPECT_TRUE(r2.statements.contains(QStringLiteral("i_1_x = readBin(to.read, integer(), n=3, size=4, signed=TRUE)")));
    EXPECT_EQ(r2.filesAtRead[0].size(), 24);
}

TEST(RExport, FailuresOfTheFrameOrAYVectorEndTheExport)
{
    Graph g(nullptr);
    PlotY<double> p(&g);
    std::vector<double> y = {1, 2};
    p.addData(view(y));
    {
        RecordingR r;
        r.failOn = QStringLiteral("plot(");
        EXPECT_EQ(p.exportToR(QStringLiteral("g"), true), 266);
        EXPECT_EQ(r.statements.size(), 1);
    }
    {
        RecordingR r;
        r.failOn = QStringLiteral("g = readBin");
        EXPECT_EQ(p.exportToR(QStringLiteral("g"), true), 266);
        EXPECT_FALSE(r.statements.contains(QStringLiteral("close(to.read)"))); // no close after a failed read
    }
    {
        RecordingR r;
        r.failOn = QStringLiteral("lines(");
        EXPECT_EQ(p.exportToR(QStringLiteral("g"), true), 0); // drawing statements are not checked
    }
}

TEST(RExport, GraphExportNamesPlotsAfterTheTitle)
{
    RecordingR r;
    Graph g(nullptr);
    g.title.text = QStringLiteral("trace");
    std::vector<double> y = {1, 2};
    dynamic_cast<PlotY<double>*>(g.plots.elementAt(0))->addData(view(y));
    EXPECT_EQ(exportGraphToR(g), 0);
    EXPECT_EQ(r.readNames().first(), QStringLiteral("trace_"));
    auto* second = new PlotY<double>(&g);
    second->addData(view(y));
    g.appendPlot(second);
    r.statements.clear();
    EXPECT_EQ(exportGraphToR(g), 0);
    EXPECT_EQ(r.readNames(), QStringList({"trace__1", "trace__1_1_x", "trace__2", "trace__2_1_x"}));
    EXPECT_EQ(r.statements.count(QStringLiteral("par(new = TRUE)")), 1);
    // The first failure stops the loop.
    r.failOn = QStringLiteral("trace__1 = ");
    r.statements.clear();
    EXPECT_EQ(exportGraphToR(g), 266);
    EXPECT_FALSE(r.statements.join(QLatin1Char('|')).contains(QStringLiteral("trace__2")));
}

// No window titles its graph, and an empty base name sent R " = readBin(...)" and "_1_x": an
// untitled graph is named as it is shown, and "plot_" when that gives no name either.
TEST(RExport, UntitledGraphIsNamedAsItIsShown)
{
    const struct {
        const char* title;
        const char* shown;
        const char* base;
    } cases[] = {
        {"", "", "plot_"},
        {"", " .;", "plot_"},
        {"", "FFT: cell1.abf", "FFT_cell1_abf_"},
        {" ", "histogram (12)", "histogram_12_"},
        {"trace", "FFT: cell1.abf", "trace_"},
    };
    for (const auto& c : cases) {
        RecordingR r;
        Graph g(nullptr);
        g.title.text = QString::fromUtf8(c.title);
        std::vector<double> y = {1, 2};
        dynamic_cast<PlotY<double>*>(g.plots.elementAt(0))->addData(view(y));
        EXPECT_EQ(exportGraphToR(g, QString::fromUtf8(c.shown)), 0) << c.shown;
        const QString b = QString::fromUtf8(c.base);
        EXPECT_EQ(r.readNames(), QStringList({b, b + QStringLiteral("_1_x")})) << c.shown;
        EXPECT_EQ(r.statements.last(), QStringLiteral("lines(%1_1_x, %1,col=rgb(0.00,0.00,0.00,1.00))").arg(b))
            << c.shown;
    }
}

// A character R does not take in a name parts the pieces as a separator does: "cell+TTX" made
// "cell+TTX_", which R reads as a sum. Letters of any script are kept.
const struct {
    const char* text;
    const char* name;
} kRNames[] = {
    {"cell+TTX", "cell_TTX_"}, {"+x", "x_"},        {"a=b~c$d", "a_b_c_d_"}, {"x_y+z", "x_y_z_"},
    {"2+2", "a2_2_"},          {"trace", "trace_"}, {"#2 cell", "a2_cell_"}, {"_x", "a_x_"},
    {"+-*", ""},               {"FFT: cell1.abf", "FFT_cell1_abf_"},
};

TEST(RExport, RVariableNamesPartAtWhatRDoesNotTake)
{
    for (const auto& c : kRNames)
        EXPECT_EQ(rVariableName(QString::fromUtf8(c.text)), QString::fromUtf8(c.name)) << c.text;
    EXPECT_EQ(rVariableName(QStringLiteral("Zellk\u00f6rper 2")), QStringLiteral("Zellk\u00f6rper_2_"));
}

// R's make.names leaves a syntactically valid name as it is.
TEST(RExportWithR, RVariableNamesAreSyntacticInR)
{
    ASSERT_TRUE(rIsAvailable()) << "R (r-base-core, in scripts/debian-packages.txt) is not installed";
    // No data file is used. R keeps the temporary folder it starts in for its plots, so one that
    // goes away at the end of the test must not be the one it starts in.
    registerAppleScriptHandler(QStringLiteral("R"), {});
    Rscript r;
    for (const auto& c : kRNames) {
        const QString name = rVariableName(QString::fromUtf8(c.text));
        if (name.isEmpty())
            continue;
        EXPECT_EQ(sendRStatement(r, QStringLiteral("stopifnot(identical(make.names(\\\"%1\\\"), \\\"%1\\\"))").arg(name)), 0)
            << name.toStdString() << ": " << currentErrorText().toStdString();
    }
    registerAppleScriptHandler(QStringLiteral("R"), {});
}

// Whatever the graph is called, R takes the names and holds the values under them: titles and
// window titles that begin with a digit once the separators are dropped, untitled graphs, and a
// graph of two plots.
TEST(RExportWithR, GraphNamesAreVariablesRTakes)
{
    ASSERT_TRUE(rIsAvailable()) << "R (r-base-core, in scripts/debian-packages.txt) is not installed";
    PrivateTmpDir tmp;
    registerAppleScriptHandler(QStringLiteral("R"), {});
    const struct {
        const char* title;
        const char* shown;
        const char* base;
    } cases[] = {
        {"#2 cell", "", "a2_cell_"},
        {"_raw trace", "", "a_raw_trace_"},
        {"", "(3) FFT: cell1.abf", "a3_FFT_cell1_abf_"},
        {"", "watershed (cell1)", "watershed_cell1_"},
        {"", "", "plot_"},
        {"trace", "FFT: cell1.abf", "trace_"},
        {"cell+TTX", "", "cell_TTX_"},
        {"", "FFT: a=b~c.abf", "FFT_a_b_c_abf_"},
    };
    Rscript r;
    std::vector<double> y = {1.5, -2};
    for (const auto& c : cases) {
        Graph g(nullptr);
        g.title.text = QString::fromUtf8(c.title);
        auto* p = dynamic_cast<PlotY<double>*>(g.plots.elementAt(0));
        p->addData(view(y));
        p->xAxis->valueSpan = 0.5;
        p->xAxis->setRange(0, 1);
        p->yAxis->setRange(-3, 2);
        ASSERT_EQ(exportGraphToR(g, QString::fromUtf8(c.shown)), 0)
            << c.title << "|" << c.shown << ": " << currentErrorText().toStdString();
        const QString b = QString::fromUtf8(c.base);
        EXPECT_EQ(sendRStatement(r, QStringLiteral("stopifnot(isTRUE(all.equal(%1, c(1.5, -2))))").arg(b)), 0)
            << b.toStdString() << ": " << currentErrorText().toStdString();
        EXPECT_EQ(sendRStatement(r, QStringLiteral("stopifnot(isTRUE(all.equal(%1_1_x, c(0, 0.5))))").arg(b)), 0)
            << b.toStdString() << ": " << currentErrorText().toStdString();
    }
    Graph g(nullptr);
    dynamic_cast<PlotY<double>*>(g.plots.elementAt(0))->addData(view(y));
    auto* second = new PlotY<double>(&g);
    std::vector<double> y2 = {7, 8, 9};
    second->addData(view(y2));
    g.appendPlot(second);
    ASSERT_EQ(exportGraphToR(g), 0) << currentErrorText().toStdString();
    EXPECT_EQ(sendRStatement(r, QStringLiteral("stopifnot(isTRUE(all.equal(plot__1, c(1.5, -2))))")), 0)
        << currentErrorText().toStdString();
    EXPECT_EQ(sendRStatement(r, QStringLiteral("stopifnot(isTRUE(all.equal(plot__2, c(7, 8, 9))))")), 0)
        << currentErrorText().toStdString();
    registerAppleScriptHandler(QStringLiteral("R"), {});
}

TEST(RawArrayFile, WritesNativeBytesAndReportsFailure)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("raw"));
    double v[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(writeRawArrayFile(arrayT<double>(v, 3, 2), path), 0); // every second value
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(doublesOf(f.readAll()), (std::vector<double>{1, 3, 5}));
    f.close();
    int32_t iv[2] = {-1, 7};
    EXPECT_EQ(writeRawArrayFile(arrayT<int32_t>(iv, 2), path), 0);
    EXPECT_EQ(QFileInfo(path).size(), 8); // truncated and rewritten
    EXPECT_EQ(writeRawArrayFile(arrayT<int32_t>(iv, 2), dir.path()), 256); // a folder cannot be written
    AppControl app(QStringLiteral("X"));
    EXPECT_EQ(app.notSupported(), 270);
    EXPECT_EQ(app.pasteToSheet(), 270);
}

TEST(CsvText, ExactLines)
{
    Graph g(nullptr);
    PlotXY<double, double> p(&g);
    std::vector<double> x = {0, 1}, y = {2.5, 3};
    auto ax = view(x);
    p.addData(view(y), &ax);
    EXPECT_EQ(p.csvText(), QStringLiteral("0.000000,1.000000\n2.500000,3.000000\n"));
    std::vector<double> y2 = {7, 8};
    p.addData(view(y2));
    EXPECT_EQ(p.csvText(), QStringLiteral("0.000000,1.000000\n2.500000,3.000000\n7.000000,8.000000\n"));
    p.yData.addNew(); // an empty set adds nothing
    EXPECT_EQ(p.csvText(), QStringLiteral("0.000000,1.000000\n2.500000,3.000000\n7.000000,8.000000\n"));

    PlotY<long> l(&g);
    std::vector<double> yl = {-2, 3};
    std::vector<int> xi = {10, 20};
    auto axi = plottest::viewi(xi);
    l.addData(view(yl), &axi);
    EXPECT_EQ(l.csvText(), QStringLiteral("10,20\n-2,3\n"));
    PlotXY<unsigned char, double> b(&g);
    std::vector<double> yb = {200, 1};
    b.addData(view(yb));
    EXPECT_EQ(b.csvText(), QStringLiteral("200,1\n"));
    EXPECT_EQ(PlotY<double>(&g).csvText(), QStringLiteral(""));
    // The graph's CSV is every plot's text, one after the other.
    Graph g2(nullptr);
    g2.deleteAllPlots();
    auto* a = new PlotXY<double, double>(&g2);
    a->addData(view(y), &ax);
    g2.appendPlot(a);
    auto* c = new PlotY<long>(&g2);
    c->addData(view(yl), &axi);
    g2.appendPlot(c);
    EXPECT_EQ(graphCsv(g2), QStringLiteral("0.000000,1.000000\n2.500000,3.000000\n10,20\n-2,3\n"));
}

// With R installed, the vectors really arrive in R.
TEST(RExportWithR, VectorsArriveInR)
{
    if (!rIsAvailable())
        GTEST_SKIP() << "R is not installed (package r-base-core); the R export was tested with a stand-in only";
    PrivateTmpDir tmp;
    registerAppleScriptHandler(QStringLiteral("R"), {});
    Graph g(nullptr);
    PlotY<double> p(&g);
    std::vector<double> y = {1.5, -2, 3};
    p.addData(view(y));
    p.xAxis->valueSpan = 0.5;
    p.xAxis->setRange(0, 2);
    p.yAxis->setRange(-3, 4);
    ASSERT_EQ(p.exportToR(QStringLiteral("qvtest"), true), 0) << currentErrorText().toStdString();
    Rscript r;
    EXPECT_EQ(sendRStatement(r, QStringLiteral("stopifnot(isTRUE(all.equal(qvtest, c(1.5, -2, 3))))")), 0)
        << currentErrorText().toStdString();
    EXPECT_EQ(sendRStatement(r, QStringLiteral("stopifnot(isTRUE(all.equal(qvtest_1_x, c(0, 0.5, 1))))")), 0)
        << currentErrorText().toStdString();
    // R's own error comes back as the stored message.
    EXPECT_EQ(sendRStatement(r, QStringLiteral("stop(\\\"broken on purpose\\\")")), 266);
    EXPECT_TRUE(currentErrorText().contains(QStringLiteral("broken on purpose"))) << currentErrorText().toStdString();
    // A byte vector keeps its unsigned values.
    PlotXY<unsigned char, double> b(&g);
    std::vector<double> yb = {1, 2, 255};
    b.addData(view(yb));
    ASSERT_EQ(b.exportToR(QStringLiteral("qvbytes"), false), 0) << currentErrorText().toStdString();
    EXPECT_EQ(sendRStatement(r, QStringLiteral("stopifnot(identical(qvbytes, c(1L, 2L, 255L)))")), 0)
        << currentErrorText().toStdString();
    // A temporary folder whose name holds a quote and a backslash still gives
    // one well-formed string to R.
    QTemporaryDir base;
    const QString odd = base.filePath(QStringLiteral("odd\"dir\\x"));
    ASSERT_TRUE(QDir().mkpath(odd));
    // The user's own folder, whatever the umask: the data file lies right in it.
    QFile::setPermissions(odd, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", odd.toUtf8());
    ASSERT_EQ(rDataFilePath(), odd + QStringLiteral("/Rdat"));
    const int64_t st = p.exportToR(QStringLiteral("qvodd"), true);
    if (savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
    ASSERT_EQ(st, 0) << currentErrorText().toStdString();
    EXPECT_EQ(sendRStatement(r, QStringLiteral("stopifnot(isTRUE(all.equal(qvodd, c(1.5, -2, 3))))")), 0)
        << currentErrorText().toStdString();
    registerAppleScriptHandler(QStringLiteral("R"), {});
}

// Regression: a quiet hand-over sent R "invisible(name = readBin(...))", which R refuses as an
// argument `name` of invisible, so no vector of any type arrived. Each type arrives under its
// name with its values.
TEST(RExportWithR, QuietVectorsArriveInR)
{
    ASSERT_TRUE(rIsAvailable()) << "R (r-base-core, in scripts/debian-packages.txt) is not installed";
    PrivateTmpDir tmp;
    registerAppleScriptHandler(QStringLiteral("R"), {});
    Rscript r;
    const double d[] = {0.5, -1.25, 3e-4};
    const int64_t l[] = {-5, 123456789};
    const int32_t i[] = {7, -70000};
    const unsigned char b[] = {0, 200, 255};
    const struct {
        const char* name;
        int64_t status;
        const char* want; // what R holds, as R writes it
    } cases[] = {
        {"qv.quiet.d", exportPlotToR(r, QStringLiteral("qv.quiet.d"), d, 3, true), "c(0.5, -1.25, 3e-04)"},
        {"qv.quiet.l", exportPlotToR(r, QStringLiteral("qv.quiet.l"), l, 2, true), "c(-5L, 123456789L)"},
        {"qv.quiet.i", exportPlotToR(r, QStringLiteral("qv.quiet.i"), i, 2, true), "c(7L, -70000L)"},
        {"qv.quiet.b", exportPlotToR(r, QStringLiteral("qv.quiet.b"), b, 3, true), "c(0L, 200L, 255L)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, 0) << c.name << ": " << currentErrorText().toStdString();
        EXPECT_EQ(sendRStatement(r, QStringLiteral("stopifnot(isTRUE(all.equal(%1, %2)))")
                                        .arg(QString::fromLatin1(c.name), QString::fromLatin1(c.want))),
                  0)
            << c.name << ": " << currentErrorText().toStdString();
    }
    registerAppleScriptHandler(QStringLiteral("R"), {});
}
