#include "sequence/roi/RoiText.h"

#include "core/saturatingCast.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <cstdlib>

namespace {

rectT<int> rectAt(const refsT<Roi>& rois, int32_t i, int64_t frame) { return roiRectInt(rois, i, frame, frame); }

rectT<double> recordRect(const RoiRecord& r, int format)
{
    const float w = format == 2 ? r[2] - r[0] : r[2];
    const float h = format == 2 ? r[3] - r[1] : r[3];
    return rectT<double>(double(r[0]), double(r[1]), double(w), double(h));
}

} // namespace

QString roiListAsText(const refsT<Roi>& rois, int64_t frameCount)
{
    bool changes = false;
    for (int64_t i = 0; i < rois.count(); ++i)
        changes = changes || rois.elementAt(i)->elements.count() >= 2;
    const int64_t blocks = changes ? std::max<int64_t>(frameCount, 1) : 1;
    QString out;
    for (int64_t f = 0; f < blocks; ++f)
        for (int32_t i = 0; i < int32_t(rois.count()); ++i) {
            const rectT<int> r = rectAt(rois, i, f);
            // Normalised in 64 bits: a rectangle at the ends of the integer range cannot wrap.
            const int64_t left = int64_t(r.o.x) + std::min(r.s.x, 0), top = int64_t(r.o.y) + std::min(r.s.y, 0);
            out += QStringLiteral("%1\t%2\t%3\t%4\n")
                       .arg(qlonglong(left))
                       .arg(qlonglong(top))
                       .arg(std::llabs(qlonglong(r.s.x)))
                       .arg(std::llabs(qlonglong(r.s.y)));
        }
    return out;
}

std::vector<RoiRecord> roiTextRecords(const QString& text)
{
    std::vector<float> numbers;
    const QStringList tokens = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString& t : tokens) {
        // Read in double range and narrowed, as a float read does: a number too small for a
        // float is 0 and one too large is infinite (refused whole later), and neither ends the
        // reading as a token that is not a number does.
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (!ok)
            break;
        numbers.push_back(float(v));
    }
    std::vector<RoiRecord> recs;
    for (size_t k = 0; k + 3 < numbers.size(); k += 4)
        recs.push_back({numbers[k], numbers[k + 1], numbers[k + 2], numbers[k + 3]});
    return recs;
}

statusT roiListFromText(const QString& text, int format, bool perFrame, int64_t frameCount, refsT<Roi>& out)
{
    const std::vector<RoiRecord> recs = roiTextRecords(text);
    if (recs.empty())
        return errorMessage("No text data in the clipboard for ROI");
    const int64_t F = std::max<int64_t>(frameCount, 1);
    const int64_t R = int64_t(recs.size());
    const int64_t N = perFrame ? R / F : R;
    const int64_t used = perFrame ? N * F : N;
    for (int64_t k = 0; k < used; ++k) {
        const rectT<double> r = recordRect(recs[size_t(k)], format);
        if (!std::isfinite(r.o.x) || !std::isfinite(r.o.y) || !std::isfinite(r.s.x) || !std::isfinite(r.s.y))
            return errorMessage("The ROI text holds a value that is not a finite number.");
    }
    while (out.count() > 0)
        out.deleteAt(out.count() - 1);
    for (int64_t j = 0; j < N; ++j)
        out.add(Roi(recordRect(recs[size_t(j)], format)));
    if (!perFrame)
        return kNoErr;
    for (int64_t f = 0; f < F; ++f)
        for (int64_t j = 0; j < N; ++j) {
            const rectT<double> r = recordRect(recs[size_t(f * N + j)], format);
            const rectT<int> want(saturatingTrunc<int>(r.o.x), saturatingTrunc<int>(r.o.y), saturatingTrunc<int>(r.s.x),
                                  saturatingTrunc<int>(r.s.y));
            const rectT<int> have = rectAt(out, int32_t(j), f);
            if (want.o == have.o && want.s == have.s)
                continue;
            Roi::Element e;
            e.startFrame = f;
            e.rect = rectT<double>(want.o.x, want.o.y, want.s.x, want.s.y);
            e.rectDirty = false;
            out.elementAt(j)->setShapeFrom(e, false, F);
        }
    return kNoErr;
}
