#include "fcs/ExtractedCorrelation.h"

#include "core/saveFileCommit.h"
#include "core/arrayT.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <locale.h>
#include <stdlib.h>

namespace qv {

using namespace corr;

namespace {

// One number after optional white space within the line, as the C library reads it in its own
// "C" locale whatever locale the program runs in (decimal points, exponents, hexadecimal
// numbers, inf and nan, values beyond a double's range as strtod gives them): the position
// after it, or null when there is none.
const char* scanDouble(const char* p, const char* end, double* out)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f'))
        ++p;
    // The white space strtod would skip stops here, so a number is never taken from the next
    // line; a number holds no white space, so it cannot run past the line's end either.
    if (p >= end || std::isspace(static_cast<unsigned char>(*p)))
        return nullptr;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (!cLocale)
        return nullptr;
    char* after = nullptr;
    const double v = strtod_l(p, &after, cLocale);
    if (!after || after == p || after > end)
        return nullptr;
    *out = v;
    return after;
}

} // namespace

QString ExtractedCorrelation::pointName(int64_t index) const
{
    if (index < 0 || index >= pointNames.size())
        return QString();
    return pointNames.at(qsizetype(index));
}

statusT ExtractedCorrelation::readBytes(const uint8_t* data, size_t size)
{
    multiList.clear();
    ReadState state;
    ReadPosition in(data, data + size, &state);
    uint32_t tag = 0;
    if (!in.get(tag))
        return kErrFileIO;
    if (tag == 6) {
        uint32_t length = 0, count = 0;
        double version = 0;
        in.get(length);
        in.get(version);   // not checked: every version so far has the same layout
        in.get(count);
        // Each group needs at least its own header.
        if (!in.stopped() && double(count) * 24 > double(in.left()))
            state.damaged = true;
        for (uint32_t i = 0; i < count && !in.stopped(); ++i) {
            multiList.push_back(std::make_unique<CorrelationMulti>());
            multiList.back()->doCommand(kCmdRead, &in, nullptr);
        }
    } else if (tag == 3 || tag == 7) {
        in.skip(4);   // the outer length
        auto multi = std::make_unique<CorrelationMulti>();
        auto mean = std::make_unique<CorrelationMean>();
        auto corr = std::make_unique<CorrelationDivMean>();
        corr->doCommand(kCmdRead, &in, nullptr);
        mean->append(std::move(corr));
        mean->update(mean->normalize);
        multi->append(std::move(mean));
        multiList.push_back(std::move(multi));
    }
    if (state.tooNew) {
        multiList.clear();
        return errorMessageText(QStringLiteral("format version too new!"));
    }
    if (state.damaged) {
        // A file cut short or with counts beyond its size shows nothing rather than part of it.
        multiList.clear();
        return kErrFileIO;
    }
    return 0;
}

statusT ExtractedCorrelation::openFile(const fileT& source)
{
    fileT f(source);
    heapT<unsigned char> buf;
    const statusT st = f.readEntireFile(&buf);
    if (st != 0)
        return st;
    file = source;
    return readBytes(buf.data(), size_t(std::max<int64_t>(buf.count(), 0)));
}

std::vector<uint8_t> ExtractedCorrelation::fileBytes()
{
    BlockBuffer out;
    out.bytes.reserve(1024);
    const size_t frame = out.beginFrame(6);
    out.put<double>(1.0);
    out.put<uint32_t>(uint32_t(multiList.size()));
    for (auto& m : multiList)
        m->doCommand(kCmdWrite, &out, &m->removeFlag);
    out.endFrame(frame);
    return std::move(out.bytes);
}

statusT ExtractedCorrelation::writeFile(const QString& path)
{
    if (path.isEmpty() || QFileInfo(path).isDir())
        return kErrGeneral;
    const std::vector<uint8_t> bytes = fileBytes();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return kErrGeneral;
    if (out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size())) {
        out.cancelWriting();
        return kErrGeneral;
    }
    return commitSaveFile(out) ? 0 : kErrGeneral;
}

bool ExtractedCorrelation::hasSaveLocation()
{
    if (!file.url.isEmpty())
        return !QFileInfo(file.url.toLocalFile()).isDir();
    return file.isFrefValid || (file.isParentRefAndFnameValid && !file.fileName().isEmpty());
}

QString ExtractedCorrelation::fileTitle() { return file.fileName(); }

statusT ExtractedCorrelation::pasteText(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    std::vector<double> lags, values;
    while (p < end) {
        // Lines end in CR, LF or CRLF, whichever program wrote the text.
        const char* cr = p;
        while (cr < end && *cr != 13 && *cr != 10)
            ++cr;
        const char* lineEnd = cr;
        if (cr == end)
            cr = nullptr;
        // Two numbers with white space before each, as a scanner reads "%lf %lf".
        double lagSec = 0, g1 = 0;
        const char* s = scanDouble(p, lineEnd, &lagSec);
        if (!s)
            break;
        if (!scanDouble(s, lineEnd, &g1))
            break;
        lags.push_back(1000.0 * lagSec);
        values.push_back(g1 - 1.0);
        if (!cr)
            break;
        p = cr + 1;
        if (*cr == 13 && p < end && *p == 10)
            ++p;
    }
    if (lags.size() < 4)
        return kErrGeneral;
    auto multi = std::make_unique<CorrelationMulti>();
    auto mean = std::make_unique<CorrelationMean>();
    auto corr = std::make_unique<CorrelationDivMean>();
    corr->setup(1, 1, &lags, 0, nullptr, false, lags.front(), lags.back());
    FcsUnit& u = *corr->points.front()->units.front();
    u.g = values;
    u.updatePeak();
    mean->append(std::move(corr));
    mean->update(mean->normalize);
    multi->append(std::move(mean));
    multiList.push_back(std::move(multi));
    return 0;
}

statusT ExtractedCorrelation::importWaves(const std::vector<ImportedWave>& waves, int32_t binFactor)
{
    if (waves.empty())
        return kErrGeneral;
    const size_t n = waves.front().values.size();
    const ImportedWave* lagWave = nullptr;
    for (const ImportedWave& w : waves) {
        if (!w.read || w.numberType != kDoubleWave || w.values.size() != n)
            return kErrGeneral;
        if (!lagWave && w.name.endsWith(QLatin1String("_lapseMsec")))
            lagWave = &w;
    }
    if (!lagWave || n < 1)
        return kErrGeneral;
    // Lags that do not rise lay out no curve the fits or the plot can use.
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(lagWave->values[i]) || (i > 0 && !(lagWave->values[i] > lagWave->values[i - 1])))
            return kErrGeneral;
    const std::vector<double> lags = lagWave->values;
    multiList.clear();
    clear();
    pointNames.clear();
    setup(int64_t(waves.size() - 1), 1, &lags, std::max(binFactor, 0), nullptr, false, lags.front(), lags.back());
    size_t k = 0;
    for (const ImportedWave& w : waves) {
        if (&w == lagWave)
            continue;
        if (k < points.size() && !points[k]->units.empty()) {
            FcsUnit& u = *points[k]->units.front();
            if (u.g.size() < w.values.size())
                u.g.resize(w.values.size());
            std::copy(w.values.begin(), w.values.end(), u.g.begin());
            u.updatePeak();
        }
        pointNames.append(w.name);
        ++k;
    }
    return 0;
}

void ExtractedCorrelation::setCurve(const QString& curveName, const std::vector<double>& lagsMs,
                                    const std::vector<double>& values)
{
    std::vector<double> lags = lagsMs;
    lags.resize(std::min(lags.size(), values.size()));
    clear();
    setup(1, 1, &lags, 0, nullptr, false, lags.empty() ? 0.0 : lags.front(), lags.empty() ? 0.0 : lags.back());
    if (!points.empty() && !points.front()->units.empty()) {
        FcsUnit& u = *points.front()->units.front();
        std::copy_n(values.begin(), u.g.size(), u.g.begin());
        u.updatePeak();
    }
    pointNames.append(curveName);
}

double ExtractedCorrelation::largestPeak()
{
    double peak = 0;
    doCommand(kCmdMaxPeak, &peak);
    for (auto& m : multiList) {
        for (auto& mean : m->items)
            for (auto& c : mean->items)
                c->doCommand(kCmdMaxPeak, &peak);
        m->mean.doCommand(kCmdMaxPeak, &peak);
    }
    return peak;
}

void ExtractedCorrelation::lagRange(double* tauMin, double* tauMax)
{
    double lo = std::numeric_limits<double>::max();
    double hi = 0;
    auto visit = [&](Correlation& c) {
        c.doCommand(kCmdMinFirstLag, &lo);
        c.doCommand(kCmdMaxLastLag, &hi);
    };
    visit(*this);
    for (auto& m : multiList)
        for (auto& mean : m->items)
            for (auto& c : mean->items)
                visit(*c);
    if (tauMin)
        *tauMin = lo == std::numeric_limits<double>::max() ? 0 : lo;
    if (tauMax)
        *tauMax = hi;
}

} // namespace qv
