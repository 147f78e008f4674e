#include "ephys/formats/NihonKodenEEGfile_m00.h"
#include "core/qvStatus.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// At most this many samples are held (16 GiB of floats); a header that claims more is damaged.
constexpr int64_t kMaxValues = int64_t(1) << 32;

// A value line holds one token per channel, two bytes at least; short lines leave channels at 0,
// so a few more values than bytes are still a file's own.
constexpr int64_t kValuesPerFileByte = 8;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A number at the start of a token, as the C library's strtod reads it but always with '.':
// 0 when the token does not begin with one.
float tokenValue(const char* p, const char* end)
{
    if (p < end && *p == '+')
        ++p;
    float v = 0;
    const auto r = std::from_chars(p, end, v);
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves v alone here; the C library would give the infinity of the sign.
        return (p < end && *p == '-') ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    return r.ec == std::errc() ? v : 0.0f;
}

// Reading the header like scanf with the format "TimePoints=%d Channels=%d BeginSweep[ms]=%f
// SamplingInterval[ms]=%f Bins/uV=%f Time=%d:%d:%d": fields in order until the first that
// does not match; white space in the format matches any run of white space.
class HeaderScanner {
public:
    HeaderScanner(const char* p, const char* end) : p_(p), end_(end) {}
    bool ok() const { return ok_; }
    bool literal(const char* text)
    {
        if (!ok_)
            return false;
        for (const char* t = text; *t; ++t) {
            if (*t == ' ') {
                while (p_ < end_ && std::isspace(uint8_t(*p_)))
                    ++p_;
                continue;
            }
            if (p_ >= end_ || *p_ != *t)
                return ok_ = false;
            ++p_;
        }
        return true;
    }
    bool integer(int32_t* out)
    {
        if (!ok_)
            return false;
        skip();
        const char* q = p_;
        if (q < end_ && *q == '+')
            ++q;
        long long v = 0;
        const auto r = std::from_chars(q, end_, v);
        if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)
            return ok_ = false;
        p_ = r.ptr;
        if (r.ec == std::errc::result_out_of_range || v > std::numeric_limits<int32_t>::max() ||
            v < std::numeric_limits<int32_t>::min())
            v = v < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
        *out = int32_t(v);
        return true;
    }
    bool real(float* out)
    {
        if (!ok_)
            return false;
        skip();
        const char* q = p_;
        if (q < end_ && *q == '+')
            ++q;
        float v = 0;
        const auto r = std::from_chars(q, end_, v);
        if (r.ec != std::errc())
            return ok_ = false;
        p_ = r.ptr;
        *out = v;
        return true;
    }

private:
    void skip()
    {
        while (p_ < end_ && std::isspace(uint8_t(*p_)))
            ++p_;
    }
    const char* p_;
    const char* end_;
    bool ok_ = true;
};

} // namespace

int64_t NihonKodenEEGfile_m00::sec2idx(double sec) const
{
    if (!(intervalMs != 0) || !std::isfinite(intervalMs_rev))
        return 0;
    const double v = std::trunc((sec * 1000.0 - double(delayMs)) * double(intervalMs_rev));
    if (!std::isfinite(v) || std::fabs(v) > 4e18)
        return 0;
    return int64_t(v);
}

statusT NihonKodenEEGfile_m00::openFile(const QUrl& url)
{
    labels_.clear();
    ready_ = false;
    channels.clear();
    QFile f(url.toLocalFile());
    if (!f.open(QIODevice::ReadOnly))
        return kErrGeneral;
    // The whole file is held anyway; its lines decide how much the header may ask for.
    const QByteArray text = f.readAll();
    f.close();
    QList<QByteArrayView> lines;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype nl = text.indexOf('\n', at);
        const qsizetype next = nl < 0 ? text.size() : nl + 1;
        if (nl < 0)
            nl = text.size();
        lines.append(QByteArrayView(text.constData() + at, nl - at));
        at = next;
    }
    // Lines 0 (header) and 1 (names), then time points 0..sampleN-1 on lines 2..sampleN+1.
    int64_t lineNo = 0;
    for (; lineNo <= int64_t(sampleN) + 1 && lineNo < lines.size(); ++lineNo) {
        QByteArrayView line = lines[qsizetype(lineNo)];
        if (line.endsWith('\r'))
            line.chop(1);
        const char* p = line.data();
        const char* end = p + line.size();
        if (lineNo == 0) {
            int32_t h = 0, m = 0, s = 0;
            HeaderScanner sc(p, end);
            if (sc.literal("TimePoints=") && sc.integer(&sampleN) && sc.literal(" Channels=") && sc.integer(&chanN) &&
                sc.literal(" BeginSweep[ms]=") && sc.real(&delayMs) && sc.literal(" SamplingInterval[ms]=") &&
                sc.real(&intervalMs) && sc.literal(" Bins/uV=") && sc.real(&uV) && sc.literal(" Time=") &&
                sc.integer(&h) && sc.literal(":") && sc.integer(&m) && sc.literal(":") && sc.integer(&s))
                // Fields of any size: counted wide, kept at the ends of the stored range.
                absTime0sec = int32_t(std::clamp<int64_t>((int64_t(h) * 60 + m) * 60 + s,
                                                          std::numeric_limits<int32_t>::min(),
                                                          std::numeric_limits<int32_t>::max()));
            uV *= 100.0f;
            intervalMs_rev = 1.0f / intervalMs;
            const int64_t claimed = std::max<int64_t>(sampleN, 0), hgt = std::max<int64_t>(chanN, 0);
            if (claimed * hgt > kMaxValues)
                return kErrNoMemory;
            // Only the time points the file has lines for are held (the rest read as 0), and a
            // channel takes at least a name or a value in the file: a header that claims more
            // than the file's own length can hold is damaged, not a recording to make room for.
            const int64_t w = std::min<int64_t>(claimed, std::max<int64_t>(int64_t(lines.size()) - 2, 0));
            // Either is said as what it is: "Memory shortage" would send the user looking for
            // memory the file never needed.
            if (hgt > int64_t(text.size()) || w * hgt > kValuesPerFileByte * int64_t(text.size()))
                return errorMessageText(QStringLiteral("its header claims more channels or values than the file holds."));
            // Samples need a time step to be placed on the time axis.
            if (claimed > 0 && hgt > 0 && !(intervalMs > 0 && std::isfinite(intervalMs) && std::isfinite(intervalMs_rev)))
                return errorMessageText(QStringLiteral("its header gives no sampling interval above 0."));
            data_ = matT<float>();
            if (w * hgt > 0) {
                data_ = matT<float>(vec2<int>{int(w), int(hgt)});
                if (data_.count() != w * hgt)
                    return kErrNoMemory;
            }
            mnmx_.resize(0);
            if (hgt > 0 && mnmx_.resize(hgt, true) != 0)
                return kErrNoMemory;
        } else if (chanN >= 1 && lineNo == 1) {
            QStringDecoder dec("Shift_JIS");
            const QString names = dec.isValid() ? dec.decode(line) : QString::fromLatin1(line);
            if (!dec.isValid() || !dec.hasError()) {
                const QStringList tokens = names.split(QRegularExpression("[ \t]"), Qt::SkipEmptyParts);
                for (const QString& t : tokens) {
                    if (labels_.size() >= chanN)
                        break;
                    labels_.append(t);
                }
            }
        } else if (chanN >= 1 && lineNo >= 2) {
            bool ascii = true;
            for (char c : line)
                ascii &= uint8_t(c) < 0x80;
            if (ascii && data_.data() && lineNo - 2 < data_.w_) {
                const int64_t t = lineNo - 2;
                int32_t k = 0;
                const char* q = p;
                while (q < end && k < chanN) {
                    while (q < end && isBlank(*q))
                        ++q;
                    if (q >= end)
                        break;
                    const char* e = q;
                    while (e < end && !isBlank(*e))
                        ++e;
                    const float v = tokenValue(q, e);
                    *data_.elementAt(t + data_.w_ * k) = v;
                    vec2<double>& mm = *mnmx_.elementAt(k);
                    if (lineNo == 2) {
                        mm = {v, v};
                    } else {
                        if (v < mm.x)
                            mm.x = v;
                        if (v > mm.y)
                            mm.y = v;
                    }
                    ++k;
                    q = e;
                }
            }
        }
    }

    yrange_ = {0, 0};
    for (int32_t k = 0; k < chanN; ++k) {
        const vec2<double> mm = *mnmx_.elementAt(k);
        double lo = std::clamp(mm.x, -1000.0, 1000.0), hi = std::clamp(mm.y, -1000.0, 1000.0);
        if (lo > hi)
            std::swap(lo, hi);
        if (k == 0) {
            yrange_ = {lo, hi};
        } else {
            yrange_.x = std::min(yrange_.x, lo);
            yrange_.y = std::max(yrange_.y, hi);
        }
    }
    for (int32_t k = 0; k < chanN; ++k)
        channels.push_back(std::make_unique<NihonKoden_m00_Channel>(this, k));
    ready_ = true;
    return 0;
}

QString NihonKoden_m00_Channel::label() const
{
    const QStringList& l = reader_->labels();
    return chan_ < l.size() ? l[chan_] : QString();
}

vec2<int32_t> NihonKoden_m00_Channel::digRange() const
{
    const heapT<vec2<double>>& m = reader_->mnmx();
    if (chan_ >= m.count())
        return {0, 0};
    auto toInt = [](double v) {
        v = std::trunc(v);
        if (!(v >= double(std::numeric_limits<int32_t>::min())))
            return std::numeric_limits<int32_t>::min();
        if (v > double(std::numeric_limits<int32_t>::max()))
            return std::numeric_limits<int32_t>::max();
        return int32_t(v);
    };
    const vec2<double> mm = *m.elementAt(chan_);
    return {toInt(mm.x), toInt(mm.y)};
}

vec2<double> NihonKoden_m00_Channel::physRange() const
{
    const vec2<int32_t> d = digRange();
    return {double(d.x), double(d.y)};
}

void NihonKoden_m00_Channel::readDataAt(int64_t start, int64_t n, heapT<double>& buf) const
{
    if (n < 0)
        n = 0;
    if (buf.resize(n, true) != 0)
        return;
    // A range outside the data leaves zeros, never what the caller's buffer held before.
    if (n > 0)
        std::memset(buf.data(), 0, size_t(n) * sizeof(double));
    const matT<float>& d = reader_->data();
    const int64_t N = reader_->sampleN;
    if (start < 0 || start >= N || n > N - start || !d.data())
        return;
    // Time points past the file's last line are not held: they read as 0.
    const float* row = d.elementAt(d.w_ * chan_);
    double* out = buf.data();
    const int64_t held = std::clamp<int64_t>(d.w_ - start, 0, n);
    for (int64_t i = 0; i < held; ++i)
        out[i] = double(row[start + i]);
}
