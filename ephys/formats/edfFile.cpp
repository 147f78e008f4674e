#include "ephys/formats/edfFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct edf_signal_state {
    char label[17] = {};
    char transducer[81] = {};
    char physdimension[9] = {};
    char prefilter[81] = {};
    double phys_min = 0, phys_max = 0;
    int32_t dig_min = 0, dig_max = 0;
    int32_t smp_per_record = 0;
    int32_t buf_offset = 0;    // byte offset of the signal's block within a data record
    bool annotation = false;
    int64_t read_position = 0;
    // The smallest and largest digital value (clamped) of each block of edf_block_samples
    // samples, taken as the records were read for the annotations; empty when they were not.
    std::vector<int32_t> block_lo, block_hi;
};

struct edf_file_state {
    FILE* stream = nullptr;
    std::string path;
    bool edf = false, edfplus = false, bdf = false, bdfplus = false, discontinuous = false;
    int64_t header_size = 0;
    int all_signals = 0;
    int64_t datarecords = 0;
    int64_t recordsize = 0;
    std::vector<int> annot_signals;
    std::vector<int> map;   // public signal index -> file signal index
    int startdate_day = 0, startdate_month = 0, startdate_year = 0;
    int starttime_hour = 0, starttime_minute = 0, starttime_second = 0;
    int64_t starttime = 0;       // 100 ns
    int64_t starttime_offset = 0;
    double data_record_duration = 0;
    int64_t long_data_record_duration = 0;
    std::vector<edf_signal_state> signalStates;
    std::vector<edf_annotation_entry> annotations;
    // The rule a refused file breaks, and the departures an accepted one was forgiven.
    std::string rule;
    std::string departures;

    ~edf_file_state()
    {
        if (stream)
            std::fclose(stream);
    }
    int bytesPerSample() const { return (bdf || bdfplus) ? 3 : 2; }
};

std::mutex tableLock;
edf_file_state* table[EDF_MAXFILES] = {};
int openFiles = 0;

constexpr int64_t kTimeDimension = 10000000;   // 100-ns units per second

const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

bool printable(const char* s, int n)
{
    for (int i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) < 32 || static_cast<unsigned char>(s[i]) > 126)
            return false;
    return true;
}

bool allSpaces(const char* s, int n)
{
    for (int i = 0; i < n; ++i)
        if (s[i] != ' ')
            return false;
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Blanks on either side, an optional sign, at least one digit. BioSemi and other writers
// right-align their numbers, and every EDF/BDF reader in use takes them so.
bool integerField(const char* s, int n)
{
    int i = 0;
    while (i < n && s[i] == ' ')
        ++i;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    const int d0 = i;
    while (i < n && isDigit(s[i]))
        ++i;
    if (i == d0)
        return false;
    for (; i < n; ++i)
        if (s[i] != ' ')
            return false;
    return true;
}

// As integerField, with at most one decimal point among the digits and an optional exponent.
bool numberField(const char* s, int n)
{
    int i = 0;
    while (i < n && s[i] == ' ')
        ++i;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    int digits = 0, dots = 0;
    while (i < n && (isDigit(s[i]) || s[i] == '.')) {
        if (s[i] == '.')
            ++dots;
        else
            ++digits;
        ++i;
    }
    if (digits == 0 || dots > 1)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        const int e0 = i;
        while (i < n && isDigit(s[i]))
            ++i;
        if (i == e0)
            return false;
    }
    for (; i < n; ++i)
        if (s[i] != ' ')
            return false;
    return true;
}

std::string field(const char* s, int n) { return std::string(s, size_t(n)); }

long long fieldInt(const char* s, int n) { return std::strtoll(field(s, n).c_str(), nullptr, 10); }

// Reads a checked number field without the C library's locale: the decimal point is always '.'.
double fieldDouble(const char* s, int n)
{
    const std::string f = field(s, n);
    size_t i = 0;
    while (i < f.size() && f[i] == ' ')
        ++i;
    double sign = 1;
    if (i < f.size() && (f[i] == '+' || f[i] == '-'))
        sign = f[i++] == '-' ? -1 : 1;
    double v = 0, scale = 0;
    for (; i < f.size() && (isDigit(f[i]) || f[i] == '.'); ++i) {
        if (f[i] == '.') {
            scale = 1;
            continue;
        }
        v = v * 10 + (f[i] - '0');
        if (scale > 0)
            scale *= 10;
    }
    if (scale > 0)
        v /= scale;
    if (i < f.size() && (f[i] == 'e' || f[i] == 'E')) {
        ++i;
        int es = 1;
        if (i < f.size() && (f[i] == '+' || f[i] == '-'))
            es = f[i++] == '-' ? -1 : 1;
        int e = 0;
        for (; i < f.size() && isDigit(f[i]) && e < 10000; ++i)
            e = e * 10 + (f[i] - '0');
        v *= std::pow(10.0, es * e);
    }
    return sign * v;
}

// A decimal text ("12.345") in 100-ns units, exactly: the sign dropped, digits after the
// seventh decimal ignored.
int64_t decimalTo100ns(const char* s, int n)
{
    int i = 0;
    while (i < n && s[i] == ' ')
        ++i;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    int64_t whole = 0;
    for (; i < n && isDigit(s[i]); ++i)
        if (whole < int64_t(1) << 40)
            whole = whole * 10 + (s[i] - '0');
    int64_t frac = 0;
    int fd = 0;
    if (i < n && s[i] == '.') {
        ++i;
        for (; i < n && isDigit(s[i]); ++i) {
            if (fd < 7) {
                frac = frac * 10 + (s[i] - '0');
                ++fd;
            }
        }
    }
    for (; fd < 7; ++fd)
        frac *= 10;
    return whole * kTimeDimension + frac;
}

// "dd-MMM-yyyy" as EDF+ writes dates in the patient and recording fields.
bool plusDate(const char* s, int* day, int* month, int* year)
{
    if (!isDigit(s[0]) || !isDigit(s[1]) || s[2] != '-' || s[6] != '-')
        return false;
    for (int k = 7; k < 11; ++k)
        if (!isDigit(s[k]))
            return false;
    const int d = (s[0] - '0') * 10 + (s[1] - '0');
    if (d < 1 || d > 31)
        return false;
    int m = 0;
    for (int k = 0; k < 12; ++k)
        if (std::memcmp(s + 3, kMonths[k], 3) == 0)
            m = k + 1;
    if (m == 0)
        return false;
    *day = d;
    *month = m;
    *year = (s[7] - '0') * 1000 + (s[8] - '0') * 100 + (s[9] - '0') * 10 + (s[10] - '0');
    return true;
}

// Copies a subfield into a C text: "X" alone means empty, underscores become spaces.
void subfield(char* dst, size_t cap, const char* s, int n, bool xMeansEmpty)
{
    std::string t(s, size_t(n));
    if (xMeansEmpty && t == "X")
        t.clear();
    for (char& c : t)
        if (c == '_')
            c = ' ';
    std::snprintf(dst, cap, "%s", t.c_str());
}

void copyText(char* dst, size_t cap, const char* src, size_t n)
{
    const size_t m = n < cap - 1 ? n : cap - 1;
    std::memcpy(dst, src, m);
    dst[m] = 0;
}

// A file that breaks the format: the rule it breaks is kept for the message that refuses it.
int bad(edf_file_state& st, std::string rule)
{
    st.rule = std::move(rule);
    return EDF_ERR_FORMAT;
}

std::string signalNumber(int i) { return "signal " + std::to_string(i + 1); }

// "signal 3 (\"Fp1\")", its label without its trailing blanks.
std::string signalName(const edf_file_state& st, int i)
{
    std::string label = st.signalStates[size_t(i)].label;
    while (!label.empty() && label.back() == ' ')
        label.pop_back();
    return signalNumber(i) + " (\"" + label + "\")";
}

// EDF+ asks for blanks in the annotation signal's transducer, physical dimension and prefiltering:
// the fields mean nothing for it, and recorders that fill them in ("-", "HP:0Hz LP:0Hz N:0Hz")
// write files whose signals and annotations are whole. Such a file is read, the field named.
void depart(edf_file_state& st, int i, const char* field, const char* bytes, int width)
{
    std::string text(bytes, size_t(width));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (!st.departures.empty())
        st.departures += "; ";
    st.departures += signalName(st, i) + ": its " + field + " reads \"" + text + "\" where EDF+ asks for blanks";
}

bool seek(FILE* f, int64_t pos, int whence) { return fseeko(f, off_t(pos), whence) == 0; }

// The header check. Fills the state or answers the error code.
int checkHeader(edf_file_state& st, edf_hdr_struct* hdr)
{
    FILE* f = st.stream;
    std::unique_ptr<char[]> hdr0(new (std::nothrow) char[256]);
    if (!hdr0)
        return EDF_ERR_MALLOC;
    char* h = hdr0.get();
    std::rewind(f);
    if (std::fread(h, 1, 256, f) != 256)
        return EDF_ERR_READ;

    // Version.
    if (static_cast<unsigned char>(h[0]) == 255) {
        if (std::memcmp(h + 1, "BIOSEMI", 7) != 0)
            return bad(st, "a file starting with byte 255 must go on with \"BIOSEMI\" (BDF)");
        st.bdf = true;
    } else {
        if (std::memcmp(h, "0       ", 8) != 0)
            return bad(st, "the version field must read \"0\" (EDF) or hold BioSemi's mark (BDF)");
        st.edf = true;
    }
    // Patient and recording.
    if (!printable(h + 8, 160))
        return bad(st, "the patient and recording fields must hold printable ASCII only");
    // Start date dd.mm.yy.
    const char* d = h + 168;
    if (d[2] != '.' || d[5] != '.')
        return bad(st, "the start date must read dd.mm.yy");
    for (int k : {0, 1, 3, 4, 6, 7})
        if (!isDigit(d[k]))
            return bad(st, "the start date must read dd.mm.yy");
    st.startdate_day = (d[0] - '0') * 10 + (d[1] - '0');
    st.startdate_month = (d[3] - '0') * 10 + (d[4] - '0');
    const int yy = (d[6] - '0') * 10 + (d[7] - '0');
    if (st.startdate_day < 1 || st.startdate_day > 31 || st.startdate_month < 1 || st.startdate_month > 12)
        return bad(st, "the start date must be a day 1 to 31 of a month 1 to 12");
    st.startdate_year = yy < 85 ? 2000 + yy : 1900 + yy;
    // Start time hh.mm.ss.
    const char* t = h + 176;
    if (t[2] != '.' || t[5] != '.')
        return bad(st, "the start time must read hh.mm.ss");
    for (int k : {0, 1, 3, 4, 6, 7})
        if (!isDigit(t[k]))
            return bad(st, "the start time must read hh.mm.ss");
    st.starttime_hour = (t[0] - '0') * 10 + (t[1] - '0');
    st.starttime_minute = (t[3] - '0') * 10 + (t[4] - '0');
    st.starttime_second = (t[6] - '0') * 10 + (t[7] - '0');
    if (st.starttime_hour > 23 || st.starttime_minute > 59 || st.starttime_second > 59)
        return bad(st, "the start time must be a time of day");
    st.starttime = (int64_t(st.starttime_hour) * 3600 + st.starttime_minute * 60 + st.starttime_second) * kTimeDimension;
    // Signal count.
    if (!printable(h + 252, 4) || !integerField(h + 252, 4))
        return bad(st, "the number of signals must be a whole number");
    const long long ns = fieldInt(h + 252, 4);
    if (ns < 1 || ns > EDF_MAXSIGNALS)
        return bad(st, "the number of signals must be 1 to " + std::to_string(EDF_MAXSIGNALS));
    st.all_signals = int(ns);
    // Header size.
    if (!printable(h + 184, 8) || !integerField(h + 184, 8))
        return bad(st, "the header size must be a whole number");
    if (fieldInt(h + 184, 8) != 256LL * (ns + 1))
        return bad(st, "the header size must be 256 bytes, and 256 more for each signal");
    st.header_size = 256LL * (ns + 1);
    // Reserved field: the EDF+/BDF+ marker.
    const char* r = h + 192;
    if (!printable(r, 44))
        return bad(st, "the reserved field must hold printable ASCII only");
    if (st.edf) {
        if (std::memcmp(r, "EDF+C", 5) == 0 && allSpaces(r + 5, 39)) {
            st.edfplus = true;
        } else if (std::memcmp(r, "EDF+D", 5) == 0 && allSpaces(r + 5, 39)) {
            st.edfplus = true;
            st.discontinuous = true;
        } else if (!allSpaces(r, 44)) {
            return bad(st, "the reserved field must be blank or read \"EDF+C\" or \"EDF+D\"");
        }
        if (st.edfplus)
            st.edf = false;
    } else {
        if (std::memcmp(r, "BDF+C", 5) == 0 && allSpaces(r + 5, 39)) {
            st.bdfplus = true;
        } else if (std::memcmp(r, "BDF+D", 5) == 0 && allSpaces(r + 5, 39)) {
            st.bdfplus = true;
            st.discontinuous = true;
        }
        if (st.bdfplus)
            st.bdf = false;
    }
    const bool plus = st.edfplus || st.bdfplus;
    // Data-record count.
    if (!printable(h + 236, 8) || !integerField(h + 236, 8))
        return bad(st, "the number of data records must be a whole number");
    st.datarecords = fieldInt(h + 236, 8);
    if (st.datarecords < 1)
        return bad(st, "the number of data records must be at least 1");
    // Data-record duration.
    if (!printable(h + 244, 8) || !numberField(h + 244, 8))
        return bad(st, "the data record duration must be a number");
    st.data_record_duration = fieldDouble(h + 244, 8);
    if (st.data_record_duration < -0.000001)
        return bad(st, "the data record duration must not be negative");
    {
        // An exponent has no exact decimal reading; it goes through the double then.
        bool hasExp = false;
        for (int k = 0; k < 8; ++k)
            hasExp |= (h[244 + k] == 'e' || h[244 + k] == 'E');
        st.long_data_record_duration = hasExp ? int64_t(std::llround(std::fabs(st.data_record_duration) * kTimeDimension))
                                              : decimalTo100ns(h + 244, 8);
    }

    // The whole header.
    std::unique_ptr<char[]> full(new (std::nothrow) char[size_t(st.header_size)]);
    if (!full)
        return EDF_ERR_MALLOC;
    char* H = full.get();
    std::rewind(f);
    if (std::fread(H, 1, size_t(st.header_size), f) != size_t(st.header_size))
        return EDF_ERR_READ;
    try {
        st.signalStates.resize(size_t(ns));
    } catch (const std::bad_alloc&) {
        return EDF_ERR_MALLOC;
    }
    const int n = st.all_signals;
    const int bps = st.bytesPerSample();
    const char* annotLabel = st.bdfplus ? "BDF Annotations " : "EDF Annotations ";
    auto sigField = [&](int offset, int width, int i) { return H + 256 + offset * n + width * i; };

    // Labels (offset 0, 16 bytes).
    for (int i = 0; i < n; ++i) {
        const char* l = sigField(0, 16, i);
        if (!printable(l, 16))
            return bad(st, signalNumber(i) + ": its label must hold printable ASCII only");
        if (plus && std::memcmp(l, annotLabel, 16) == 0) {
            st.signalStates[i].annotation = true;
            st.annot_signals.push_back(i);
        }
        copyText(st.signalStates[i].label, sizeof st.signalStates[i].label, l, 16);
    }
    if (plus && st.annot_signals.empty())
        return bad(st, std::string("an EDF+ or BDF+ file must have an \"") + (st.bdfplus ? "BDF" : "EDF") + " Annotations\" signal");
    if (st.data_record_duration < 0.0000001 && !(plus && int(st.annot_signals.size()) == n))
        return bad(st, "the data record duration must be above 0 when the file has ordinary signals");
    // Transducer (offset 16 per signal, 80 bytes).
    for (int i = 0; i < n; ++i) {
        const char* s = sigField(16, 80, i);
        if (!printable(s, 80))
            return bad(st, signalName(st, i) + ": its transducer type must hold printable ASCII only");
        if (st.signalStates[i].annotation && !allSpaces(s, 80))
            depart(st, i, "transducer type", s, 80);
        copyText(st.signalStates[i].transducer, sizeof st.signalStates[i].transducer, s, 80);
    }
    // Physical dimension (96, 8).
    for (int i = 0; i < n; ++i) {
        const char* s = sigField(96, 8, i);
        if (!printable(s, 8))
            return bad(st, signalName(st, i) + ": its physical dimension must hold printable ASCII only");
        if (st.signalStates[i].annotation && !allSpaces(s, 8))
            depart(st, i, "physical dimension", s, 8);
        copyText(st.signalStates[i].physdimension, sizeof st.signalStates[i].physdimension, s, 8);
    }
    // Physical minimum (104, 8) and maximum (112, 8).
    for (int i = 0; i < n; ++i) {
        const char* lo = sigField(104, 8, i);
        const char* hi = sigField(112, 8, i);
        if (!printable(lo, 8) || !numberField(lo, 8) || !printable(hi, 8) || !numberField(hi, 8))
            return bad(st, signalName(st, i) + ": its physical minimum and maximum must be numbers");
        st.signalStates[i].phys_min = fieldDouble(lo, 8);
        st.signalStates[i].phys_max = fieldDouble(hi, 8);
        if (st.signalStates[i].phys_min == st.signalStates[i].phys_max)
            return bad(st, signalName(st, i) + ": its physical minimum must differ from its maximum");
    }
    // Digital minimum (120, 8) and maximum (128, 8).
    const long long dlo = (st.edf || st.edfplus) ? -32768 : -8388608;
    const long long dhi = (st.edf || st.edfplus) ? 32767 : 8388607;
    for (int i = 0; i < n; ++i) {
        const char* lo = sigField(120, 8, i);
        const char* hi = sigField(128, 8, i);
        if (!printable(lo, 8) || !integerField(lo, 8) || !printable(hi, 8) || !integerField(hi, 8))
            return bad(st, signalName(st, i) + ": its digital minimum and maximum must be whole numbers");
        const long long a = fieldInt(lo, 8), b = fieldInt(hi, 8);
        if (a < dlo || a > dhi || b < dlo || b > dhi)
            return bad(st, signalName(st, i) + ": its digital minimum and maximum must lie within " + std::to_string(dlo) + " to " + std::to_string(dhi));
        if (st.signalStates[i].annotation && (a != dlo || b != dhi))
            return bad(st, signalName(st, i) + ": the digital minimum and maximum of an annotation signal must be " + std::to_string(dlo) + " and " + std::to_string(dhi));
        if (b <= a)
            return bad(st, signalName(st, i) + ": its digital maximum must be above its minimum");
        st.signalStates[i].dig_min = int32_t(a);
        st.signalStates[i].dig_max = int32_t(b);
    }
    // Prefiltering (136, 80).
    for (int i = 0; i < n; ++i) {
        const char* s = sigField(136, 80, i);
        if (!printable(s, 80))
            return bad(st, signalName(st, i) + ": its prefiltering must hold printable ASCII only");
        if (st.signalStates[i].annotation && !allSpaces(s, 80))
            depart(st, i, "prefiltering", s, 80);
        copyText(st.signalStates[i].prefilter, sizeof st.signalStates[i].prefilter, s, 80);
    }
    // Samples per data record (216, 8).
    int64_t recordsize = 0;
    for (int i = 0; i < n; ++i) {
        const char* s = sigField(216, 8, i);
        if (!printable(s, 8) || !integerField(s, 8))
            return bad(st, signalName(st, i) + ": its number of samples in each data record must be a whole number");
        const long long spr = fieldInt(s, 8);
        if (spr < 1 || spr > 99999999)
            return bad(st, signalName(st, i) + ": its number of samples in each data record must be 1 to 99999999");
        st.signalStates[i].smp_per_record = int32_t(spr);
        recordsize += spr * bps;
    }
    if (recordsize > ((st.edf || st.edfplus) ? 10485760 : 15728640))
        return bad(st, std::string("a data record must not be larger than ") + ((st.edf || st.edfplus) ? "10 MiB" : "15 MiB"));
    st.recordsize = recordsize;
    // The per-signal reserved fields (224, 32) are left free: BioSemi writes "MON", "BIP" and
    // "TRI" there, and EDF+ gives them no meaning.

    if (plus) {
        // Patient: code, sex, birth date, name, additional text.
        const char* p = H + 8;
        int i = 0;
        while (i < 80 && p[i] != ' ')
            ++i;
        if (i < 1 || i > 72 || i >= 80)
            return bad(st, "the patient field of EDF+ must start with a patient code of 1 to 72 characters followed by a space");
        const int codeLen = i;
        if (i + 2 >= 80 || (p[i + 1] != 'F' && p[i + 1] != 'M' && p[i + 1] != 'X') || p[i + 2] != ' ')
            return bad(st, "the patient field of EDF+ must give the sex as F, M or X after the patient code");
        const char sex = p[i + 1];
        int j = i + 3;
        bool birthKnown = false;
        int bd = 0, bm = 0, by = 0;
        if (j + 1 < 80 && p[j] == 'X' && p[j + 1] == ' ') {
            j += 2;
        } else {
            if (codeLen >= 65 || j + 11 >= 80 || !plusDate(p + j, &bd, &bm, &by) || p[j + 11] != ' ')
                return bad(st, "the patient field of EDF+ must give the birth date as dd-MMM-yyyy or X after the sex");
            birthKnown = true;
            j += 12;
        }
        if (j >= 80 || p[j] == ' ')
            return bad(st, "the patient field of EDF+ must give the patient name after the birth date");
        subfield(hdr->patientcode, sizeof hdr->patientcode, p, codeLen, true);
        const char* sexText = sex == 'M' ? "Male" : sex == 'F' ? "Female" : "";
        std::snprintf(hdr->sex, sizeof hdr->sex, "%s", sexText);
        std::snprintf(hdr->gender, sizeof hdr->gender, "%s", sexText);
        if (birthKnown) {
            const char* b = p + codeLen + 3;
            char text[12];
            std::memcpy(text, b, 11);
            text[11] = 0;
            text[2] = text[6] = ' ';
            for (int k = 3; k < 6; ++k)
                text[k] = char(text[k] - 'A' + 'a');
            std::snprintf(hdr->birthdate, sizeof hdr->birthdate, "%s", text);
            hdr->birthdate_day = bd;
            hdr->birthdate_month = bm;
            hdr->birthdate_year = by;
        }
        int k = j;
        while (k < 80 && p[k] != ' ')
            ++k;
        subfield(hdr->patient_name, sizeof hdr->patient_name, p + j, k - j, false);
        if (k + 1 < 80)
            copyText(hdr->patient_additional, sizeof hdr->patient_additional, p + k + 1, size_t(80 - k - 1));

        // Recording: "Startdate", date, admincode, technician, equipment, additional text.
        const char* q = H + 88;
        if (std::memcmp(q, "Startdate ", 10) != 0)
            return bad(st, "the recording field of EDF+ must start with \"Startdate \"");
        int pos = 10;
        if (q[10] == 'X') {
            pos = 11;
        } else {
            int rd = 0, rm = 0, ry = 0;
            if (!plusDate(q + 10, &rd, &rm, &ry))
                return bad(st, "the recording field of EDF+ must give its start date as dd-MMM-yyyy or X");
            if (rd != st.startdate_day || rm != st.startdate_month || ry % 100 != yy || ry != st.startdate_year)
                return bad(st, "the start date of the recording field must be the header's start date");
            pos = 21;
        }
        if (q[pos] != ' ' || q[pos + 1] == ' ')
            return bad(st, "the recording field of EDF+ must give the admin code after the start date");
        const int a0 = pos + 1;
        int s1 = a0;
        while (s1 < 79 && q[s1] != ' ')
            ++s1;
        if (s1 >= 79 || q[s1 + 1] == ' ')
            return bad(st, "the recording field of EDF+ must give the technician after the admin code");
        int s2 = s1 + 1;
        while (s2 < 79 && q[s2] != ' ')
            ++s2;
        if (s2 >= 79 || q[s2 + 1] == ' ')
            return bad(st, "the recording field of EDF+ must give the equipment after the technician");
        int s3 = s2 + 1;
        while (s3 < 80 && q[s3] != ' ')
            ++s3;
        subfield(hdr->admincode, sizeof hdr->admincode, q + a0, s1 - a0, true);
        subfield(hdr->technician, sizeof hdr->technician, q + s1 + 1, s2 - s1 - 1, true);
        subfield(hdr->equipment, sizeof hdr->equipment, q + s2 + 1, s3 - s2 - 1, true);
        if (s3 + 1 < 80)
            copyText(hdr->recording_additional, sizeof hdr->recording_additional, q + s3 + 1, size_t(80 - s3 - 1));
    }

    // The size must match the header exactly.
    if (!seek(f, 0, SEEK_END))
        return bad(st, "the file's size could not be read");
    const int64_t fileSize = int64_t(ftello(f));
    if (fileSize != st.header_size + st.recordsize * st.datarecords)
        return bad(st, "the file's size must be the header plus the data records its header counts (" + std::to_string(st.header_size + st.recordsize * st.datarecords) + " bytes, the file has " + std::to_string(fileSize) + ")");

    int32_t off = 0;
    for (int i = 0; i < n; ++i) {
        st.signalStates[i].buf_offset = off;
        off += st.signalStates[i].smp_per_record * bps;
    }
    return 0;
}

// An onset text: sign, digits with at most one '.', not directly after the sign or at the end.
bool onsetText(const std::string& s)
{
    if (s.size() < 2 || (s[0] != '+' && s[0] != '-'))
        return false;
    int dots = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '.') {
            if (++dots > 1 || i == 1 || i + 1 == s.size())
                return false;
        } else if (!isDigit(s[i])) {
            return false;
        }
    }
    return true;
}

bool durationText(const std::string& s)
{
    if (s.empty() || s.front() == '.' || s.back() == '.')
        return false;
    int dots = 0;
    for (char c : s) {
        if (c == '.') {
            if (++dots > 1)
                return false;
        } else if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

int64_t signed100ns(const std::string& s)
{
    const int64_t v = decimalTo100ns(s.data(), int(s.size()));
    return (!s.empty() && s[0] == '-') ? -v : v;
}

bool textByteOk(unsigned char c) { return (c >= 32 && c != 127) || c == '\t' || c == '\n' || c == '\r'; }

// Parses one annotation block. Appends its entries; false on any violation.
bool parseAnnotationBlock(edf_file_state& st, const unsigned char* b, int size, bool first, int64_t record,
                          int64_t* prevOnset)
{
    if (size < 1 || b[size - 1] != 0)
        return false;
    if (first) {
        // The time-keeping annotation begins the block.
        int k = -1;
        for (int i = 0; i < size - 2; ++i)
            if (b[i] == 0x14) {
                k = i;
                break;
            }
        if (k < 0 || b[k + 1] != 0x14)
            return false;
        const std::string onset(reinterpret_cast<const char*>(b), size_t(k));
        if (!onsetText(onset))
            return false;
        const int64_t v = signed100ns(onset);
        if (record == 0) {
            if (v >= kTimeDimension)
                return false;
            st.starttime_offset = v;
        } else if (v - *prevOnset != st.long_data_record_duration) {
            return false;
        }
        *prevOnset = v;
    }
    int i = 0;
    bool skipFirstText = first;
    while (i < size) {
        if (b[i] == 0) {
            // Padding: nothing but NULs to the end.
            for (; i < size; ++i)
                if (b[i] != 0)
                    return false;
            break;
        }
        // Onset.
        int j = i;
        while (j < size && b[j] != 0x14 && b[j] != 0x15 && b[j] != 0)
            ++j;
        if (j >= size || b[j] == 0)
            return false;
        const std::string onset(reinterpret_cast<const char*>(b + i), size_t(j - i));
        if (!onsetText(onset))
            return false;
        std::string duration;
        bool hasDuration = false;
        if (b[j] == 0x15) {
            int e = j + 1;
            while (e < size && b[e] != 0x14 && b[e] != 0x15 && b[e] != 0)
                ++e;
            if (e >= size || b[e] != 0x14)
                return false;
            duration.assign(reinterpret_cast<const char*>(b + j + 1), size_t(e - j - 1));
            if (!durationText(duration))
                return false;
            hasDuration = true;
            j = e;
        }
        // b[j] == 0x14: texts follow, each ended by 0x14, then the closing NUL.
        i = j + 1;
        while (true) {
            if (i >= size)
                return false;
            if (b[i] == 0) {
                ++i;
                break;
            }
            int e = i;
            while (e < size && b[e] != 0x14) {
                // The duration mark belongs right after an onset, even past the bytes checked.
                if (b[e] == 0 || b[e] == 0x15)
                    return false;
                if (e - i < 512 && !textByteOk(b[e]))
                    return false;
                ++e;
            }
            if (e >= size)
                return false;
            if (skipFirstText) {
                skipFirstText = false;
            } else {
                edf_annotation_entry a{};
                a.onset = signed100ns(onset) - st.starttime_offset;
                if (hasDuration) {
                    copyText(a.duration_text, 16, duration.data(), duration.size());
                    a.duration = signed100ns("+" + duration);
                } else {
                    a.duration = -kTimeDimension;
                }
                copyText(a.annotation, sizeof a.annotation, reinterpret_cast<const char*>(b + i), size_t(e - i));
                try {
                    if (st.annotations.size() == st.annotations.capacity())
                        st.annotations.reserve(st.annotations.size() + 1000);
                    st.annotations.push_back(a);
                } catch (const std::bad_alloc&) {
                    return false;
                }
            }
            i = e + 1;
        }
        skipFirstText = false;
        if (i < size && b[i] == 0) {
            for (; i < size; ++i)
                if (b[i] != 0)
                    return false;
            break;
        }
    }
    return true;
}

// Adds one record's samples of a signal to its block extents: `fill` samples of the last block
// are in already. Clamping to the digital range keeps the order of values, so the extremes of
// the raw values, clamped, are the extremes of the clamped values.
void edfBlockExtents(const unsigned char* p, int64_t n, int bps, edf_signal_state& sig, int32_t* fill)
{
    constexpr int64_t kB = edf_block_samples;
    auto clamp = [&](int32_t v) {
        if (v < sig.dig_min)
            v = sig.dig_min;
        if (v > sig.dig_max)
            v = sig.dig_max;
        return v;
    };
    for (int64_t k = 0; k < n;) {
        const int64_t take = std::min<int64_t>(kB - *fill, n - k);
        int32_t lo, hi;
        if (bps == 2) {
            // Loads the compiler turns into vector minima and maxima.
            int16_t a = INT16_MAX, b = INT16_MIN;
            for (int64_t j = k; j < k + take; ++j) {
                int16_t v;
                if constexpr (std::endian::native == std::endian::little)
                    std::memcpy(&v, p + 2 * j, 2);
                else
                    v = int16_t(uint16_t(p[2 * j] | (p[2 * j + 1] << 8)));
                a = v < a ? v : a;
                b = v > b ? v : b;
            }
            lo = a;
            hi = b;
        } else {
            auto at = [&](int64_t j) {
                const unsigned char* q = p + 3 * j;
                return int32_t(uint32_t(q[0] | (q[1] << 8) | (q[2] << 16)) << 8) >> 8;
            };
            lo = hi = at(k);
            for (int64_t j = k + 1; j < k + take; ++j) {
                lo = std::min(lo, at(j));
                hi = std::max(hi, at(j));
            }
        }
        lo = clamp(lo);
        hi = clamp(hi);
        if (*fill == 0) {
            sig.block_lo.push_back(lo);
            sig.block_hi.push_back(hi);
        } else {
            sig.block_lo.back() = std::min(sig.block_lo.back(), lo);
            sig.block_hi.back() = std::max(sig.block_hi.back(), hi);
        }
        *fill = int32_t((*fill + take) % kB);
        k += take;
    }
}

int readAnnotations(edf_file_state& st)
{
    const int bps = st.bytesPerSample();
    std::vector<unsigned char> rec;
    try {
        rec.resize(size_t(st.recordsize));
    } catch (const std::bad_alloc&) {
        return EDF_ERR_FORMAT;
    }
    if (!seek(st.stream, st.header_size, SEEK_SET))
        return EDF_ERR_FORMAT;
    int64_t prevOnset = 0;
    // Every record passes here once: the block extents of the ordinary signals are taken on the
    // way, so that a zoomed-out view need not read the samples again. Not for a recording so
    // large that they would hold a lot of memory themselves (they are a 16th of the samples).
    constexpr int64_t kB = edf_block_samples;
    bool extents = st.datarecords > 0 && st.recordsize / bps * st.datarecords / kB * 8 <= (int64_t(256) << 20);
    std::vector<int32_t> blockFill(st.signalStates.size(), 0);
    if (extents) {
        try {
            for (edf_signal_state& sig : st.signalStates)
                if (!sig.annotation && sig.smp_per_record > 0) {
                    const size_t blocks = size_t((int64_t(sig.smp_per_record) * st.datarecords + kB - 1) / kB);
                    sig.block_lo.reserve(blocks);
                    sig.block_hi.reserve(blocks);
                }
        } catch (const std::bad_alloc&) {
            // Without the room the records are read for the annotations alone.
            extents = false;
            for (edf_signal_state& sig : st.signalStates) {
                std::vector<int32_t>().swap(sig.block_lo);
                std::vector<int32_t>().swap(sig.block_hi);
            }
        }
    }
    for (int64_t r = 0; r < st.datarecords; ++r) {
        if (std::fread(rec.data(), 1, rec.size(), st.stream) != rec.size())
            return bad(st, "data record " + std::to_string(r + 1) + " could not be read whole");
        if (extents)
            for (size_t i = 0; i < st.signalStates.size(); ++i) {
                edf_signal_state& sig = st.signalStates[i];
                if (sig.annotation || sig.smp_per_record <= 0 || sig.buf_offset + int64_t(sig.smp_per_record) * bps > st.recordsize)
                    continue;
                edfBlockExtents(rec.data() + sig.buf_offset, sig.smp_per_record, bps, sig, &blockFill[i]);
            }
        bool first = true;
        for (int s : st.annot_signals) {
            const edf_signal_state& sig = st.signalStates[size_t(s)];
            if (!parseAnnotationBlock(st, rec.data() + sig.buf_offset, sig.smp_per_record * bps, first, r, &prevOnset))
                return bad(st, "the annotations of data record " + std::to_string(r + 1) +
                                   " break EDF+'s rules for time-stamped annotation lists");
            first = false;
        }
    }
    return 0;
}

edf_file_state* slot(int handle)
{
    if (handle < 0 || handle >= EDF_MAXFILES)
        return nullptr;
    return table[handle];
}

} // namespace

int edf_open_read(const char* path, edf_hdr_struct* hdr)
{
    if (!hdr)
        return -1;
    std::memset(hdr, 0, sizeof *hdr);
    hdr->handle = -1;
    if (!path) {
        hdr->filetype = EDF_ERR_NO_SUCH_FILE;
        return -1;
    }
    std::lock_guard<std::mutex> guard(tableLock);
    if (openFiles >= EDF_MAXFILES) {
        hdr->filetype = EDF_ERR_TOO_MANY_FILES;
        return -1;
    }
    for (edf_file_state* s : table)
        if (s && s->path == path) {
            hdr->filetype = EDF_ERR_ALREADY_OPEN;
            return -1;
        }
    std::unique_ptr<edf_file_state> st(new (std::nothrow) edf_file_state);
    if (!st) {
        hdr->filetype = EDF_ERR_MALLOC;
        return -1;
    }
    st->stream = std::fopen(path, "rb");
    if (!st->stream) {
        hdr->filetype = EDF_ERR_NO_SUCH_FILE;
        return -1;
    }
    edf_hdr_struct* fill = hdr;
    const int err = checkHeader(*st, fill);
    if (err != 0) {
        std::memset(hdr, 0, sizeof *hdr);
        hdr->handle = -1;
        hdr->filetype = err;
        copyText(hdr->format_rule, sizeof hdr->format_rule, st->rule.data(), st->rule.size());
        return -1;
    }
    if (st->discontinuous) {
        std::memset(hdr, 0, sizeof *hdr);
        hdr->handle = -1;
        hdr->filetype = EDF_ERR_DISCONTINUOUS;
        return -1;
    }
    int h = 0;
    while (h < EDF_MAXFILES && table[h])
        ++h;

    hdr->filetype = st->edf ? EDF_FILETYPE_EDF : st->edfplus ? EDF_FILETYPE_EDFPLUS
                  : st->bdf ? EDF_FILETYPE_BDF : EDF_FILETYPE_BDFPLUS;
    hdr->edfsignals = st->all_signals - int32_t(st->annot_signals.size());
    hdr->file_duration = st->long_data_record_duration * st->datarecords;
    hdr->startdate_day = st->startdate_day;
    hdr->startdate_month = st->startdate_month;
    hdr->startdate_year = st->startdate_year;
    hdr->starttime_hour = st->starttime_hour;
    hdr->starttime_minute = st->starttime_minute;
    hdr->starttime_second = st->starttime_second;
    hdr->datarecord_duration = st->long_data_record_duration;
    hdr->datarecords_in_file = st->datarecords;
    if (st->edf || st->bdf) {
        // The raw fields are read again here: the header check has kept only the plus subfields.
        char raw[160];
        if (!seek(st->stream, 8, SEEK_SET) || std::fread(raw, 1, 160, st->stream) != 160) {
            std::memset(hdr, 0, sizeof *hdr);
            hdr->handle = -1;
            hdr->filetype = EDF_ERR_READ;
            return -1;
        }
        copyText(hdr->patient, sizeof hdr->patient, raw, 80);
        copyText(hdr->recording, sizeof hdr->recording, raw + 80, 80);
    } else {
        if (readAnnotations(*st) != 0) {
            std::memset(hdr, 0, sizeof *hdr);
            hdr->handle = -1;
            hdr->filetype = EDF_ERR_FORMAT;
            copyText(hdr->format_rule, sizeof hdr->format_rule, st->rule.data(), st->rule.size());
            return -1;
        }
        hdr->starttime_subsecond = st->starttime_offset;
        hdr->annotations_in_file = int64_t(st->annotations.size());
    }
    st->path = path;
    copyText(hdr->departures, sizeof hdr->departures, st->departures.data(), st->departures.size());
    for (int i = 0; i < st->all_signals; ++i)
        if (!st->signalStates[size_t(i)].annotation)
            st->map.push_back(i);
    for (size_t k = 0; k < st->map.size(); ++k) {
        const edf_signal_state& s = st->signalStates[size_t(st->map[k])];
        edf_param_struct& p = hdr->signalparam[k];
        std::memcpy(p.label, s.label, sizeof p.label);
        std::memcpy(p.transducer, s.transducer, sizeof p.transducer);
        std::memcpy(p.physdimension, s.physdimension, sizeof p.physdimension);
        std::memcpy(p.prefilter, s.prefilter, sizeof p.prefilter);
        p.smp_in_file = int64_t(s.smp_per_record) * st->datarecords;
        p.phys_max = s.phys_max;
        p.phys_min = s.phys_min;
        p.dig_max = s.dig_max;
        p.dig_min = s.dig_min;
        p.smp_in_datarecord = s.smp_per_record;
    }
    hdr->handle = h;
    table[h] = st.release();
    ++openFiles;
    return 0;
}

int edf_close(int handle)
{
    std::lock_guard<std::mutex> guard(tableLock);
    edf_file_state* st = slot(handle);
    if (!st)
        return -1;
    delete st;
    table[handle] = nullptr;
    --openFiles;
    return 0;
}

int64_t edf_seek_sample(int handle, int signal, int64_t position)
{
    edf_file_state* st = slot(handle);
    if (!st || signal < 0 || signal >= int(st->map.size()))
        return -1;
    edf_signal_state& s = st->signalStates[size_t(st->map[size_t(signal)])];
    const int64_t total = int64_t(s.smp_per_record) * st->datarecords;
    if (position < 0)
        position = 0;
    if (position > total)
        position = total;
    s.read_position = position;
    return position;
}

namespace {

// Little-endian 16- or 24-bit samples to int32, clamped to the signal's digital range.
void edfDecodeRun(const unsigned char* run, int64_t take, int bps, int32_t lo, int32_t hi, int32_t* out)
{
    for (int64_t k = 0; k < take; ++k) {
        const unsigned char* p = run + k * bps;
        int32_t v;
        if (bps == 2)
            v = int16_t(uint16_t(p[0] | (p[1] << 8)));
        else
            v = int32_t(uint32_t(p[0] | (p[1] << 8) | (p[2] << 16)) << 8) >> 8;
        if (v < lo)
            v = lo;
        if (v > hi)
            v = hi;
        out[k] = v;
    }
}

} // namespace

int edf_read_digital_at(int handle, int signal, int64_t start, int n, int32_t* buffer)
{
    const edf_file_state* st = slot(handle);
    if (!st || !st->stream || signal < 0 || signal >= int(st->map.size()) || n < 0)
        return -1;
    if (n == 0)
        return 0;
    if (!buffer)
        return -1;
    const edf_signal_state& s = st->signalStates[size_t(st->map[size_t(signal)])];
    const int64_t spr = s.smp_per_record;
    const int bps = st->bytesPerSample();
    const int64_t recordBytes = st->recordsize;
    if (spr <= 0 || recordBytes <= 0 || s.buf_offset + spr * bps > recordBytes)
        return -1;
    if (start < 0 || start > spr * st->datarecords - n)
        return -1;
    const int fd = fileno(st->stream);
    // A stack buffer serves the usual short run; a longer one takes a heap buffer.
    unsigned char small[4096];
    std::vector<unsigned char> large;
    int64_t rec = start / spr, idx = start % spr;
    int done = 0;
    while (done < n) {
        const int64_t take = std::min<int64_t>(spr - idx, n - done);
        const size_t bytes = size_t(take * bps);
        unsigned char* run = small;
        if (bytes > sizeof small) {
            large.resize(bytes);
            run = large.data();
        }
        const off_t at = off_t(st->header_size + recordBytes * rec + s.buf_offset + idx * bps);
        size_t got = 0;
        while (got < bytes) {
            const ssize_t r = ::pread(fd, run + got, bytes - got, at + off_t(got));
            if (r <= 0)
                return -1;
            got += size_t(r);
        }
        edfDecodeRun(run, take, bps, s.dig_min, s.dig_max, buffer + done);
        done += int(take);
        idx = 0;
        ++rec;
    }
    return n;
}

int edf_read_digital_runs(int handle, const edf_digital_run* runs, int count)
{
    const edf_file_state* st = slot(handle);
    if (!st || !st->stream || count < 0 || (count > 0 && !runs))
        return -1;
    const int bps = st->bytesPerSample();
    const int64_t recordBytes = st->recordsize;
    if (recordBytes <= 0)
        return -1;
    // Every run is checked before anything is read, as edf_read_digital_at checks its one.
    for (int i = 0; i < count; ++i) {
        const edf_digital_run& r = runs[i];
        if (r.signal < 0 || r.signal >= int(st->map.size()) || r.n < 0 || (r.n > 0 && !r.buffer))
            return -1;
        const edf_signal_state& s = st->signalStates[size_t(st->map[size_t(r.signal)])];
        const int64_t spr = s.smp_per_record;
        if (spr <= 0 || s.buf_offset + spr * bps > recordBytes)
            return -1;
        if (r.start < 0 || r.start > spr * st->datarecords - r.n)
            return -1;
    }
    // The runs cut at record boundaries; the pieces of one record are read together.
    struct Piece {
        int64_t record, from, to;   // bytes within the record
        int32_t* out;
        int32_t lo, hi;
    };
    std::vector<Piece> pieces;
    std::vector<unsigned char> span;
    try {
        for (int i = 0; i < count; ++i) {
            const edf_digital_run& r = runs[i];
            const edf_signal_state& s = st->signalStates[size_t(st->map[size_t(r.signal)])];
            const int64_t spr = s.smp_per_record;
            int64_t rec = r.start / spr, idx = r.start % spr;
            for (int done = 0; done < r.n;) {
                const int64_t take = std::min<int64_t>(spr - idx, r.n - done);
                const int64_t from = s.buf_offset + idx * bps;
                pieces.push_back({rec, from, from + take * bps, r.buffer + done, s.dig_min, s.dig_max});
                done += int(take);
                idx = 0;
                ++rec;
            }
        }
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const Piece& a, const Piece& b) { return a.record < b.record; });
        const int fd = fileno(st->stream);
        for (size_t g = 0; g < pieces.size();) {
            size_t e = g;
            int64_t lo = pieces[g].from, hi = pieces[g].to;
            while (e < pieces.size() && pieces[e].record == pieces[g].record) {
                lo = std::min(lo, pieces[e].from);
                hi = std::max(hi, pieces[e].to);
                ++e;
            }
            span.resize(size_t(hi - lo));
            const off_t at = off_t(st->header_size + recordBytes * pieces[g].record + lo);
            size_t got = 0;
            while (got < span.size()) {
                const ssize_t r = ::pread(fd, span.data() + got, span.size() - got, at + off_t(got));
                if (r <= 0)
                    return -1;
                got += size_t(r);
            }
            for (size_t i = g; i < e; ++i) {
                const Piece& p = pieces[i];
                edfDecodeRun(span.data() + (p.from - lo), (p.to - p.from) / bps, bps, p.lo, p.hi, p.out);
            }
            g = e;
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return count;
}

int edf_read_digital(int handle, int signal, int n, int32_t* buffer)
{
    edf_file_state* st = slot(handle);
    if (!st || signal < 0 || signal >= int(st->map.size()) || n < 0)
        return -1;
    if (n == 0)
        return 0;
    if (!buffer)
        return -1;
    edf_signal_state& s = st->signalStates[size_t(st->map[size_t(signal)])];
    const int64_t spr = s.smp_per_record;
    const int64_t total = spr * st->datarecords;
    if (s.read_position >= total)
        return 0;
    if (int64_t(n) > total - s.read_position)
        n = int(total - s.read_position);
    const int bps = st->bytesPerSample();
    int64_t rec = s.read_position / spr;
    int64_t idx = s.read_position % spr;
    const int64_t recordBytes = st->recordsize;
    if (recordBytes <= 0 || s.buf_offset + spr * bps > recordBytes)
        return -1;
    auto decode = [&](const unsigned char* run, int64_t take, int32_t* out) {
        edfDecodeRun(run, take, bps, s.dig_min, s.dig_max, out);
    };
    int done = 0;
    if (spr * bps * 16 < recordBytes) {
        // A small share of each record: one signal's run is read at once, then the stream skips
        // to the same signal's block of the next record.
        if (!seek(st->stream, st->header_size + recordBytes * rec + s.buf_offset + idx * bps, SEEK_SET))
            return -1;
        std::vector<unsigned char> run;
        while (done < n) {
            const int64_t take = std::min<int64_t>(spr - idx, n - done);
            run.resize(size_t(take * bps));
            if (std::fread(run.data(), 1, run.size(), st->stream) != run.size())
                return -1;
            decode(run.data(), take, buffer + done);
            done += int(take);
            idx += take;
            if (idx == spr && done < n) {
                idx = 0;
                if (!seek(st->stream, recordBytes - spr * bps, SEEK_CUR))
                    return -1;
            }
        }
    } else {
        // A large share: whole records are read in blocks of up to 1 MiB and the runs taken from
        // them, instead of a seek and a short read per record.
        const int64_t perBlock = std::max<int64_t>(1, (int64_t(1) << 20) / recordBytes);
        std::vector<unsigned char> block;
        while (done < n) {
            const int64_t records = std::min<int64_t>(perBlock, (idx + int64_t(n - done) + spr - 1) / spr);
            if (!seek(st->stream, st->header_size + recordBytes * rec, SEEK_SET))
                return -1;
            block.resize(size_t(records * recordBytes));
            if (std::fread(block.data(), 1, block.size(), st->stream) != block.size())
                return -1;
            for (int64_t r = 0; r < records && done < n; ++r) {
                const int64_t take = std::min<int64_t>(spr - idx, n - done);
                decode(block.data() + r * recordBytes + s.buf_offset + idx * bps, take, buffer + done);
                done += int(take);
                idx += take;
                if (idx == spr) {
                    idx = 0;
                    ++rec;
                }
            }
        }
    }
    s.read_position += n;
    return n;
}

int64_t edf_block_extents(int handle, int signal, const int32_t** lo, const int32_t** hi)
{
    const edf_file_state* st = slot(handle);
    if (!st || signal < 0 || signal >= int(st->map.size()) || !lo || !hi)
        return -1;
    const edf_signal_state& s = st->signalStates[size_t(st->map[size_t(signal)])];
    const int64_t blocks = (int64_t(s.smp_per_record) * st->datarecords + edf_block_samples - 1) / edf_block_samples;
    if (s.block_lo.empty() || int64_t(s.block_lo.size()) != blocks)
        return -1;
    *lo = s.block_lo.data();
    *hi = s.block_hi.data();
    return blocks;
}

int edf_get_annotations(int handle, int index, edf_annotation_entry* entry)
{
    edf_file_state* st = slot(handle);
    if (!st || !entry || index < 0 || index >= int(st->annotations.size()))
        return -1;
    std::memset(entry, 0, sizeof *entry);
    const edf_annotation_entry& a = st->annotations[size_t(index)];
    entry->onset = a.onset;
    entry->duration = a.duration;
    copyText(entry->duration_text, sizeof entry->duration_text, a.duration_text, std::strlen(a.duration_text));
    copyText(entry->annotation, sizeof entry->annotation, a.annotation, std::strlen(a.annotation));
    return 0;
}
