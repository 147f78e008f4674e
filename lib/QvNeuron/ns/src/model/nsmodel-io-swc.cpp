#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"

#include "lib/QvNeuron/ns/src/model/nsnumericlocale.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>
#include <locale.h>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-io-swc"

namespace {

const char* const kHeaderKeys[NS_SWC_HEADER_NUM_FIELDS] = {
    "ORIGINAL_SOURCE", "CREATURE", "REGION",    "FIELD/LAYER",         "TYPE",           "CONTRIBUTOR",  "REFERENCE",
    "RAW",             "EXTRAS",   "SOMA_AREA", "SHINKAGE_CORRECTION", "VERSION_NUMBER", "VERSION_DATE", "SCALE",
};

constexpr size_t kLineBufferSize = 1024;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The bytes of a file, read in blocks: the unread part of the block, and refill() for the next
// block (false at the end of the file).
struct FileBytes {
    std::FILE* file;
    char block[65536];
    size_t at = 0, size = 0;
    int readErrno = 0;   // why the file could not be read, as the file layer reports it
    const char* data() const { return block + at; }
    size_t available() const { return size - at; }
    void consume(size_t n) { at += n; }
    bool refill()
    {
        errno = 0;
        size = std::fread(block, 1, sizeof block, file);
        at = 0;
        if (size == 0 && std::ferror(file) && readErrno == 0)
            readErrno = errno ? errno : EIO;
        return size > 0;
    }
};

// The bytes of a buffer in memory, all available at once.
struct MemoryBytes {
    const char* bytes;
    size_t size;
    size_t at = 0;
    const char* data() const { return bytes + at; }
    size_t available() const { return size - at; }
    void consume(size_t n) { at += n; }
    bool refill() { return false; }
};

// Reads lines from a byte source. A line ends at LF, at CR, or at CR LF; a line longer than the
// buffer comes in pieces. The bytes up to a line's end are taken a block at a time.
template <class Source>
class LineReader {
public:
    explicit LineReader(Source& source) : source_(source) {}

    // The next line (without its end) in `line`; false when the source is exhausted and nothing
    // was read. cut() tells whether it filled the buffer before its end came.
    bool read(std::string* line)
    {
        line->clear();
        cut_ = false;
        bool any = false;
        while (line->size() < kLineBufferSize - 1) {
            if (source_.available() == 0 && !source_.refill())
                return any;
            const char* p = source_.data();
            const size_t n = std::min(source_.available(), kLineBufferSize - 1 - line->size());
            // The line's end is the first LF or CR: the library's byte search finds an LF many
            // bytes at a time, and a CR is then looked for only before it.
            const void* lf = std::memchr(p, '\n', n);
            size_t i = lf ? size_t(static_cast<const char*>(lf) - p) : n;
            if (const void* cr = std::memchr(p, '\r', i))
                i = size_t(static_cast<const char*>(cr) - p);
            line->append(p, i);
            any = any || i > 0;
            if (i == n) {
                source_.consume(i);
                continue;
            }
            const char end = p[i];
            source_.consume(i + 1);
            if (end == '\r' && (source_.available() > 0 || source_.refill()) && *source_.data() == '\n')
                source_.consume(1);
            return true;
        }
        cut_ = true;
        return true;
    }
    bool cut() const { return cut_; }
    bool failed() const { return failed_; }
    void setFailed() { failed_ = true; }

private:
    Source& source_;
    bool cut_ = false;
    bool failed_ = false;
};

// Number parsing as strtoll/strtof read a field (leading white space skipped, the longest number
// taken), the common plain decimal form through from_chars and anything else (a sign "+", hex,
// "inf", "nan", out of range, a number run into other characters) through the C functions
// themselves, so that both give the same values and stop at the same place.
bool plainEnd(const char* p) { return *p == '\0' || isSpace(*p); }

const char* skipSpace(const char* p)
{
    while (isSpace(*p))
        ++p;
    return p;
}

template <class Integer>
Integer readInteger(const char* p, const char* stop, char** end)
{
    const char* q = skipSpace(p);
    // Nothing left on the line (the optional columns of most files): strtoll would convert
    // nothing and give back p.
    if (*q == '\0') {
        *end = const_cast<char*>(p);
        return Integer{};
    }
    Integer value{};
    const auto [ptr, ec] = std::from_chars(q, stop, value, 10);
    if (ec == std::errc() && plainEnd(ptr)) {
        *end = const_cast<char*>(ptr);
        return value;
    }
    if constexpr (std::is_signed_v<Integer>)
        return std::strtoll(p, end, 10);
    else
        return std::strtoull(p, end, 10);
}

// A plain decimal ("-12.345", up to 15 digits, no exponent) the short way: its digits as a whole
// number and its power of ten are both exact in a double, so one division gives the double
// nearest to it, and that double rounded to a float is the float nearest to it (what strtof
// gives) unless the double falls exactly halfway between two floats, where the decimal itself
// may lie to either side: that case, and every other form, is left to the full parse. False
// when it is left.
bool readPlainDecimal(const char* q, const char* stop, float* value, const char** end)
{
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = q;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    uint64_t whole = 0;
    int digits = 0, decimals = 0;
    while (p < stop && *p >= '0' && *p <= '9' && digits <= 15) {
        whole = whole * 10 + uint64_t(*p++ - '0');
        ++digits;
    }
    if (p < stop && *p == '.') {
        ++p;
        while (p < stop && *p >= '0' && *p <= '9' && digits <= 15) {
            whole = whole * 10 + uint64_t(*p++ - '0');
            ++digits;
            ++decimals;
        }
    }
    if (digits == 0 || digits > 15 || !plainEnd(p))
        return false;
    const double nearest = double(whole) / kPowersOfTen[decimals];
    uint64_t bits = 0;
    std::memcpy(&bits, &nearest, sizeof bits);
    // The 29 bits a float lacks of a double's significand, as they are at a float halfway point.
    if ((bits & 0x1FFFFFFFu) == 0x10000000u)
        return false;
    const float f = float(nearest);
    *value = negative ? -f : f;
    *end = p;
    return true;
}

float readFloat(const char* p, const char* stop, char** end)
{
    const char* q = skipSpace(p);
    const char* digits = *q == '-' ? q + 1 : q;
    if ((*digits >= '0' && *digits <= '9') || *digits == '.') {
        float value = 0;
        const char* plainStop = nullptr;
        if (readPlainDecimal(q, stop, &value, &plainStop)) {
            *end = const_cast<char*>(plainStop);
            return value;
        }
        const auto [ptr, ec] = std::from_chars(q, stop, value, std::chars_format::general);
        if (ec == std::errc() && plainEnd(ptr)) {
            *end = const_cast<char*>(ptr);
            return value;
        }
    }
    return std::strtof(p, end);
}

// The numbers of a vertex line as sscanf's "%lld%lld%f%f%f%f%lld%llu%llu" reads them (each
// conversion skips leading white space and the first one that fails ends the line); the count
// of numbers read.
int readVertexFields(const char* p, const char* stop, long long* number, long long* type, float* x, float* y, float* z,
                     float* radius, long long* parent, unsigned long long* section, unsigned long long* order)
{
    // The text ends at `stop` or at a NUL before it, as for the C functions: every conversion
    // stops at a NUL.
    char* end = nullptr;
    long long* integers[2] = {number, type};
    int fields = 0;
    for (long long* out : integers) {
        *out = readInteger<long long>(p, stop, &end);
        if (end == p)
            return fields;
        p = end;
        ++fields;
    }
    for (float* out : {x, y, z, radius}) {
        *out = readFloat(p, stop, &end);
        if (end == p)
            return fields;
        p = end;
        ++fields;
    }
    *parent = readInteger<long long>(p, stop, &end);
    if (end == p)
        return fields;
    p = end;
    ++fields;
    for (unsigned long long* out : {section, order}) {
        *out = readInteger<unsigned long long>(p, stop, &end);
        if (end == p)
            return fields;
        p = end;
        ++fields;
    }
    return fields;
}

void readHeaderComment(const char* text, NsSwcHeader* header)
{
    // The "#" and the white space behind it are skipped by the caller.
    for (int i = 0; i < NS_SWC_HEADER_NUM_FIELDS; ++i) {
        const size_t n = std::strlen(kHeaderKeys[i]);
        if (std::strncmp(text, kHeaderKeys[i], n) != 0)
            continue;
        const char* value = text + n;
        while (*value && isSpace(*value))
            ++value;
        if (header) {
            char* field = header->fields[i];
            std::memset(field, 0, NS_SWC_HEADER_FIELD_SIZE);
            std::strncpy(field, value, NS_SWC_HEADER_FIELD_SIZE - 1);
        }
        return;
    }
}

uint32_t functionOfSwcType(long long type)
{
    switch (type) {
    case 1: return NS_MODEL_FUNCTION_SOMA;
    case 2: return NS_MODEL_FUNCTION_AXON;
    case 3: return NS_MODEL_FUNCTION_BASAL_DENDRITE;
    case 4: return NS_MODEL_FUNCTION_APICAL_DENDRITE;
    default: return NS_MODEL_FUNCTION_UNKNOWN;
    }
}

NsError invalid() { return ns_error_make(NS_ERROR_INVAL, NS_ERROR_LEVEL_RECOVERABLE); }

// With `typedAsMade` (an empty model to read into) every edge joins a line's vertex to an earlier
// one, both typed for good, so each edge takes its function as it is made: what the pass over the
// finished model gives (the later vertex's function, unless it is a soma and the earlier one is
// not).
template <class Reader>
NsError readVertexLines(NsModel* model, NsSwcHeader* header, Reader& reader, int64_t* line_num, bool typedAsMade)
{
    NsCNumericScope numeric;
    // Numbers run 1, 2, 3 ... in line order: vertex k is numbers[k - 1].
    std::vector<NsModelVertex*> numbers;
    long long previous = 0;
    std::string line;
    NsError error = 0;
    // The rest of a comment longer than the buffer is still the comment: read as a vertex line
    // it refused files that other programs read.
    bool inComment = false;
    try {
        while (reader.read(&line)) {
            if (line_num)
                ++*line_num;
            if (inComment) {
                inComment = reader.cut();
                continue;
            }
            const char* p = line.c_str();
            while (*p && isSpace(*p))
                ++p;
            if (!*p)
                continue;
            if (*p == '#') {
                inComment = reader.cut();
                ++p;
                while (*p && isSpace(*p))
                    ++p;
                readHeaderComment(p, header);
                continue;
            }
            long long number = 0, type = 0, parent = 0;
            float x = 0, y = 0, z = 0, radius = 0;
            unsigned long long section = 0, order = 0;
            const int fields =
                readVertexFields(p, line.data() + line.size(), &number, &type, &x, &y, &z, &radius, &parent, &section, &order);
            if (fields < 7 || number != previous + 1 || !(parent == -1 || (parent >= 1 && parent < number)))
                return invalid();
            if (fields < 8)
                section = 0;
            if (fields < 9)
                order = 0;
            previous = number;

            NsModelVertex* v = ns_model_new_vertex(model);
            v->position[0] = x;
            v->position[1] = y;
            v->position[2] = z;
            v->radius = radius;
            numbers.push_back(v);
            if (parent == -1) {
                if ((error = ns_model_add_origin(model, v)) != 0)
                    return error;
                if (type >= 1 && type <= 4)
                    v->function_type = functionOfSwcType(type);
            } else {
                NsModelEdgeLink* forward = nullptr;
                NsModelEdgeLink* backward = nullptr;
                NsModelVertex* const up = numbers[size_t(parent - 1)];
                if ((error = ns_model_vertex_add_edge(v, up, &forward, &backward)) != 0)
                    return error;
                forward->data.section = backward->data.section = section;
                forward->data.order = backward->data.order = uint16_t(order & 0xFFFFu);
                if (type >= 1 && type <= 4)
                    v->function_type = functionOfSwcType(type);
                if (typedAsMade) {
                    const bool keepsUp = v->function_type == NS_MODEL_FUNCTION_SOMA && up->function_type != NS_MODEL_FUNCTION_SOMA;
                    forward->data.function_type = backward->data.function_type =
                        keepsUp ? up->function_type : v->function_type;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return ns_error_make(NS_ERROR_NOMEM, NS_ERROR_LEVEL_CRITICAL);
    }
    if (reader.failed())
        return ns_error_make(NS_ERROR_IO, NS_ERROR_LEVEL_RECOVERABLE);
    if (!typedAsMade)
        ns_model_edges_function_from_vertices(model);
    return 0;
}

template <class Reader>
NsError readLines(NsModel* model, NsSwcHeader* header, Reader& reader, int64_t* line_num)
{
    const bool typedAsMade = model->vertices.empty();
    const NsError error = readVertexLines(model, header, reader, line_num, typedAsMade);
    // A file read in part leaves its edges untyped, as the pass after the last line never ran.
    if (error != 0 && typedAsMade)
        for (const auto& v : model->vertices)
            for (NsModelEdgeLink& e : v->edges)
                e.data.function_type = NS_MODEL_FUNCTION_UNKNOWN;
    return error;
}

std::string traceLine(const char* operation, const NsModel* model, const NsSwcHeader* header, const char* name,
                      uint64_t flags, const int64_t* line_num)
{
    char text[1400];
    std::snprintf(text, sizeof text,
                  "lib/QvNeuron/ns/src/model/nsmodel-io-swc::%s( model=%s, header=%p, file_name=\"%.1024s\", "
                  "flags=%llu, line_num=%p )",
                  operation, model ? model->name.c_str() : "", static_cast<const void*>(header), name ? name : "",
                  static_cast<unsigned long long>(flags), static_cast<const void*>(line_num));
    return text;
}

enum : uint32_t { kWhite = 1, kGrey = 2, kBlack = 3 };

long long swcTypeOfVertex(const NsModelVertex* v)
{
    switch (v->function_type) {
    case NS_MODEL_FUNCTION_UNKNOWN:
        if (ns_model_vertex_is_origin(v))
            return 1;
        return v->edges.size() > 2 ? 5 : v->edges.size() == 2 ? 3 : 6;
    case NS_MODEL_FUNCTION_SOMA: return 1;
    case NS_MODEL_FUNCTION_BASAL_DENDRITE: return 3;
    case NS_MODEL_FUNCTION_APICAL_DENDRITE: return 4;
    case NS_MODEL_FUNCTION_AXON: return 2;
    default: return 0;
    }
}

// The writer's depth-first pre-order walk from one root, kept on an explicit stack: each frame is
// a vertex with the next of its edges to look at, which gives the same line order as descending
// into each still-white neighbour in turn. `emit` gets (edge from parent, vertex, its number,
// parent number) and may fail the walk.
template <typename Emit>
NsError walkTree(const NsModelEdgeLink* edge, const NsModelVertex* parent, NsModelVertex* root, int64_t parent_num,
                 int64_t* counter, Emit&& emit)
{
    struct Frame {
        NsModelVertex* v;
        const NsModelVertex* parent;
        int64_t number;
        NsModelEdgeList::iterator next;
    };
    std::vector<Frame> stack;
    auto enter = [&](const NsModelEdgeLink* e, const NsModelVertex* p, NsModelVertex* v, int64_t pn) -> NsError {
        v->color = kGrey;
        const int64_t number = *counter;
        const NsError error = emit(e, v, number, pn);
        if (ns_error_is_failure(error))
            return error;
        ++*counter;
        stack.push_back(Frame{v, p, number, v->edges.begin()});
        return 0;
    };
    try {
        NsError error = enter(edge, parent, root, parent_num);
        if (ns_error_is_failure(error))
            return error;
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next == f.v->edges.end()) {
                f.v->color = kBlack;
                stack.pop_back();
                continue;
            }
            NsModelEdgeLink& e = *f.next++;
            if (e.dest == f.parent || e.dest->color != kWhite)
                continue;
            // `f` may move when the stack grows: take what the child needs first.
            NsModelVertex* from = f.v;
            const int64_t number = f.number;
            if (ns_error_is_failure(error = enter(&e, from, e.dest, number)))
                return error;
        }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    return 0;
}

void colourAllWhite(NsModel* model)
{
    for (const auto& v : model->vertices)
        v->color = kWhite;
}

NsError writeTreeFile(const char* name, const NsSwcHeader* header, NsModelVertex* root, uint64_t flags)
{
    NsFile file;
    ns_file_construct(&file);
    NsError error = ns_file_open(&file, name, NS_FILE_MODE_WRITE | NS_FILE_MODE_TRUNCATE);
    if (ns_error_is_failure(error))
        return error;
    error = ns_swc_header_write(&file, header);
    int64_t counter = 1;
    if (!ns_error_is_failure(error))
        error = ns_swc_write_vertex(&file, flags, nullptr, nullptr, root, -1, &counter);
    const NsError closed = ns_file_close(&file);
    return ns_error_is_failure(error) ? error : closed;
}

std::string writerTraceLine(const NsModel* model, const NsSwcHeader* header, const char* name, uint64_t flags)
{
    char text[1400];
    std::snprintf(text, sizeof text,
                  "lib/QvNeuron/ns/src/model/nsmodel-io-swc::ns_model_write_swc( model=%s, header=%p, "
                  "file_name=\"%.1024s\", flags=%llu )",
                  model ? model->name.c_str() : "", static_cast<const void*>(header), name ? name : "",
                  static_cast<unsigned long long>(flags));
    return text;
}

} // namespace

NsError ns_swc_header_write(NsFile* file, const NsSwcHeader* header)
{
    for (int i = 0; i < NS_SWC_HEADER_NUM_FIELDS; ++i) {
        char field[NS_SWC_HEADER_FIELD_SIZE] = {};
        if (header)
            std::memcpy(field, header->fields[i], NS_SWC_HEADER_FIELD_SIZE - 1);
        const NsError error = ns_file_print(file, "# %s %s\n", kHeaderKeys[i], field);
        if (ns_error_is_failure(error))
            return error;
    }
    return ns_file_print(file, "\n");
}

namespace {

// Appends a number as printf's "%f" writes it (six decimals, "." whatever the locale).
char* appendFixed(char* at, char* end, double value)
{
    if (!std::isfinite(value))
        return at + std::snprintf(at, size_t(end - at), "%f", value);
    return std::to_chars(at, end, value, std::chars_format::fixed, 6).ptr;
}

char* appendInteger(char* at, char* end, long long value) { return std::to_chars(at, end, value).ptr; }

} // namespace

NsError ns_swc_write_vertex(NsFile* file, uint64_t flags, const NsModelEdgeLink* edge, const NsModelVertex* parent,
                            NsModelVertex* vertex, int64_t parent_num, int64_t* counter)
{
    NsCNumericScope numeric;
    const bool columns = (flags & NS_SWC_EDGE_COLUMNS) != 0;
    return walkTree(edge, parent, vertex, parent_num, counter,
                    [&](const NsModelEdgeLink* e, const NsModelVertex* v, int64_t number, int64_t pn) -> NsError {
                        // One line, "%lld %lld %f %f %f %f %lld" and the two columns, formatted
                        // here and written at once: printf's conversions were most of a save.
                        char line[512];
                        char* const end = line + sizeof line;
                        char* at = line;
                        // Each number takes at most 50 characters, so a line never reaches the end.
                        auto space = [&] {
                            if (at < end)
                                *at++ = ' ';
                        };
                        at = appendInteger(at, end, static_cast<long long>(number));
                        space();
                        at = appendInteger(at, end, swcTypeOfVertex(v));
                        for (double value : {double(v->position[0]), double(v->position[1]), double(v->position[2]),
                                             double(v->radius)}) {
                            space();
                            at = appendFixed(at, end, value);
                        }
                        space();
                        at = appendInteger(at, end, static_cast<long long>(pn));
                        if (columns) {
                            space();
                            at = std::to_chars(at, end, static_cast<unsigned long long>(e ? e->data.section : 0)).ptr;
                            space();
                            at = std::to_chars(at, end, static_cast<unsigned long long>(e ? e->data.order : 0)).ptr;
                        }
                        if (at < end)
                            *at++ = '\n';
                        return ns_file_write(file, line, 1, uint64_t(at - line), nullptr);
                    });
}

NsError ns_model_write_swc(NsModel* model, const NsSwcHeader* header, const char* file_name, uint64_t flags)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION, "%s", writerTraceLine(model, header, file_name, flags).c_str());
    if (!model || !file_name)
        return invalid();
    if (!(flags & NS_SWC_FILE_PER_ORIGIN)) {
        NsFile file;
        ns_file_construct(&file);
        NsError error = ns_file_open(&file, file_name, NS_FILE_MODE_WRITE | NS_FILE_MODE_TRUNCATE);
        if (ns_error_is_failure(error))
            return error;
        error = ns_swc_header_write(&file, header);
        colourAllWhite(model);
        int64_t counter = 1;
        for (auto it = model->origins.begin(); !ns_error_is_failure(error) && it != model->origins.end(); ++it)
            error = ns_swc_write_vertex(&file, flags, nullptr, nullptr, *it, -1, &counter);
        const NsError closed = ns_file_close(&file);
        return ns_error_is_failure(error) ? error : closed;
    }
    const unsigned long long count = model->origins.size();
    const bool pad = (flags & NS_SWC_ZERO_PAD) != 0;
    char number[32] = "";
    if (count >= 2)
        std::snprintf(number, sizeof number, pad ? "%04llu" : "%llu", count);
    if (std::strlen(file_name) + 4 + std::strlen(number) >= 1024)
        return ns_error_make(NS_ERROR_NAMETOOLONG, NS_ERROR_LEVEL_RECOVERABLE);
    std::string base = file_name;
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && base.compare(dot, std::string::npos, ".swc") == 0)
        base.resize(dot);
    colourAllWhite(model);
    if (count == 0)
        return 0;
    if (count == 1)
        return writeTreeFile((base + ".swc").c_str(), header, model->origins.front(), flags);
    unsigned long long k = (flags & NS_SWC_NUMBER_FROM_ONE) ? 1 : 0;
    for (NsModelVertex* origin : model->origins) {
        char digits[32];
        std::snprintf(digits, sizeof digits, pad ? "%04llu" : "%llu", k++);
        const NsError error = writeTreeFile((base + digits + ".swc").c_str(), header, origin, flags);
        if (ns_error_is_failure(error))
            return error;
    }
    return 0;
}

void ns_model_set_swc_numbers(NsModel* model, bool restart)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 "lib/QvNeuron/ns/src/model/nsmodel-io-swc::ns_model_set_swc_numbers( model=%s, restart=%d )",
                 model->name.c_str(), int(restart));
    colourAllWhite(model);
    int64_t counter = 1;
    for (NsModelVertex* origin : model->origins) {
        if (restart)
            counter = 1;
        walkTree(nullptr, nullptr, origin, -1, &counter,
                 [](const NsModelEdgeLink*, NsModelVertex* v, int64_t number, int64_t) -> NsError {
                     v->scratch = uint64_t(number);
                     return 0;
                 });
    }
}

const char* ns_swc_header_key(int i) { return i >= 0 && i < NS_SWC_HEADER_NUM_FIELDS ? kHeaderKeys[i] : nullptr; }

NsError ns_model_read_swc(NsModel* model, NsSwcHeader* header, const char* file_name, uint64_t flags,
                          int64_t* line_num)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION, "%s", traceLine("ns_model_read_swc", model, header, file_name, flags, line_num).c_str());
    if (line_num)
        *line_num = 0;
    if (!model || !file_name)
        return invalid();
    // Open and read failures are the file layer's, so the user reads why ("Permission denied.",
    // "Is a directory."), not the same text for every cause.
    std::FILE* f = nullptr;
    if (const NsError opened = ns_platform_fopen(&f, file_name, "rb"); ns_error_is_failure(opened))
        return opened;
    auto source = std::make_unique<FileBytes>();
    source->file = f;
    LineReader<FileBytes> reader(*source);
    NsError error = readLines(model, header, reader, line_num);
    if (error == 0 && (source->readErrno != 0 || std::ferror(f)))
        error = ns_error_from_errno_value(source->readErrno ? source->readErrno : EIO);
    std::fclose(f);
    return error;
}

NsError ns_model_read_swc_buffer(NsModel* model, NsSwcHeader* header, const char* bytes, size_t size,
                                 uint64_t flags, int64_t* line_num)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION, "%s", traceLine("ns_model_read_swc_buffer", model, header, "", flags, line_num).c_str());
    if (line_num)
        *line_num = 0;
    if (!model || (!bytes && size != 0))
        return invalid();
    MemoryBytes source{bytes, size};
    LineReader<MemoryBytes> reader(source);
    return readLines(model, header, reader, line_num);
}
