// The sequence's items of the image information text.
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqInfoRichText.h"

#include "sequence/core/SeqImageOffline.h"
#include "image/core/memoOut.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {
// While the rich text is built: where each ROI number stands in the text (start, length, ROI).
struct RoiNumberSpan {
    qsizetype start = 0, length = 0;
    int64_t roi = 0;
};
thread_local std::vector<RoiNumberSpan>* tRoiNumberSpans = nullptr;
}  // namespace

QString SeqImage::infoText(const MemoOutOption* options)
{
    const MemoOutOption o = options ? *options : MemoOutOption();
    const char c = delimiterChar(o);
    const QString sep = c == ',' ? QStringLiteral(", ") : QString(QChar::fromLatin1(c));
    QString text = BioImage::infoText(options);
    const auto append = [&](const QString& piece) {
        if (!text.isEmpty())
            text += sep;
        text += piece;
    };

    // The external F0 image, while its window is open.
    if (ratio.usesExternalF0())
        if (const auto* offline = dynamic_cast<const SeqImageOffline*>(this))
            if (auto* f0 = dynamic_cast<SeqImageOnDisk*>(offline->ownedF0Image()); f0 && f0->windowOpen)
                append(QStringLiteral("Fbase is external file (%1)").arg(f0->dataIDString().left(11)));

    // The tomography's section line, while its window is open.
    if (vec2<vec2<double>> line{}; hooks().tomographyLine && hooks().tomographyLine(this, &line))
        append(QStringLiteral("tomography(%1 %2)-(%3 %4))")
                   .arg(saturatingTrunc<int64_t>(line.x.x))
                   .arg(saturatingTrunc<int64_t>(line.x.y))
                   .arg(saturatingTrunc<int64_t>(line.y.x))
                   .arg(saturatingTrunc<int64_t>(line.y.y)));

    const int64_t n = roiList.count();
    if ((o.roiRects || o.roiMeanF1) && n > 0) {
        append(QStringLiteral("ROI"));
        bool perFrame = false;
        for (int64_t i = 0; i < n && !perFrame; ++i)
            perFrame = roiList.elementAt(i)->elements.count() >= 2;
        if (perFrame)
            text += QStringLiteral("(uniqueRoi/Frame)");
        if (o.roiRects && (ignoreMaskedPixels || ratio.cutoffDimmPixel || ratio.autoMask)) {
            text += QStringLiteral("(ignored pixels");
            bool threshold = false;
            if (ratio.autoMask) {
                text += QStringLiteral(" under thres");
                threshold = true;
            }
            if (ratio.cutoffDimmPixel) {
                text += QString::fromLatin1(threshold ? "/" : " ") + QStringLiteral("under thres(f1)");
                threshold = true;
            }
            if (ignoreMaskedPixels)
                text += QString::fromLatin1(threshold ? "/" : " ") + QStringLiteral("masked");
            text += QStringLiteral(")");
        }
    }
    if (haltPlotUpdate)
        return text;

    SeqFrameGeometry g;
    const bool measurable = dataLoaded && frameGeometry(&g) && hooks().roiMeanOfFrameCore;
    const auto mean = [&](int32_t roi, int32_t channel) {
        const void* data = frameChannelData(currentFrame, channel, currentZSlice());
        return data ? double(hooks().roiMeanOfFrameCore(this, currentFrame, roi, channel, data, g.pixelType)) : 0.0;
    };
    for (int64_t i = 0; i < n; ++i) {
        bool separated = false;
        if (o.roiNumbers) {
            text += sep;
            const QString number = QStringLiteral("%1:").arg(i + 1);
            if (tRoiNumberSpans)
                tRoiNumberSpans->push_back({text.size(), number.size(), i});
            text += number;
            separated = true;
        }
        if (o.roiRects) {
            const rectT<int> r = seqImageRoiRectInt(this, int32_t(i), -1);
            text += (separated ? QString() : sep) +
                    QStringLiteral("(%1 %2 %3 %4)").arg(r.minX()).arg(r.minY()).arg(r.maxX()).arg(r.maxY());
        }
        if (o.roiMeanF1 && measurable) {
            text += sep + QString::asprintf("%.1f", mean(int32_t(i), 0));
            if (o.roiMeanF2 && g.channels >= 2)
                text += sep + QString::asprintf("%.1f", mean(int32_t(i), 1));
        }
    }
    return text;
}

QString seqInfoRichText(SeqImage& image, const MemoOutOption* options)
{
    std::vector<RoiNumberSpan> spans;
    std::vector<RoiNumberSpan>* const saved = std::exchange(tRoiNumberSpans, &spans);
    const QString text = image.infoText(options);
    tRoiNumberSpans = saved;
    // Separators may be tabs or newlines: the text keeps its white space as written.
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    qsizetype at = 0;
    for (const RoiNumberSpan& s : spans) {
        // A ROI without an entry in the colour list is red (61440, 0, 0).
        const RGBColor c = size_t(s.roi) < image.roiColors.size() ? image.roiColors[size_t(s.roi)]
                                                                   : RGBColor{61440, 0, 0};
        html += text.mid(at, s.start - at).toHtmlEscaped();
        html += QString::asprintf("<span style=\"color:#%02x%02x%02x\">", c.red >> 8, c.green >> 8, c.blue >> 8);
        html += text.mid(s.start, s.length).toHtmlEscaped() + QStringLiteral("</span>");
        at = s.start + s.length;
    }
    html += text.mid(at).toHtmlEscaped() + QStringLiteral("</span>");
    return html;
}
