#include "sequence/core/Calc2images.h"

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/dispParamsCopy.h"
#include "image/filters/correctionKernels.h"
#include "image/core/formulaT.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A row of a frame as doubles, the pixel type looked up once per row rather than per pixel.
void calcRow(const void* data, int type, int64_t start, int64_t n, double* out)
{
    const bool known = qvkernel::withSampleType(type, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        const T* p = static_cast<const T*>(data) + start;
        for (int64_t i = 0; i < n; ++i)
            out[i] = double(p[i]);
    });
    if (!known)
        std::fill(out, out + n, 0.0);
}

QString calcDataId(const SeqImageOnDisk* s) { return QString::fromUtf8(s->dataID, int(strnlen(s->dataID, sizeof s->dataID))); }

// Compiles the text into the formula with the variables p and q; the text must outlive it.
statusT calcParseFormula(formulaT& formula, const QByteArray& text)
{
    std::memset(formula.vars, 0, sizeof formula.vars);
    std::memcpy(formula.vars, "pq", 2);
    formula.cursor = text.constData();
    formula.count = 0;
    return formula.parse();
}

} // namespace

bool calc2imagesFormulaCompiles(const QString& text)
{
    formulaT formula;
    const QByteArray bytes = text.toUtf8();
    return calcParseFormula(formula, bytes) == 0;
}

Calc2imagesSettings& calc2imagesSettings()
{
    static Calc2imagesSettings settings;
    return settings;
}

bool calc2imagesSameFormat(SeqImageOnDisk* a, SeqImageOnDisk* b)
{
    if (!a || !b)
        return false;
    const rectT<int> ra = a->subregionRect(0), rb = b->subregionRect(0);
    return a->binning.x == b->binning.x && a->binning.y == b->binning.y && ra.o.x == rb.o.x && ra.o.y == rb.o.y &&
           ra.s.x == rb.s.x && ra.s.y == rb.s.y;
}

double calc2imagesOperator(int32_t code, double a, double b)
{
    switch (code) {
    case 1: return a + b;
    case 2: return a - b;
    case 3: return a * b;
    case 4: return b == 0.0 ? 0.0 : a / b;
    case 5: return (a + b) * 0.5;
    case 6: return a > b ? a : b;
    case 7: return a < b ? a : b;
    default: return 0.0;
    }
}

statusT calc2imagesCompute(SeqImageOnDisk* a, SeqImageOnDisk* b, const Calc2imagesSettings& s, SeqImageOffline** resultOut)
{
    if (!calc2imagesSameFormat(a, b))
        return kErrGeneral;
    formulaT formula;
    const QByteArray text = s.formula.toUtf8();
    if (!s.useOperator && calcParseFormula(formula, text) != 0)
        return kErrGeneral;
    const bool all = s.allFrames && a->frameCount == b->frameCount && a->frameCount > 1;
    const int64_t frames = all ? a->frameCount : 1;

    auto result = std::make_unique<SeqImageOffline>();
    result->setDtype(BioImage::kPixelFloat, false);
    result->resetImageArea(a->fullRect, a->subRects.empty() ? a->fullRect : a->subRects[0], a->binning);
    result->setChanN(1);
    result->zCount = 1;
    result->setFrameCount(frames);
    if (const statusT st = result->clearData(); st != 0)
        return st;
    const rectT<int> region = a->subregionRect(0);
    const int64_t w = std::abs(region.s.x), h = std::abs(region.s.y);
    if (!result->data.data() || result->pixelsPerFrame() < w * h)
        return kErrNoMemory;
    float* out = reinterpret_cast<float*>(result->data.data());
    heapT<float> bufA, bufB;
    std::vector<double> rowA(static_cast<size_t>(w)), rowB(static_cast<size_t>(w));
    int lastTypeA = 0;
    for (int64_t f = 0; f < frames; ++f) {
        const void* pa = nullptr;
        const void* pb = nullptr;
        int ta = 0, tb = 0;
        if (const statusT st = a->getDispModeFrame(&pa, &ta, bufA, 0, all ? f : -1); st != 0)
            return st;
        if (const statusT st = b->getDispModeFrame(&pb, &tb, bufB, 0, all ? f : -1); st != 0)
            return st;
        if (!pa || !pb)
            return kErrGeneral;
        lastTypeA = ta;
        for (int64_t y = 0; y < h; ++y) {
            calcRow(pa, ta, y * w, w, rowA.data());
            if (s.useOperator) {
                const int64_t by = y + s.offsetY;
                const bool rowInB = by >= 0 && by < h;
                if (rowInB)
                    calcRow(pb, tb, by * w, w, rowB.data());
                for (int64_t x = 0; x < w; ++x) {
                    double va = rowA[size_t(x)] * s.factorA, vb = 0;
                    const int64_t bx = x + s.offsetX;
                    if (rowInB && bx >= 0 && bx < w)
                        vb = rowB[size_t(bx)] * s.factorB;
                    else
                        va = 0;
                    *out++ = float(calc2imagesOperator(s.operatorCode, va, vb));
                }
            } else {
                calcRow(pb, tb, y * w, w, rowB.data());
                for (int64_t x = 0; x < w; ++x) {
                    const double pq[2] = {rowA[size_t(x)], rowB[size_t(x)]};
                    double v = 0;
                    if (formula.evalArray(&v, pq, nullptr) != 0)
                        v = 0;
                    *out++ = float(v);
                }
            }
        }
    }
    result->timeStamps.assign(size_t(frames), 0);
    if (all)
        for (int64_t f = 0; f < frames; ++f)
            if (const uint32_t* t = a->frameTimeStamp(f))
                result->timeStamps[size_t(f)] = *t;
    // Frames without times stay without: the lapse interval keeps them apart.
    if (a->lacksTimeStamps())
        result->timeStamps.clear();
    result->setDataLoaded(true);
    copyDispParamsTo(*a, *result);
    if (lastTypeA != BioImage::kPixelFloat) {
        vec2<double> range = result->frameMinMax(0, 0, 0, false);
        result->curDispRecord->dataMin = range.x;
        result->curDispRecord->dataMax = range.y;
        result->setDispRange(range);
    }
    char id[11] = {};
    std::memcpy(id, a->dataID, 10);
    result->recordTimeSec = a->recordTimeSec;
    result->setDataID(id, true);
    result->magnification = a->magnification;
    rectT<double> place = a->windowRect;
    place.o.x += 40;
    place.o.y += 40; // down: the window layer's screen y runs down, as windowRect keeps it
    const QString title = QString("%1 vs %2").arg(calcDataId(a), calcDataId(b));
    if (const statusT st = result->openWindow(1, title, &place, 1, -1, 0); st != 0)
        return st;
    result->setNeedsRedisplay();
    SeqImageOffline* made = result.release();
    if (resultOut)
        *resultOut = made;
    else
        made->handToItsWindow();   // nobody asked for it back: a document of its own window
    return 0;
}
