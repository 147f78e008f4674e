#include "tracking/view/BacteriaTrackerWindowController.h"

#include "tracking/view/BacteriaTrackerTemplateView.h"
#include "platform/gui/ControlActionNS.h"
#include "plot/view/GraphViewNS.h"
#include "ui/QVControl.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/SlideTextEditNS.h"
#include "ui/controlClassesNS.h"
#include "plot/graphPlot.h"
#include "ui/messageT.h"
#include "plot/plotXY.h"
#include "core/pref.h"
#include "sequence/core/view/prefColor.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The preference keys of the window.
const char* const kPrefMatchingTag = "BacteriaTracker_temporalMatchingTag";
const char* const kPrefTemplateSize = "BacteriaTracker_templateSize";
const char* const kPrefThreshold = "BacteriaTracker_thres";
const char* const kPrefRotation = "BacteriaTracker_templateRotationInterval";
const char* const kPrefShiftLimit = "BacteriaTracker_trackShiftLimit";
const char* const kPrefChunkLimit = "BacteriaTracker_trackChunkLimit";
const char* const kPrefTrackAllFrames = "BacteriaTracker_trackAllFrames";
const char* const kPrefParticleColor = "BacteriaTracker_particleTrackColor";
const char* const kPrefTrackingColor = "BacteriaTracker_trackingColor";

// The template edge the window accepts: the drag bounds of its field.
constexpr int64_t kMinTemplateSize = 2, kMaxTemplateSize = 1000;

QString prefKey(const char* key) { return QString::fromLatin1(key); }

QColor prefColor(const char* key, const QColor& fallback)
{
    const std::optional<QColor> c = colorFromPrefValue(Pref(prefKey(key)).valueWithDefault(colorPrefValue(fallback)));
    return c ? *c : fallback;
}

// The decimals of the threshold field for a matching measure.
int thresholdDecimals(int64_t tag) { return tag == BacteriaTracker::kCrossCorrelation ? 5 : 3; }

template <class W>
W* taggedControl(W* w, const char* action, QObject* target)
{
    if (action)
        setControlActionNS(w, action, target);
    return w;
}

WindowNS* buildBacteriaTrackerWindow(WindowControllerNS* owner)
{
    auto* c = dynamic_cast<BacteriaTrackerWindowController*>(owner);
    if (!c)
        return nullptr;
    auto* w = new WindowNS(QRectF(QPointF(240, 200), QSizeF(560, 560)),
                           WindowNS::Titled | WindowNS::Closable | WindowNS::Miniaturizable | WindowNS::Resizable);
    w->setShowsMenuBar(false);
    w->setTitle(QObject::tr("Bacteria Tracker"));
    auto* top = new QVBoxLayout(w->contentView());

    // Templates: the grid of single templates and their average.
    auto* templates = new QHBoxLayout;
    c->templatesView = new BacteriaTrackerTemplateView(c);
    c->templatesView->setObjectName(QStringLiteral("templatesView"));
    c->templatesView->setMinimumSize(300, 120);
    c->averagedTemplateView = new BacteriaTrackerTemplateView(c);
    c->averagedTemplateView->setObjectName(QStringLiteral("averagedTemplateView"));
    c->averagedTemplateView->setFixedSize(120, 120);
    templates->addWidget(c->templatesView, 1);
    templates->addWidget(c->averagedTemplateView, 0);
    top->addLayout(templates);
    c->templatesNote = new QLabel;
    top->addWidget(c->templatesNote);

    auto* grid = new QGridLayout;
    int row = 0;
    auto label = [&](const QString& text, int r, int col) { grid->addWidget(new QLabel(text), r, col); };
    label(QObject::tr("template size"), row, 0);
    c->templateSizeTE = taggedControl(new SlideTextEditNS, "templateSizeChange:", c);
    grid->addWidget(c->templateSizeTE, row, 1);
    c->useRoisButton = taggedControl(new QPushButton(QObject::tr("Use ROIs as templates")), "useRoiAsTemplates:", c);
    grid->addWidget(c->useRoisButton, row, 2, 1, 2);
    ++row;
    label(QObject::tr("rotation interval (deg)"), row, 0);
    c->templateRotationIntervalTE = new TextFieldNS;
    grid->addWidget(c->templateRotationIntervalTE, row, 1);
    label(QObject::tr("matching"), row, 2);
    c->templateMatchMethodPooup = taggedControl(new QComboBox, "templateMatchMethodChagned:", c);
    grid->addWidget(c->templateMatchMethodPooup, row, 3);
    ++row;
    label(QObject::tr("threshold"), row, 0);
    c->particleAnalysisThreshold = taggedControl(new SlideTextEditNS, "particleAnalysisThresChanged:", c);
    grid->addWidget(c->particleAnalysisThreshold, row, 1);
    c->particleAnalysisThresRecommendedRange = new QLabel;
    grid->addWidget(c->particleAnalysisThresRecommendedRange, row, 2, 1, 2);
    ++row;
    c->searchButton = taggedControl(new QPushButton(QObject::tr("Search particles")), "searchParticles:", c);
    grid->addWidget(c->searchButton, row, 0);
    c->templateMachingColorwell = new ColorWellNS;
    grid->addWidget(c->templateMachingColorwell, row, 1);
    c->particleN = new QLabel;
    grid->addWidget(c->particleN, row, 2, 1, 2);
    ++row;
    label(QObject::tr("shift limit (pixels)"), row, 0);
    c->teShiftLimit = new TextFieldNS;
    grid->addWidget(c->teShiftLimit, row, 1);
    label(QObject::tr("shortest track (frames)"), row, 2);
    c->teChunkLimit = new TextFieldNS;
    grid->addWidget(c->teChunkLimit, row, 3);
    ++row;
    c->trackFrameButton = taggedControl(new QPushButton(QObject::tr("Track through frames")), "trackThroughFrames:", c);
    grid->addWidget(c->trackFrameButton, row, 0);
    c->trackColorWell = new ColorWellNS;
    grid->addWidget(c->trackColorWell, row, 1);
    c->trackAllFramesBox = new QCheckBox(QObject::tr("from the first frame"));
    grid->addWidget(c->trackAllFramesBox, row, 2, 1, 2);
    top->addLayout(grid);

    c->graphview = new GraphViewNS;
    c->graphview->setMinimumSize(300, 160);
    top->addWidget(c->graphview, 1);
    return w;
}

} // namespace

// ---- life ------------------------------------------------------------------------------------------

BacteriaTrackerWindowController::BacteriaTrackerWindowController(SeqImageOnDisk* image,
                                                                 SeqTrackerFactories::Closed closed)
    : img_(image), closed_(std::move(closed))
{
    if (!nibNS::hasNib(QString::fromLatin1(kNibName)))
        nibNS::registerNib(QString::fromLatin1(kNibName), buildBacteriaTrackerWindow);
    if (WindowControllerNS::initWithWindowNibName(QString::fromLatin1(kNibName)))
        showWindow();
    templateMatchFrame_ = -1;
}

BacteriaTrackerWindowController::~BacteriaTrackerWindowController()
{
    destroying_ = true;
    // The run's jobs read the image: they finish before the image may go.
    tracker_.stopRun();
    if (WindowNS* w = window())
        w->orderOut();
    img_ = nullptr;
}

void BacteriaTrackerWindowController::install()
{
    if (!nibNS::hasNib(QString::fromLatin1(kNibName)))
        nibNS::registerNib(QString::fromLatin1(kNibName), buildBacteriaTrackerWindow);
    seqTrackerFactories().bacteriaTracker = [](SeqImageOnDisk* image, SeqTrackerFactories::Closed closed) {
        return std::unique_ptr<SeqTrackerTool>(new BacteriaTrackerWindowController(image, std::move(closed)));
    };
}

void BacteriaTrackerWindowController::awakeFromNib()
{
    templateMatchMethodPooup->clear();
    templateMatchMethodPooup->addItem(QStringLiteral("normalized cross correlation"), QVariant(qlonglong(1)));
    templateMatchMethodPooup->addItem(QStringLiteral("normalized correlation coefficient"), QVariant(qlonglong(2)));

    // The method first: the threshold's default and decimals follow the measure the pop-up
    // shows, also when the stored tag names no item and the first one stays selected.
    const int32_t storedTag = Pref(prefKey(kPrefMatchingTag)).intValue(1);
    const int index = templateMatchMethodPooup->findData(QVariant(qlonglong(storedTag)));
    {
        QSignalBlocker block(templateMatchMethodPooup);
        templateMatchMethodPooup->setCurrentIndex(index >= 0 ? index : 0);
    }
    const int64_t tag = selectedMethodTag();
    SlideTextEdit* size = templateSizeTE->slideTextEdit();
    size->integerValues = true;
    size->step = 1;
    size->minValue = double(kMinTemplateSize);
    size->maxValue = double(kMaxTemplateSize);
    QVControl::setIntVal(templateSizeTE, Pref(prefKey(kPrefTemplateSize)).intValue(20));
    const float threshold = float(Pref(prefKey(kPrefThreshold)).valueWithDefault(tag == 1 ? 0.998 : 0.7).toDouble());
    particleAnalysisThreshold->setText(QString::asprintf("%.*f", thresholdDecimals(tag), double(threshold)));
    templateRotationIntervalTE->setText(
        QString::number(double(Pref(prefKey(kPrefRotation)).floatValue(2.0f)), 'g', 7));
    teShiftLimit->setText(QString::number(double(Pref(prefKey(kPrefShiftLimit)).floatValue(5.0f)), 'g', 7));
    QVControl::setIntVal(teChunkLimit, Pref(prefKey(kPrefChunkLimit)).intValue(5));
    setTrackAllFrames(Pref(prefKey(kPrefTrackAllFrames)).getBool(true));
    templateMachingColorwell->setColor(prefColor(kPrefParticleColor, QColor(255, 0, 0)));
    trackColorWell->setColor(prefColor(kPrefTrackingColor, QColor(0, 255, 0)));
    trackFrameButton->setEnabled(img_ && img_->frameCount >= 2);
    particleN->setText(QString::asprintf("%ld particles", 0L));
    templateMatchMethodChagned();
}

// ---- preferences ---------------------------------------------------------------------------------

void BacteriaTrackerWindowController::setupPref()
{
    if (!window())
        return;
    Pref(prefKey(kPrefTemplateSize)).setValue(QVControl::intVal(templateSizeTE));
    Pref(prefKey(kPrefRotation)).setValue(double(QVControl::floatVal(templateRotationIntervalTE)));
    Pref(prefKey(kPrefMatchingTag)).setValue(qlonglong(selectedMethodTag()));
    Pref(prefKey(kPrefShiftLimit)).setValue(double(QVControl::floatVal(teShiftLimit)));
    Pref(prefKey(kPrefChunkLimit)).setValue(QVControl::intVal(teChunkLimit));
    Pref(prefKey(kPrefThreshold)).setValue(QVControl::doubleVal(particleAnalysisThreshold));
    Pref(prefKey(kPrefTrackAllFrames)).setValue(trackAllFrames());
    Pref(prefKey(kPrefParticleColor)).setValue(colorPrefValue(templateMachingColorwell->color()));
    Pref(prefKey(kPrefTrackingColor)).setValue(colorPrefValue(trackColorWell->color()));
}

bool BacteriaTrackerWindowController::trackAllFrames() const
{
    return trackAllFramesBox && trackAllFramesBox->isChecked();
}

void BacteriaTrackerWindowController::setTrackAllFrames(bool on)
{
    if (trackAllFramesBox)
        trackAllFramesBox->setChecked(on);
}

int64_t BacteriaTrackerWindowController::selectedMethodTag() const
{
    if (!templateMatchMethodPooup || templateMatchMethodPooup->currentIndex() < 0)
        return BacteriaTracker::kCrossCorrelation;
    return templateMatchMethodPooup->currentData().toLongLong();
}

bool BacteriaTrackerWindowController::rotationStep(double* step) const
{
    *step = double(QVControl::floatVal(templateRotationIntervalTE));
    // A step of 0 or less never reaches half a turn; a tiny one would never finish.
    return *step >= BacteriaTracker::kMinRotationStep && std::isfinite(*step);
}

// ---- actions ------------------------------------------------------------------------------------

void BacteriaTrackerWindowController::useRoiAsTemplates()
{
    if (!particleN)   // the window could not be built
        return;
    if (tracking_ || !img_)
        return;
    int64_t n = QVControl::intVal(templateSizeTE);
    // Typed sizes are held to the field's bounds: a huge edge would only ask for huge templates.
    const int64_t clamped = std::clamp(n, kMinTemplateSize, kMaxTemplateSize);
    if (clamped != n) {
        n = clamped;
        QVControl::setIntVal(templateSizeTE, n);
    }
    const int64_t made = tracker_.templ.buildFromRois(img_, n);
    redrawTemplateViews();
    const int64_t missing = img_->roiList.count() - made;
    templatesNote->setText(missing != 0 ? QString::asprintf("%ld ROIs were too small.", long(missing)) : QString());
    setupPref();
}

listT<vec2<double>> BacteriaTrackerWindowController::templateMatchAndParticleAnalysisOfFrame(int64_t frame,
                                                                                             int64_t channel,
                                                                                             matT<double>* map)
{
    double step = 0;
    // Before any template set exists there is nothing to match with.
    if (!img_ || !particleN || !tracker_.templ.hasAveragedTemplate() || !rotationStep(&step) ||
        tracker_.templ.makeRotatedTemplateBattery(step) != 0) {
        if (map)
            map->setShape(0, 0);
        return listT<vec2<double>>(0, 1000);
    }
    return BacteriaTracker::matchAndDetect(tracker_.templ, img_, selectedMethodTag(), frame, channel, map,
                                           QVControl::doubleVal(particleAnalysisThreshold));
}

void BacteriaTrackerWindowController::searchParticles()
{
    if (!particleN)   // the window could not be built
        return;
    if (!img_)
        return;
    templateMatchFrame_ = img_->currentFrame;
    particleLocs_ = templateMatchAndParticleAnalysisOfFrame(templateMatchFrame_, 0, &templateMatchResult_);
    redrawImage();
    // Positions that were not scored (0, and the flat windows' sentinel) tell nothing of the scores.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (int64_t i = 0; i < templateMatchResult_.count(); ++i) {
        const double v = templateMatchResult_.data()[i];
        if (v == 0 || v <= -1e21 || std::isnan(v))
            continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (lo <= hi)
        particleAnalysisThresRecommendedRange->setText(
            QString::fromUtf8("recommended range: %1\u2013%2").arg(lo, 0, 'f', 3).arg(hi, 0, 'f', 3));
    else
        particleAnalysisThresRecommendedRange->setText(QStringLiteral("recommended range: none"));
    setupPref();
}

void BacteriaTrackerWindowController::particleAnalysisThresChanged()
{
    if (!particleN)   // the window could not be built
        return;
    particleLocs_ = BacteriaTracker::detectParticles(templateMatchResult_, QVControl::doubleVal(particleAnalysisThreshold));
    redrawImage();
}

void BacteriaTrackerWindowController::templateMatchMethodChagned()
{
    if (!particleN)   // the window could not be built
        return;
    const int64_t tag = selectedMethodTag();
    if (tag != 1 && tag != 2)
        return;
    SlideTextEdit* te = particleAnalysisThreshold->slideTextEdit();
    te->integerValues = false;
    te->step = tag == 1 ? 0.00002f : 0.02f;
    te->minValue = 0.01;
    te->maxValue = 1.0;
}

void BacteriaTrackerWindowController::tmplateMachingResultUpdateAction() { redrawImage(); }

void BacteriaTrackerWindowController::clearTrackResult() { redrawImage(); }

void BacteriaTrackerWindowController::holdControls(bool hold)
{
    for (QWidget* w : {static_cast<QWidget*>(useRoisButton), static_cast<QWidget*>(searchButton),
                       static_cast<QWidget*>(templateSizeTE), static_cast<QWidget*>(templateMatchMethodPooup)})
        if (w)
            w->setEnabled(!hold);
    if (trackFrameButton)
        trackFrameButton->setEnabled(!hold && img_ && img_->frameCount >= 2);
}

void BacteriaTrackerWindowController::trackThroughFrames()
{
    if (!particleN)   // the window could not be built
        return;
    // One run at a time, and none before a template set exists.
    if (tracking_ || !img_ || !tracker_.templ.hasAveragedTemplate())
        return;
    double step = 0;
    if (!rotationStep(&step))
        return;
    tracking_ = true;
    holdControls(true);
    const int64_t tag = selectedMethodTag();
    const int64_t start = trackAllFrames() ? 0 : img_->currentFrame;
    const double threshold = QVControl::doubleVal(particleAnalysisThreshold);
    const double shiftLimit = double(QVControl::floatVal(teShiftLimit));
    const int64_t chunkLimit = QVControl::intVal(teChunkLimit);
    SeqImageOnDisk* image = img_;
    QPointer<BacteriaTrackerWindowController> self(this);
    const statusT st = tracker_.trackThroughFrames(image, step, tag, start, threshold, shiftLimit, chunkLimit);
    // The window may have gone while the run handled events: then nothing more is done.
    if (!self)
        return;
    tracking_ = false;
    holdControls(false);
    redrawImage();
    if (st == 0) {
        trackCounts_.assign(size_t(std::max<int64_t>(image->frameCount, 0)), 0.0);
        for (int64_t k = 0; k < tracker_.particles.count(); ++k) {
            const BacteriaTracker::Particle* p = tracker_.particles.elementAt(k);
            for (int64_t f = std::max<int64_t>(p->startFrame, 0);
                 f <= p->endFrame && f < int64_t(trackCounts_.size()); ++f)
                trackCounts_[size_t(f)] += 1;
        }
        if (graph::Graph* g = graphview->graph(); g && g->plots.count() > 0) {
            auto* plot = dynamic_cast<graph::PlotY<double>*>(g->plots.elementAt(0));
            if (plot) {
                plot->clearData();
                heapT<double> y(int64_t(trackCounts_.size()));
                if (y.count() == int64_t(trackCounts_.size()) && !trackCounts_.empty())
                    std::copy(trackCounts_.begin(), trackCounts_.end(), y.data());
                plot->addData(y);
                for (int64_t i = 0; i < g->plots.count(); ++i) {
                    graph::Plot* p = g->plots.elementAt(i);
                    p->optimizeAxis(p->xAxis);
                    p->optimizeAxis(p->yAxis);
                    graphview->axisChanged(p->xAxis);
                    graphview->axisChanged(p->yAxis);
                }
            }
        }
        graphview->update();
    }
    setupPref();
    if (closeAfterRun_)
        close();
}

// ---- drawing over the image ------------------------------------------------------------------------

void BacteriaTrackerWindowController::drawResults(QPainter& painter, int, const rectT<int>& source,
                                                  const rectT<double>& destination)
{
    drawResultsOverImage(painter, source, destination);
}

void BacteriaTrackerWindowController::drawResultsOverImage(QPainter& painter, const rectT<int>& source,
                                                           const rectT<double>& destination)
{
    if (!img_ || destroying_ || !particleN)
        return;
    // Both rectangles normalised: left/top edge and a positive extent per axis.
    const double sx = double(source.o.x) + std::min(double(source.s.x), 0.0);
    const double sy = double(source.o.y) + std::min(double(source.s.y), 0.0);
    const double sw = std::abs(double(source.s.x)), sh = std::abs(double(source.s.y));
    const double dx = destination.o.x + std::min(destination.s.x, 0.0);
    const double dy = destination.o.y + std::min(destination.s.y, 0.0);
    const double dw = std::abs(destination.s.x), dh = std::abs(destination.s.y);
    const double scaleX = sw != 0 ? dw / sw : 0.0, scaleY = sh != 0 ? dh / sh : 0.0;
    const double n = double(tracker_.templ.size);
    auto stroke = [&](const vec2<double>& p) {
        const double vx = (p.x - n * 0.5 - sx) * scaleX + dx;
        const double vy = (p.y - n * 0.5 - sy) * scaleY + dy;
        painter.drawEllipse(QRectF(vx, vy, n * scaleX, n * scaleY));
    };
    painter.save();
    painter.setBrush(Qt::NoBrush);
    long count = 0;
    const int64_t frame = img_->currentFrame;
    if (tracker_.particles.count() == 0 || tracker_.duringTracking) {
        if (tracker_.templ.hasAveragedTemplate()) {
            if (templateMatchFrame_ != frame)
                searchParticles();
            painter.setPen(QPen(templateMachingColorwell->color(), 1));
            for (int64_t k = 0; k < particleLocs_.count(); ++k)
                stroke(*particleLocs_.elementAt(k));
            count = long(particleLocs_.count());
        }
    } else {
        painter.setPen(QPen(trackColorWell->color(), 1));
        for (int64_t k = 0; k < tracker_.particles.count(); ++k) {
            const BacteriaTracker::Particle* p = tracker_.particles.elementAt(k);
            if (p->startFrame <= frame && frame <= p->endFrame && frame - p->startFrame < p->locs.count()) {
                stroke(*p->locs.elementAt(frame - p->startFrame));
                ++count;
            }
        }
    }
    painter.restore();
    particleN->setText(QString::asprintf("%ld particles", count));
}

std::vector<vec2<double>> BacteriaTrackerWindowController::particleCentres(int64_t frame, int channel)
{
    const listT<vec2<double>> p = templateMatchAndParticleAnalysisOfFrame(frame, channel, nullptr);
    std::vector<vec2<double>> out;
    out.reserve(size_t(p.count()));
    for (int64_t k = 0; k < p.count(); ++k)
        out.push_back(*p.elementAt(k));
    return out;
}

void BacteriaTrackerWindowController::redrawImage()
{
    if (img_ && !destroying_)
        img_->setNeedsRedisplay();
}

void BacteriaTrackerWindowController::redrawTemplateViews()
{
    if (templatesView)
        templatesView->update();
    if (averagedTemplateView)
        averagedTemplateView->update();
}

// ---- messages, closing, actions ----------------------------------------------------------------

int64_t BacteriaTrackerWindowController::message(messageT* msg)
{
    // 31040: an image rendered its frame or had its display range reset.
    if (msg && msg->code == 31040 && img_ &&
        msg->value1 == int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(img_))))
        redrawTemplateViews();
    return wincNS::message(msg);
}

void BacteriaTrackerWindowController::imageMessage(int64_t code)
{
    if (code == 31040 && img_)
        redrawTemplateViews();
}

bool BacteriaTrackerWindowController::windowShouldClose()
{
    // A run reads the image and this window's engine until it is done: it is stopped, and the
    // window closes once the run has returned.
    if (tracking_) {
        closeAfterRun_ = true;
        tracker_.requestStop();
        return false;
    }
    return true;
}

void BacteriaTrackerWindowController::windowWillClose()
{
    if (destroying_ || closedTold_)
        return;
    closedTold_ = true;
    // The owner may let go of this controller once the call has returned: nothing after it.
    if (closed_) {
        const SeqTrackerFactories::Closed told = closed_;
        told();
    }
}

bool BacteriaTrackerWindowController::respondsToAction(std::string_view action) const
{
    static const char* const own[] = {"useRoiAsTemplates:", "templateSizeChange:", "searchParticles:",
                                      "particleAnalysisThresChanged:", "templateMatchMethodChagned:",
                                      "tmplateMachingResultUpdateAction:", "clearTrackResult:",
                                      "trackThroughFrames:", "action:"};
    for (const char* a : own)
        if (action == a)
            return true;
    return wincNS::respondsToAction(action);
}

void BacteriaTrackerWindowController::chooseColor(ColorWellNS* well)
{
    const QColor c = QColorDialog::getColor(well->color(), window());
    if (c.isValid())
        well->setColor(c);
}

void BacteriaTrackerWindowController::performAction(std::string_view action, QObject* sender)
{
    if (action == "useRoiAsTemplates:")
        useRoiAsTemplates();
    else if (action == "templateSizeChange:")
        templateSizeChange();
    else if (action == "searchParticles:")
        searchParticles();
    else if (action == "particleAnalysisThresChanged:")
        particleAnalysisThresChanged();
    else if (action == "templateMatchMethodChagned:")
        templateMatchMethodChagned();
    else if (action == "tmplateMachingResultUpdateAction:")
        tmplateMachingResultUpdateAction();
    else if (action == "clearTrackResult:")
        clearTrackResult();
    else if (action == "trackThroughFrames:")
        trackThroughFrames();
    else if (action == "action:" && sender == templateMachingColorwell) {
        chooseColor(templateMachingColorwell);
        tmplateMachingResultUpdateAction();
    } else if (action == "action:" && sender == trackColorWell) {
        chooseColor(trackColorWell);
        clearTrackResult();
    } else
        wincNS::performAction(action, sender);
}

void installBacteriaTrackerFactory() { BacteriaTrackerWindowController::install(); }
