#include "tests/plot/plotTestSupport.h"

#include <QDateTime>

namespace plottest {

rectT<double> FakeHost::bounds() const { return rect; }

vec2<double> FakePlacard::sizeWithText(const QString& t, bool) { return {charWidth * t.size(), 12}; }

void FakePlacard::setText(const QString& t, const vec2<double>& p, bool)
{
    text = t;
    pos = p;
    hidden = false;
}

void RecordingCanvas::clipRect(const rectT<double>& r) { ops.push_back({Op::Clip, current, {}, {}, {0, 0}, r}); }
void RecordingCanvas::stroke(const graph::Path& p) { ops.push_back({Op::Stroke, current, p, {}, {0, 0}, {}}); }
void RecordingCanvas::fill(const graph::Path& p) { ops.push_back({Op::Fill, current, p, {}, {0, 0}, {}}); }

void RecordingCanvas::drawText(const QString& t, const vec2<double>& pt, const graph::TextAttributes& a)
{
    ops.push_back({Op::Text, a.color ? *a.color : graph::Color{}, {}, t, pt, {}});
}

void RecordingCanvas::drawBitmap(const rectT<double>& dest, int w, int h, int, int64_t rowBytes,
                                 const unsigned char* bytes, const std::vector<uint32_t>*, bool flip)
{
    ops.push_back({Op::Bitmap, current, {}, {}, {0, 0}, dest});
    lastBitmap.assign(bytes, bytes + rowBytes * h);
    lastFlip = flip;
    (void)w;
}

std::vector<QString> RecordingCanvas::texts() const
{
    std::vector<QString> out;
    for (const Op& o : ops)
        if (o.kind == Op::Text)
            out.push_back(o.text);
    return out;
}

RecordingIgor::RecordingIgor() { graph::setIgorLink(this); }
RecordingIgor::~RecordingIgor() { graph::setIgorLink(nullptr); }

int64_t RecordingIgor::doScript(const QString& c)
{
    commands << c;
    if (!failCommandText.isEmpty() && c.contains(failCommandText))
        return 266;
    return 0;
}

int64_t RecordingIgor::loadWave(const graph::IgorWave& w, const void* data, bool)
{
    const int n = int(waves.size());
    waves.push_back(w);
    std::vector<double> vals;
    for (int64_t i = 0; i < w.points && data; ++i) {
        switch (w.type) {
        case graph::kIgorFloat64:
            vals.push_back(static_cast<const double*>(data)[i]);
            break;
        case graph::kIgorInt32:
            vals.push_back(static_cast<const int*>(data)[i]);
            break;
        case graph::kIgorInt8:
            vals.push_back(static_cast<const unsigned char*>(data)[i]);
            break;
        default:
            break;
        }
    }
    waveValues.push_back(vals);
    return n == failWaveNumber ? 266 : 0;
}

QDateTime RecordingIgor::now() const { return QDateTime(QDate(2024, 9, 5), QTime(13, 4, 5, 678)); }

const graph::IgorWave* RecordingIgor::wave(const QString& name) const
{
    for (const auto& w : waves)
        if (w.name == name)
            return &w;
    return nullptr;
}

} // namespace plottest
