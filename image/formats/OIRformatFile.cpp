#include "image/formats/OIRformatFile.h"

#include "image/formats/OirFileReader.h"
#include "core/byteOrder.h"
#include "core/fileT.h"
#include "core/forkIO.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cstring>

// ---- buffered reading ----

OirFileReader::OirFileReader(FSIORefNum forkNumber) : fork(forkNumber)
{
    if (FSGetForkSize(fork, &size) != noErr)
        size = 0;
}

statusT OirFileReader::fill(int64_t at)
{
    windowStart_ = at;
    windowLength_ = 0;
    const int64_t n = std::min<int64_t>(kWindow, size - at);
    if (at < 0 || n <= 0)
        return kErrFileIO;
    window_.resize(size_t(kWindow));
    if (OSStatus e = FSSetForkPosition(fork, fsFromStart, at); e != noErr)
        return e;
    int64_t got = 0;
    const statusT st = readForkPieces(fork, window_.data(), n, &got);
    windowLength_ = got;
    return st;
}

statusT OirFileReader::read(void* out, int64_t n)
{
    if (n <= 0)
        return 0;
    if (pos < 0 || n > left()) {
        pos = size;
        return kErrFileIO;
    }
    if (n > kWindow) {
        if (OSStatus e = FSSetForkPosition(fork, fsFromStart, pos); e != noErr)
            return e;
        const statusT st = readForkPieces(fork, out, n);
        pos += n;
        return st;
    }
    if (pos < windowStart_ || pos + n > windowStart_ + windowLength_) {
        if (const statusT st = fill(pos); st != 0 && windowLength_ < n)
            return st;
    }
    std::memcpy(out, window_.data() + (pos - windowStart_), size_t(n));
    pos += n;
    return 0;
}

statusT OirFileReader::u32(uint32_t* v)
{
    uint8_t b[4];
    const statusT st = read(b, 4);
    *v = st == 0 ? loadLe32(b) : 0;
    return st;
}

statusT OirFileReader::i32(int32_t* v)
{
    uint32_t u = 0;
    const statusT st = u32(&u);
    *v = int32_t(u);
    return st;
}

statusT OirFileReader::readAt(int64_t at, int64_t n, QByteArray* out)
{
    const int64_t kept = pos;
    out->clear();
    if (at < 0 || n < 0 || at > size || n > size - at)
        return kErrFileIO;
    out->resize(qsizetype(n));
    pos = at;
    const statusT st = read(out->data(), n);
    pos = kept;
    return st;
}

statusT OirFileReader::seekToText(const QByteArray& text)
{
    const int64_t n = text.size();
    while (pos < size) {
        if (pos < windowStart_ || pos >= windowStart_ + windowLength_ || windowStart_ + windowLength_ - pos < n) {
            if (const statusT st = fill(pos); st != 0 && windowLength_ == 0)
                return st;
        }
        const char* base = reinterpret_cast<const char*>(window_.data());
        const char* from = base + (pos - windowStart_);
        const char* end = base + windowLength_;
        const char* hit = std::search(from, end, text.constData(), text.constData() + n);
        if (hit != end) {
            pos = windowStart_ + (hit - base) + n;
            return 0;
        }
        // Not in this window: go on where a marker cut by the window's end would begin.
        const int64_t next = windowStart_ + windowLength_ - (n - 1);
        if (windowStart_ + windowLength_ >= size) {
            pos = size;
            break;
        }
        pos = std::max(next, pos + 1);
    }
    return kErrFileIO;
}

// ---- names ----

OIRformatFile::Element::~Element() = default;

OIRformatFile::OIRformatFile() = default;
OIRformatFile::~OIRformatFile() { closeIdleForks(); }

void OIRformatFile::closeIdleForks() const
{
    std::lock_guard<std::mutex> l(forkLock_);
    for (const IdleFork& f : idleForks_)
        FSCloseFork(f.refnum);
    idleForks_.clear();
}

namespace {

// Leading decimal digits of `s` from `at` as a non-negative number, saturating at 2^31 - 1;
// -1 when no digit follows.
int64_t oirLeadingDigits(const QString& s, qsizetype at, qsizetype maxDigits = -1)
{
    int64_t v = 0;
    qsizetype k = 0;
    while (at + k < s.size() && s[at + k].isDigit() && s[at + k].unicode() < 128 && (maxDigits < 0 || k < maxDigits)) {
        v = std::min<int64_t>(v * 10 + (s[at + k].unicode() - '0'), INT32_MAX);
        ++k;
    }
    return k == 0 ? -1 : v;
}

} // namespace

int64_t oirBlockNumber(const QString& name)
{
    const qsizetype us = name.lastIndexOf(QLatin1Char('_'));
    if (us < 0)
        return -1;
    return std::max<int64_t>(0, oirLeadingDigits(name, us + 1));
}

int compareBlockNumber(const QString& a, const QString& b) { return oirBlockNumber(a) > oirBlockNumber(b) ? 1 : -1; }

int compareFileNames(const QString& a, const QString& b)
{
    return QFileInfo(a).fileName().compare(QFileInfo(b).fileName(), Qt::CaseInsensitive);
}

void oirBlockIndices(const QString& name, int64_t* z, int64_t* t)
{
    *z = 0;
    *t = 0;
    if (const qsizetype at = name.indexOf(QLatin1Char('z')); at >= 0)
        *z = std::max<int64_t>(0, oirLeadingDigits(name, at + 1, 3)) - 1;
    if (const qsizetype at = name.indexOf(QLatin1Char('t')); at >= 0)
        *t = std::max<int64_t>(0, oirLeadingDigits(name, at + 1)) - 1;
}

// ---- one file ----

namespace {

// 32-bit words up to 0xFFFFFFFF, then 4 bytes. 0, or the read's status when the file ends first.
statusT oirSkipWordRun(OirFileReader& r)
{
    for (;;) {
        uint32_t w = 0;
        if (const statusT st = r.u32(&w); st != 0)
            return st;
        if (w == 0xFFFFFFFFu)
            break;
    }
    r.skip(4);
    return 0;
}

// One chunk at the position: a skipped chunk (type 2) or a pixel block (type 3), entered into
// the record when `registering`. false at the end of a run (the position back at the chunk for a
// chunk of another kind).
bool readOirChunk(OIRformatFile* oir, OirFileReader& r, bool registering, const QString& path)
{
    const int64_t P = r.pos;
    if (P + 8 >= r.size)
        return false;
    uint32_t A = 0, B = 0;
    if (r.u32(&A) != 0 || r.u32(&B) != 0) {
        r.seek(P);
        return false;
    }
    if (B == 2) {
        r.seek(P + 8 + int64_t(A));
        return true;
    }
    if (B != 3) {
        r.seek(P);
        return false;
    }
    r.skip(8);
    uint32_t N = 0;
    if (r.u32(&N) != 0)
        return false;
    if (uint64_t(A) != uint64_t(N) + 12) {
        r.seek(P);
        return false;
    }
    QByteArray name;
    if (int64_t(N) > r.left())
        return false;
    name.resize(qsizetype(N));
    if (r.read(name.data(), N) != 0)
        return false;
    if (r.left() <= 4)
        return false;
    int32_t D = 0;
    if (r.i32(&D) != 0)
        return false;
    r.skip(4);
    if (D <= 0)
        return false;
    if (registering) {
        const QString key = QString::fromUtf8(name);
        oir->pixelBlocks[key] = PixelBlock(path, P, D);
        if (const int64_t n = oirBlockNumber(key); n >= 0)
            oir->blocksPerPlane = uint32_t(std::max<int64_t>(oir->blocksPerPlane, n + 1));
    }
    r.skip(D);
    return true;
}

// Text bytes decoded as UTF-8 and trimmed; false when they are not valid UTF-8.
bool oirDecodeText(const QByteArray& bytes, QString* out)
{
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    *out = dec.decode(bytes);
    if (dec.hasError())
        return false;
    *out = out->trimmed();
    return true;
}

// Reads T bytes of text at the position, and hands them to the parser when `wanted` says so.
// false when the text could not be read.
bool oirReadEntryText(OIRformatFile* oir, OirFileReader& r, int64_t T, bool isMain)
{
    const int64_t start = r.pos;
    QByteArray bytes(qsizetype(T), Qt::Uninitialized);
    if (r.read(bytes.data(), T) != 0)
        return false;
    QString text;
    if (!oirDecodeText(bytes, &text))
        return true;
    if (isMain || text.contains(QLatin1String("lut:LUT")))
        oir->parseOirXml(&r, text.toUtf8(), start);
    return true;
}

void readOirMetadataList(OIRformatFile* oir, OirFileReader& r, bool isMain)
{
    const int64_t P = r.pos;
    if (P + 8 >= r.size)
        return;
    uint32_t L32 = 0;
    if (r.u32(&L32) != 0)
        return;
    const int64_t L = int64_t(L32);
    r.skip(4);
    while (r.pos < P + L) {
        const int64_t E = r.pos;
        r.skip(int64_t(oir->entryHeaderSize));
        int32_t W = 0;
        if (r.i32(&W) != 0)
            return;
        int64_t T = 0;
        if (W <= 32) {
            int32_t nameLength = 0, t = 0;
            if (r.i32(&nameLength) != 0 || nameLength < 0 || nameLength > r.left())
                return;
            r.skip(nameLength);
            if (r.i32(&t) != 0)
                return;
            T = t;
        } else if (int64_t(W) < r.left()) {
            T = W;
        } else {
            // The entry header is not of the size taken: the name length lies 36 bytes earlier
            // than the text length, or at the entry's start.
            const int64_t afterW = r.pos;
            int32_t nameLength = 0;
            r.seek(afterW - 40);
            statusT st = r.i32(&nameLength);
            if (st != 0 || nameLength <= 0 || nameLength > r.left()) {
                r.seek(E);
                st = r.i32(&nameLength);
                if (st != 0 || nameLength <= 0 || nameLength > r.left())
                    return;
            }
            if (nameLength > 1024)
                return;
            r.skip(nameLength);
            int32_t t = 0;
            if (r.i32(&t) != 0)
                return;
            T = t;
            if (T < 0 || T > L) {
                // Find the text length by what it must be: the rest of the list after it.
                r.seek(P + 4);
                for (;;) {
                    const int64_t k = r.pos - P;
                    uint32_t w = 0;
                    if (r.u32(&w) != 0)
                        return;
                    if (int64_t(w) == L - k) {
                        T = L - k;
                        oir->entryHeaderSize = uint32_t(k - 4);
                        break;
                    }
                }
            }
        }
        if (T < 33 || r.pos + T > P + L + 8 || T > r.left())
            return;
        if (!oirReadEntryText(oir, r, T, isMain))
            return;
        if (r.pos <= E)
            return;
    }
}

} // namespace

statusT readOirChunks(OIRformatFile* oir, const QString& path, bool isMain)
{
    oir->entryHeaderSize = 36;
    if (path.isEmpty())
        return kErrGeneral;
    fileT file{QUrl::fromLocalFile(path)};
    if (const statusT st = file.open(); st != 0)
        return st;
    OirFileReader r(file.refnum);
    statusT status = 0;
    r.seek(16);
    status = oirSkipWordRun(r);
    if (status == 0) {
        const int64_t before = r.pos;
        while (readOirChunk(oir, r, false, path)) {
        }
        if (r.pos == before && !isMain)
            status = oirSkipWordRun(r);
    }
    if (status == 0) {
        readOirMetadataList(oir, r, isMain);
        while (readOirChunk(oir, r, true, path)) {
        }
        readOirMetadataList(oir, r, isMain);

        static const QByteArray marker("<?xml");
        while (r.pos < r.size - 16) {
            if (r.seekToText(marker) != 0)
                break;
            const int64_t textStart = r.pos - marker.size();
            r.seek(textStart - 4);
            int32_t T = 0;
            status = r.i32(&T);
            if (status != 0 || T < 1 || r.pos + T > r.size)
                break;
            QByteArray bytes(qsizetype(T), Qt::Uninitialized);
            if (status = r.read(bytes.data(), T); status != 0)
                break;
            QString text;
            if (!oirDecodeText(bytes, &text) || !text.startsWith(QLatin1String("<?xml"))) {
                r.seek(textStart + marker.size());
                continue;
            }
            const bool needsImage =
                isMain && (oir->channels.empty() || oir->X.count < 2 || oir->Y.count < 2);
            if (needsImage || text.contains(QLatin1String("lut:LUT"))) {
                const int64_t after = r.pos;
                oir->parseOirXml(&r, text.toUtf8(), textStart);
                r.seek(after);
            }
            if (text.endsWith(QLatin1String(":frameProperties>")))
                while (readOirChunk(oir, r, true, path)) {
                }
        }
    }
    file.close();
    return status;
}

namespace {

// The data of the pixel block whose chunk starts at `offset`: its file position and length. 256
// when the chunk is no pixel block or its header length does not match (the fork's position
// restored); 260 when the block runs past the end of the file (`size` bytes).
statusT oirBlockData(FSIORefNum fork, int64_t size, int64_t offset, int64_t* dataAt, int32_t* dataLength)
{
    // Direct fork reads: a plane's blocks are read one after the other, and a buffered window
    // would read each block's data twice. The head, the name and the length behind it are read
    // at once when the name is short (as block names are), each read at its own position.
    if (offset < 0 || offset + 20 > size)
        return kErrFileIO;
    constexpr int64_t kPeek = 96;
    uint8_t head[kPeek];
    const int64_t peek = std::min(kPeek, size - offset);
    if (const statusT st = readForkPiecesAt(fork, offset, head, peek); st != 0)
        return st;
    const uint32_t A = loadLe32(head), B = loadLe32(head + 4), N = loadLe32(head + 16);
    if (B != 3 || uint64_t(A) != uint64_t(N) + 12) {
        FSSetForkPosition(fork, fsFromStart, offset);
        return kErrGeneral;
    }
    const int64_t lengthAt = offset + 20 + int64_t(N);
    if (lengthAt + 8 > size)
        return kErrFileIO;
    uint8_t tail[8];
    if (lengthAt + 8 <= offset + peek) {
        std::memcpy(tail, head + (lengthAt - offset), 8);
    } else if (const statusT st = readForkPiecesAt(fork, lengthAt, tail, 8); st != 0) {
        return st;
    }
    const int32_t D = int32_t(loadLe32(tail));
    if (D <= 0)
        return kErrGeneral;
    // The data length comes from the file: a length past the file's end is a short file, not
    // a buffer to be had.
    if (int64_t(D) > size - (lengthAt + 8))
        return kErrFileIO;
    *dataAt = lengthAt + 8;
    *dataLength = D;
    return 0;
}

} // namespace

statusT readOirPixelBlock(int32_t fork, int64_t offset, std::vector<uint8_t>* buffer)
{
    int64_t size = 0, at = 0;
    int32_t D = 0;
    if (OSStatus e = FSGetForkSize(fork, &size); e != noErr)
        return e;
    if (const statusT st = oirBlockData(fork, size, offset, &at, &D); st != 0)
        return st;
    buffer->resize(size_t(D));
    return readForkPiecesAt(fork, at, buffer->data(), D);
}

// ---- the file set ----

int64_t OIRformatFile::rowBytes() const
{
    const int64_t bytesPerPixel = bitCounts > 0 ? (int64_t(bitCounts) + 7) / 8 : 0;
    return bytesPerPixel * std::max<int64_t>(X.count, 0);
}

int64_t OIRformatFile::planeBytes() const { return rowBytes() * std::max<int64_t>(Y.count, 0); }

int64_t OIRformatFile::planeKey(int64_t c, int64_t z, int64_t t) const
{
    return (std::max<int64_t>(Z.count, 1) * t + z) * std::max<int64_t>(C.count, 1) + c;
}

void OIRformatFile::buildPlaneIndex()
{
    planeIndex_.clear();
    const int64_t zc = std::max<int64_t>(Z.count, 1), tc = std::max<int64_t>(T.count, 1);
    for (const auto& [name, block] : pixelBlocks) {
        int64_t z = 0, t = 0;
        oirBlockIndices(name, &z, &t);
        z -= Z.first;
        t -= T.first;
        if (z < 0 || z >= zc || t < 0 || t >= tc)
            continue;
        for (size_t c = 0; c < channels.size(); ++c) {
            const QString& id = channels[c]->id;
            if (id.isEmpty() || !name.contains(id))
                continue;
            planeIndex_[planeKey(int64_t(c), z, t)].push_back(&block);
        }
    }
    // Blocks in block-number order; the dictionary is ordered by name, so sort by the number.
    std::map<const PixelBlock*, int64_t> numbers;
    for (const auto& [name, block] : pixelBlocks)
        numbers[&block] = oirBlockNumber(name);
    for (auto& [key, blocks] : planeIndex_)
        std::stable_sort(blocks.begin(), blocks.end(),
                         [&](const PixelBlock* a, const PixelBlock* b) { return numbers[a] < numbers[b]; });
}

statusT OIRformatFile::open(const QString& path)
{
    // Forks kept from an earlier set are not this one's.
    closeIdleForks();
    url = path;
    const QFileInfo main(path);
    QString base = main.completeBaseName();
    if (main.suffix().isEmpty()) {
        const qsizetype us = main.fileName().lastIndexOf(QLatin1Char('_'));
        base = us >= 0 ? main.fileName().left(us) : main.fileName();
    }
    QStringList continuations;
    const QDir folder = main.absoluteDir();
    for (const QFileInfo& item : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString name = item.fileName();
        if (name.size() == base.size() + 6 && name.startsWith(base + QLatin1Char('_'))
            && item.absoluteFilePath() != main.absoluteFilePath())
            continuations.push_back(item.absoluteFilePath());
    }
    std::sort(continuations.begin(), continuations.end(),
              [](const QString& a, const QString& b) { return compareFileNames(a, b) < 0; });
    files_ = QStringList{path} + continuations;

    statusT status = readOirChunks(this, path, true);
    for (const QString& c : continuations) {
        if (status != 0)
            break;
        status = readOirChunks(this, c, false);
    }

    C.count = int32_t(std::min<size_t>(channels.size(), INT32_MAX));
    const long double expected =
        (long double)C.count * blocksPerPlane * std::max(Z.count, 0) * std::max(T.count, 0);
    if ((long double)pixelBlocks.size() == expected) {
        Z.first = 0;
        T.first = 0;
    } else {
        int64_t zMin = INT64_MAX, zMax = INT64_MIN, tMin = INT64_MAX, tMax = INT64_MIN;
        for (const auto& [name, block] : pixelBlocks) {
            if (oirBlockNumber(name) != int64_t(blocksPerPlane) - 1)
                continue;
            int64_t z = 0, t = 0;
            oirBlockIndices(name, &z, &t);
            zMin = std::min(zMin, z);
            zMax = std::max(zMax, z);
            tMin = std::min(tMin, t);
            tMax = std::max(tMax, t);
        }
        if (zMin == INT64_MAX) {
            Z.first = 0;
            T.first = 0;
        } else {
            Z.first = int32_t(zMin);
            T.first = int32_t(tMin);
            Z.count = int32_t(std::max<int64_t>(Z.count, std::min<int64_t>(zMax - zMin + 1, INT32_MAX)));
            T.count = int32_t(std::max<int64_t>(T.count, std::min<int64_t>(tMax - tMin + 1, INT32_MAX)));
        }
    }
    blockKeys.clear();
    for (const auto& [name, block] : pixelBlocks)
        blockKeys.push_back(name);
    for (const auto& detector : detectors)
        for (const auto& channel : channels)
            if (!channel->id.isNull() && channel->id == detector->channelId)
                channel->detector = detector.get();
    buildPlaneIndex();
    return status;
}

statusT OIRformatFile::readPlane(int64_t i, void* dest, int64_t destBytes) const
{
    const int64_t rb = rowBytes(), pb = std::min(planeBytes(), destBytes);
    if (i < 0 || rb <= 0 || pb <= 0 || !dest)
        return 0;
    const auto found = planeIndex_.find(i);
    if (found == planeIndex_.end())
        return 0;
    statusT status = 0;
    int64_t taken = 0;
    FSIORefNum fork = 0;
    QString openPath;
    bool tried = false, usable = false;
    int64_t fileSize = 0;
    // The fork goes back for the next read; one that failed is closed.
    auto giveBack = [&] {
        if (fork == 0)
            return;
        constexpr size_t kKeptForks = 64;
        std::unique_lock<std::mutex> l(forkLock_);
        if (usable && idleForks_.size() < kKeptForks) {
            idleForks_.push_back({openPath, fork});
        } else {
            l.unlock();
            FSCloseFork(fork);
        }
        fork = 0;
    };
    for (const PixelBlock* block : found->second) {
        if (taken >= pb)
            break;
        if (!tried || block->url != openPath) {
            giveBack();
            openPath = block->url;
            tried = true;
            {
                std::lock_guard<std::mutex> l(forkLock_);
                for (size_t k = idleForks_.size(); k-- > 0;)
                    if (idleForks_[k].path == openPath) {
                        fork = idleForks_[k].refnum;
                        idleForks_.erase(idleForks_.begin() + ptrdiff_t(k));
                        break;
                    }
            }
            status = 0;
            if (fork == 0) {
                fileT file(QUrl::fromLocalFile(block->url));
                status = file.open();
                if (status == 0)
                    fork = file.refnum;
            }
            if (fork != 0)
                status = FSGetForkSize(fork, &fileSize);
            usable = fork != 0 && status == 0;
        }
        if (usable) {
            int64_t dataAt = 0;
            int32_t D = 0;
            status = oirBlockData(fork, fileSize, block->offset, &dataAt, &D);
            // The block's rows go straight to their place; rows beyond the plane are not read.
            const int64_t at = (taken / rb) * rb;
            const int64_t n = std::min<int64_t>(D, pb - at);
            if (status == 0 && n > 0)
                status = readForkPiecesAt(fork, dataAt, static_cast<uint8_t*>(dest) + at, n);
        }
        taken += block->length;
    }
    giveBack();
    return status;
}
