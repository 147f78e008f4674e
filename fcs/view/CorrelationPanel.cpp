// The fit panel of the correlation window: every fit setting by its control, filled from a
// settings record and read back into one, the control actions, and the panel's state after each
// change (the rows of the fit model the settings use, the results of the first chosen curve).
#include "fcs/view/CorrelationWindow.h"
#include "events/view/SpikeTimingDialog.h"

#include "fcs/correlationFitText.h"
#include "core/pref.h"
#include "platform/gui/WindowNS.h"
#include "ui/SlideTextEditNS.h"
#include "ui/formBuilding.h"

#include <QCheckBox>
#include <QColor>
#include <QCoreApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace qv {

using namespace corr;

namespace {

// The report as the result label shows it: each stretch in its colour, the lines kept (rich text
// would join them). Stretches without a colour take the label's own.
QString resultTextHtml(const AttributedString& text)
{
    QString html;
    for (const AttributedString::Run& run : text.runs()) {
        QString part = run.text.toHtmlEscaped();
        part.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        const std::optional<TextColor> c =
            TextColor::fromVariant(run.attributes.value(QString::fromLatin1(kForegroundColorAttributeName)));
        if (c)
            html += QStringLiteral("<span style=\"color:%1\">%2</span>")
                        .arg(QColor::fromRgbF(float(c->red), float(c->green), float(c->blue)).name(), part);
        else
            html += part;
    }
    return html;
}

} // namespace

namespace panelLayout {

constexpr const char* kKeepSettingsKey = "Correlation_keepCorrelationFitParamsAmongData";

// The controller keys of the settings that have no tag.
const QString kFitStructureKey = QStringLiteral("isFitS");
const QString kGeometryKey = QStringLiteral("diffusionModel");
const QString kConcentrationsKey = QStringLiteral("isEtaCmode");
const QString kDendriteYKey = QStringLiteral("diffusionModelDendrite_Y");
const QString kDendriteDzKey = QStringLiteral("diffusionModelDendrite_Dz");
const QString kFitDendriteYKey = QStringLiteral("isDiffusionModelDendrite_fitY");

// The fields the mouse slides: each step rebuilds the curves (timed, see timedRebuild), redraws
// the plot (the G scale), or only changes the field (the value counts once the field reports it).
enum class SlideStep { rebuild, redraw, none };
struct SlideRule {
    int64_t tag;
    bool integer;
    bool linear;
    float step;
    double lo, hi;
    const char* format;
    SlideStep onStep = SlideStep::rebuild;
};
constexpr SlideRule kSlideRules[] = {
    {1030, false, false, 1, 0.000001, 1000, "%.2g", SlideStep::redraw},
    {1044, false, true, 0.001f, 0, 2, "%.3f", SlideStep::none},
    {1104, true, true, 1, 1, 10, "", SlideStep::none},   {1109, true, true, 1, 1, 10, "", SlideStep::none},
    {1114, true, true, 1, 1, 10, "", SlideStep::none},   {1119, true, true, 1, 1, 10, "", SlideStep::none},
    {1124, true, true, 1, 1, 10, "", SlideStep::none},   {1129, true, true, 1, 1, 10, "", SlideStep::none},
    {1134, true, true, 1, 1, 10, "", SlideStep::none},
    {1995, false, true, 0.1f, 0, 100, "%.2f", SlideStep::none},  // the dendrite's Y
    {1003, false, true, 0.01f, 0.01, 100, "%.2f"},      {1004, false, true, 0.1f, 0.01, 100, "%.2f"},
    {1006, false, false, 1, 0.0001, 100000, "%.3f"},    {1007, false, false, 1, 0.0001, 100000, "%.3f"},
    {1102, false, false, 1, 0.0001, 1000000, "%.2g"},   {1103, false, false, 1, 0.0001, 1000000, "%.2g"},
    {1107, false, false, 1, 0.0001, 1000000, "%.2g"},   {1108, false, false, 1, 0.0001, 1000000, "%.2g"},
    {1117, false, false, 1, 0.0001, 1000000, "%.2g"},   {1118, false, false, 1, 0.0001, 1000000, "%.2g"},
    {1127, false, false, 1, 0.0001, 1000000, "%.2g"},   {1128, false, false, 1, 0.0001, 1000000, "%.2g"},
    {1132, false, false, 1, 0.0001, 1000000, "%.2g"},   {1133, false, false, 1, 0.0001, 1000000, "%.2g"},
    {1112, true, false, 1, 1, 100, "%.0f"},             {1113, true, false, 1, 1, 100, "%.0f"},
    {1122, true, false, 1, 1, 100, "%.0f"},             {1123, true, false, 1, 1, 100, "%.0f"},
    {1201, false, true, 0.01f, 0.0001, 1000000, "%.2g"},
};

bool slides(int64_t tag)
{
    return std::any_of(std::begin(kSlideRules), std::end(kSlideRules), [tag](const SlideRule& r) { return r.tag == tag; });
}

void configureSlide(SlideTextEdit* te, const SlideRule& r)
{
    te->integerValues = r.integer;
    te->linearStep = r.linear;
    te->autoStep = !r.linear;
    te->autoStepKind = 10;
    te->step = r.step;
    te->minValue = r.lo;
    te->maxValue = r.hi;
    te->format = cstring(QString::fromLatin1(r.format));
}

void timedRebuildStep(int64_t, void* context, float)
{
    static_cast<ExtractedCorrelationWindow*>(context)->timedRebuild();
}

void redrawPlotStep(int64_t, void* context, float)
{
    if (QWidget* view = static_cast<ExtractedCorrelationWindow*>(context)->plotView())
        view->update();
}

QLineEdit* field(int64_t tag, WindowControllerNS* owner, int width = 60)
{
    QLineEdit* f = slides(tag) ? new SlideTextEditNS : new QLineEdit;
    taggedAction(f, tag, owner);
    f->setFixedWidth(width);
    return f;
}

QCheckBox* box(int64_t tag, const QString& title, WindowControllerNS* owner)
{
    return taggedAction(new QCheckBox(title), tag, owner);
}

double rounded(float v) { return double(v); }

} // namespace panelLayout

QWidget* ExtractedCorrelationWindow::buildPanel(WindowControllerNS* owner)
{
    using namespace panelLayout;
    auto* panel = new QGroupBox(QObject::tr("fit"));
    auto* outer = new QVBoxLayout(panel);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Rxy")));
    top->addWidget(field(kTagRxy, owner));
    top->addWidget(new QLabel(QStringLiteral("Rz")));
    top->addWidget(field(kTagRz, owner));
    top->addWidget(new QLabel(QObject::tr("fit from")));
    top->addWidget(field(kTagFitFrom, owner));
    top->addWidget(new QLabel(QObject::tr("to")));
    top->addWidget(field(kTagFitTo, owner));
    auto* components = taggedAction(new QComboBox, kTagComponents, owner);
    components->addItems({QStringLiteral(" 1 component"), QStringLiteral(" 2 components"),
                          QStringLiteral(" 3 components")});
    top->addWidget(components);
    auto* geometry = new QComboBox;
    geometry->setObjectName(kGeometryKey);
    geometry->addItems({QStringLiteral("2D"), QStringLiteral("3D"), QStringLiteral("dendrite")});
    sendsActionToOwner(geometry, owner);
    QVControl::setTag(geometry, kTagGeometry);
    top->addWidget(geometry);
    // The dendrite model's shape Y (its start when fitted) and its length Dz.
    const auto dendriteField = [&](int64_t tag, const QString& key, const QString& label) {
        top->addWidget(new QLabel(label));
        QLineEdit* f = field(tag, owner, 50);
        f->setObjectName(key);
        top->addWidget(f);
    };
    dendriteField(kTagDendriteY, kDendriteYKey, QStringLiteral("Y"));
    dendriteField(kTagDendriteDz, kDendriteDzKey, QStringLiteral("Dz"));
    QCheckBox* fitY = box(kTagFitDendriteY, QObject::tr("fit Y"), owner);
    fitY->setObjectName(kFitDendriteYKey);
    top->addWidget(fitY);
    top->addStretch(1);
    outer->addLayout(top);

    auto* boxes = new QGridLayout;
    const std::pair<int64_t, const char*> checks[] = {
        {kTagRadiusConvention, "1/e radius"}, {kTagTriplet, "triplet"},   {kTagTripletFixed, "triplet time fixed"},
        {kTagExtraComponent, "a 3D component"}, {kTagTransport, "transport"}, {kTagNormalise, "normalise"},
        {kTagFitGinf, "fit G(inf)"},            {kTagWeighted, "weighted"},   {kTagTauD1Fixed, "\u03c4D1 fixed"},
        {kTagFromReference, "Rxy from reference"}, {kTagShowFitText, "show results"},
        {kTagKeepSettings, "keep settings among data"},
    };
    int at = 0;
    for (const auto& [tag, title] : checks) {
        QCheckBox* b = box(tag, QString::fromUtf8(title), owner);
        // The results are shown until the user asks for the plain list.
        if (tag == kTagShowFitText)
            b->setChecked(true);
        boxes->addWidget(b, at / 4, at % 4);
        ++at;
    }
    auto* structure = new QCheckBox(QObject::tr("fit structure"));
    structure->setObjectName(kFitStructureKey);
    QVControl::setTag(structure, kTagFitStructure);
    sendsActionToOwner(structure, owner);
    boxes->addWidget(structure, at / 4, at % 4);
    ++at;
    auto* eta = new QCheckBox(QObject::tr("concentrations"));
    eta->setObjectName(kConcentrationsKey);
    QVControl::setTag(eta, kTagConcentrations);
    sendsActionToOwner(eta, owner);
    boxes->addWidget(eta, at / 4, at % 4);
    outer->addLayout(boxes);

    auto* extra = new QHBoxLayout;
    extra->addWidget(new QLabel(QObject::tr("reference D")));
    extra->addWidget(field(kTagReferenceD, owner));
    extra->addWidget(tagged(new QLabel(QObject::tr("triplet time")), kTagTripletLabel));
    extra->addWidget(field(kTagTripletStart, owner));
    extra->addWidget(tagged(new QLabel(QStringLiteral("-")), kTagTripletResult));
    extra->addWidget(taggedAction(new QPushButton(QObject::tr("default ranges")), kTagDefaultRanges, owner));
    extra->addStretch(1);
    outer->addLayout(extra);

    // The stretch of the record that is correlated: its start and length (0: to the end).
    auto* stretch = new QHBoxLayout;
    stretch->addWidget(tagged(new QLabel(QObject::tr("analysis from (s)")), kTagAnalysisStartLabel));
    for (int64_t tag : {kTagAnalysisStart, kTagAnalysisLength}) {
        if (tag == kTagAnalysisLength)
            stretch->addWidget(tagged(new QLabel(QObject::tr("length (s)")), kTagAnalysisLengthLabel));
        auto* f = taggedAction(new SlideTextEditNS, tag, owner);
        f->setFixedWidth(70);
        stretch->addWidget(f);
    }
    stretch->addWidget(taggedAction(new QPushButton(QObject::tr("recalculate")), kTagRecalculate, owner));
    stretch->addStretch(1);
    outer->addLayout(stretch);

    // The seven rows of start values: label, low, high, steps and the fitted value.
    auto* rows = new QGridLayout;
    static const char* kRowNames[7] = {"G0", "\u03c4D1", "fraction 1 [%]", "\u03c4D2", "fraction 2 [%]", "\u03c4D3",
                                       "Rz/Rxy"};
    for (int r = 1; r <= 7; ++r) {
        rows->addWidget(tagged(new QLabel(QString::fromUtf8(kRowNames[r - 1])), 1096 + 5 * r), r, 0);
        for (int k = 1; k <= 3; ++k)
            rows->addWidget(field(1096 + 5 * r + k, owner, k == 3 ? 40 : 60), r, k);
        rows->addWidget(tagged(new QLabel(QStringLiteral("-")), 1100 + 5 * r), r, 4);
    }
    outer->addLayout(rows);
    // The cross-correlation settings, shown only while some curve has cross-correlation data.
    auto* fccs = tagged(new QGroupBox(QStringLiteral("FCCS")), kTagFccsBox);
    auto* fccsRows = new QGridLayout(fccs);
    auto* model = taggedAction(new QComboBox, kTagFccsModel, owner);
    model->addItems({QObject::tr("no cross-talk"), QObject::tr("green-to-red cross-talk"), QObject::tr("plain FCS fit")});
    auto* minimiser = taggedAction(new QComboBox, kTagFccsOption, owner);
    minimiser->addItems({QStringLiteral("Levenberg-Marquardt"), QStringLiteral("Powell"), QObject::tr("simplex")});
    fccsRows->addWidget(model, 0, 0);
    fccsRows->addWidget(minimiser, 0, 1);
    fccsRows->addWidget(new QLabel(QStringLiteral("Gr/Gg")), 1, 0);
    fccsRows->addWidget(field(kTagFccsValue1, owner), 1, 1);
    fccsRows->addWidget(box(kTagFccsFlag1, QObject::tr("fit Gr/Gg"), owner), 1, 2);
    fccsRows->addWidget(new QLabel(QStringLiteral("Rr/Gg")), 2, 0);
    fccsRows->addWidget(field(kTagFccsValue2, owner), 2, 1);
    fccsRows->addWidget(box(kTagFccsFlag2, QObject::tr("fit Rr/Gg"), owner), 2, 2);
    fccsRows->addWidget(box(kTagFccsFlag3, QObject::tr("third amplitude 0"), owner), 3, 0);
    fccsRows->addWidget(box(kTagFixTauDRatios, QObject::tr("fixed \u03c4D ratios"), owner), 3, 1);
    fccsRows->addWidget(field(kTagTauD2Ratio, owner), 3, 2);
    fccsRows->addWidget(field(kTagTauD3Ratio, owner), 3, 3);
    outer->addWidget(fccs);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(taggedAction(new QPushButton(QObject::tr("export to Igor")), kTagExportIgor, owner));
    bottom->addStretch(1);
    outer->addLayout(bottom);
    auto* results = tagged(new QLabel, kTagResultText);
    results->setTextFormat(Qt::RichText);
    results->setTextInteractionFlags(Qt::TextSelectableByMouse);
    results->setWordWrap(true);
    outer->addWidget(results);
    return panel;
}

double ExtractedCorrelationWindow::shortestCurveLag(double none)
{
    double lo = 0, hi = 0;
    if (doc)
        doc->lagRange(&lo, &hi);
    return lo > 0 && std::isfinite(lo) ? lo : none;
}

void ExtractedCorrelationWindow::showCurvesLagRange()
{
    if (!doc || getString(kTagFitFrom) != filledFitFrom_ || getString(kTagFitTo) != filledFitTo_)
        return;
    // A range the panel was filled with (one set in an earlier window) is where the curves start.
    bool fromOk = false, toOk = false;
    const double filledFrom = filledFitFrom_.trimmed().toDouble(&fromOk);
    const double filledTo = filledFitTo_.trimmed().toDouble(&toOk);
    if (fromOk && toOk && filledTo > filledFrom)
        return;
    double lo = 0, hi = 0;
    doc->lagRange(&lo, &hi);
    if (!(hi > lo && lo > 0))
        return;
    fillFitRange(lo, hi);
}

void ExtractedCorrelationWindow::fillFitRange(double from, double to)
{
    const bool wasFilling = filling_;
    filling_ = true;
    setStringf(kTagFitFrom, from < 0.1 ? "%.4f" : "%.2f", from);
    setStringf(kTagFitTo, "%.3f", to);
    filling_ = wasFilling;
    // Still the window's own range, not one the user set.
    filledFitFrom_ = getString(kTagFitFrom);
    filledFitTo_ = getString(kTagFitTo);
}

CorrelationParam* ExtractedCorrelationWindow::currentSettings()
{
    auto& pts = doc->pointList();
    if (!pts.empty() && !pts.front()->units.empty())
        return &pts.front()->units.front()->fit.settings;
    return &correlationParam();
}

int ExtractedCorrelationWindow::componentCount() { return std::clamp(getInt(kTagComponents), 1, 3); }

void ExtractedCorrelationWindow::setComponentCount(int n) { setInt(kTagComponents, std::clamp(n, 1, 3)); }

void ExtractedCorrelationWindow::fillParameterRanges(const CorrelationParam& rec)
{
    for (int r = 1; r <= 7; ++r) {
        const CorrelationParamRange& range = rec.ranges[r - 1];
        const bool percent = r == 3 || r == 5;
        if (percent) {
            setStringf(1097 + 5 * r, "%.0f", 100 * range.low);
            setStringf(1098 + 5 * r, "%.0f", 100 * range.high);
        } else {
            setStringf(1097 + 5 * r, "%g", range.low);
            setStringf(1098 + 5 * r, "%g", range.high);
        }
        setStringf(1099 + 5 * r, "%d", int(range.steps));
    }
    setStringf(kTagTripletStart, "%.2g", rec.tripletTimeStart);
}

void ExtractedCorrelationWindow::fillPanel()
{
    using namespace panelLayout;
    // Unless the last settings are to be kept, the panel shows those stored with the curves.
    const bool keep = Pref(QString::fromLatin1(kKeepSettingsKey)).value().toBool();
    setControlState(kTagKeepSettings, keep);
    auto& pts = doc->pointList();
    const CorrelationParam& rec = !keep && !pts.empty() && !pts.front()->units.empty()
                                      ? pts.front()->units.front()->fit.settings
                                      : correlationParam();
    filling_ = true;
    setControlState(kTagRadiusConvention, rec.radiusConvention);
    setComponentCount(rec.componentCount);
    setControlState(kTagFitStructure, rec.fitStructure);
    setControlState(kTagTriplet, rec.triplet);
    setControlState(kTagTripletFixed, rec.tripletTimeFixed);
    setInt(kTagGeometry, std::clamp(rec.geometry, 0, 2) + 1);
    setControlState(kTagExtraComponent, rec.extraComponent);
    setControlState(kTagTransport, rec.transport);
    setControlState(kTagFromReference, rec.rxyFromReference);
    setControlState(kTagFitGinf, rec.fitGinf);
    setControlState(kTagWeighted, rec.weighted);
    setControlState(kTagTauD1Fixed, rec.tauD1Fixed);
    setControlState(kTagConcentrations, rec.fitConcentrations);
    setControlState(kTagNormalise, rec.normalizeMean);
    setStringf(kTagDendriteY, "%.2f", rec.dendriteY);
    setStringf(kTagDendriteDz, "%g", rec.dendriteDz);
    setControlState(kTagFitDendriteY, rec.fitDendriteY);
    // The fit range shows the lags the curves span, as the window opens.
    double lo = 0, hi = 0;
    doc->lagRange(&lo, &hi);
    const bool hasLags = hi > lo && lo > 0;
    setStringf(kTagFitFrom, lo < 0.1 ? "%.4f" : "%.2f", hasLags ? lo : rec.fitTauFrom);
    setStringf(kTagFitTo, "%.3f", hasLags ? hi : rec.fitTauTo);
    filledFitFrom_ = getString(kTagFitFrom);
    filledFitTo_ = getString(kTagFitTo);
    setStringf(kTagRxy, "%.2f", rec.rxy);
    setStringf(kTagRz, "%.2f", rec.rz);
    setStringf(kTagReferenceD, "%.1f", rec.referenceD);
    setInt(kTagFccsModel, rec.fccsModel + 1);
    setInt(kTagFccsOption, rec.fccsOption + 1);
    setStringf(kTagFccsValue1, "%.3f", rec.fccsValue1);
    setStringf(kTagFccsValue2, "%.3f", rec.fccsValue2);
    setControlState(kTagFccsFlag1, rec.fccsFlag1);
    setControlState(kTagFccsFlag2, rec.fccsFlag2);
    setControlState(kTagFccsFlag3, rec.fccsFlag3);
    setControlState(kTagFixTauDRatios, rec.fixTauDRatios);
    setStringf(kTagTauD2Ratio, "%.2f", rec.tauD2Ratio);
    setStringf(kTagTauD3Ratio, "%.2f", rec.tauD3Ratio);
    setStringf(kTagAnalysisLength, "%.1f", doc->time1);
    setStringf(kTagAnalysisStart, "%.1f", doc->time0);
    fillParameterRanges(rec);
    filling_ = false;
}

void ExtractedCorrelationWindow::readPanelSettings(CorrelationParam* rec)
{
    using namespace panelLayout;
    auto readInto = [this](CorrelationParam& p) {
        p.radiusConvention = isControlOn(kTagRadiusConvention);
        p.rxy = getDouble(kTagRxy);
        p.rz = getDouble(kTagRz);
        const vec2<float> range = getFloatPair(kTagFitFrom, kTagFitTo);
        p.fitTauFrom = rounded(range.x);
        p.fitTauTo = rounded(range.y);
        p.fitStructure = isControlOn(kTagFitStructure);
        p.tauD1Fixed = isControlOn(kTagTauD1Fixed);
        if (!p.fitStructure) {
            p.rxyFromReference = 0;
            p.componentCount = componentCount();
        } else {
            p.rxyFromReference = isControlOn(kTagFromReference);
            if (p.rxyFromReference) {
                // Rxy from a reference diffusion: one component only.
                p.componentCount = 1;
                setComponentCount(1);
            } else {
                p.componentCount = componentCount();
            }
        }
        p.referenceD = rounded(getFloat(kTagReferenceD));
        p.triplet = isControlOn(kTagTriplet);
        p.tripletTimeFixed = isControlOn(kTagTripletFixed);
        p.tripletTimeStart = rounded(getFloat(kTagTripletStart));
        p.geometry = std::clamp(getInt(kTagGeometry) - 1, 0, 2);
        p.extraComponent = isControlOn(kTagExtraComponent);
        p.transport = isControlOn(kTagTransport);
        p.fitGinf = isControlOn(kTagFitGinf);
        p.weighted = isControlOn(kTagWeighted);
        p.fitConcentrations = isControlOn(kTagConcentrations);
        for (int r = 1; r <= 7; ++r) {
            CorrelationParamRange& range = p.ranges[r - 1];
            const double scale = r == 3 || r == 5 ? 0.01 : 1.0;
            range.low = scale * getDouble(1097 + 5 * r);
            range.high = scale * getDouble(1098 + 5 * r);
            range.steps = getInt(1099 + 5 * r);
        }
        p.normalizeMean = isControlOn(kTagNormalise);
        p.fccsModel = std::max(getInt(kTagFccsModel) - 1, 0);
        p.fccsOption = std::max(getInt(kTagFccsOption) - 1, 0);
        p.fccsValue1 = rounded(getFloat(kTagFccsValue1));
        p.fccsFlag1 = isControlOn(kTagFccsFlag1);
        p.fccsValue2 = rounded(getFloat(kTagFccsValue2));
        p.fccsFlag2 = isControlOn(kTagFccsFlag2);
        p.fccsFlag3 = isControlOn(kTagFccsFlag3);
        p.fixTauDRatios = isControlOn(kTagFixTauDRatios);
        p.tauD2Ratio = rounded(getFloat(kTagTauD2Ratio));
        p.tauD3Ratio = rounded(getFloat(kTagTauD3Ratio));
        p.dendriteY = rounded(getFloat(kTagDendriteY));
        p.dendriteDz = rounded(getFloat(kTagDendriteDz));
        p.fitDendriteY = isControlOn(kTagFitDendriteY);
    };
    if (!rec)
        rec = currentSettings();
    CorrelationParam& global = correlationParam();
    const double keptFrom = global.fitTauFrom, keptTo = global.fitTauTo;
    readInto(*rec);
    if (rec != &global)
        readInto(global);
    // The fit range the panel was filled with spans this window's own curves: every later
    // analysis starts from the program's record, and one on other lags (an A/D correlation)
    // would fit none of its own there. Only a range the user set in the panel goes to it.
    if (getString(kTagFitFrom) == filledFitFrom_ && getString(kTagFitTo) == filledFitTo_) {
        global.fitTauFrom = keptFrom;
        global.fitTauTo = keptTo;
    }
}

void ExtractedCorrelationWindow::setUpSlideFields()
{
    using namespace panelLayout;
    for (const SlideRule& r : kSlideRules)
        if (auto* f = qobject_cast<SlideTextEditNS*>(viewWithTag(r.tag))) {
            SlideTextEdit* te = f->slideTextEdit();
            configureSlide(te, r);
            te->callback = r.onStep == SlideStep::rebuild  ? timedRebuildStep
                           : r.onStep == SlideStep::redraw ? redrawPlotStep
                                                           : nullptr;
            te->callbackContext = this;
        }
    // The stretch's fields step by a tenth of a second; a step goes to the field's action.
    for (int64_t tag : {kTagAnalysisStart, kTagAnalysisLength})
        if (auto* f = qobject_cast<SlideTextEditNS*>(viewWithTag(tag)))
            configureSlide(f->slideTextEdit(), SlideRule{tag, false, true, 0.1f, 0, 100000, "%.1f"});
}

bool ExtractedCorrelationWindow::analysisStretchChanged(int64_t tag)
{
    double& kept = tag == kTagAnalysisStart ? doc->time0 : doc->time1;
    bool ok = false;
    const double typed = getString(tag).trimmed().toDouble(&ok);
    // Text that is no number keeps the stretch; below 0 is 0.
    if (!ok || !std::isfinite(typed)) {
        setStringf(tag, "%.1f", kept);
        return false;
    }
    const double v = std::min(std::max(typed, 0.0), 100000.0);
    if (v != typed)
        setStringf(tag, "%.1f", v);
    if (v == kept)
        return false;
    kept = v;
    return true;
}

void ExtractedCorrelationWindow::fitControlChanged()
{
    readPanelSettings(currentSettings());
    if (isCorrelationOn())
        rebuildCorrelationPlots();
}

void ExtractedCorrelationWindow::timedRebuild()
{
    // A slow rebuild would make every step of a slide wait for its drawing: once a rebuild with
    // its drawing has taken a second, the steps only rebuild and the plot is drawn as usual.
    const auto start = std::chrono::steady_clock::now();
    const bool drawNow = lastRebuildMs < 1000;
    rebuildCorrelationPlots();
    if (!drawNow)
        return;
    if (auto* view = plotView())
        view->repaint();
    lastRebuildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool ExtractedCorrelationWindow::isCorrelationOn() { return isOpen() && getInt(kTagMode) == kModeCorrelate; }

bool ExtractedCorrelationWindow::isSpikeModeOn() { return isOpen() && getInt(kTagMode) == kModeSpike; }

void ExtractedCorrelationWindow::setSpikeMode(bool spike)
{
    browser.setColumnTitle(kColumnCountRate, spike ? "spike#" : "count/s");
    browser.setColumnTitle(kColumnFit, spike ? "" : "fit result");
}

void ExtractedCorrelationWindow::modeChanged()
{
    // Curves read from a file have no source to compute from: the rows and the panel follow.
    browser.reloadRows();
    if (isCorrelationOn())
        recalcSelected();
    refreshPanel();
    if (isSpikeModeOn())
        showSpikeTrains();
    setSpikeMode(isSpikeModeOn());
}

bool ExtractedCorrelationWindow::action(int64_t tag)
{
    using namespace panelLayout;
    if (filling_)
        return true;
    // The spike-timing panel's controls are its browser's.
    if (tag >= 1602 && tag <= 1610 && spikeBrowser_ && spikeBrowser_->controlChanged(tag))
        return true;
    switch (tag) {
    case kTagNormalise:
        sendCommandToAll(kCmdInvalidateMeans, nullptr);
        fitControlChanged();
        return true;
    case kTagKeepSettings:
        Pref(QString::fromLatin1(kKeepSettingsKey)).setValue(isControlOn(kTagKeepSettings));
        return true;
    case kTagShowFitText:
        refreshPanel();
        if (QTreeView* v = browser.outlineView())
            v->viewport()->update();
        return true;
    case kTagDefaultRanges: {
        CorrelationParam defaults;
        correlationParamSetDefaults(&defaults);
        fillParameterRanges(defaults);
        fitControlChanged();
        return true;
    }
    case kTagYScale:
        if (auto* view = plotView())
            view->update();
        return true;
    case kTagAttach:
        attachToParentWindow(isControlOn(kTagAttach));
        return true;
    case kTagExportIgor:
        exportOverlayToIgor();
        return true;
    case kTagAnalysisStart:
    case kTagAnalysisLength:
        if (analysisStretchChanged(tag))
            recalcCorrelation();
        return true;
    case kTagRecalculate:
        recalcCorrelation();
        browser.reloadRows();
        return true;
    default:
        break;
    }
    const bool fitControl = (tag >= 1101 && tag <= 1134 && (tag - 1096) % 5 != 0 && (tag - 1096) % 5 != 4) ||
                            tag == kTagRxy || tag == kTagRz || tag == kTagFitFrom || tag == kTagFitTo ||
                            tag == kTagRadiusConvention || tag == kTagComponents || tag == kTagTriplet ||
                            tag == kTagFromReference || tag == kTagReferenceD || tag == kTagExtraComponent ||
                            tag == kTagTransport || tag == kTagFitGinf || tag == kTagWeighted ||
                            tag == kTagTauD1Fixed || tag == kTagTripletStart || tag == kTagTripletFixed ||
                            tag == kTagFitStructure || tag == kTagGeometry || tag == kTagConcentrations ||
                            (tag >= kTagDendriteY && tag <= kTagFitDendriteY) ||
                            (tag >= kTagFccsValue1 && tag <= kTagFccsValue2) ||
                            (tag >= kTagFixTauDRatios && tag <= kTagFccsOption);
    if (fitControl) {
        fitControlChanged();
        return true;
    }
    return windowT::action(tag);
}

void ExtractedCorrelationWindow::refreshPanel()
{
    using namespace panelLayout;
    // The window's height: in mode 1 only the strip of the mode tabs stays; back in another mode
    // the window takes the height it had when last expanded.
    const int mode = getInt(kTagMode);
    auto* tabs = qobject_cast<QTabWidget*>(viewWithTag(kTagMode));
    WindowNS* win = window();
    if (tabs && win && win->contentView()) {
        const QRectF content = win->contentViewFrame();
        const double h = std::abs(content.height()), width = std::abs(content.width());
        const int t = tabs->height();
        if (t > kTabStripHeight)
            fullHeight = int(h);
        tabs->setMaximumHeight(mode == kModeOff ? kTabStripHeight : QWIDGETSIZE_MAX);
        // The window's smallest size follows the tabs' new limit before it is resized (each
        // layout from the tabs up to the window's own takes it in).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QWidget* p = tabs->parentWidget(); p; p = p->parentWidget())
            if (QLayout* l = p->layout())
                l->activate();
        vec2<double> size{width, mode == kModeOff ? h - t + kTabStripHeight : double(fullHeight)};
        if (mode == kModeOff || fullHeight > 0)
            resizeContent(size, true);
    }
    if (mode != kModeCorrelate)
        return;
    // The analysed stretch and the recalculation belong to curves that can be computed again from
    // their source; curves read from a file, pasted, imported or copied into a viewer have none.
    const bool recomputable = doc && doc->isRecomputable();
    for (int64_t tag : {kTagAnalysisStartLabel, kTagAnalysisStart, kTagAnalysisLengthLabel, kTagAnalysisLength,
                        kTagRecalculate})
        showControl(tag, recomputable);
    // The first fit lag slides down to the shortest lag there is.
    if (auto* from = qobject_cast<SlideTextEditNS*>(viewWithTag(kTagFitFrom))) {
        SlideTextEdit* te = from->slideTextEdit();
        te->minValue = lagMin();
        te->maxValue = 100000;
        te->format = cstring(QString::fromLatin1(getFloat(kTagFitFrom) < 0.1f ? "%.4f" : "%.2f"));
    }
    const int k = componentCount();
    // Labels too: a row of the model that is not set up is greyed as a whole.
    auto enable = [this](int64_t tag, bool on) {
        if (QWidget* c = viewWithTag(tag))
            c->setEnabled(on);
    };
    auto steps = [this](int64_t tag) { return getInt(tag); };
    const bool fitS = isControlOn(kTagFitStructure);
    enable(kTagReferenceD, fitS && isControlOn(kTagFromReference));
    if (QWidget* extra = viewWithTag(kTagExtraComponent))
        if (auto* b = qobject_cast<QCheckBox*>(extra))
            b->setText(getInt(kTagGeometry) - 1 == 0 ? QStringLiteral("a 3D component") : QStringLiteral("a 2D component"));
    enable(1103, steps(1104) >= 2);
    enable(1108, steps(1109) >= 2);
    enable(1111, k >= 2);
    enable(1112, k >= 2);
    enable(1113, k >= 2 && steps(1114) >= 2);
    for (int64_t tag : {1114, 1116, 1117, 1119, 1121, 1124})
        enable(tag, k >= 2);
    enable(1118, k >= 2 && steps(1119) >= 2);
    enable(1122, k >= 3);
    enable(1123, k >= 2 && steps(1124) >= 2);
    enable(1126, k >= 3);
    enable(1127, k >= 3);
    enable(1128, k >= 3 && steps(1129) >= 2);
    enable(1129, k >= 3);
    // Row 7 is Rz/Rxy, fitted with the structure only, or the start values of Rr/Gg when the
    // cross-correlation fits it.
    uint8_t hasFccs = 0;
    sendCommandToAll(kCmdFirstPointHasFccs, &hasFccs);
    const bool fccsRatio = hasFccs && isControlOn(kTagFccsFlag2);
    const bool row7 = fccsRatio || fitS;
    enable(1131, row7);
    enable(1132, row7);
    enable(1133, row7 && steps(1134) >= 2);
    enable(1134, row7);
    setString(1131, fccsRatio ? QStringLiteral("Rr/Gg") : QStringLiteral("Rz/Rxy"));
    showControl(kTagFccsBox, hasFccs != 0);
    const bool triplet = isControlOn(kTagTriplet);
    enable(kTagTripletLabel, triplet);
    enable(kTagTripletStart, triplet);
    enable(kTagTripletFixed, triplet);
    // The fit model adds the further component and the transport term to any number of diffusing
    // components, so both stay open whatever the count.
    enable(kTagExtraComponent, true);
    enable(kTagTransport, true);

    auto noResults = [this] {
        for (int r = 1; r <= 7; ++r)
            setString(1100 + 5 * r, QStringLiteral("-"));
        setString(kTagTripletResult, QStringLiteral("-"));
    };
    const listT<unsigned long> selected = browser.selectedItemIDs(0, true);
    const bool showText = isControlOn(kTagShowFitText);
    noResults();
    setString(kTagResultText, QString());
    if (selected.count() == 0)
        return;
    // The first selected row (the list runs from the last row up).
    const uint64_t row = *selected.elementAt(selected.count() - 1);
    ResolvedRow r;
    if (resolveBrowserID(&r, row) != 0)
        return;
    FcsUnit* u = rowUnits(row, nullptr);
    if (!u || !r.target) {
        if (showText && r.group && r.meanIndex == -1 && r.corrIndex == 0 && r.group->enabled) {
            Correlation& m = r.group->mean;
            const bool fccs = !m.pointList().empty() && m.pointList().front()->hasFccsData();
            setString(kTagResultText,
                      resultTextHtml(correlationFitText(m, r.pointIndex, fccs ? -1 : r.unitIndex, 3, true, lagsCountFrames())));
        }
        return;
    }
    if (u->needsFit())
        u->fitRange();
    if (!u->fit.fitted)
        return;
    if (lagsCountFrames())
        noteFitOfCountedFrames();
    const FcsFitRec& f = u->fit;
    setStringf(1105, "%.1e", f.g0);
    setStringf(1110, "%.1e", f.tauD[0]);
    if (k >= 2) {
        setStringf(1115, "%.1f", 100 * f.fraction[0]);
        setStringf(1120, "%.1e", f.tauD[1]);
        setStringf(1125, "%.1f", 100 * f.fraction[1]);
        if (k >= 3)
            setStringf(1130, "%.1e", f.tauD[2]);
    }
    const CorrelationParam& s = f.settings;
    if (s.triplet && f.tripletFraction != 0)
        setStringf(kTagTripletResult, "%.*e", 1, f.tripletTime);
    if (s.fitStructure && (s.geometry == 1 || (s.extraComponent && s.geometry < 2 &&
                                                !(s.fitConcentrations && s.componentCount > 1))))
        setStringf(1135, "%.1f", f.structure);
    if (showText)
        setString(kTagResultText,
                  resultTextHtml(correlationFitText(*r.target, r.pointIndex, r.unitIndex, 3, true, lagsCountFrames())));
}

} // namespace qv
