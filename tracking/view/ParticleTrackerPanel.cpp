#include "tracking/view/ParticleTrackerPanel.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "core/pref.h"
#include "platform/gui/WindowPlacementNS.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <climits>

namespace {

QVariant trackerParamAt(const QVariantMap& params, const QString& path)
{
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return params.value(path);
    return params.value(path.left(dot)).toMap().value(path.mid(dot + 1));
}

// The dark appearance: a window colour darker than middle grey.
bool darkAppearance()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

ParticleTrackerPanel::ParticleTrackerPanel(ParticleTracker* tracker, QWidget* imageWindow, std::function<void()> closed)
    : QWidget(imageWindow, Qt::Tool), tracker_(tracker), closed_(std::move(closed))
{
    // A child window of the image window: it moves along when the image window moves.
    if (imageWindow)
        imageWindow->installEventFilter(this);
    setObjectName(QStringLiteral("PanelParticleTracker"));
    setWindowTitle(QStringLiteral("Particle tracker"));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);

    const QVariantMap params = tracker_->params();
    auto* general = new QWidget;
    auto* generalForm = new QFormLayout(general);
    trackMethod_ = new QComboBox;
    trackMethod_->addItems({QStringLiteral("Lucas-Kanade"), QStringLiteral("Farneback")});
    trackMethod_->setCurrentIndex(variantIntValue(params.value(QStringLiteral("trackMethod"))) == 1 ? 1 : 0);
    generalForm->addRow(QStringLiteral("tracking"), trackMethod_);
    detectMethod_ = new QComboBox;
    detectMethod_->addItems({QStringLiteral("corners"), QStringLiteral("template matching")});
    detectMethod_->setCurrentIndex(variantBoolValue(params.value(QStringLiteral("detectMethod"))) ? 1 : 0);
    generalForm->addRow(QStringLiteral("detection"), detectMethod_);
    tabs_->addTab(general, QStringLiteral("General"));
    addNumber(general, QStringLiteral("maxN"), QStringLiteral("maxN"), true, 1, 1, ParticleTracker::kSlots, 0, true);
    addNumber(general, QStringLiteral("lenMin"), QStringLiteral("lenMin"), false, 0.01, 0, 1000, 3, false);
    addNumber(general, QStringLiteral("lenMax"), QStringLiteral("lenMax"), false, 1, 0, 100000, 0, false);

    auto* cornerPage = new QWidget;
    auto* cornerLayout = new QVBoxLayout(cornerPage);
    cornerBox_ = new QGroupBox(QStringLiteral("corner detection"));
    new QFormLayout(cornerBox_);
    cornerLayout->addWidget(cornerBox_);
    tabs_->addTab(cornerPage, QStringLiteral("Corners"));
    addNumber(cornerBox_, QStringLiteral("qualityLevel"), QStringLiteral("cornerGoodFeatures.qualityLevel"), false, 0.01,
              0.01, 100000, 2, true);
    addNumber(cornerBox_, QStringLiteral("minDistance"), QStringLiteral("cornerGoodFeatures.minDistance"), false, 1, 0,
              100000, 1, true);
    addNumber(cornerBox_, QStringLiteral("blockSize"), QStringLiteral("cornerGoodFeatures.blockSize"), true, 1, 1,
              INT_MAX, 0, true);
    addNumber(cornerBox_, QStringLiteral("winsize"), QStringLiteral("cornerGoodFeatures.winsize"), true, 1, 1, INT_MAX,
              0, true);
    addNumber(cornerBox_, QStringLiteral("maxIter"), QStringLiteral("cornerGoodFeatures.maxIter"), true, 1, 1, INT_MAX,
              0, true);
    addNumber(cornerBox_, QStringLiteral("eps"), QStringLiteral("cornerGoodFeatures.eps"), false, 0.01, 0, 1000, 2,
              true);

    auto* lk = new QWidget;
    new QFormLayout(lk);
    tabs_->addTab(lk, QStringLiteral("Lucas-Kanade"));
    addNumber(lk, QStringLiteral("errorLimit"), QStringLiteral("LucasK.errorLimit"), false, 10, 0, 1000, 1, false);
    addNumber(lk, QStringLiteral("winSize"), QStringLiteral("LucasK.winSize"), true, 1, 1, 1000, 0, false);
    addNumber(lk, QStringLiteral("maxLevel"), QStringLiteral("LucasK.maxLevel"), true, 1, 0, 20, 0, false);
    addNumber(lk, QStringLiteral("derivLambda"), QStringLiteral("LucasK.derivLambda"), false, 0.1, 0, 1, 1, false);
    addNumber(lk, QStringLiteral("maxIter"), QStringLiteral("LucasK.maxIter"), true, 1, 1, 100000, 0, false);
    addNumber(lk, QStringLiteral("eps"), QStringLiteral("LucasK.eps"), false, 0.1, 0, 1000, 1, false);

    auto* fn = new QWidget;
    auto* fnForm = new QFormLayout(fn);
    tabs_->addTab(fn, QStringLiteral("Farneback"));
    addNumber(fn, QStringLiteral("pyrscale"), QStringLiteral("Farne.pyrscale"), false, 0.1, 0, 1, 1, false);
    addNumber(fn, QStringLiteral("level"), QStringLiteral("Farne.level"), true, 1, 0, 20, 0, false);
    addNumber(fn, QStringLiteral("winsize"), QStringLiteral("Farne.winsize"), true, 1, 1, INT_MAX, 0, false);
    addNumber(fn, QStringLiteral("iter"), QStringLiteral("Farne.iter"), true, 1, 1, INT_MAX, 0, false);
    addNumber(fn, QStringLiteral("polyN"), QStringLiteral("Farne.polyN"), true, 2, 5, 7, 0, false);
    addNumber(fn, QStringLiteral("polysigma"), QStringLiteral("Farne.polysigma"), false, 0.1, 0, 1000, 1, false);
    gaussSw_ = new QCheckBox(QStringLiteral("Gaussian window"));
    gaussSw_->setChecked(variantBoolValue(trackerParamAt(params, QStringLiteral("Farne.gaussSw"))));
    fnForm->addRow(gaussSw_);

    auto* row = new QHBoxLayout;
    track_ = new QPushButton(QStringLiteral("Track"));
    track_->setProperty("tag", 1);
    frames_ = new QLabel;
    frames_->setProperty("tag", 102);
    tracked_ = new QLabel(QStringLiteral("tracked"));
    tracked_->setProperty("tag", 110);
    tracked_->setEnabled(false);
    row->addWidget(track_);
    row->addWidget(frames_, 1);
    row->addWidget(tracked_);
    layout->addLayout(row);

    connect(trackMethod_, &QComboBox::currentIndexChanged, this,
            [this](int i) { tracker_ ? tracker_->setParam(QStringLiteral("trackMethod"), i) : void(); });
    connect(detectMethod_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!tracker_)
            return;
        tracker_->setParam(QStringLiteral("detectMethod"), i);
        setupDetectMethodUI();
        needCalcAction();
    });
    connect(gaussSw_, &QCheckBox::toggled, this,
            [this](bool on) { tracker_ ? tracker_->setParam(QStringLiteral("Farne.gaussSw"), on ? 1 : 0) : void(); });
    connect(track_, &QPushButton::clicked, this, &ParticleTrackerPanel::trackClicked);

    tracker_->ui.showDetection = [this](int64_t startFrame, bool canRun) {
        frames_->setText(QString::number(startFrame));
        track_->setEnabled(canRun);
        tracked_->setEnabled(false);
    };
    tracker_->ui.showProgress = [this](const QString& text) { frames_->setText(text); };
    tracker_->ui.runFinished = [this] {
        track_->setText(QStringLiteral("Track"));
        tracked_->setEnabled(true);
    };
    setupDetectMethodUI();
}

ParticleTrackerPanel::~ParticleTrackerPanel()
{
    if (tracker_)
        tracker_->ui = ParticleTracker::Ui();
}

void ParticleTrackerPanel::detachTracker()
{
    if (tracker_)
        tracker_->ui = ParticleTracker::Ui();
    tracker_ = nullptr;
}

void ParticleTrackerPanel::addNumber(QWidget* page, const QString& label, const QString& path, bool integer,
                                     double step, double min, double max, int decimals, bool detects)
{
    const double value = variantDoubleValue(trackerParamAt(tracker_->params(), path));
    // An int box stores an int, a double box a double: the value keeps the box's kind.
    auto store = [this, path, detects](const auto v) {
        if (!tracker_)
            return;
        tracker_->setParam(path, v);
        if (detects)
            needCalcAction();
    };
    QAbstractSpinBox* box = nullptr;
    if (integer) {
        auto* s = new QSpinBox;
        s->setRange(int(min), int(max));
        s->setSingleStep(int(step));
        s->setValue(int(value));
        connect(s, &QSpinBox::valueChanged, this, [store](int v) { store(v); });
        box = s;
    } else {
        auto* s = new QDoubleSpinBox;
        s->setDecimals(decimals);
        s->setRange(min, max);
        s->setSingleStep(step);
        s->setValue(value);
        connect(s, &QDoubleSpinBox::valueChanged, this, [store](double v) { store(v); });
        box = s;
    }
    box->setObjectName(path);
    box->setKeyboardTracking(false);
    if (auto* form = qobject_cast<QFormLayout*>(page->layout()))
        form->addRow(label, box);
    numbers_.emplace_back(path, box);
}

QWidget* ParticleTrackerPanel::control(int tag) const
{
    switch (tag) {
    case 1: return track_;
    case 102: return frames_;
    case 110: return tracked_;
    default: return nullptr;
    }
}

QAbstractSpinBox* ParticleTrackerPanel::parameterControl(const QString& path) const
{
    for (const auto& [p, box] : numbers_)
        if (p == path)
            return box;
    return nullptr;
}

void ParticleTrackerPanel::needCalcAction()
{
    if (tracker_)
        tracker_->detect();
}

void ParticleTrackerPanel::setupDetectMethodUI()
{
    if (!tracker_)
        return;
    const bool templates = variantBoolValue(tracker_->params().value(QStringLiteral("detectMethod")));
    cornerBox_->setEnabled(!templates);
    SeqImageOnDisk* image = tracker_->image();
    if (templates && image && !image->bacteriaTracker)
        image->doTrackerCommand(4156);
}

void ParticleTrackerPanel::trackClicked()
{
    if (!tracker_)
        return;
    // While a run goes the button stops it after its current step.
    if (tracker_->running()) {
        tracker_->stop();
        return;
    }
    if (tracker_->startRun())
        track_->setText(QStringLiteral("Stop"));
}

bool ParticleTrackerPanel::eventFilter(QObject* watched, QEvent* event)
{
    // By the distance the image window's frame went since the last look (a move event's old
    // position may still be the place asked before the frame was known).
    if (QWidget* owner = parentWidget(); watched == owner && event->type() == QEvent::Move) {
        const QPoint now = owner->frameGeometry().topLeft();
        // The frame itself is placed: a window's position may stand for its content's.
        if (QWindow* handle = windowHandle(); handle && isVisible() && now != ownerAt_)
            handle->setFramePosition(frameGeometry().topLeft() + now - ownerAt_);
        ownerAt_ = now;
    }
    return QWidget::eventFilter(watched, event);
}

void ParticleTrackerPanel::showEvent(QShowEvent* event)
{
    if (QWidget* owner = parentWidget())
        ownerAt_ = owner->frameGeometry().topLeft();
    QWidget::showEvent(event);
}

void ParticleTrackerPanel::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (closed_)
        closed_();
}

// ---- the tool ----

ParticleTrackerTool::ParticleTrackerTool(SeqImageOnDisk* image, SeqTrackerFactories::Closed closed,
                                         QWidget* imageWindow)
    : tracker_(std::make_unique<ParticleTracker>(image, loadParticleTrackerParams()))
{
    panel_ = new ParticleTrackerPanel(tracker_.get(), imageWindow, std::move(closed));
}

ParticleTrackerTool::~ParticleTrackerTool()
{
    // The run stops first; then the panel goes without reaching the tracker.
    if (panel_)
        panel_->detachTracker();
    tracker_.reset();
    delete panel_.data();
}

statusT ParticleTrackerTool::open()
{
    if (!panel_)
        return kErrGeneral;
    panel_->adjustSize();
    // Beside the image window, on its left two points off, top edges aligned (the right side is
    // the trajectory drawer's); on its right where the screen has no room on the left, since a
    // panel off the screen could not be reached.
    if (QWidget* owner = panel_->parentWidget()) {
        const QRect f = owner->frameGeometry();
        // The panel has no frame before it shows: it gets borders as wide as the image window's.
        const int width = panel_->width() + f.width() - owner->geometry().width();
        const QScreen* screen = owner->screen();
        const int leftmost = screen ? screen->availableGeometry().left() : f.left() - 2 - width;
        const int x = f.left() - 2 - width >= leftmost ? f.left() - 2 - width : f.left() + f.width() + 2;
        panel_->move(x, f.top());
        // Where neither side has room, the program's placement puts it on the nearest side of
        // the image window that has, rather than over it.
        placementNS::setWorksOn(panel_, owner);
    }
    panel_->show();
    tracker_->detect();
    return 0;
}

void ParticleTrackerTool::drawResults(QPainter& painter, int panel, const rectT<int>& source,
                                      const rectT<double>& destination)
{
    drawParticleTrackerOverlay(*tracker_, painter, panel, source, destination, darkAppearance());
}

std::unique_ptr<SeqTrackerTool> makeParticleTrackerTool(SeqImageOnDisk* image, SeqTrackerFactories::Closed closed,
                                                        statusT* status, QWidget* imageWindow)
{
    auto tool = std::make_unique<ParticleTrackerTool>(image, std::move(closed), imageWindow);
    const statusT st = tool->open();
    if (status)
        *status = st;
    if (st != 0)
        return nullptr;
    return tool;
}

void drawParticleTrackerOverlay(const ParticleTracker& tracker, QPainter& painter, int panel,
                                const rectT<int>& source, const rectT<double>& destination, bool dark)
{
    const std::vector<ParticleTracker::OverlayItem> items = tracker.overlay(panel, source, destination, dark);
    if (items.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const ParticleTracker::OverlayItem& it : items) {
        const QColor colour = QColor::fromRgbF(it.red, it.green, it.blue, 1.0f);
        if (it.kind == ParticleTracker::OverlayItem::Marker) {
            painter.fillRect(QRectF(it.rect.o.x, it.rect.o.y, it.rect.s.x, it.rect.s.y), colour);
            continue;
        }
        QPainterPath path(QPointF(it.path.front().x, it.path.front().y));
        for (size_t i = 1; i < it.path.size(); ++i)
            path.lineTo(it.path[i].x, it.path[i].y);
        painter.setPen(QPen(colour, it.lineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}
