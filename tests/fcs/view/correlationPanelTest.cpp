// The fit panel of the correlation window, used as a user does: a changed control goes to every
// curve and to the program's settings record, each curve is fitted again, and the panel shows the
// first selected curve's results in the rows of the model it sets up.
#include "fcs/view/CorrelationWindow.h"
#include "fcs/AdDialogCorrelation.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/messageT.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/GeometryNS.h"
#include "ui/SlideTextEditNS.h"
#include "fcs/correlationFitText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

using qv::ExtractedCorrelationWindow;

namespace {

// A window's document of one curve, `count` lags spread evenly in log from `first` over `decades`,
// G(tau) from `g`; its settings the defaults with the 2-D model, unweighted.
std::unique_ptr<qv::ExtractedCorrelation> curveDocument(const QString& name, int count, double first, double decades,
                                                        double (*g)(double tau))
{
    std::vector<double> lags, values;
    for (int i = 0; i < count; ++i) {
        const double tau = first * std::pow(10.0, decades * i / (count - 1));
        lags.push_back(tau);
        values.push_back(g(tau));
    }
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    doc->setCurve(name, lags, values);
    auto& s = doc->points[0]->units[0]->fit.settings;
    correlationParamSetDefaults(&s);
    s.geometry = 0;
    s.weighted = 0;
    return doc;
}

// Two diffusing species, 60% at 0.05 ms and 40% at 5 ms, G0 0.5, on 80 lags from 1 us to 1 s.
std::unique_ptr<qv::ExtractedCorrelation> twoSpecies()
{
    auto doc = curveDocument(QStringLiteral("two"), 80, 1e-3, 6.0,
                             [](double tau) { return 0.5 * (0.6 / (1 + tau / 0.05) + 0.4 / (1 + tau / 5.0)); });
    auto& u = *doc->points[0]->units[0];
    u.fit.settings.fitTauFrom = u.tau.front();
    u.fit.settings.fitTauTo = u.tau.back();
    return doc;
}

class CorrelationPanelTest : public ::testing::Test {
protected:
    CorrelationParam saved = correlationParam();
    void TearDown() override
    {
        for (ExtractedCorrelationWindow* w : ExtractedCorrelationWindow::openWindows())
            delete w;
        qvDrainMainQueue();
        correlationParam() = saved;
        Pref(QStringLiteral("Correlation_keepCorrelationFitParamsAmongData")).setValue(QVariant());
    }
    template <class W>
    static W* control(ExtractedCorrelationWindow* w, int64_t tag)
    {
        return qobject_cast<W*>(w->viewWithTag(tag));
    }
    // Typed into a field, then Return.
    static void type(ExtractedCorrelationWindow* w, int64_t tag, const QString& text)
    {
        auto* f = control<QLineEdit>(w, tag);
        ASSERT_NE(f, nullptr) << tag;
        f->setText(text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(f, &enter);
    }
    static void choose(ExtractedCorrelationWindow* w, int64_t tag, int index)
    {
        auto* c = control<QComboBox>(w, tag);
        ASSERT_NE(c, nullptr) << tag;
        c->setCurrentIndex(index);
        Q_EMIT c->activated(index);
    }
    static void selectFirstRow(ExtractedCorrelationWindow* w)
    {
        listT<unsigned long> ids(0, 10);
        ids.resize(1, false);
        *ids.elementAt(0) = w->browser.root->children().at(0)->itemID();
        w->browser.selectItems(ids, 1);
    }
    static QString text(ExtractedCorrelationWindow* w, int64_t tag) { return w->getString(tag); }
    // A sliding field set to `start` and stepped once up by the wheel shows `next`.
    struct SlideStep {
        int64_t tag;
        const char* start;
        double next;
    };
    static void expectOneStep(ExtractedCorrelationWindow* w, std::initializer_list<SlideStep> steps)
    {
        for (const SlideStep& c : steps) {
            auto* f = control<SlideTextEditNS>(w, c.tag);
            ASSERT_NE(f, nullptr) << c.tag;
            f->setText(QString::fromLatin1(c.start));
            f->doSlideText(-1);
            EXPECT_NEAR(f->text().toDouble(), c.next, 1e-9) << c.tag << " from " << c.start;
        }
    }
};

} // namespace

// Two components chosen in the pop-up: every curve and the program's record take the setting,
// the curve is fitted again, and the selected curve's two diffusion times and fractions show.
TEST_F(CorrelationPanelTest, ComponentCountRefitsAndShowsBothSpecies)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(twoSpecies(), "two");
    ASSERT_NE(w, nullptr);
    qv::corr::FcsUnit& u = *w->doc->points[0]->units[0];
    EXPECT_EQ(w->componentCount(), u.fit.settings.componentCount);
    selectFirstRow(w);
    choose(w, ExtractedCorrelationWindow::kTagComponents, 1);
    EXPECT_EQ(u.fit.settings.componentCount, 2);
    EXPECT_EQ(correlationParam().componentCount, 2);
    ASSERT_TRUE(u.fit.fitted);
    const double t1 = std::min(u.fit.tauD[0], u.fit.tauD[1]), t2 = std::max(u.fit.tauD[0], u.fit.tauD[1]);
    EXPECT_NEAR(t1, 0.05, 0.005);
    EXPECT_NEAR(t2, 5.0, 0.5);
    EXPECT_NEAR(u.fit.g0, 0.5, 0.02);
    EXPECT_EQ(text(w, 1105), QString::asprintf("%.1e", u.fit.g0));
    EXPECT_EQ(text(w, 1120), QString::asprintf("%.1e", u.fit.tauD[1]));
    EXPECT_EQ(text(w, 1115), QString::asprintf("%.1f", 100 * u.fit.fraction[0]));
    EXPECT_EQ(text(w, 1130), "-");   // a third diffusion time only with three components
    // One component: the rows of the second species are off and show nothing.
    choose(w, ExtractedCorrelationWindow::kTagComponents, 0);
    EXPECT_EQ(text(w, 1120), "-");
    for (int64_t tag : {1113, 1114, 1116, 1117, 1118})
        EXPECT_FALSE(w->viewWithTag(tag)->isEnabled()) << tag;
}

// The further component and the transport term combine with any number of diffusing components in
// the fit model: their boxes stay enabled with two and three components (they were greyed, so a
// setting stored with a two-component curve could not be changed).
TEST_F(CorrelationPanelTest, RegressionExtraComponentAndTransportWereGreyedWithSeveralComponents)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(twoSpecies(), "two");
    ASSERT_NE(w, nullptr);
    for (int index : {0, 1, 2}) {
        choose(w, ExtractedCorrelationWindow::kTagComponents, index);
        for (int64_t tag : {ExtractedCorrelationWindow::kTagExtraComponent, ExtractedCorrelationWindow::kTagTransport})
            EXPECT_TRUE(w->viewWithTag(tag)->isEnabled()) << index + 1 << " components, control " << tag;
    }
}

// The triplet time's label greys with its field and the "triplet time fixed" box while "triplet"
// is off, as a row of start values greys whole (the label stayed black beside a greyed field).
TEST_F(CorrelationPanelTest, RegressionTripletTimeLabelGreysWithItsField)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(twoSpecies(), "two");
    ASSERT_NE(w, nullptr);
    auto* triplet = control<QCheckBox>(w, ExtractedCorrelationWindow::kTagTriplet);
    ASSERT_NE(triplet, nullptr);
    // The label as the user reads it, by its text.
    QLabel* label = nullptr;
    for (QLabel* l : w->viewWithTag(ExtractedCorrelationWindow::kTagTripletStart)->window()->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("triplet time"))
            label = l;
    ASSERT_NE(label, nullptr);
    for (int click = 0; click < 2; ++click) {
        triplet->click();
        const bool on = triplet->isChecked();
        EXPECT_EQ(w->doc->points[0]->units[0]->fit.settings.triplet != 0, on) << click;
        EXPECT_EQ(label->isEnabled(), on) << "triplet " << (on ? "on" : "off");
        for (int64_t tag : {ExtractedCorrelationWindow::kTagTripletStart, ExtractedCorrelationWindow::kTagTripletFixed})
            EXPECT_EQ(w->viewWithTag(tag)->isEnabled(), on) << tag << (on ? " on" : " off");
    }
}

// The dendrite model's Y, its length Dz and the switch that fits Y are on the panel (they were
// not, so the dendrite fit always held Y at 3): a curve of the dendrite model with Y = 6 and
// tauD 2 ms, fitted with Y free from the offered 3, gives Y and tauD back; Dz goes to the settings
// and the panel shows a curve's own values when it opens.
TEST_F(CorrelationPanelTest, DendriteShapeAndLengthAreOnThePanel)
{
    // G = A g(tau) with g the dendrite term (pi/Y) (1+x)^-1/2 [1 + (Y/sqrt(pi) - 1) (1+x)^-1/2
    // exp(-(a/Y)^2 x)], x = tau/tauD, a = 2.607521902479528, A = 0.2.
    const double y = 6.0, tauD = 2.0, a = 2.607521902479528, pi = 3.14159265358979323846;
    std::vector<double> lags, g;
    for (int i = 0; i < 80; ++i) {
        const double tau = 1e-3 * std::pow(10.0, 6.0 * i / 79.0), x = tau / tauD, r = 1 / std::sqrt(1 + x);
        lags.push_back(tau);
        g.push_back(0.2 * (pi / y) * r * (1 + (y / std::sqrt(pi) - 1) * r * std::exp(-(a / y) * (a / y) * x)));
    }
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    doc->setCurve(QStringLiteral("dendrite"), lags, g);
    auto& s = doc->points[0]->units[0]->fit.settings;
    correlationParamSetDefaults(&s);
    s.weighted = 0;
    s.fitGinf = 0;
    s.geometry = 2;
    s.dendriteDz = 0.7;
    // Starts near the curve: from the offered G0 of 0.001 the fit shrinks Y instead.
    s.ranges[0] = {0.3, 0.3, 1};
    s.ranges[1] = {1.0, 1.0, 1};
    s.fitTauFrom = lags.front();
    s.fitTauTo = lags.back();
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), "dendrite");
    ASSERT_NE(w, nullptr);
    qv::corr::FcsUnit& u = *w->doc->points[0]->units[0];
    EXPECT_EQ(text(w, ExtractedCorrelationWindow::kTagDendriteY), "3.00");
    // Y slides by 0.1 up to 100.
    expectOneStep(w, {{ExtractedCorrelationWindow::kTagDendriteY, "3.00", 3.1},
                      {ExtractedCorrelationWindow::kTagDendriteY, "100.00", 100}});
    type(w, ExtractedCorrelationWindow::kTagDendriteY, "3.00");
    EXPECT_EQ(text(w, ExtractedCorrelationWindow::kTagDendriteDz), "0.7");
    auto* fitY = control<QCheckBox>(w, ExtractedCorrelationWindow::kTagFitDendriteY);
    ASSERT_NE(fitY, nullptr);
    EXPECT_FALSE(fitY->isChecked());
    selectFirstRow(w);
    fitY->click();
    EXPECT_EQ(u.fit.settings.fitDendriteY, 1);
    EXPECT_EQ(correlationParam().fitDendriteY, 1);
    ASSERT_TRUE(u.fit.fitted);
    EXPECT_NEAR(u.fit.dendriteY, y, 0.02 * y);
    EXPECT_NEAR(u.fit.tauD[0], tauD, 0.02 * tauD);
    type(w, ExtractedCorrelationWindow::kTagDendriteDz, "1.5");
    EXPECT_DOUBLE_EQ(u.fit.settings.dendriteDz, 1.5);
    type(w, ExtractedCorrelationWindow::kTagDendriteY, "2.5");
    EXPECT_DOUBLE_EQ(u.fit.settings.dendriteY, 2.5);
    EXPECT_DOUBLE_EQ(correlationParam().dendriteY, 2.5);
}

// Rows 3 and 5 are percentages: 60 typed is 0.6, and 0.6 shows as 60.
TEST_F(CorrelationPanelTest, FractionRowsShowPercentages)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(twoSpecies(), "two");
    qv::corr::FcsUnit& u = *w->doc->points[0]->units[0];
    type(w, 1112, "60");
    EXPECT_DOUBLE_EQ(u.fit.settings.ranges[2].low, 0.6);
    EXPECT_DOUBLE_EQ(correlationParam().ranges[2].low, 0.6);
    CorrelationParam p;
    correlationParamSetDefaults(&p);
    p.ranges[4].high = 0.35;
    p.ranges[1].low = 0.002;
    p.ranges[6].steps = 4;
    w->fillParameterRanges(p);
    EXPECT_EQ(text(w, 1123), "35");
    EXPECT_EQ(text(w, 1107), "0.002");
    EXPECT_EQ(text(w, 1134), "4");
}

// With the structure fitted and Rxy taken from a reference diffusion, one component is forced.
TEST_F(CorrelationPanelTest, RxyFromReferenceForcesOneComponent)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(twoSpecies(), "two");
    choose(w, ExtractedCorrelationWindow::kTagComponents, 2);
    ASSERT_EQ(w->componentCount(), 3);
    control<QCheckBox>(w, ExtractedCorrelationWindow::kTagFromReference)->click();
    EXPECT_EQ(w->componentCount(), 3);   // without the structure fitted it does nothing
    EXPECT_FALSE(w->viewWithTag(ExtractedCorrelationWindow::kTagReferenceD)->isEnabled());
    control<QCheckBox>(w, ExtractedCorrelationWindow::kTagFitStructure)->click();
    EXPECT_EQ(w->componentCount(), 1);
    EXPECT_EQ(w->doc->points[0]->units[0]->fit.settings.componentCount, 1);
    EXPECT_EQ(w->doc->points[0]->units[0]->fit.settings.rxyFromReference, 1);
    EXPECT_TRUE(w->viewWithTag(ExtractedCorrelationWindow::kTagReferenceD)->isEnabled());
}

// Without a selection the results show "-" and no text; the result text shows the selected
// curve's block when asked for.
TEST_F(CorrelationPanelTest, ResultsFollowTheSelection)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(twoSpecies(), "two");
    for (int r = 1; r <= 7; ++r)
        EXPECT_EQ(text(w, 1100 + 5 * r), "-") << r;
    EXPECT_TRUE(text(w, ExtractedCorrelationWindow::kTagResultText).isEmpty());
    EXPECT_TRUE(w->isControlOn(ExtractedCorrelationWindow::kTagShowFitText));
    selectFirstRow(w);
    // The curve was never fitted: selecting it fits it.
    EXPECT_TRUE(w->doc->points[0]->units[0]->fit.fitted);
    EXPECT_NE(text(w, 1105), "-");
    EXPECT_TRUE(text(w, ExtractedCorrelationWindow::kTagResultText).contains("G0"))
        << text(w, ExtractedCorrelationWindow::kTagResultText).toStdString();
}

// The result text is shown as the report makes it, each component's line in the component's
// colour; it was shown as plain text, every line in the label's one colour.
TEST_F(CorrelationPanelTest, RegressionTheResultTextKeepsTheComponentsColours)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(twoSpecies(), "two");
    choose(w, ExtractedCorrelationWindow::kTagComponents, 1);
    ASSERT_EQ(w->componentCount(), 2);
    selectFirstRow(w);
    ASSERT_TRUE(w->doc->points[0]->units[0]->fit.fitted);
    const AttributedString report = qv::correlationFitText(*w->doc, 0, 0, 3, true, false);
    auto* label = control<QLabel>(w, ExtractedCorrelationWindow::kTagResultText);
    ASSERT_NE(label, nullptr);
    QTextDocument shown;
    shown.setHtml(label->text());
    ASSERT_EQ(shown.toPlainText().toStdString(), report.string().toStdString());
    int coloured = 0;
    for (const char* item : {"frac1", "frac2", "G0"}) {
        const qsizetype at = report.string().indexOf(QString::fromLatin1(item));
        ASSERT_GE(at, 0) << item << " in " << report.string().toStdString();
        const std::optional<TextColor> made =
            TextColor::fromVariant(report.attributesAtIndex(at).value(QString::fromLatin1(kForegroundColorAttributeName)));
        QTextCursor c(&shown);
        c.setPosition(int(at) + 1);
        const QTextCharFormat f = c.charFormat();
        if (made) {
            ++coloured;
            ASSERT_TRUE(f.hasProperty(QTextFormat::ForegroundBrush)) << item;
            const QColor drawn = f.foreground().color();
            EXPECT_NEAR(drawn.redF(), made->red, 1.0 / 255) << item;
            EXPECT_NEAR(drawn.greenF(), made->green, 1.0 / 255) << item;
            EXPECT_NEAR(drawn.blueF(), made->blue, 1.0 / 255) << item;
        } else {
            EXPECT_FALSE(f.hasProperty(QTextFormat::ForegroundBrush)) << item;
        }
    }
    EXPECT_EQ(coloured, 2) << "the two components' lines are coloured";
}

// Keep settings among data: off, a new window shows the settings stored with its curve; on, the
// settings last used.
TEST_F(CorrelationPanelTest, KeepSettingsChoosesWhatANewWindowShows)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(twoSpecies(), "two");
    type(w, ExtractedCorrelationWindow::kTagRxy, "0.42");
    EXPECT_DOUBLE_EQ(correlationParam().rxy, 0.42);
    auto stored = twoSpecies();
    stored->points[0]->units[0]->fit.settings.rxy = 0.25;
    ExtractedCorrelationWindow* fresh = ExtractedCorrelationWindow::showDocument(std::move(stored), "b");
    EXPECT_EQ(text(fresh, ExtractedCorrelationWindow::kTagRxy), "0.25");
    control<QCheckBox>(fresh, ExtractedCorrelationWindow::kTagKeepSettings)->click();
    EXPECT_TRUE(Pref(QStringLiteral("Correlation_keepCorrelationFitParamsAmongData")).value().toBool());
    auto again = twoSpecies();
    again->points[0]->units[0]->fit.settings.rxy = 0.25;
    ExtractedCorrelationWindow* kept = ExtractedCorrelationWindow::showDocument(std::move(again), "c");
    EXPECT_EQ(text(kept, ExtractedCorrelationWindow::kTagRxy), "0.42");
}

namespace {

// One diffusing species of 2 s on 40 lags from 50 ms to 50 s: a window on slow lags only.
std::unique_ptr<qv::ExtractedCorrelation> slowSpecies()
{
    return curveDocument(QStringLiteral("slow"), 40, 50.0, 3.0, [](double tau) { return 0.2 / (1 + tau / 2000.0); });
}

// An A/D record of 0.2 s sampled every 0.01 ms (lags up to 20 ms), its fluctuations correlated
// over 1 ms, correlated as an A/D window does with the settings its panel takes when it opens:
// the status of the first curve's fit and the fit range it used.
struct AdFit {
    statusT status = 0;
    bool fitted = false;
    double from = 0, to = 0;
};
AdFit fitAnAdRecord()
{
    const int64_t n = 20000;
    std::vector<short> x(static_cast<size_t>(n));
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double a = std::exp(-0.01 / 1.0);
    double y = 0;
    for (int64_t i = 0; i < n; ++i) {
        y = a * y + std::sqrt(1 - a * a) * 100.0 * noise(rng);
        x[size_t(i)] = short(1000.0 + y);
    }
    AdDialogCorrelation analysis;
    analysis.createDrawerWindow(false);
    AdFit r;
    if (analysis.computeFromRecord({x.data()}, n, 0.01, 0.2) != 0 || !analysis.computed)
        return {kErrGeneral, false, 0, 0};
    qv::corr::FcsUnit& u = *analysis.computed->points[0]->units[0];
    r.status = u.fitRange();
    r.fitted = u.fit.fitted != 0;
    r.from = u.fit.settings.fitTauFrom;
    r.to = u.fit.settings.fitTauTo;
    return r;
}

} // namespace

// Regression: a changed control wrote the fit range the panel had filled in from the window's
// own lags (never typed) into the program's record, which every later analysis starts from: an
// A/D correlation on shorter lags then had no lags in its range and read "fit error". The
// filled-in range stays the window's own; a range the user types carries over.
TEST_F(CorrelationPanelTest, RegressionAFilledInFitRangeIsNotTheNextAnalysisRange)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(slowSpecies(), "slow");
    ASSERT_NE(w, nullptr);
    qv::corr::FcsUnit& u = *w->doc->points[0]->units[0];
    const double before = correlationParam().fitTauFrom, beforeTo = correlationParam().fitTauTo;
    type(w, ExtractedCorrelationWindow::kTagRxy, "0.3");
    EXPECT_DOUBLE_EQ(correlationParam().rxy, 0.3);   // the setting the user changed carries over
    EXPECT_EQ(correlationParam().fitTauFrom, before);
    EXPECT_EQ(correlationParam().fitTauTo, beforeTo);
    // The window's own curve fits over the lags it spans.
    EXPECT_NEAR(u.fit.settings.fitTauFrom, 50.0, 1e-3);
    EXPECT_NEAR(u.fit.settings.fitTauTo, 50000.0, 1e-2);

    const AdFit fresh = fitAnAdRecord();
    EXPECT_EQ(fresh.status, 0);
    EXPECT_TRUE(fresh.fitted);
    EXPECT_LT(fresh.to, 50.0) << "the A/D correlation fits its own lags, up to 20 ms";

    // A range typed into the panel is the user's: it goes to the record and to the next analysis.
    type(w, ExtractedCorrelationWindow::kTagFitFrom, "0.05");
    type(w, ExtractedCorrelationWindow::kTagFitTo, "10");
    EXPECT_NEAR(correlationParam().fitTauFrom, 0.05, 1e-7);
    EXPECT_NEAR(correlationParam().fitTauTo, 10.0, 1e-6);
    const AdFit typed = fitAnAdRecord();
    EXPECT_EQ(typed.status, 0);
    EXPECT_TRUE(typed.fitted);
    EXPECT_NEAR(typed.from, 0.05, 1e-7);
    EXPECT_NEAR(typed.to, 10.0, 1e-6);
}

// A correlation window of a data window hangs below it as its child; its box frees it (a little
// right of and below where it was) and hangs it again. Without a data window the box is hidden.
TEST_F(CorrelationPanelTest, WindowHangsBelowItsDataWindow)
{
    ExtractedCorrelationWindow* data = ExtractedCorrelationWindow::showDocument(twoSpecies(), "data");
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->isControlHidden(ExtractedCorrelationWindow::kTagAttach));
    // At the top of the screen: room below for the window's least height.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    data->window()->setFrame(geomNS::screenRectFromGlobal(QRectF(area.left(), area.top(), 300, 200)));
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(twoSpecies(), "corr", data);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isControlHidden(ExtractedCorrelationWindow::kTagAttach));
    EXPECT_TRUE(data->window()->childWindows().contains(w->window()));
    const QRectF parent = data->window()->frame().normalized();
    const QRectF f = w->window()->frame();
    // Frames count from the screen's bottom: the top edge of the correlation window lies on the
    // data window's bottom edge.
    EXPECT_NEAR(f.x(), parent.x(), 1);
    EXPECT_NEAR(f.y() + f.height(), parent.y(), 1);

    auto* attach = control<QCheckBox>(w, ExtractedCorrelationWindow::kTagAttach);
    attach->click();
    EXPECT_FALSE(data->window()->childWindows().contains(w->window()));
    // Freed, it moves a little right and down.
    const QRectF freed = w->window()->frame();
    EXPECT_NE(freed, f);
    attach->click();
    EXPECT_TRUE(data->window()->childWindows().contains(w->window()));
    EXPECT_NEAR(w->window()->frame().y() + w->window()->frame().height(), parent.y(), 1);

    delete data;
    EXPECT_EQ(w->parentWindow(), nullptr);
    control<QCheckBox>(w, ExtractedCorrelationWindow::kTagAttach)->click();
    control<QCheckBox>(w, ExtractedCorrelationWindow::kTagAttach)->click();   // nothing to hang below
}

// The cross-correlation settings show only for curves with cross-correlation data; a minimiser
// chosen there reaches the cross curve, and fitting Rr/Gg turns row 7 into its start values.
TEST_F(CorrelationPanelTest, CrossCorrelationSettingsFollowTheData)
{
    ExtractedCorrelationWindow* plain = ExtractedCorrelationWindow::showDocument(twoSpecies(), "plain");
    EXPECT_TRUE(plain->isControlHidden(ExtractedCorrelationWindow::kTagFccsBox));
    EXPECT_EQ(text(plain, 1131), "Rz/Rxy");

    const std::vector<double> lags = {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10};
    auto doc = std::make_unique<qv::ExtractedCorrelation>();
    doc->setup(1, 2, &lags, 0, nullptr, false, lags.front(), lags.back());
    ASSERT_TRUE(doc->points[0]->hasFccsData());
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), "fccs");
    EXPECT_FALSE(w->isControlHidden(ExtractedCorrelationWindow::kTagFccsBox));
    choose(w, ExtractedCorrelationWindow::kTagFccsOption, 1);
    qv::corr::Point& p = *w->doc->points[0];
    EXPECT_EQ(p.cross.fit.settings.fccsOption, 1);
    EXPECT_EQ(p.units[0]->fit.settings.fccsOption, 1);
    EXPECT_FALSE(w->viewWithTag(1132)->isEnabled());   // no structure fitted, no Rr/Gg
    control<QCheckBox>(w, ExtractedCorrelationWindow::kTagFccsFlag2)->click();
    EXPECT_EQ(p.cross.fit.settings.fccsFlag2, 1);
    EXPECT_EQ(text(w, 1131), "Rr/Gg");
    EXPECT_TRUE(w->viewWithTag(1132)->isEnabled());
    type(w, ExtractedCorrelationWindow::kTagFccsValue2, "0.25");
    EXPECT_DOUBLE_EQ(p.cross.fit.settings.fccsValue2, 0.25);
}

// Normalise: the curves are drawn divided by their peak (or fitted G0) and the G scale is 1.
TEST_F(CorrelationPanelTest, NormaliseScalesToOne)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(twoSpecies(), "two");
    EXPECT_NE(w->getDouble(ExtractedCorrelationWindow::kTagYScale), 1.0);
    control<QCheckBox>(w, ExtractedCorrelationWindow::kTagNormalise)->click();
    EXPECT_DOUBLE_EQ(w->getDouble(ExtractedCorrelationWindow::kTagYScale), 1.0);
    EXPECT_EQ(w->doc->points[0]->units[0]->fit.settings.normalizeMean, 1);
    EXPECT_EQ(correlationParam().normalizeMean, 1);
}

// "show results" off: the fit-result column and the copied results are empty, and Copy in the
// browser says there is nothing to write.
TEST_F(CorrelationPanelTest, ShowResultsOffEmptiesTheResultColumnAndCopy)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(twoSpecies(), "two");
    const uint64_t row = w->browser.root->children().at(0)->itemID();
    QVariant v;
    ASSERT_EQ(w->browser.itemData(row, qv::kColumnFit, &v, false), 0);
    EXPECT_FALSE(v.toString().isEmpty());
    control<QCheckBox>(w, ExtractedCorrelationWindow::kTagShowFitText)->click();
    ASSERT_EQ(w->browser.itemData(row, qv::kColumnFit, &v, false), 0);
    EXPECT_TRUE(v.toString().isEmpty());
    messageT copy;
    copy.code = cmd::copy;
    EXPECT_EQ(w->browser.doCommand(&copy), kErrGeneral);
    selectFirstRow(w);
    EXPECT_TRUE(text(w, ExtractedCorrelationWindow::kTagResultText).isEmpty());
}

// A wheel step on a sliding field rebuilds every curve with the new value and draws the plot at
// once, timing it; once a rebuild has taken a second, steps still rebuild but no longer wait for
// the drawing, and the time is no longer taken.
TEST_F(CorrelationPanelTest, SlidingAFieldRebuildsAndDrawsUntilARebuildTakesASecond)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(twoSpecies(), "two");
    ASSERT_NE(w, nullptr);
    qv::corr::FcsUnit& u = *w->doc->points[0]->units[0];
    auto* rxy = control<SlideTextEditNS>(w, ExtractedCorrelationWindow::kTagRxy);
    ASSERT_NE(rxy, nullptr);
    const double before = rxy->text().toDouble();
    EXPECT_EQ(w->lastRebuildMs, 0.0);
    rxy->doSlideText(-1);
    const double after = rxy->text().toDouble();
    EXPECT_NEAR(std::abs(after - before), 0.01, 1e-9);
    EXPECT_NEAR(u.fit.settings.rxy, after, 1e-6);
    EXPECT_NEAR(correlationParam().rxy, after, 1e-6);
    EXPECT_GT(w->lastRebuildMs, 0.0);

    w->lastRebuildMs = 1500;
    rxy->doSlideText(-1);
    EXPECT_NEAR(u.fit.settings.rxy, rxy->text().toDouble(), 1e-6);
    EXPECT_NE(rxy->text().toDouble(), after);
    EXPECT_EQ(w->lastRebuildMs, 1500.0);
}

// The fields the mouse slides step as their settings do: whole percentages, decade lags.
TEST_F(CorrelationPanelTest, SlidingFieldsStepByTheirRules)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(twoSpecies(), "two");
    expectOneStep(w, {
                         {1004, "1.00", 1.10},   // Rz: linear steps of 0.1
                         {1112, "10", 11},       // fraction 1 low, in whole per cent
                         {1102, "2", 3},         // G0 low: decade steps
                         {1102, "0.5", 0.6},     // below 1 the decade steps stay in the start's decade
                         {1107, "0.0005", 0.0006},
                     });
}

// The G scale, the FCCS start Gr/Gg and the step counts of the start rows slide too (they were
// plain fields): the scale by decades, the start by 0.001 up to 2, the counts by one from 1 to 10.
// None of them rebuilds the curves while it slides.
TEST_F(CorrelationPanelTest, ScaleFccsStartAndStepCountFieldsSlide)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(twoSpecies(), "two");
    ASSERT_NE(w, nullptr);
    expectOneStep(w, {
                         {ExtractedCorrelationWindow::kTagYScale, "0.5", 0.6},
                         {ExtractedCorrelationWindow::kTagYScale, "1000", 1000},
                         {ExtractedCorrelationWindow::kTagFccsValue1, "0.100", 0.101},
                         {ExtractedCorrelationWindow::kTagFccsValue1, "2.000", 2.0},
                         {1104, "1", 2},
                         {1119, "4", 5},
                         {1134, "10", 10},
                     });
    EXPECT_EQ(w->lastRebuildMs, 0.0);
}

// Mode 1 shrinks the window to the strip of the mode tabs; mode 2 gives it back the height it had.
// Spike timing titles the browser's columns for spikes; fit changes do not rebuild outside mode 2.
TEST_F(CorrelationPanelTest, ModeTabsShrinkAndRestoreTheWindow)
{
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(twoSpecies(), "two");
    auto* tabs = control<QTabWidget>(w, ExtractedCorrelationWindow::kTagMode);
    ASSERT_NE(tabs, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(w->getInt(ExtractedCorrelationWindow::kTagMode), ExtractedCorrelationWindow::kModeCorrelate);
    EXPECT_TRUE(w->isCorrelationOn());
    const double h = w->window()->contentViewFrame().height();
    const int t = tabs->height();
    ASSERT_GT(t, ExtractedCorrelationWindow::kTabStripHeight);

    tabs->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_FALSE(w->isCorrelationOn());
    EXPECT_NEAR(w->window()->contentViewFrame().height(), h - t + ExtractedCorrelationWindow::kTabStripHeight, 1.0);
    EXPECT_EQ(w->fullHeight, int(h));
    // Refreshed while compact (the tabs no taller than their strip): the full height stays.
    w->refreshPanel();
    EXPECT_EQ(w->fullHeight, int(h));
    EXPECT_NEAR(w->window()->contentViewFrame().height(), h - t + ExtractedCorrelationWindow::kTabStripHeight, 1.0);
    // Off: a changed setting is kept, the curves are not rebuilt.
    qv::corr::FcsUnit& u = *w->doc->points[0]->units[0];
    u.fitRange();
    ASSERT_FALSE(u.needsFit());
    type(w, ExtractedCorrelationWindow::kTagRxy, "0.37");
    EXPECT_NEAR(u.fit.settings.rxy, 0.37, 1e-6);
    EXPECT_NEAR(correlationParam().rxy, 0.37, 1e-6);
    EXPECT_FALSE(u.needsFit());

    tabs->setCurrentIndex(2);
    QApplication::processEvents();
    EXPECT_TRUE(w->isSpikeModeOn());
    auto* model = w->browser.model();
    ASSERT_NE(model, nullptr);
    auto title = [&](uint32_t column) {
        return model->headerData(model->columnOfProperty(column), Qt::Horizontal, Qt::DisplayRole).toString();
    };
    EXPECT_EQ(title(qv::kColumnCountRate), "spike#");
    EXPECT_EQ(title(qv::kColumnFit), "");

    tabs->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_NEAR(w->window()->contentViewFrame().height(), h, 1.0);
    EXPECT_EQ(title(qv::kColumnCountRate), "count/s");
    EXPECT_EQ(title(qv::kColumnFit), "fit result");
}

// The analysis start (1019) and length (1018) of curves read once: the fields show the
// correlation's time0 and time1 ("%.1f"), keep them at 0 or above, step by a tenth with the
// wheel; with no source to compute from, "recalculate" and a new stretch leave the curves as
// they are and the browser keeps its rows.
TEST_F(CorrelationPanelTest, AnalysisStretchOfCurvesReadOnceIsKeptAndComputesNothing)
{
    auto doc = twoSpecies();
    doc->time0 = 1.5;
    doc->time1 = 0;
    ExtractedCorrelationWindow* w = ExtractedCorrelationWindow::showDocument(std::move(doc), "two");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(text(w, ExtractedCorrelationWindow::kTagAnalysisStart), "1.5");
    EXPECT_EQ(text(w, ExtractedCorrelationWindow::kTagAnalysisLength), "0.0");
    const std::vector<double> g = w->doc->points[0]->units[0]->g;
    const size_t rows = w->browser.browserIDs.size();
    type(w, ExtractedCorrelationWindow::kTagAnalysisStart, "-3");
    EXPECT_EQ(w->doc->time0, 0.0);
    EXPECT_EQ(text(w, ExtractedCorrelationWindow::kTagAnalysisStart), "0.0");
    type(w, ExtractedCorrelationWindow::kTagAnalysisLength, "2.25");
    EXPECT_EQ(w->doc->time1, 2.25);
    type(w, ExtractedCorrelationWindow::kTagAnalysisLength, "1e9");
    EXPECT_EQ(w->doc->time1, 100000.0);
    auto* start = control<SlideTextEditNS>(w, ExtractedCorrelationWindow::kTagAnalysisStart);
    ASSERT_NE(start, nullptr);
    start->doSlideText(-1);
    EXPECT_NEAR(w->doc->time0, 0.1, 1e-6);
    EXPECT_EQ(text(w, ExtractedCorrelationWindow::kTagAnalysisStart), "0.1");
    auto* again = control<QPushButton>(w, ExtractedCorrelationWindow::kTagRecalculate);
    ASSERT_NE(again, nullptr);
    again->click();
    EXPECT_EQ(w->doc->points[0]->units[0]->g, g);
    EXPECT_EQ(w->browser.browserIDs.size(), rows);
}
