#include "lib/QvNeuron/ns/src/gui/nsclassifiereditor.h"

#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

std::string micrometres(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f \u00b5m", double(value));
    return text;
}

// Rounding as the drawing does it: add one half and cut off.
int roundHalfUp(double v) { return int(v + 0.5); }

} // namespace

SampleEditor::SampleEditor(NsSpinesClassifier* classifier, SampleEditorControls& controls)
    : classifier_(classifier), controls_(controls)
{
}

bool SampleEditor::open()
{
    if (!classifier_)
        return false;
    count_ = ns_spines_classifier_num_samples(classifier_);
    if (count_ == 0)
        return false;
    zoom_ = 3.0f;
    number_ = 1;
    if (ns_spines_classifier_num_classes(classifier_) == 0)
        return false;
    // One float per output the samples hold: a classifier file from elsewhere may give them more
    // outputs than it has classes (read past a buffer of one per class) or fewer (a class chosen
    // beyond them would be stored as none).
    const uint64_t outputs = ns_spines_classifier_num_sample_outputs(classifier_);
    if (outputs == 0)
        return false;
    outputs_.assign(outputs, 0.0f);
    for (const NsSpinesClass& c : classifier_->classes)
        controls_.addClassName(c.name);
    showSample();
    showZoom();
    return true;
}

bool SampleEditor::currentSample(float inputs[kSampleInputs], std::string* className)
{
    if (!classifier_ || number_ < 1 || outputs_.empty())
        return false;
    if (ns_error_is_failure(
            ns_spines_classifier_get_sample(classifier_, number_ - 1, inputs, kSampleInputs, outputs_.data())))
        return false;
    if (className) {
        const int32_t value = int32_t(ns_spines_classifier_best_class(outputs_.data(), outputs_.size()));
        const NsSpinesClassPos cls = ns_spines_classifier_find_class_by_value(classifier_, value);
        *className = cls != classifier_->classes.end() ? cls->name : std::string();
    }
    return true;
}

void SampleEditor::showSample()
{
    float in[kSampleInputs];
    std::string name;
    if (!currentSample(in, &name))
        return;
    char position[64];
    std::snprintf(position, sizeof position, "%u of %u", unsigned(number_), unsigned(count_));
    controls_.setText(nsEditorTag::Position, position);
    controls_.setText(nsEditorTag::HeadDiameter, micrometres(in[0]));
    controls_.setText(nsEditorTag::NeckDiameter, micrometres(in[1]));
    controls_.setText(nsEditorTag::BaseWidth, micrometres(in[5]));
    controls_.setText(nsEditorTag::Height, micrometres(in[3]));
    char angle[64];
    std::snprintf(angle, sizeof angle, "%f \u00b0", double(in[6]));
    controls_.setText(nsEditorTag::Angle, angle);
    if (!name.empty() && controls_.hasClassName(name))
        controls_.selectClassName(name);
}

void SampleEditor::showZoom()
{
    char text[64];
    std::snprintf(text, sizeof text, "View: %d.0 \u00b5m x %d.0 \u00b5m", int(zoom_), int(zoom_));
    controls_.setText(nsEditorTag::Zoom, text);
}

void SampleEditor::changeClass()
{
    const std::string name = controls_.selectedClassName();
    if (name.size() >= 128)
        return;
    const NsSpinesClassPos cls = ns_spines_classifier_find_class_by_name(classifier_, name.c_str());
    if (cls == classifier_->classes.end())
        return;
    float in[kSampleInputs];
    if (!currentSample(in, nullptr))
        return;
    if (ns_error_is_failure(ns_spines_classifier_class_output(classifier_, cls, outputs_.data(), outputs_.size())))
        return;
    if (ns_error_is_failure(
            ns_spines_classifier_set_sample(classifier_, number_ - 1, in, kSampleInputs, outputs_.data())))
        return;
    controls_.redraw();
}

void SampleEditor::item(int tag, int notify)
{
    const uint64_t before = number_;
    switch (tag) {
    case nsEditorTag::First: number_ = 1; break;
    case nsEditorTag::Last: number_ = count_; break;
    case nsEditorTag::Previous:
        if (number_ >= 2)
            --number_;
        break;
    case nsEditorTag::Next:
        if (number_ < count_)
            ++number_;
        break;
    case nsEditorTag::ZoomOut:
    case nsEditorTag::ZoomIn:
        if (tag == nsEditorTag::ZoomOut && zoom_ > 1)
            zoom_ = std::max(1.0f, zoom_ - 1);
        else if (tag == nsEditorTag::ZoomIn && zoom_ < 6)
            zoom_ = std::min(6.0f, zoom_ + 1);
        showZoom();
        controls_.redraw();
        return;
    case nsEditorTag::Delete:
        if (ns_error_is_failure(ns_spines_classifier_remove_sample(classifier_, number_ - 1)))
            return;
        --count_;
        if (count_ == 0) {
            controls_.quit(0);
            return;
        }
        number_ = std::min(number_, count_);
        showSample();
        controls_.redraw();
        return;
    case nsEditorTag::Classes:
        if (notify == 1)
            changeClass();
        return;
    default: return;
    }
    if (number_ != before) {
        showSample();
        controls_.redraw();
    }
}

std::vector<SampleShape> sampleEditorDrawing(const float in[kSampleInputs], const std::string& className, int w,
                                             int h, float zoom)
{
    std::vector<SampleShape> out;
    if (w <= 0 || h <= 0)
        return out;
    auto rect = [&](SampleShape::Kind kind, SampleShape::Colour colour, QRectF r) {
        out.push_back(SampleShape{kind, colour, r, {}, {}});
    };
    auto poly = [&](SampleShape::Kind kind, SampleShape::Colour colour, std::vector<QPointF> points) {
        out.push_back(SampleShape{kind, colour, {}, std::move(points), {}});
    };
    const QRectF outline(0, 0, w, h);
    const double s = double(zoom) / w;
    const double cx = w / 2;
    const double base = 0.9 * h;
    const int baseLine = int(0.9 * h);

    rect(SampleShape::FillRect, SampleShape::DarkGrey, outline);
    rect(SampleShape::FillRect, SampleShape::Background, QRectF(0, baseLine, w, h - baseLine));
    rect(SampleShape::StrokeRect, SampleShape::Foreground, outline);

    const double top = base - in[3] / s;
    const int neckTop = std::min(int(base - (in[3] - in[0]) / s / 3), baseLine);
    const double neckHalf = in[1] / 2 / s;
    if (in[1] > in[0]) {
        // A neck wider than the head tapers from the head's centre line.
        const double r = in[0] / 2 / s;
        const int yc = int(top + r);
        poly(SampleShape::FillPolygon, SampleShape::Background,
             {{cx - r, double(yc)}, {cx + r - 1, double(yc)}, {cx + neckHalf, double(neckTop)},
              {cx - neckHalf, double(neckTop)}});
    } else {
        const double y0 = top + in[0] / 2 / s;
        rect(SampleShape::FillStrokeRect, SampleShape::Background,
             QRectF(QPointF(cx - neckHalf, y0), QPointF(cx + neckHalf, double(baseLine))));
    }
    if (neckTop < baseLine) {
        const double b = in[5] / 2 / s;
        poly(SampleShape::FillPolygon, SampleShape::Background,
             {{cx - neckHalf, double(neckTop)}, {cx + neckHalf - 1, double(neckTop)}, {cx + b, double(baseLine)},
              {cx - b, double(baseLine)}});
    }
    const QRectF head(cx - in[0] / 2 / s, top, in[0] / s, in[0] / s);
    rect(SampleShape::FillEllipse, SampleShape::Background, head);
    rect(SampleShape::StrokeEllipse, SampleShape::Foreground, head);

    // The angle key: a vertical and a rightward stroke with a half circle, and the spine's angle
    // as a white arrow.
    const int length = h / 8;
    const QPointF o(8, h / 8 + 8);
    poly(SampleShape::Line, SampleShape::Foreground, {o, {o.x(), o.y() - length}});
    poly(SampleShape::Line, SampleShape::Foreground, {o, {o.x(), o.y() + length}});
    poly(SampleShape::Line, SampleShape::Foreground, {o, {o.x() + length, o.y()}});
    std::vector<QPointF> arc;
    for (int t = 90; t <= 270; t += 5) {
        const double a = t * M_PI / 180;
        arc.push_back({o.x() + 5 * std::cos(a), o.y() + 5 * std::sin(a)});
    }
    poly(SampleShape::Polyline, SampleShape::Foreground, std::move(arc));
    const double a = double(in[6]) * M_PI / 180;
    const QPointF tip(8 + roundHalfUp(length * std::cos(a)), o.y() - roundHalfUp(length * std::sin(a)));
    poly(SampleShape::Line, SampleShape::White, {o, tip});
    const double head6 = h / 6.0;
    for (double turn : {135.0, 225.0}) {
        const double b = a + turn * M_PI / 180;
        poly(SampleShape::Line, SampleShape::White,
             {tip, {tip.x() + roundHalfUp(head6 * std::cos(b)), tip.y() - roundHalfUp(head6 * std::sin(b))}});
    }
    out.push_back(SampleShape{SampleShape::Text, SampleShape::White, {}, {QPointF(w / 2, 0.95 * h)},
                              QString::fromStdString(className)});
    rect(SampleShape::StrokeRect, SampleShape::Foreground, outline);
    return out;
}
