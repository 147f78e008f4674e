#include "sequence/core/view/AutoPlaceRoiDialog.h"

#include "sequence/core/SeqImageOptionMenu.h"
#include "sequence/core/view/SeqImageRoiDialogs.h"
#include "platform/gui/WindowPlacementNS.h"
#include "core/pref.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <type_traits>

namespace {

// A number field whose arrows, keys and wheel step within the range a drag of the value keeps to,
// while a number typed into it or set from the plane (a threshold above 32767 on a 16-bit or float
// image, a minimum pixel count above 100,000 on a large frame) is taken as it is.
template <class Box>
class AutoPlaceDragField : public Box {
public:
    AutoPlaceDragField(double lo, double hi, QWidget* parent) : Box(parent), lo_(lo), hi_(hi)
    {
        // The widest values the field can hold.
        if constexpr (std::is_same_v<Box, QSpinBox>)
            this->setRange(int(lo), 2147483647);
        else
            this->setRange(-2147483647.0, 2147483647.0);
    }
    void stepBy(int steps) override
    {
        const double v = double(this->value());
        const double stepped = v + double(steps) * double(this->singleStep());
        const double target = std::clamp(stepped, std::min(v, lo_), std::max(v, hi_));
        if constexpr (std::is_same_v<Box, QSpinBox>)
            this->setValue(int(target));
        else
            this->setValue(target);
    }

protected:
    typename Box::StepEnabled stepEnabled() const override
    {
        typename Box::StepEnabled on = Box::stepEnabled();
        if (double(this->value()) >= hi_)
            on &= ~Box::StepUpEnabled;
        if (double(this->value()) <= lo_)
            on &= ~Box::StepDownEnabled;
        return on;
    }

private:
    double lo_, hi_;
};

} // namespace

AutoPlaceRoiDialog::AutoPlaceRoiDialog(SeqImage* seq, QWidget* parent)
    : QDialog(parent), model_(std::make_unique<SeqAutoPlaceRoiWatershed>(seq))
{
    filling_ = true;
    setWindowTitle(QStringLiteral("automatic ROI set by watershed"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const vec2<int> size = seqRoiGlobals().clickSize;
    width = new QSpinBox(this);
    width->setRange(1, 10000);
    width->setValue(size.x);
    height = new QSpinBox(this);
    height->setRange(1, 10000);
    height->setValue(size.y);
    threshold = new AutoPlaceDragField<QDoubleSpinBox>(-32767, 32767, this);
    threshold->setDecimals(1);
    minPixels = new AutoPlaceDragField<QSpinBox>(1, 100000, this);
    minPixels->setValue(Pref(QStringLiteral("SeqImageAutoPlaceRoiWatershed_minPixN")).intValue(20));
    channel = new QComboBox(this);
    const int64_t channels = seq ? std::max<int64_t>(seq->channelCount(), 1) : 1;
    for (int64_t c = 1; c <= channels; ++c)
        channel->addItem(QStringLiteral("chan %1").arg(c));
    channel->setCurrentIndex(int(model_->channel()));
    channel->setVisible(model_->channelChoiceShown());
    sdFactor = new QDoubleSpinBox(this);
    sdFactor->setRange(1, 100000);
    sdFactor->setValue(Pref(QStringLiteral("SeqImageAutoPlaceRoiWatershed_sd")).floatValue(2.0f));
    fromStatistics = new QPushButton(QStringLiteral("mean + SD"), this);
    placed = new QLabel(QStringLiteral("0"), this);
    form->addRow(QStringLiteral("ROI width"), width);
    form->addRow(QStringLiteral("ROI height"), height);
    form->addRow(QStringLiteral("threshold"), threshold);
    form->addRow(QStringLiteral("min pixels"), minPixels);
    if (model_->channelChoiceShown())
        form->addRow(QStringLiteral("channel"), channel);
    auto* sdRow = new QHBoxLayout;
    sdRow->addWidget(sdFactor);
    sdRow->addWidget(fromStatistics);
    form->addRow(QStringLiteral("SD factor"), sdRow);
    form->addRow(QStringLiteral("ROIs"), placed);
    layout->addLayout(form);
    addRoiDialogButtons(this, layout);
    auto replace = [this] {
        if (!filling_)
            place();
    };
    connect(width, qOverload<int>(&QSpinBox::valueChanged), this, replace);
    connect(height, qOverload<int>(&QSpinBox::valueChanged), this, replace);
    connect(threshold, qOverload<double>(&QDoubleSpinBox::valueChanged), this, replace);
    connect(minPixels, qOverload<int>(&QSpinBox::valueChanged), this, [replace](int v) {
        Pref(QStringLiteral("SeqImageAutoPlaceRoiWatershed_minPixN")).setValue(v);
        replace();
    });
    auto statistics = [this] {
        Pref(QStringLiteral("SeqImageAutoPlaceRoiWatershed_sd")).setValue(sdFactor->value());
        threshold->setValue(model_->thresholdFromStatistics(sdFactor->value()));
        place();
    };
    connect(sdFactor, &QDoubleSpinBox::editingFinished, this, statistics);
    connect(fromStatistics, &QPushButton::clicked, this, statistics);
    connect(channel, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int c) {
        const int64_t t = model_->setChannel(c);
        filling_ = true;
        threshold->setValue(double(t));
        filling_ = false;
        place();
    });
    threshold->setValue(double(model_->setChannel(model_->channel())));
    filling_ = false;
    place();
    if (parent)
        placeBeside(parent->window());
}

void AutoPlaceRoiDialog::placeBeside(const QWidget* window) { placementNS::placeDialogBeside(this, window, 0); }

AutoPlaceRoiDialog::~AutoPlaceRoiDialog() = default;

void AutoPlaceRoiDialog::place()
{
    const int64_t n = model_->place(width->value(), height->value(), threshold->value(), minPixels->value());
    placed->setText(QString::number(n));
}

void AutoPlaceRoiDialog::done(int r)
{
    if (r == QDialog::Accepted)
        model_->accept();
    else
        model_->cancel();
    QDialog::done(r);
}
