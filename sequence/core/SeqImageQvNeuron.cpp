#include "sequence/core/SeqImageQvNeuron.h"

#include "ephys/data/ExternalPrefFile.h"
#include "platform/files/privateFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <unistd.h>

namespace {

constexpr uint32_t kQvNeuronTagFrame = 1, kQvNeuronTagChannel = 2, kQvNeuronTagWindowFrame = 7;

void qvNeuronAppendU32(taggedBlockT& block, uint32_t v) { appendToTaggedBlock(block, 4, &v); }

uint32_t qvNeuronLoadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float qvNeuronLoadF32(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The tracer's transfer files: in a folder of this user's own, so that nobody else can put a link
// under a name the tracer writes, or read the tracings it leaves there.
QString qvNeuronTempFolder()
{
    return QFile::decodeName(QByteArray::fromStdString(privateFolderIn(
        QFile::encodeName(QDir::tempPath()).toStdString(), "qorvane-qvneuron-" + std::to_string(::getuid()))));
}

} // namespace

heapT<unsigned char>* SeqImageQvNeuron::QvNeuronT::buffer(uint32_t type)
{
    switch (type) {
    case kSettingsFileText: return &settingsFileText;
    case kModelText: return &modelText;
    case kSpineText: return &spineText;
    case kSettingsBlock: return &settingsBlock;
    default: return nullptr;
    }
}

const heapT<unsigned char>* SeqImageQvNeuron::QvNeuronT::buffer(uint32_t type) const
{
    return const_cast<QvNeuronT*>(this)->buffer(type);
}

statusT SeqImageQvNeuron::QvNeuronT::flatten(taggedBlockT& block) const
{
    if (startTaggedBlock(block, kElementTag, 1024) != 0)
        return kErrNoMemory;
    int64_t expected = 0;
    auto field = [&](uint32_t tag, const void* bytes, uint32_t n) {
        qvNeuronAppendU32(block, tag);
        qvNeuronAppendU32(block, n);
        appendToTaggedBlock(block, n, bytes);
        expected += 8 + n;
    };
    if (frame > 0) {
        const uint32_t f = uint32_t(frame);
        field(kQvNeuronTagFrame, &f, 4);
    }
    if (channel > 0)
        field(kQvNeuronTagChannel, &channel, 4);
    for (uint32_t tag = kSettingsFileText; tag <= kSettingsBlock; ++tag) {
        const heapT<unsigned char>& b = *buffer(tag);
        // The count is a 32-bit field inside a 32-bit block length.
        if (b.count() <= 0)
            continue;
        if (b.count() > int64_t(std::numeric_limits<uint32_t>::max()) - 4)
            return kErrDiskFull;
        const uint32_t c = uint32_t(b.count());
        qvNeuronAppendU32(block, tag);
        qvNeuronAppendU32(block, c + 4);
        qvNeuronAppendU32(block, c);
        appendToTaggedBlock(block, c, b.data());
        expected += 12 + int64_t(c);
    }
    const float r[4] = {float(windowFrame.x), float(windowFrame.y), float(windowFrame.width),
                        float(windowFrame.height)};
    field(kQvNeuronTagWindowFrame, r, sizeof r);
    // A block that could not grow shows it in its length: such a record is not stored half.
    return int64_t(taggedBlockLength(block)) == expected ? 0 : kErrDiskFull;
}

statusT SeqImageQvNeuron::QvNeuronT::unflatten(const uint8_t* bytes, size_t length)
{
    if (!bytes)
        return length == 0 ? 0 : kErrGeneral;
    statusT status = 0;
    size_t at = 0;
    while (length - at >= 8) {
        const uint32_t tag = qvNeuronLoadU32(bytes + at);
        const uint32_t n = qvNeuronLoadU32(bytes + at + 4);
        if (size_t(n) > length - at - 8)
            break;
        const uint8_t* p = bytes + at + 8;
        switch (tag) {
        case kQvNeuronTagFrame:
        case kQvNeuronTagChannel:
            if (n < 4) {
                status = kErrFileIO;
                break;
            }
            if (tag == kQvNeuronTagFrame)
                frame = qvNeuronLoadU32(p);
            else
                channel = qvNeuronLoadU32(p);
            break;
        case kSettingsFileText:
        case kModelText:
        case kSpineText:
        case kSettingsBlock: {
            // The count must lie inside its own block: a larger one would read past it.
            if (n < 4 || qvNeuronLoadU32(p) > n - 4) {
                status = kErrFileIO;
                break;
            }
            const uint32_t c = qvNeuronLoadU32(p);
            heapT<unsigned char>* b = buffer(tag);
            if (c == 0)
                break;
            heapT<unsigned char> copy(int64_t(c), false);
            if (copy.count() != int64_t(c)) {
                status = kErrNoMemory;
                break;
            }
            std::memcpy(copy.data(), p + 4, c);
            *b = std::move(copy);
            break;
        }
        case kQvNeuronTagWindowFrame:
            if (n < 16) {
                status = kErrFileIO;
                break;
            }
            windowFrame = {qvNeuronLoadF32(p), qvNeuronLoadF32(p + 4), qvNeuronLoadF32(p + 8), qvNeuronLoadF32(p + 12)};
            break;
        default: break;
        }
        at += 8 + size_t(n);
    }
    return status;
}

statusT SeqImageQvNeuron::QvNeuronT::writeTempFile(uint32_t type, fileT* file) const
{
    if (type != kSettingsFileText && type != kModelText && type != kSpineText)
        return kErrNotSupported;
    const QString folder = qvNeuronTempFolder();
    if (folder.isEmpty() || !file)
        return kErrGeneral;
    const char* suffix = type == kModelText ? ".swc" : ".txt";
    QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral("qvrn-XXXXXX"))) + suffix;
    // Made here under a name nobody has: two windows (or two copies of the program) never share it.
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0)
        return kErrGeneral;
    ::close(fd);
    *file = fileT(QUrl::fromLocalFile(QFile::decodeName(name)));
    const heapT<unsigned char>& b = *buffer(type);
    if (b.count() <= 0)
        return 0;
    statusT st = file->openDataFork();
    if (st == 0) {
        st = file->write(b.count(), b.data());
        const statusT closed = file->close();
        if (st == 0)
            st = closed;
    }
    if (st != 0)
        file->deleteFile();
    return st;
}

statusT SeqImageQvNeuron::QvNeuronT::readFile(uint32_t type, fileT& file)
{
    heapT<unsigned char>* b = buffer(type);
    if (!b)
        return kErrNotSupported;
    heapT<unsigned char> content;
    if (const statusT st = file.readEntireFile(&content); st != 0)
        return st;
    // The reader ends its text with a NUL beyond the file's bytes; the record keeps the bytes.
    const int64_t size = file.dataForkSize();
    if (size >= 0 && size < content.count())
        content.resize(size, false);
    *b = std::move(content);
    return 0;
}

// ---- the image's side ----

SeqImageQvNeuron::TracerWindowHooks& SeqImageQvNeuron::tracerWindowHooks()
{
    static TracerWindowHooks h;
    return h;
}

SeqImageQvNeuron::SeqImageQvNeuron() = default;

SeqImageQvNeuron::~SeqImageQvNeuron() { destroyTracerWindows(); }

void SeqImageQvNeuron::destroyTracerWindows()
{
    const TracerWindowHooks& h = tracerWindowHooks();
    while (!tracerWindows.empty()) {
        windowT* w = tracerWindows.back();
        tracerWindows.pop_back();
        if (w && h.destroy)
            h.destroy(w);
    }
}

bool SeqImageQvNeuron::isActive(bool* dependentsOpen)
{
    if (SeqImageOnDisk::isActive(dependentsOpen))
        return true;
    return std::any_of(tracerWindows.begin(), tracerWindows.end(), [](const windowT* w) { return w != nullptr; });
}

SeqImageQvNeuron::QvNeuronT* SeqImageQvNeuron::findTracerRecord(uint64_t frame, uint32_t channel)
{
    for (int64_t i = 0; i < tracerRecords.count(); ++i) {
        QvNeuronT* r = tracerRecords.elementAt(i);
        if (r->frame == frame && r->channel == channel)
            return r;
    }
    return nullptr;
}

int64_t SeqImageQvNeuron::tracerWindowIndex(const windowT* window) const
{
    if (!window)
        return -1;
    const auto it = std::find(tracerWindows.begin(), tracerWindows.end(), window);
    return it == tracerWindows.end() ? -1 : int64_t(it - tracerWindows.begin());
}

void SeqImageQvNeuron::tracerWindowGone(windowT* window)
{
    for (windowT*& w : tracerWindows)
        if (w == window)
            w = nullptr;
}

statusT SeqImageQvNeuron::storeTracerState(size_t index, bool* changed)
{
    if (changed)
        *changed = false;
    const TracerWindowHooks& h = tracerWindowHooks();
    if (index >= tracerWindows.size() || !tracerWindows[index] || !h.store)
        return kErrGeneral;
    // The window knows the frame and channel it shows; the record of its channel in the frame
    // it was loaded with is the one it fills.
    windowT* w = tracerWindows[index];
    QvNeuronT* record = nullptr;
    for (int64_t i = 0; i < tracerRecords.count() && !record; ++i)
        if (tracerRecords.elementAt(i)->channel == uint32_t(index) && loadedFrame_.size() > index &&
            tracerRecords.elementAt(i)->frame == loadedFrame_[index])
            record = tracerRecords.elementAt(i);
    if (!record)
        return kErrGeneral;
    bool differed = false;
    const statusT st = h.store(w, *record, &differed);
    // Remembered until the records are written: a window closed since still leaves its work
    // to be saved.
    if (differed)
        tracerRecordsChanged_ = true;
    if (changed)
        *changed = differed;
    return st;
}

bool SeqImageQvNeuron::tracerStateChanged()
{
    for (size_t c = 0; c < tracerWindows.size() && int64_t(c) < chanN; ++c)
        storeTracerState(c, nullptr);
    return tracerRecordsChanged_;
}

void SeqImageQvNeuron::openTracerWindows()
{
    const TracerWindowHooks& h = tracerWindowHooks();
    if (!h.make || !h.load)
        return;
    const int64_t channels = std::max<int64_t>(0, chanN);
    const uint64_t frame = uint64_t(std::max<int64_t>(0, currentFrame));
    for (int64_t c = 0; c < channels; ++c) {
        if (!findTracerRecord(frame, uint32_t(c))) {
            QvNeuronT* r = tracerRecords.addNew();
            if (!r)
                return;
            r->frame = frame;
            r->channel = uint32_t(c);
        }
        bool existed = false;
        QvNeuronT::Frame remembered;
        if (size_t(c) < tracerWindows.size() && tracerWindows[size_t(c)]) {
            existed = true;
            // What the window shows now is kept before it is loaded again.
            storeTracerState(size_t(c), nullptr);
            if (h.frameOf)
                remembered = h.frameOf(tracerWindows[size_t(c)]);
        } else {
            windowT* made = h.make(this);
            if (!made)
                return;
            if (size_t(c) < tracerWindows.size())
                tracerWindows[size_t(c)] = made;
            else
                tracerWindows.push_back(made);
        }
        if (loadedFrame_.size() <= size_t(c))
            loadedFrame_.resize(size_t(c) + 1, 0);
        loadedFrame_[size_t(c)] = frame;
        h.load(tracerWindows[size_t(c)], this, int64_t(frame), c);
        if (existed && h.setFrame && !remembered.isZero())
            h.setFrame(tracerWindows[size_t(c)], remembered);
    }
    while (int64_t(tracerWindows.size()) > channels) {
        windowT* w = tracerWindows.back();
        tracerWindows.pop_back();
        if (w && h.destroy)
            h.destroy(w);
    }
}

void SeqImageQvNeuron::updateQvNeuronWindows()
{
    const uint64_t frame = uint64_t(std::max<int64_t>(0, currentFrame));
    bool showsCurrent = false, showsOther = false;
    for (size_t i = 0; i < tracerWindows.size(); ++i) {
        if (!tracerWindows[i])
            continue;
        (i < loadedFrame_.size() && loadedFrame_[i] == frame ? showsCurrent : showsOther) = true;
    }
    if (showsOther || !showsCurrent)
        openTracerWindows();
}

statusT SeqImageQvNeuron::doQvNeuronOption(int64_t tag)
{
    switch (tag) {
    case kShowTracer:
        tracerWindowsClosed = false;
        openTracerWindows();
        return 0;
    case kNoShowTracer:
        // The windows' work stays in their records.
        for (size_t i = 0; i < tracerWindows.size(); ++i)
            storeTracerState(i, nullptr);
        destroyTracerWindows();
        tracerWindowsClosed = true;
        return 0;
    default: return kErrNotSupported;
    }
}

bool SeqImageQvNeuron::qvNeuronOptionEnabled(int64_t tag) const
{
    if (tag == kQvNeuronSubmenu || tag == kShowTracer)
        return true;
    if (tag != kNoShowTracer || tracerWindowsClosed)
        return false;
    const TracerWindowHooks& h = tracerWindowHooks();
    for (windowT* w : tracerWindows)
        if (w && h.isVisible && h.isVisible(w))
            return true;
    return false;
}

bool SeqImageQvNeuron::isModified()
{
    if (paramsChanged)
        return true;
    for (size_t c = 0; c < tracerWindows.size() && int64_t(c) < chanN; ++c) {
        bool changed = false;
        if (storeTracerState(c, &changed) == 0 && changed)
            return true;
    }
    return false;
}

int SeqImageQvNeuron::selectFrame(int64_t frame, bool flag)
{
    const int64_t before = currentFrame;
    for (size_t i = 0; i < tracerWindows.size(); ++i)
        storeTracerState(i, nullptr);
    const int status = SeqImageOnDisk::selectFrame(frame, flag);
    if (currentFrame == before || tracerWindowsClosed || chanN < 1)
        return status;
    const uint64_t now = uint64_t(std::max<int64_t>(0, currentFrame));
    for (int64_t c = 0; c < chanN; ++c) {
        if (findTracerRecord(now, uint32_t(c))) {
            openTracerWindows();
            break;
        }
    }
    return status;
}

statusT SeqImageQvNeuron::writeElements(fileT* f)
{
    if (const statusT st = SeqImageOnDisk::writeElements(f); st != 0)
        return st;
    for (size_t i = 0; i < tracerWindows.size(); ++i)
        storeTracerState(i, nullptr);
    for (int64_t i = 0; i < tracerRecords.count(); ++i) {
        taggedBlockT block;
        if (const statusT st = tracerRecords.elementAt(i)->flatten(block); st != 0)
            return st;
        const int32_t n = taggedBlockLength(block);
        if (n <= 0)
            continue;
        if (const statusT st = ExternalPrefFile::writeBlock(f, QvNeuronT::kElementTag, block.data() + 8, size_t(n));
            st != 0)
            return st;
    }
    tracerRecordsChanged_ = false;
    return 0;
}

statusT SeqImageQvNeuron::readElement(const ExternalPrefFile& pf, size_t index)
{
    if (index >= pf.params.size() || pf.params[index].tag != QvNeuronT::kElementTag)
        return SeqImageOnDisk::readElement(pf, index);
    const std::vector<uint8_t>& payload = pf.params[index].payload();
    QvNeuronT record;
    // A record whose fields were partly refused is still kept: what was read of it is the
    // user's work. Its refused fields are no reason to stop: the loaders end at the first
    // entry that does not answer 0, and the records and settings stored after this one would
    // be lost with it.
    record.unflatten(payload.data(), payload.size());
    if (!findTracerRecord(record.frame, record.channel)) {
        if (QvNeuronT* kept = tracerRecords.addNew())
            *kept = std::move(record);
        else
            return kErrNoMemory;
    }
    return 0;
}

QString SeqImageQvNeuron::elementName(int32_t id)
{
    if (id == int32_t(QvNeuronT::kElementTag))
        return QStringLiteral("qvneuron parameters");
    return SeqImageOnDisk::elementName(id);
}

bool SeqImageQvNeuron::hasExternalParams()
{
    return tracerRecords.count() > 0 || SeqImageOnDisk::hasExternalParams();
}

// ---- the model overlay ----

std::vector<SeqImageQvNeuron::TracerOverlay> SeqImageQvNeuron::tracerOverlays()
{
    std::vector<TracerOverlay> out;
    const TracerWindowHooks& h = tracerWindowHooks();
    if (!h.overlayOf)
        return out;
    for (windowT* w : tracerWindows) {
        TracerOverlay o;
        if (w && h.overlayOf(w, &o))
            out.push_back(std::move(o));
    }
    return out;
}

std::vector<SeqImageQvNeuron::OverlayShape> SeqImageQvNeuron::overlayShapes(const TracerOverlay& overlay,
                                                                              const rectT<double>& visible,
                                                                              const rectT<double>& view, double zoom)
{
    std::vector<OverlayShape> out;
    if (visible.s.x == 0 || visible.s.y == 0)
        return out;
    const double sx = view.s.x / visible.s.x, sy = view.s.y / visible.s.y;
    const double z = zoom > 0 ? zoom : 1.0;
    auto mapX = [&](double x) { return view.o.x + (x - visible.o.x) * sx; };
    auto mapY = [&](double y) { return view.o.y + (y - visible.o.y) * sy; };
    auto circle = [&](double x, double y, double r, OverlayShape::Colour named, uint32_t rgb, bool filled) {
        OverlayShape c;
        c.kind = OverlayShape::Circle;
        c.named = named;
        c.rgb = rgb;
        c.filled = filled;
        c.x = mapX(x);
        c.y = mapY(y);
        c.radius = r * sx / z;
        out.push_back(c);
    };
    // 16-bit colour values as the overlay gives them, to 8 bits.
    auto rgb16 = [](uint32_t r, uint32_t g, uint32_t b) {
        auto c = [](uint32_t v) { return uint32_t(std::lround(double(v) * 255.0 / 65535.0)); };
        return (c(r) << 16) | (c(g) << 8) | c(b);
    };
    if (overlay.secondMode) {
        for (const TracerOverlay::Vertex& v : overlay.vertices)
            circle(v.x, v.y, v.radius, OverlayShape::Blue, 0, true);
        for (const vec2<double>& p : overlay.points)
            circle(p.x, p.y, 2.5, OverlayShape::Red, 0, true);
        return out;
    }
    struct Pass {
        int32_t type;
        uint32_t rgb;
        bool filled;
    };
    const Pass passes[] = {{1, rgb16(24576, 24576, 24576), true},
                           {3, rgb16(2048, 2048, 65535), false},
                           {5, rgb16(39168, 39168, 0), true},
                           {6, rgb16(61440, 0, 0), true}};
    for (const Pass& pass : passes)
        for (const TracerOverlay::Vertex& v : overlay.vertices)
            if (v.type == pass.type)
                circle(v.x, v.y, v.radius, OverlayShape::Calibrated, pass.rgb, pass.filled);
    const auto& list = overlay.vertices;
    for (const TracerOverlay::Vertex& v : list) {
        // The parent is the list element at position parent id - 1, when that element has that id.
        if (v.parent < 1 || size_t(v.parent) > list.size() || list[size_t(v.parent - 1)].id != v.parent)
            continue;
        const TracerOverlay::Vertex& p = list[size_t(v.parent - 1)];
        OverlayShape line;
        line.kind = OverlayShape::Line;
        line.named = OverlayShape::Grey;
        line.x = mapX(v.x);
        line.y = mapY(v.y);
        line.x2 = mapX(p.x);
        line.y2 = mapY(p.y);
        out.push_back(line);
    }
    if (!list.empty())
        for (int32_t i = 0; i < overlay.circleCount; ++i)
            circle(list.front().x, list.front().y, list.front().radius + i * overlay.circleStep / z, OverlayShape::Blue,
                   0, false);
    return out;
}

// ---- the view settings block ----

statusT writeTracerViewSettings(const TracerViewSettings& s, heapT<unsigned char>& block)
{
    taggedBlockT made;
    if (startTaggedBlock(made, TracerViewSettings::kTag, 64) != 0)
        return kErrNoMemory;
    const double version = 1.0;
    appendToTaggedBlock(made, 8, &version);
    const float fields[7] = {float(s.scrollX), float(s.scrollY), float(s.zoom), float(s.brightness),
                             float(s.contrast), float(s.rangeMin), float(s.rangeMax)};
    appendToTaggedBlock(made, sizeof fields, fields);
    if (size_t(taggedBlockLength(made)) != TracerViewSettings::kPayloadBytes)
        return kErrNoMemory;
    // Head and payload only: the spare capacity is never stored.
    heapT<unsigned char> out(int64_t(8 + TracerViewSettings::kPayloadBytes), false);
    if (out.count() != int64_t(8 + TracerViewSettings::kPayloadBytes))
        return kErrNoMemory;
    std::memcpy(out.data(), made.data(), size_t(out.count()));
    block = std::move(out);
    return 0;
}

statusT readTracerViewSettings(const uint8_t* bytes, size_t length, TracerViewSettings* settings)
{
    if (!bytes || length == 0)
        return kErrGeneral;
    // A block shorter than its layout is refused whole: reading it would run past its end.
    if (length < 8 || qvNeuronLoadU32(bytes + 4) < TracerViewSettings::kPayloadBytes ||
        length < 8 + TracerViewSettings::kPayloadBytes)
        return kErrFileIO;
    const uint8_t* p = bytes + 8 + 8;
    float f[7];
    std::memcpy(f, p, sizeof f);
    if (settings) {
        auto whole = [](float v) { return std::isfinite(v) ? std::trunc(double(v)) : 0.0; };
        settings->scrollX = whole(f[0]);
        settings->scrollY = whole(f[1]);
        settings->zoom = f[2];
        settings->brightness = f[3];
        settings->contrast = f[4];
        settings->rangeMin = f[5];
        settings->rangeMax = f[6];
    }
    return 0;
}
