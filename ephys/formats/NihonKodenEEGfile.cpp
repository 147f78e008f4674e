#include "ephys/formats/NihonKodenEEGfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

namespace {

const char* const kSignatures[] = {
    "EEG-1200A V01.00", "EEG-1100A V01.00", "EEG-1100B V01.00", "EEG-1100C V01.00", "QI-403A   V01.00",
    "QI-403A   V02.00", "EEG-2100  V01.00", "EEG-2100  V02.00", "DAE-2100D V01.30", "DAE-2100D V02.00",
};

// Name bytes 0x80..0xFF as plain ASCII, one character each.
const char kTransliteration[129] =
    "E ,F\".++^mS<E Z "
    " `'\"\".--~ s>e zY"
    "           <    "
    "    'u     >   ?"
    "AAAAAAECEEEEIIII"
    "DNOOOOOxOUUUUYIs"
    "aaaaaaeceeeeiiii"
    "dnooooo-0uuuuyty";

int classOfSignature(const char* s)
{
    for (size_t k = 0; k < sizeof kSignatures / sizeof kSignatures[0]; ++k)
        if (std::memcmp(s, kSignatures[k], 16) == 0)
            return k == 0 ? 2 : 1;
    return 0;
}

// Bounded little-endian reads of a byte buffer: 0 where the field does not lie within it.
bool inside(const QByteArray& b, int64_t off, int64_t n) { return off >= 0 && n >= 0 && off + n <= b.size(); }

uint32_t u8(const QByteArray& b, int64_t off) { return inside(b, off, 1) ? uint8_t(b[qsizetype(off)]) : 0; }

uint32_t u16(const QByteArray& b, int64_t off)
{
    return inside(b, off, 2) ? uint32_t(uint8_t(b[qsizetype(off)])) | uint32_t(uint8_t(b[qsizetype(off + 1)])) << 8 : 0;
}

// A sample word: little-endian offset binary, 0x8000 is zero. (Settled against the EDF export
// the recording system wrote of the same recording.)
double sampleValue(const unsigned char* word)
{
    return double(int32_t(uint32_t(word[0]) | uint32_t(word[1]) << 8) - 32768);
}

// `count` sample words `stride` bytes apart, from `q` on, into `out`. Four words a step: with one
// a step the loop was a few instructions whose speed rested on how they fell across the
// processor's instruction fetch blocks, so the same code ran half as slow again at some
// addresses the linker gave it; four loads and conversions a step keep it at its loads.
void decodeColumn(const unsigned char* q, int64_t stride, int64_t count, double* out)
{
    int64_t m = 0;
    for (; m + 4 <= count; m += 4, q += 4 * stride) {
        const double a = sampleValue(q);
        const double b = sampleValue(q + stride);
        const double c = sampleValue(q + 2 * stride);
        const double e = sampleValue(q + 3 * stride);
        out[m] = a;
        out[m + 1] = b;
        out[m + 2] = c;
        out[m + 3] = e;
    }
    for (; m < count; ++m, q += stride)
        out[m] = sampleValue(q);
}

uint32_t u32(const QByteArray& b, int64_t off)
{
    if (!inside(b, off, 4))
        return 0;
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = (v << 8) | uint8_t(b[qsizetype(off + k)]);
    return v;
}

// The companion file with another extension. The recording systems write upper-case names that
// other programs lower-case, and the Linux file system tells them apart: the exact name is
// tried first, then any name of the folder that differs from it only in case.
QString companionPath(const QUrl& eegUrl, const QString& ext)
{
    const QFileInfo info(eegUrl.toLocalFile());
    const QString base = info.completeBaseName();
    const QString exact = info.dir().filePath(base + "." + ext);
    if (QFileInfo::exists(exact))
        return exact;
    const QString wanted = (base + "." + ext).toLower();
    const QDir::Filters filters = QDir::Files | QDir::Hidden | QDir::System;
    // One unsorted walk of the folder finds the name (any entry but a folder, as the listing
    // below takes them); only where several names differ from it in case alone does the sorted
    // listing choose among them.
    QString found;
    int matches = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(QFile::encodeName(info.dir().path()).toStdString(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().native()));
        std::error_code typeError;
        if (name.toLower() == wanted && !it->is_directory(typeError) && ++matches == 1)
            found = name;
    }
    if (matches == 0)
        return exact;
    if (matches == 1)
        return info.dir().filePath(found);
    const QStringList names = info.dir().entryList(filters);
    for (const QString& n : names)
        if (n.toLower() == wanted)
            return info.dir().filePath(n);
    return exact;
}

} // namespace

int checkNihonKodenSignature(const QByteArray& buffer, int64_t offset)
{
    if (!inside(buffer, offset, 16))
        return 0;
    return classOfSignature(buffer.constData() + offset);
}

QString nihonKodenBuiltInElectrodeName(int code)
{
    static const char* const first[26] = {"EEG FP1", "EEG FP2", "EEG F3", "EEG F4",  "EEG C3",  "EEG C4", "EEG P3",
                                          "EEG P4",  "EEG O1",  "EEG O2", "EEG F7",  "EEG F8",  "EEG T3", "EEG T4",
                                          "EEG T5",  "EEG T6",  "EEG FZ", "EEG CZ",  "EEG PZ",  "EEG E",  "EEG PG1",
                                          "EEG PG2", "EEG A1",  "EEG A2", "EEG T1",  "EEG T2"};
    if (code >= 0 && code <= 25)
        return QString::fromLatin1(first[code]);
    if (code >= 26 && code <= 34)
        return QString::asprintf("EEG X%i", code - 25);
    if (code == 36)
        return QStringLiteral("EEG X10");
    if (code == 37)
        return QStringLiteral("EEG X11");
    if (code >= 42 && code <= 73)
        return QString::asprintf("DC%02i", code - 41);
    if (code >= 74 && code <= 77)
        return QString::asprintf("EEG X%i/BP%i", code - 62, code - 73);
    if (code >= 104 && code <= 253)
        return QString::asprintf("EEG X%i", code - 88);
    return QString("");
}

NihonKodenEEGfile::NihonKodenEEGfile() = default;

NihonKodenEEGfile::~NihonKodenEEGfile() { delete controlBlocks; }

int64_t NihonKodenEEGfile::sec2idx(double sec) const
{
    const double s = sampleSec();
    if (!(s > 0))
        return 0;
    const double v = std::trunc(sec / s);
    if (!std::isfinite(v) || std::fabs(v) > 4e18)
        return 0;
    return int64_t(v);
}

int64_t NihonKodenEEGfile::rasterOffset(int64_t r) const
{
    if (!controlBlocks || r < 0)
        return 0;
    for (int64_t i = 0; i < controlBlocks->count(); ++i) {
        const NihonKodenControlBlock* cb = controlBlocks->elementAt(i);
        for (int64_t j = 0; j < cb->dataBlocks.count(); ++j) {
            const NihonKodenDataBlock* db = cb->dataBlocks.elementAt(j);
            if (r < int64_t(db->recordN))
                return recordOffset(*db, r);
            r -= int64_t(db->recordN);
        }
    }
    return 0;
}

int64_t NihonKodenEEGfile::dataOffset(int64_t i, int32_t c) const
{
    if (raster <= 0 || i < 0)
        return 0;
    const int64_t q = i / raster, m = i % raster;
    const int64_t base = rasterOffset(q);
    if (base == 0)
        return 0;
    return base + (m * (chanN + 1) + c) * 2;
}

double NihonKodenEEGfile::sampleAt(int64_t offset) const
{
    if (offset <= 0 || !inside(rawdata_, offset, 2))
        return 0.0;
    return sampleValue(reinterpret_cast<const unsigned char*>(rawdata_.constData()) + offset);
}

statusT NihonKodenEEGfile::readLog(const QUrl& url, int c)
{
    QFile log(companionPath(url, "LOG"));
    if (!log.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return errorMessage("Error, .log file has unknown signature");
    // The log is read where its tables point, not whole: a log of hundreds of kilobytes names a
    // few events. `at` reads n bytes at off, false when they do not lie within the file; a read
    // of nothing never falls short, wherever it would start (a block whose count lies beyond
    // the log holds no events, and the blocks after it are still read).
    const int64_t size = log.size();
    auto at = [&](int64_t off, int64_t n, QByteArray* out) {
        out->clear();
        if (n == 0)
            return true;
        if (off < 0 || n < 0 || off + n > size)
            return false;
        if (!log.seek(off))
            return false;
        *out = log.read(n);
        return out->size() == n;
    };
    // Every table of the header lies within its first 4096 bytes (the block tables end at
    // 586 + 20 * 127), so a field lies within `head` exactly when it lies within the file.
    QByteArray head;
    at(0, std::min<int64_t>(size, 4096), &head);
    if (head.size() < 16 || classOfSignature(head.constData()) != c)
        return errorMessage("Error, .log file has unknown signature");

    annotations.clear();
    if (!inside(head, 145, 1))
        return 0;
    const int N = int(int8_t(uint8_t(head[145])));
    if (N <= 0)
        return 0;
    std::vector<QByteArray> entries, subs;
    bool subEvents = true;
    QByteArray count, block;
    for (int i = 0; i < N; ++i) {
        if (!inside(head, 146 + 20 * i, 4))
            return errorMessage("Error reading .log file.");
        const int64_t L = u32(head, 146 + 20 * i);
        const int n = at(L + 18, 1, &count) ? int(uint8_t(count[0])) : 0;
        if (!at(L + 20, int64_t(n) * 45, &block))
            return errorMessage("Error reading .log file.");
        const size_t firstOfBlock = entries.size();
        for (int e = 0; e < n; ++e) {
            entries.push_back(block.mid(qsizetype(45 * e), 45));
            subs.push_back(QByteArray(45, '\0'));
        }
        if (subEvents) {
            const int64_t soff = 586 + 20 * int64_t(i);
            if (!inside(head, soff, 4)) {
                subEvents = false;
                continue;
            }
            const int64_t S = u32(head, soff);
            if (!at(S + 18, 1, &count) || int(uint8_t(count[0])) != n || !at(S + 20, int64_t(n) * 45, &block)) {
                subEvents = false;
                continue;
            }
            for (int e = 0; e < n; ++e)
                subs[firstOfBlock + size_t(e)] = block.mid(qsizetype(45 * e), 45);
        }
    }
    for (size_t k = 0; k < entries.size(); ++k) {
        QByteArray& en = entries[k];
        unsigned char* t = reinterpret_cast<unsigned char*>(en.data());
        for (int i = 0; i < 20; ++i)
            if (t[i] < 0x20)
                t[i] = ' ';
        // ISO 8859-1 to UTF-8 within the 20 bytes of the field.
        unsigned char out[20];
        int o = 0;
        for (int i = 0; i < 20 && o < 20; ++i) {
            const unsigned char ch = t[i];
            if (ch == 0)
                break;
            if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) {
                out[o++] = '.';
            } else if (ch >= 0xA0) {
                if (20 - o < 2) {
                    out[o++] = ' ';
                    break;
                }
                out[o++] = uint8_t(0xC0 | (ch >> 6));
                out[o++] = uint8_t(0x80 | (ch & 0x3F));
            } else {
                out[o++] = ch;
            }
        }
        std::memset(t, 0, 20);
        std::memcpy(t, out, size_t(o));
        if (subEvents) {
            const unsigned char* s = reinterpret_cast<const unsigned char*>(subs[k].constData());
            for (int i = 0; i < 6; ++i) {
                t[26 + i] = s[24 + i];
                if (s[24 + i] == 0)
                    break;
            }
        }
        auto two = [&](int at) {
            const int a = (t[at] >= '0' && t[at] <= '9') ? t[at] - '0' : 0;
            const int b2 = (t[at + 1] >= '0' && t[at + 1] <= '9') ? t[at + 1] - '0' : 0;
            return a * 10 + b2;
        };
        // Recording systems write the time elapsed since the start of the recording here (the
        // clock time follows in parentheses), so the value lies on the viewer's time axis as it is.
        double onset = two(20) * 3600.0 + two(22) * 60.0 + two(24);
        if (subEvents) {
            int ms = 0;
            for (int i = 26; i < 29 && t[i] >= '0' && t[i] <= '9'; ++i)
                ms = ms * 10 + (t[i] - '0');
            onset += ms * 0.001;
        }
        EEGAnnotation a;
        a.onsetSec = onset;
        a.text = eegUtf8OrEmpty(en.constData(), int64_t(qstrnlen(en.constData(), 20)));
        annotations.push_back(a);
    }
    return 0;
}

statusT NihonKodenEEGfile::readPatient(int c)
{
    const QString path = companionPath(fileEEG_, "pnt");
    filePnt_ = QUrl::fromLocalFile(path);
    QFile f(path);
    // Opened first: whether the file is there is asked only when it does not open.
    if (!f.open(QIODevice::ReadOnly))
        return f.exists() ? kErrOpenErr : kErrGeneral;
    const QByteArray sig = f.read(16);
    if (f.error() != QFileDevice::NoError)
        return kErrReadErr;
    if (sig.size() < 16)
        return kErrFileIO;
    if (classOfSignature(sig.constData()) != c)
        return kErrNotSupported;
    readIdentity(sig + f.read(4096));
    return 0;
}

void NihonKodenEEGfile::readIdentity(const QByteArray& pnt)
{
    identity = Identity{};
    // A NUL-ended text of at most n bytes at off, non-ASCII bytes spelled in plain ASCII and
    // blanks joined by '_' as EDF+ subfields want them.
    auto text = [&](int64_t off, int n) {
        QByteArray t;
        for (int64_t k = off; k < off + n && inside(pnt, k, 1) && pnt[qsizetype(k)] != 0; ++k) {
            const unsigned char u = uint8_t(pnt[qsizetype(k)]);
            const char ch = u >= 0x80 ? kTransliteration[u - 0x80] : (u < 0x20 || u == 0x7F) ? ' ' : char(u);
            t.append(ch);
        }
        t = t.simplified();
        t.replace(' ', '_');
        return t;
    };
    auto digits = [&](int64_t off, int n, int& v) {
        v = 0;
        for (int k = 0; k < n; ++k) {
            const int d = int(u8(pnt, off + k)) - '0';
            if (!inside(pnt, off + k, 1) || d < 0 || d > 9)
                return false;
            v = v * 10 + d;
        }
        return true;
    };
    // The recording's start as "yyyymmddhhmmss" at 0x40 (MNE reads it there too); a start that
    // is no calendar time stays unknown.
    Identity id;
    if (digits(0x40, 4, id.year) && digits(0x44, 2, id.month) && digits(0x46, 2, id.day) &&
        digits(0x48, 2, id.hour) && digits(0x4A, 2, id.minute) && digits(0x4C, 2, id.second) && id.month >= 1 &&
        id.month <= 12 && id.day >= 1 && id.day <= 31 && id.hour <= 23 && id.minute <= 59 && id.second <= 59) {
        identity.year = id.year;
        identity.month = id.month;
        identity.day = id.day;
        identity.hour = id.hour;
        identity.minute = id.minute;
        identity.second = id.second;
    }
    // The patient block: the patient's ID at 0x604, the name at 0x62E and the birth date as
    // "yyyy/mm/dd" at 0x660. The sex is a word in the system's language and is left unknown.
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const QByteArray code = text(0x604, 12), name = text(0x62E, 22);
    QByteArray birth = "X";
    int by = 0, bm = 0, bd = 0;
    if (digits(0x660, 4, by) && u8(pnt, 0x664) == '/' && digits(0x665, 2, bm) && u8(pnt, 0x667) == '/' &&
        digits(0x668, 2, bd) && bm >= 1 && bm <= 12 && bd >= 1 && bd <= 31 && by >= 1800)
        birth = QByteArray::number(bd).rightJustified(2, '0') + "-" + kMonths[bm - 1] + "-" + QByteArray::number(by);
    identity.patient = (code.isEmpty() ? QByteArray("X") : code) + " X " + birth + " " + (name.isEmpty() ? QByteArray("X") : name);
    QByteArray device = text(0, 16);
    if (const int v = int(device.indexOf("_V0")); v > 0)
        device.truncate(v);
    QByteArray start = "X";
    if (identity.year != 0)
        start = QByteArray::number(identity.day).rightJustified(2, '0') + "-" + kMonths[identity.month - 1] + "-" +
                QByteArray::number(identity.year);
    identity.recording = "Startdate " + start + " X X " + (device.isEmpty() ? QByteArray("X") : device);
    identity.plusFields = true;
}

namespace {

// Whether a byte is white space as std::isspace tells it: the ASCII ones asked without a call
// (every C locale agrees on them), the others of the locale as it is.
bool isSpaceByte(unsigned char u)
{
    if (u < 0x80)
        return u == ' ' || (u >= '\t' && u <= '\r');
    return std::isspace(u) != 0;
}

// The electrode names by code: built in, or set by the electrode-name file (empty, or 16
// characters). Only the names the channels take become strings.
struct ElectrodeNames {
    enum Kind : uint8_t { BuiltIn, Empty, Text };
    Kind kind[256];
    char text[256][16];
    QString operator[](int code) const
    {
        // The built-in table is formatted once; every open takes shared copies of it.
        static const std::vector<QString> builtIn = [] {
            std::vector<QString> t(256);
            for (int k = 0; k < 256; ++k)
                t[size_t(k)] = nihonKodenBuiltInElectrodeName(k);
            return t;
        }();
        switch (kind[code]) {
        case Empty:
            return QString("");
        case Text:
            return QString::fromLatin1(text[code], 16);
        default:
            return builtIn[size_t(code)];
        }
    }
};

void readElectrodeNames(const QUrl& eegUrl, ElectrodeNames& names)
{
    std::fill(std::begin(names.kind), std::end(names.kind), ElectrodeNames::BuiltIn);
    QFile f(companionPath(eegUrl, "21E"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    // Read whole and walked line by line in place: a line read at a time grew a buffer for each.
    const QByteArray text = f.readAll();
    const char* const textEnd = text.constData() + text.size();
    bool inSection = false;
    for (const char* next = text.constData(); next < textEnd;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(next, '\n', size_t(textEnd - next)));
        lineEnd = lineEnd ? lineEnd + 1 : textEnd;
        const QByteArrayView line(next, lineEnd - next);
        next = lineEnd;
        // The recorder names its inputs in the electrode section and its reference derivations
        // (codes 76 to 79 and on: "$A2", "$A1" ...) in the reference section; both name codes of
        // the one table, as the recorder's own EDF export labels them.
        if (!line.empty() && line[0] == '[') {
            inSection = line.startsWith("[ELECTRODE]") || line.startsWith("[REFERENCE]");
            continue;
        }
        if (!inSection)
            continue;
        // "%d=%s": a code, an equals sign and a name up to the first white space.
        const char* p = line.data();
        const char* end = p + line.size();
        while (p < end && isSpaceByte(uint8_t(*p)))
            ++p;
        bool neg = false;
        if (p < end && (*p == '+' || *p == '-'))
            neg = *p++ == '-';
        const char* d0 = p;
        long long code = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            if (code < 100000)
                code = code * 10 + (*p - '0');
            ++p;
        }
        if (p == d0)
            continue;
        if (neg)
            code = -code;
        if (code < 0 || code > 255)
            continue;
        const char* n0 = p;
        if (p < end && *p == '=') {
            ++p;
            while (p < end && isSpaceByte(uint8_t(*p)))
                ++p;
            n0 = p;
            while (p < end && !isSpaceByte(uint8_t(*p)))
                ++p;
        }
        if (p == n0) {
            names.kind[code] = ElectrodeNames::Empty;
            continue;
        }
        // The first 16 bytes, padded with blanks to 16, in plain ASCII.
        char* name = names.text[code];
        const int64_t kept = std::min<int64_t>(p - n0, 16);
        for (int64_t k = 0; k < 16; ++k) {
            const unsigned char u = k < kept ? uint8_t(n0[k]) : uint8_t(' ');
            name[k] = u >= 0x80 ? kTransliteration[u - 0x80] : (u < 0x20 || u == 0x7F) ? ' ' : char(u);
        }
        names.kind[code] = ElectrodeNames::Text;
    }
}

} // namespace

statusT NihonKodenEEGfile::openFile(const QUrl& url)
{
    fileEEG_ = url;
    ready_ = false;
    channels.clear();
    annotations.clear();
    identity = Identity{};
    {
        QFile f(url.toLocalFile());
        if (!f.open(QIODevice::ReadOnly))
            return f.exists() ? kErrOpenErr : kErrGeneral;
        rawdata_ = f.readAll();
    }
    const int c = checkNihonKodenSignature(rawdata_, 0);
    if (c == 0)
        return kErrNotSupported;
    if (checkNihonKodenSignature(rawdata_, 129) != c)
        return kErrGeneral;

    if (const statusT st = readLog(url, c))
        return st;
    if (const statusT st = readPatient(c))
        return st;
    ElectrodeNames names;
    readElectrodeNames(fileEEG_, names);

    if (rawdata_.size() < 146)
        return errorMessage("Error reading inputfile.");
    const int C = int(int8_t(uint8_t(rawdata_[145])));
    if (!controlBlocks)
        controlBlocks = new refsT<NihonKodenControlBlock>();
    while (controlBlocks->count() > std::max(C, 0))
        controlBlocks->deleteAt(controlBlocks->count() - 1);
    while (controlBlocks->count() < std::max(C, 0))
        if (!controlBlocks->addNew())
            return -108;
    rasterN = 0;
    for (int i = 0; i < C; ++i) {
        NihonKodenControlBlock* cb = controlBlocks->elementAt(i);
        cb->address = u32(rawdata_, 146 + 20 * i);
        cb->recordN = 0;
        const int64_t A = cb->address;
        if (!inside(rawdata_, A + 17, 1))
            return errorMessage("Error reading inputfile");
        const int nb = int(u8(rawdata_, A + 17));
        if (cb->dataBlocks.resize(nb, true) != 0)
            return kErrNoMemory;
        for (int j = 0; j < nb; ++j) {
            NihonKodenDataBlock* db = cb->dataBlocks.elementAt(j);
            db->address = u32(rawdata_, A + 18 + 20 * j);
            samplefrequency = u16(rawdata_, int64_t(db->address) + 26) & 0x3FFF;
            const uint32_t rn = u32(rawdata_, int64_t(db->address) + 28);
            if (rn < 10 || rn > 99999999)
                return errorMessage("record duration is wrong.");
            db->recordN = rn;
            cb->recordN += rn;
        }
        rasterN += cb->recordN;
    }
    // Below 10 Hz a 0.1-second record holds no sample: nothing could be read or placed.
    if (samplefrequency < 10)
        return errorMessage("Error reading inputfile.");

    std::vector<std::unique_ptr<NihonKodenChannel>> made;
    if (c == 1) {
        const NihonKodenControlBlock* cb0 = controlBlocks->count() > 0 ? controlBlocks->elementAt(0) : nullptr;
        if (!cb0 || cb0->dataBlocks.count() < 1)
            return errorMessage("Error reading inputfile.");
        const int64_t B0 = cb0->dataBlocks.elementAt(0)->address;
        const int n = int(int8_t(uint8_t(u8(rawdata_, B0 + 38))));
        if (n > 0 && !inside(rawdata_, B0 + 39, 10 * int64_t(n)))
            return errorMessage("Error reading inputfile.");
        for (int k = 0; k < n; ++k) {
            const int code = int(u8(rawdata_, B0 + 39 + 10 * k));
            auto ch = std::make_unique<NihonKodenChannel>(this, k);
            ch->setLabel(code >= 0x80 ? QStringLiteral("-") : names[code]);
            const bool dc = (code >= 42 && code <= 73) || code == 76 || code == 77;
            ch->setUnit(dc ? QStringLiteral("mV") : QStringLiteral("uV"));
            // The words come with their calibration, as an EDF channel's do: without it a word
            // labelled "uV" would read as one microvolt.
            const double perWord = dc ? kNihonKohdenDcMillivoltsPerWord : kNihonKohdenMicrovoltsPerWord;
            ch->setDigRange({-32768, 32767});
            ch->setPhysRange({-32768 * perWord, 32767 * perWord});
            made.push_back(std::move(ch));
        }
    } else {
        if (controlBlocks->count() != 1 || controlBlocks->elementAt(0)->dataBlocks.count() > 1)
            return errorMessage("This reader supports only recordings file with one data segment at the moment.");
        const int64_t ext = int32_t(u32(rawdata_, 1006));
        const int64_t blk = int32_t(u32(rawdata_, ext + 18));
        const int64_t wfm = int32_t(u32(rawdata_, blk + 20));
        const int n = int(u16(rawdata_, wfm + 68));
        if (n > 0 && !inside(rawdata_, wfm + 72, 10 * int64_t(n)))
            return errorMessage("Error reading inputfile.");
        for (int k = 0; k < n; ++k) {
            const int code = int(u16(rawdata_, wfm + 72 + 10 * k));
            auto ch = std::make_unique<NihonKodenChannel>(this, k);
            ch->setLabel(code <= 255 ? names[code] : QString());
            made.push_back(std::move(ch));
        }
    }
    chanN = int64_t(made.size());
    for (auto& m : made)
        channels.push_back(std::move(m));
    raster = samplefrequency / 10;
    ready_ = true;
    return 0;
}

void NihonKodenChannel::readDataAt(int64_t start, int64_t n, heapT<double>& buf) const
{
    if (n < 0)
        n = 0;
    // Every value is written below.
    if (buf.resize(n, false) != 0)
        return;
    double* d = buf.data();
    const int64_t raster = reader_->raster;
    int64_t i = 0;
    while (i < n && (start + i < 0 || raster <= 0))
        d[i++] = 0.0;
    if (i == n)
        return;
    const int64_t chanN = reader_->chanN;
    const int64_t rowBytes = (chanN + 1) * 2;
    const QByteArray& raw = reader_->rawdata();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(raw.constData());
    const refsT<NihonKodenControlBlock>* blocks = reader_->controlBlocks;
    const int64_t controlN = blocks ? blocks->count() : 0;
    // The records are walked in order with a cursor over the data blocks (as rasterOffset finds
    // one record from the first block on): `r` is the record within data block `bi` of control
    // block `ci`, which lie beyond the last block once the recording ends.
    int64_t r = (start + i) / raster, m0 = (start + i) % raster;
    int64_t ci = 0, bi = 0;
    const NihonKodenDataBlock* db = nullptr;
    auto settle = [&] {
        db = nullptr;
        for (; ci < controlN; ++ci, bi = 0) {
            const NihonKodenControlBlock* cb = blocks->elementAt(ci);
            for (; bi < cb->dataBlocks.count(); ++bi) {
                const NihonKodenDataBlock* b = cb->dataBlocks.elementAt(bi);
                if (r < int64_t(b->recordN)) {
                    db = b;
                    return;
                }
                r -= int64_t(b->recordN);
            }
        }
    };
    settle();
    while (i < n) {
        const int64_t base = db ? reader_->recordOffset(*db, r) : 0;
        const int64_t first = base + m0 * rowBytes + int64_t(chan_) * 2;
        if (db && base != 0 && first > 0) {
            // A data block's records follow one another without a gap, so the channel's words
            // in the rest of the block are one column of rows: where all of them lie inside the
            // file they are read in one go, without sampleAt's bounds test for each and without
            // the cursor's steps between records.
            const int64_t run = std::min((int64_t(db->recordN) - r) * raster - m0, n - i);
            const int64_t last = first + (run - 1) * rowBytes;
            if (last + 2 <= int64_t(raw.size())) {
                decodeColumn(bytes + first, rowBytes, run, d + i);
                i += run;
                if (i < n) {  // the block's last record was read: on to the next block
                    m0 = 0;
                    r = 0;
                    ++bi;
                    settle();
                }
                continue;
            }
        }
        const int64_t take = std::min(raster - m0, n - i);
        const int64_t last = first + (take - 1) * rowBytes;
        if (base != 0 && first > 0 && last + 2 <= int64_t(raw.size())) {
            // The whole record's words lie inside the file: read them straight, without
            // sampleAt's bounds test for each.
            decodeColumn(bytes + first, rowBytes, take, d + i);
        } else {
            for (int64_t m = 0; m < take; ++m)
                d[i + m] = base == 0 ? 0.0 : reader_->sampleAt(first + m * rowBytes);
        }
        i += take;
        m0 = 0;
        if (db && ++r >= int64_t(db->recordN)) {
            r = 0;
            ++bi;
            settle();
        }
    }
}
