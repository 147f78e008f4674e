#include "devices/view/FocusControlDialog.h"

#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr int kFocusNumberTags[] = {3, 5, 7, 9, 11};
constexpr int kFocusPowerTags[] = {51, 52, 53, 54, 55};

double& focusNumberOf(FocusControl::Controls& c, int tag)
{
    switch (tag) {
    case 3: return c.current;
    case 5: return c.start;
    case 7: return c.end;
    case 9: return c.steps;
    default: return c.step;
    }
}

// The step field: a focus series' step is typed to the thousandth of a µm (0.25 µm is a common
// z step), and shown with one decimal unless it was typed finer.
class FocusStepBox : public QDoubleSpinBox {
public:
    explicit FocusStepBox(QWidget* parent) : QDoubleSpinBox(parent) { setDecimals(3); }

protected:
    QString textFromValue(double v) const override
    {
        const bool oneDecimal = std::fabs(v * 10.0 - std::round(v * 10.0)) < 1e-6;
        QString text = locale().toString(v, 'f', oneDecimal ? 1 : decimals());
        text.remove(locale().groupSeparator());
        if (!oneDecimal)
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
        return text;
    }
};

} // namespace

FocusPowerPlot::FocusPowerPlot(FocusControl* model, QWidget* parent) : GraphViewNS(parent), model_(model)
{
    setObjectName(QStringLiteral("aomPlot"));
    setMinimumSize(200, 130);
    setDelegate(this);
    graph::Graph* g = graph();
    g->deleteAllPlots();
    if (g->xAxes.count() == 0)
        g->addAxisX();
    if (g->yAxes.count() == 0)
        g->addAxisY();
    g->appendPlot(new graph::PlotXY<double, double>(g, g->firstYAxis(), g->firstXAxis()));
}

FocusPowerPlot::~FocusPowerPlot() { setDelegate(nullptr); }

void FocusPowerPlot::reload() { clearDataAndSetNeedsDisplay(); }

std::optional<bool> FocusPowerPlot::graphViewLoadData(GraphViewNS* view)
{
    graph::Graph* g = view->graph();
    if (g->xAxes.count() == 0)
        g->addAxisX();
    if (g->yAxes.count() == 0)
        g->addAxisY();
    const FocusControl::Controls& c = model_->controls;
    g->firstXAxis()->setRange(c.start, c.end);
    g->firstYAxis()->setRange(0.0, 100.0);
    auto* curve = g->plots.count() > 0 ? dynamic_cast<graph::PlotXY<double, double>*>(g->plots.elementAt(0)) : nullptr;
    if (!curve)
        return false;
    curve->clearData();
    const int32_t n = int32_t(view->width());
    std::vector<double> ys = model_->powerCurve(n);
    if (ys.empty())
        return false;
    // The heights the values stand at: evenly spaced from the start to the end height.
    std::vector<double> zs(ys.size());
    for (size_t i = 0; i < zs.size(); ++i)
        zs[i] = zs.size() > 1 ? c.start + double(i) * (c.end - c.start) / double(zs.size() - 1) : c.start;
    const arrayT<double> x(zs.data(), int64_t(zs.size()));
    curve->addData(arrayT<double>(ys.data(), int64_t(ys.size())), &x);
    return true;
}

FocusControlDialog::FocusControlDialog(FocusControl* model, ArduinoMouse* mouse, QWidget* parent)
    : QDialog(parent), model_(model), mouse_(mouse)
{
    setWindowTitle(QStringLiteral("Focus Control"));
    auto* grid = new QGridLayout(this);
    int row = 0;

    auto* online = new QPushButton(QStringLiteral("On line"), this);
    online->setCheckable(true);
    add(1, online);
    grid->addWidget(online, row++, 0, 1, 2);

    const char* numberTitles[] = {"Focus (µm)", "From (µm)", "To (µm)", "Steps", "Step (µm)"};
    for (int i = 0; i < 5; ++i) {
        const int tag = kFocusNumberTags[i];
        auto* box = tag == 11 ? new FocusStepBox(this) : new QDoubleSpinBox(this);
        box->setKeyboardTracking(false);
        if (tag != 11)
            box->setDecimals(tag == 9 ? 0 : 1);
        box->setRange(-1e9, 1e9);
        add(tag, box);
        grid->addWidget(new QLabel(QString::fromUtf8(numberTitles[i]), this), row, 0);
        grid->addWidget(box, row++, 1);
        connect(box, &QDoubleSpinBox::editingFinished, this, [this, tag] { numberEdited(tag); });
        // The spin box tells of typed text only when the typing ends; its line edit at once.
        if (QLineEdit* edit = tag == 3 ? box->findChild<QLineEdit*>() : nullptr)
            connect(edit, &QLineEdit::textEdited, this, [this] { typingHeight_ = true; });
    }

    struct Button {
        int tag;
        const char* title;
        bool check;
    } buttons[] = {{20, "Series with live image", true}, {21, "Series with sequence", true},
                   {30, "Variable exposure", true},      {32, "From = current", false},
                   {33, "To = current", false},          {34, "Drive 1", false},
                   {40, "Drive 2", false},               {50, "Panel switch", false}};
    for (const Button& b : buttons) {
        QAbstractButton* w = b.check ? static_cast<QAbstractButton*>(new QCheckBox(QString::fromUtf8(b.title), this))
                                     : new QPushButton(QString::fromUtf8(b.title), this);
        add(b.tag, w);
        grid->addWidget(w, row++, 0, 1, 2);
        const int tag = b.tag;
        connect(w, &QAbstractButton::clicked, this, [this, tag, w] {
            if (refreshing_)
                return;
            if (tag == 20)
                model_->controls.withLiveImage = w->isChecked();
            else if (tag == 21)
                model_->controls.withSequence = w->isChecked();
            else if (tag == 30)
                model_->controls.variableExposure = w->isChecked();
            else
                model_->action(tag);
            refresh();
        });
    }
    connect(online, &QPushButton::clicked, this, [this] {
        model_->action(1);
        refresh();
    });

    // The window has no default button: Return in a field ends the typing, as the Mac's fields
    // do, and never presses "On line" (the first push button, which a dialog makes its default),
    // which would take the drive off line while a height is typed.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto* formula = new QLineEdit(this);
    add(31, formula);
    grid->addWidget(formula, row++, 0, 1, 2);
    connect(formula, &QLineEdit::editingFinished, this, [this, formula] { model_->controls.formula = formula->text(); });

    auto* power = new QGroupBox(QStringLiteral("Power"), this);
    power->setObjectName(QStringLiteral("boxAOM"));
    auto* pg = new QGridLayout(power);
    const char* powerTitles[] = {"Level at start", "Level at end", "α", "β", "λ"};
    for (int i = 0; i < 5; ++i) {
        const int tag = kFocusPowerTags[i];
        auto* f = new QLineEdit(power);
        add(tag, f);
        pg->addWidget(new QLabel(QString::fromUtf8(powerTitles[i]), power), i, 0);
        pg->addWidget(f, i, 1);
        connect(f, &QLineEdit::editingFinished, this, [this, tag, f] {
            if (refreshing_)
                return;
            bool ok = false;
            const double v = f->text().trimmed().toDouble(&ok);
            model_->setPowerField(tag, ok ? v : NAN);
            refresh();
        });
    }
    plot_ = new FocusPowerPlot(model_, power);
    pg->addWidget(plot_, 5, 0, 1, 2);
    grid->addWidget(power, row++, 0, 1, 2);

    autofocusBox_ = new QGroupBox(QStringLiteral("Autofocus"), this);
    autofocusBox_->setObjectName(QStringLiteral("boxAutofocus"));
    grid->addWidget(autofocusBox_, row++, 0, 1, 2);

    model_->exposeAdjust.plotChanged = [this] { plot_->reload(); };
    model_->controlsChanged = [this] { refresh(); };
    model_->currentChanged = [this] { showCurrentHeight(); };
    model_->windowOpen = true;
    model_->controls.step = FocusControl::storedInterval();
    for (int tag : kFocusNumberTags)
        if (const auto s = model_->slideSetup(tag)) {
            auto* box = static_cast<QDoubleSpinBox*>(control(tag));
            // A bound that is not a number leaves that side open.
            double lo = std::isnan(s->low) ? -1e9 : s->low;
            double hi = std::isnan(s->high) ? 1e9 : s->high;
            if (lo > hi)
                std::swap(lo, hi);
            box->setRange(lo, hi);
            box->setSingleStep(s->increment);
        }
    model_->updateControls();
    refresh();

    idleTimer_ = new QTimer(this);
    connect(idleTimer_, &QTimer::timeout, this, [this] { model_->idle(); });
    idleTimer_->start(500);
    if (mouse_)
        mouse_->addReceiver(this);
}

FocusControlDialog::~FocusControlDialog()
{
    // The window's own handling goes first: as the dialog goes on closing, a field that had the
    // keyboard loses it and ends its typing, which must reach nothing of this window.
    for (const auto& [tag, w] : controls_)
        QObject::disconnect(w, nullptr, this, nullptr);
    if (mouse_)
        mouse_->removeReceiver(this);
    model_->windowOpen = false;
    model_->controlsChanged = nullptr;
    model_->currentChanged = nullptr;
    model_->exposeAdjust.plotChanged = nullptr;
}

void FocusControlDialog::add(int tag, QWidget* w)
{
    w->setObjectName(QString::number(tag));
    controls_[tag] = w;
}

QWidget* FocusControlDialog::control(int tag) const
{
    const auto it = controls_.find(tag);
    return it == controls_.end() ? nullptr : it->second;
}

void FocusControlDialog::arduinoMouseEvent(const ArduinoMouseEvent& event)
{
    if (event.wheel == 0 || !FocusDrive::shared())
        return;
    const int count = event.wheel;
    QMetaObject::invokeMethod(
        this,
        [this, count] {
            model_->wheel(count);
            if (FocusDrive* d = FocusDrive::shared())
                model_->controls.current = d->relativeOf(d->value());
            refresh();
        },
        Qt::QueuedConnection);
}

void FocusControlDialog::showCurrentHeight()
{
    // A height being typed stays the user's until Return or leaving the field.
    if (typingHeight_)
        return;
    auto* box = static_cast<QDoubleSpinBox*>(control(3));
    refreshing_ = true;
    box->setValue(model_->controls.current);
    refreshing_ = false;
}

void FocusControlDialog::numberEdited(int tag)
{
    if (refreshing_)
        return;
    if (tag == 3)
        typingHeight_ = false;
    auto* box = static_cast<QDoubleSpinBox*>(control(tag));
    focusNumberOf(model_->controls, tag) = box->value();
    model_->action(tag);
    refresh();
}

void FocusControlDialog::refresh()
{
    refreshing_ = true;
    FocusControl::Controls& c = model_->controls;
    static_cast<QPushButton*>(control(1))->setChecked(c.online);
    for (int tag : kFocusNumberTags) {
        auto* box = static_cast<QDoubleSpinBox*>(control(tag));
        const double v = focusNumberOf(c, tag);
        if (std::isfinite(v))
            box->setValue(v);
    }
    static_cast<QCheckBox*>(control(20))->setChecked(c.withLiveImage);
    static_cast<QCheckBox*>(control(21))->setChecked(c.withSequence);
    static_cast<QCheckBox*>(control(30))->setChecked(c.variableExposure);
    control(30)->setEnabled(c.variableExposureEnabled);
    auto* formula = static_cast<QLineEdit*>(control(31));
    formula->setText(c.formula);
    formula->setVisible(c.formulaShown);
    for (int tag : kFocusPowerTags)
        static_cast<QLineEdit*>(control(tag))->setText(QString::number(FocusControl::powerField(tag), 'g', 7));
    // The start or end height may have moved: the x axis and the curve follow.
    plot_->reload();
    refreshing_ = false;
}
