#include "ephys/online/stimWaveform.h"

#include "ephys/data/AdConv.h"
#include "ephys/formats/AdIgor.h"
#include "image/core/formulaT.h"
#include "ephys/formats/igorHost.h"
#include "core/saturatingCast.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr statusT kSyntax = 264;

// stimLevelCode, inline for the sample loops.
inline int16_t levelCode(double level, double levelScale)
{
    const double v = level * levelScale;
    double held = -32767.0;
    if (v > 32767.0)
        held = 32767.0;
    else if (v > -32767.0)
        held = v;
    // Within +-32767 here, where the conversion truncates toward zero as trunc() does, without
    // the library call.
    return int16_t(int32_t(held));
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
const char* skipBlanks(const char* p)
{
    while (isBlank(*p))
        ++p;
    return p;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A hexadecimal number after its sign at q ("0x1A", "0x1p-2", "0x.8"), as the C library reads
// it; null when q holds none (then "0x" is the number 0 followed by a letter).
const char* convertHexNumber(const char* q, const char* end, double* value)
{
    const bool negative = q < end && *q == '-';
    const char* h = negative ? q + 1 : q;
    if (end - h < 3 || h[0] != '0' || (h[1] != 'x' && h[1] != 'X'))
        return nullptr;
    const char* digits = h + 2;
    if (!(isHexDigit(digits[0]) || (digits[0] == '.' && digits + 1 < end && isHexDigit(digits[1]))))
        return nullptr;
    double v = 0;
    const auto r = std::from_chars(digits, end, v, std::chars_format::hex);
    if (r.ec == std::errc::invalid_argument)
        return nullptr;
    if (r.ec == std::errc::result_out_of_range) {
        // Like strtod: overflow gives infinity, underflow 0 (a binary exponent below zero).
        const char* p = std::find_if(digits, r.ptr, [](char c) { return c == 'p' || c == 'P'; });
        v = p + 1 < r.ptr && p[1] == '-' ? 0.0 : std::numeric_limits<double>::infinity();
    }
    *value = negative ? -v : v;
    return r.ptr;
}

// A number at p in the C notation ("." as decimal point whatever the desktop locale, optional
// sign and exponent, hexadecimal with "0x", inf and nan); the end of the converted text, or p
// when there is none.
const char* convertNumber(const char* p, const char* end, double* value)
{
    const char* q = p;
    if (q < end && *q == '+')
        ++q;
    if (q < end && *q == '+')
        return p;   // "+-5" and "++5" are no numbers
    if (const char* after = convertHexNumber(q, end, value))
        return after;
    const auto r = std::from_chars(q, end, *value, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument)
        return p;
    if (r.ec == std::errc::result_out_of_range) {
        // Like strtod: overflow gives ±infinity, underflow 0, and the text is consumed.
        const bool negative = *q == '-';
        const bool tiny = [&] {
            for (const char* c = q; c < r.ptr; ++c)
                if (*c == 'e' || *c == 'E')
                    return c + 1 < r.ptr && c[1] == '-';
            return false;
        }();
        *value = tiny ? (negative ? -0.0 : 0.0)
                      : (negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
    }
    return r.ptr;
}

// How many variables of the tail "smncxyz" a formula of these letters skips.
constexpr int kLevelVars = 0;     // "smncxyz"
constexpr int kDurationVars = 2;  // "ncxyz"
constexpr int kCountVars = 3;     // "cxyz"
constexpr const char* kLetters = "smncxyz";

// A stimulus record read back from Igor Pro lives only as long as its segment.
class IgorStimRecord : public AdIgor {
public:
    IgorStimRecord() : AdConv(2), AdIgor(2) {}
};

struct DataRef {
    AdConv* record = nullptr;
    std::unique_ptr<IgorStimRecord> temporary;
    int channel = 0;
    double factor = 1.0;
    double offset = 0.0;
    double start = 0.0;
    double speed = 1.0;
};

class Generator {
public:
    Generator(const StimWaveformRequest& r)
        : out_(r.output), end_(r.output ? r.output + std::max<int32_t>(0, r.points) : nullptr), interval_(r.interval),
          scale_(r.levelScale), finder_(r.finder)
    {
        readNumberList(r.xText, &lists_[0]);
        readNumberList(r.yText, &lists_[1]);
        readNumberList(r.zText, &lists_[2]);
        vals_[3] = double(r.counter);
        for (int i = 0; i < 3; ++i) {
            vals_[4 + i] = lists_[i].count() > 0 ? *lists_[i].elementAt(0) : 0.0;
            conts_[4 + i] = &lists_[i];
        }
        full_ = out_ == end_;
    }

    statusT run(const char* command)
    {
        cur_ = skipBlanks(command ? command : "");
        if (*cur_ == '"')
            return valueFile(cur_ + 1);
        if (const statusT st = list(0); st != 0)
            return st;
        if (out_ < end_)
            std::fill(out_, end_, hold_);
        return 0;
    }

private:
    const char* cur_ = "";
    int16_t* out_;
    int16_t* end_;
    uint32_t interval_;
    double scale_;
    const StimRecordFinder* finder_;
    int16_t hold_ = 0;
    bool full_ = false;
    double vals_[7] = {};
    const arrayT<double>* conts_[7] = {};
    listT<double> lists_[3];
    // Repetitions that wrote nothing, over the whole command: a huge count of empty repetitions
    // must not keep the window busy for minutes, nor may a sample written now and then between
    // them start the count again.
    int64_t idleRepeats_ = 0;
    // The times, levels and formula stack of a block of samples.
    std::vector<double> blockScratch_;

    int16_t code(double level) const { return levelCode(level, scale_); }

    void setLetters(formulaT& f, int skip) const
    {
        std::memset(f.vars, 0, sizeof f.vars);
        std::strcpy(f.vars, kLetters + skip);
    }

    // Compiles the formula at the cursor over the tail of the letters; moves the cursor on.
    statusT compile(formulaT& f, int skip)
    {
        setLetters(f, skip);
        f.cursor = cur_;
        f.count = 0;
        const int st = f.parse();
        cur_ = f.cursor ? f.cursor : cur_;
        return st;
    }

    statusT eval(const formulaT& f, int skip, double* value) const
    {
        return f.evalArray(value, vals_ + skip, conts_ + skip);
    }

    // Compiles and evaluates one formula at the cursor.
    statusT evalAtCursor(int skip, double* value)
    {
        formulaT f;
        if (const statusT st = compile(f, skip); st != 0)
            return st;
        return eval(f, skip, value);
    }

    statusT list(int k)
    {
        for (;;) {
            const char* itemStart = skipBlanks(cur_);
            cur_ = itemStart;
            if (const statusT st = item(k, 0); st != 0 || full_)
                return st;
            cur_ = skipBlanks(cur_);
            if (*cur_ == ',') {
                ++cur_;
                double count = 0;
                if (const statusT st = evalAtCursor(kCountVars, &count); st != 0)
                    return st;
                const char* after = cur_;
                const int64_t n = saturatingTrunc<int64_t>(count);
                for (int64_t j = 1; j < n; ++j) {
                    cur_ = itemStart;
                    int16_t* mark = out_;
                    const int index = saturatingTrunc<int>(double(j));
                    if (const statusT st = item(index, index); st != 0 || full_)
                        return st;
                    if (out_ == mark && ++idleRepeats_ > kMaxIdleRepeats)
                        break;
                }
                cur_ = after;
            }
            cur_ = skipBlanks(cur_);
            if (*cur_ != ';')
                return 0;
            ++cur_;
        }
    }

    static constexpr int64_t kMaxIdleRepeats = 10000;

    // One occurrence of an item: groups read their lists with groupIndex, a segment gets
    // segmentIndex.
    statusT item(int segmentIndex, int groupIndex)
    {
        if (*cur_ != '[')
            return segment(segmentIndex);
        while (*cur_ == '[') {
            ++cur_;
            if (const statusT st = list(groupIndex); st != 0 || full_)
                return st;
            cur_ = skipBlanks(cur_);
            if (*cur_ != ']')
                return kSyntax;
            ++cur_;
        }
        return 0;
    }

    // Writes one code; true when the buffer is full after it.
    bool put(int16_t c)
    {
        *out_++ = c;
        hold_ = c;
        full_ = out_ == end_;
        return full_;
    }

    statusT segment(int k)
    {
        if (full_)
            return 0;
        vals_[2] = double(k);
        cur_ = skipBlanks(cur_);
        DataRef ref;
        formulaT level;
        bool replay = false;
        if (*cur_ == '{') {
            const statusT st = dataReference(&ref);
            if (st == kErrMessage)
                return st;
            if (st != 0)
                return kSyntax;
            replay = true;
        } else if (const statusT st = compile(level, kLevelVars); st != 0) {
            return st;
        }
        cur_ = skipBlanks(cur_);
        bool timed = false;
        uint64_t durationUs = 0;
        if (*cur_ == ',') {
            ++cur_;
            double ms = 0;
            if (const statusT st = evalAtCursor(kDurationVars, &ms); st != 0)
                return st;
            if (std::isnan(ms) || ms < 0)
                return kSyntax;
            if (ms == 0)
                return 0;
            // Held in 64 bits: a long duration runs on (until the buffer is full) instead of
            // wrapping to a short one.
            durationUs = saturatingTrunc<uint64_t>(ms * 1000.0);
            timed = true;
        }
        const bool constant = !replay && level.count == 1 && level.code[0].op == formulaT::kPush;
        if (constant && !timed) {
            hold_ = code(level.code[0].constant);
            return 0;
        }
        const int16_t constantCode = constant ? code(level.code[0].constant) : 0;
        const short* data = nullptr;
        int64_t available = 0;
        double period = 0;
        double scale = 1.0;
        int16_t zero = 0;
        if (replay) {
            data = ref.record->channelData(ref.channel);
            available = data ? std::min<int64_t>(ref.record->samples.w_, ref.record->sampleCount()) : 0;
            if (available <= 0)
                available = data ? ref.record->samples.w_ : 0;
            period = ref.record->intervalSec();
            scale = ref.record->channels[ref.channel].scale;
            zero = ref.record->channels[ref.channel].scale0;
        }
        uint64_t t = 0;
        uint32_t hundredths = 0;
        const uint32_t stepUs = interval_ / 100;
        const uint32_t stepRest = interval_ % 100;
        if (!replay && !constant && level.columnDepth() > 0)
            return formulaSegment(level, timed, durationUs);
        for (;;) {
            int16_t c = constantCode;
            if (replay) {
                double v = 0;
                const double at = period > 0 ? std::floor((double(t) * 1e-6 * ref.speed + ref.start) / period) : 1.0;
                if (at >= 0 && at < double(available))
                    v = ((double(data[int64_t(at)]) - zero) * scale + ref.offset) * ref.factor;
                c = code(v);
            } else if (!constant) {
                // Divided rather than multiplied by 1e-6: 7000 µs must read as 7 ms exactly, so
                // that a level of 1000 s truncates to 7.
                vals_[0] = double(t) / 1e6;
                vals_[1] = double(t) / 1e3;
                double v = 0;
                if (const statusT st = eval(level, kLevelVars, &v); st != 0)
                    return st;
                c = code(v);
            }
            if (put(c))
                return 0;
            t += stepUs;
            hundredths += stepRest;
            if (hundredths >= 100) {
                t += hundredths / 100;
                hundredths %= 100;
            }
            if (timed && t >= durationUs)
                return 0;
        }
    }

    // A formula segment evaluated a block of samples at a time (each step of the formula over
    // the whole block, the same operations per sample as one at a time); a block in which a
    // sample fails is evaluated again sample by sample, so that the samples before the failing
    // one are written and its status answered, as without blocks.
    statusT formulaSegment(const formulaT& level, bool timed, uint64_t durationUs)
    {
        constexpr int64_t kBlock = 256;
        const int depth = level.columnDepth();
        blockScratch_.resize(size_t((depth + 3) * kBlock));
        double* const sec = blockScratch_.data();
        double* const ms = sec + kBlock;
        double* const levels = ms + kBlock;
        double* const stack = levels + kBlock;
        // Only the times the formula names are worked out (a division each per sample).
        bool usesSec = false, usesMs = false;
        for (int i = 0; i < level.count; ++i) {
            usesSec = usesSec || level.code[i].op == formulaT::kVar + 0;
            usesMs = usesMs || level.code[i].op == formulaT::kVar + 1;
        }
        const double* columns[7] = {usesSec ? sec : nullptr, usesMs ? ms : nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr};
        uint64_t t = 0;
        uint32_t hundredths = 0;
        const uint32_t stepUs = interval_ / 100;
        const uint32_t stepRest = interval_ % 100;
        for (;;) {
            // The times of the block's samples: up to the buffer's end or the segment's.
            int64_t count = 0;
            bool last = false;
            const int64_t room = end_ - out_;
            while (count < kBlock) {
                // Divided rather than multiplied by 1e-6: 7000 µs must read as 7 ms exactly.
                if (usesSec)
                    sec[count] = double(t) / 1e6;
                if (usesMs)
                    ms[count] = double(t) / 1e3;
                if (++count == room) {
                    last = true;
                    break;
                }
                t += stepUs;
                hundredths += stepRest;
                if (hundredths >= 100) {
                    t += hundredths / 100;
                    hundredths %= 100;
                }
                if (timed && t >= durationUs) {
                    last = true;
                    break;
                }
            }
            if (level.evalColumns(levels, count, vals_, columns, conts_, stack) != 0) {
                for (int64_t j = 0; j < count; ++j) {
                    vals_[0] = usesSec ? sec[j] : 0.0;
                    vals_[1] = usesMs ? ms[j] : 0.0;
                    double v = 0;
                    if (const statusT st = eval(level, kLevelVars, &v); st != 0)
                        return st;
                    put(code(v));
                }
            } else {
                for (int64_t j = 0; j < count; ++j)
                    out_[j] = code(levels[j]);
                out_ += count;
                hold_ = out_[-1];
                full_ = out_ == end_;
            }
            if (last)
                return 0;
        }
    }

    // "{" name [":" channel] ["," factor ["," offset ["," start ["," speed]]]] "}" at the
    // cursor. 0 with the cursor after "}", kErrMessage for Igor Pro out of reach, else 264.
    statusT dataReference(DataRef* ref)
    {
        const char* p = cur_ + 1;
        std::string name;
        for (; *p && *p != ',' && *p != ':' && *p != '}'; ++p) {
            if (isBlank(*p))
                continue;
            if (name.size() >= 10)
                return kSyntax;
            name.push_back(*p);
        }
        const bool igor = QString::fromStdString(name).compare(QStringLiteral("IGOR"), Qt::CaseInsensitive) == 0;
        if (igor && *p == ':') {
            std::string wave;
            for (++p; *p && *p != ',' && *p != '}'; ++p)
                if (!isBlank(*p))
                    wave.push_back(*p);
            if (!igorHost().isInstalled() || !igorHost().answers())
                return igorNotFound();
            // The waves of Igor's top graph are asked of a running Igor Pro, which this system
            // has no channel to answer from: only a named wave is loaded.
            if (wave.empty())
                return kSyntax;
            ref->temporary = std::make_unique<IgorStimRecord>();
            if (ref->temporary->importWaves({QString::fromStdString(wave)}) != 0)
                return kSyntax;
            ref->record = ref->temporary.get();
            ref->channel = 0;
        } else {
            if (name.empty() || !finder_ || !*finder_)
                return kSyntax;
            ref->record = (*finder_)(name.c_str());
            if (!ref->record)
                return kSyntax;
            int channel = 1;
            if (*p == ':') {
                p = skipBlanks(p + 1);
                if (*p < '0' || *p > '9')
                    return kSyntax;
                int64_t v = 0;
                while (*p >= '0' && *p <= '9') {
                    v = std::min<int64_t>(v * 10 + (*p - '0'), 1000);
                    ++p;
                }
                channel = int(v);
                p = skipBlanks(p);
            }
            if (channel < 1 || channel > ref->record->channel_num || channel > AdConv::kMaxChannels)
                return kSyntax;
            ref->channel = channel - 1;
        }
        double* params[4] = {&ref->factor, &ref->offset, &ref->start, &ref->speed};
        for (double* param : params) {
            if (*p != ',')
                break;
            cur_ = p + 1;
            if (evalAtCursor(kDurationVars, param) != 0)
                return kSyntax;
            p = skipBlanks(cur_);
        }
        if (*p != '}')
            return kSyntax;
        cur_ = p + 1;
        return 0;
    }

    statusT valueFile(const char* path)
    {
        const char* close = std::strchr(path, '"');
        if (!close)
            return kErrGeneral;
        const std::string name(path, close);
        std::FILE* in = std::fopen(name.c_str(), "rb");
        if (!in)
            return kErrGeneral;
        const statusT st = stimPulsesFromStream(in, out_, int32_t(end_ - out_), interval_, scale_);
        std::fclose(in);
        return st;
    }
};

// Reads the next white-space separated word of the stream into buf (at most size - 1
// characters; a longer word continues in the next call). False at the end of the stream.
bool nextWord(std::FILE* in, char* buf, size_t size)
{
    int ch = std::fgetc(in);
    while (ch != EOF && (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'))
        ch = std::fgetc(in);
    if (ch == EOF)
        return false;
    size_t n = 0;
    while (ch != EOF && !(ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v')) {
        buf[n++] = char(ch);
        if (n + 1 >= size)
            break;
        ch = std::fgetc(in);
    }
    buf[n] = 0;
    return true;
}

} // namespace

int16_t stimLevelCode(double level, double levelScale) { return levelCode(level, levelScale); }

void readNumberList(const char* text, listT<double>* list)
{
    list->resize(0);
    if (!text)
        return;
    const char* end = text + std::strlen(text);
    const char* p = text;
    while (p < end) {
        const char c = *p;
        if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) {
            ++p;
            continue;
        }
        double v = 0;
        const char* q = convertNumber(p, end, &v);
        if (q == p) {
            ++p;
            continue;
        }
        if (v == std::numeric_limits<double>::infinity())
            return;
        if (list->resize(list->count() + 1) != 0)
            return;
        *list->elementAt(list->count() - 1) = v;
        p = q;
    }
}

statusT stimPulsesFromStream(std::FILE* in, int16_t* output, int32_t points, uint32_t interval, double levelScale)
{
    if (!output || points <= 0)
        return 0;
    const double dt = double(interval) / 100000.0;
    const double width = std::max(0.2, dt);
    const int16_t pulse = stimLevelCode(1.0, levelScale);
    int64_t written = 0;
    double pulseAt = 0;
    char word[512];
    while (written < points && nextWord(in, word, sizeof word)) {
        const char* p = word;
        const char* end = word + std::strlen(word);
        while (p < end && written < points) {
            double interval_ms = 0;
            const char* q = convertNumber(p, end, &interval_ms);
            if (q == p)
                return kErrGeneral;
            p = q;
            pulseAt = std::max(pulseAt, 0.0) + interval_ms;
            while (written < points && pulseAt > double(written) * dt)
                output[written++] = 0;
            while (written < points && pulseAt + width > double(written) * dt)
                output[written++] = pulse;
        }
    }
    // A stream that stops on a read error (a folder, which opens but cannot be read) has not
    // reached the end of its text: its pulses are unknown.
    if (written < points && std::ferror(in))
        return kErrGeneral;
    std::fill(output + written, output + points, int16_t(0));
    return 0;
}

statusT makeStimWaveform(const StimWaveformRequest& request)
{
    Generator g(request);
    return g.run(request.command);
}

statusT makeStimWaveform(const char* command, int16_t* output, int32_t points, uint32_t interval, int32_t counter,
                         const char* xText, const char* yText, const char* zText, double levelScale,
                         const StimRecordFinder* finder)
{
    StimWaveformRequest r;
    r.command = command;
    r.output = output;
    r.points = points;
    r.interval = interval;
    r.counter = counter;
    r.xText = xText;
    r.yText = yText;
    r.zText = zText;
    r.levelScale = levelScale;
    r.finder = finder;
    return makeStimWaveform(r);
}

bool stimCommandUsesCounter(const char* command)
{
    if (!command)
        return false;
    for (const char* p = command; *p; ++p) {
        if (*p != 'c' && *p != 'C')
            continue;
        const bool letterBefore = p > command && isLetter(p[-1]);
        const bool letterAfter = isLetter(p[1]);
        if (!letterBefore && !letterAfter)
            return true;
    }
    return false;
}
