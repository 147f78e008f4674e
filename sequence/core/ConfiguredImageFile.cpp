// The configured-image file: records of a 32-bit payload length and a 32-bit id, each payload
// in the machine's byte order. Record 5100 holds the layout as a tagged block (tag, length,
// version 1, the four counts, the two intervals) followed by the nested element records
// (tag 5101); record 1 holds the document's own 868-byte image parameter record.
#include "sequence/core/ConfiguredImage.h"

#include "sequence/core/BioImageParam.h"
#include "ephys/data/ExternalPrefFile.h"
#include "core/forkIO.h"
#include "core/foundationExt.h"
#include "platform/archive/keyedArchive.h"

#include <QFileInfo>

#include <cstring>
#include <filesystem>

namespace {

constexpr uint32_t kLayoutTag = 5100;
constexpr uint32_t kElementTag = 5101;
constexpr uint32_t kVersion = 1;
constexpr int32_t kParamRecordId = 1;
// Bytes of an element record without its archives and children: every node of a tree that
// this program writes takes at least this much, which bounds the counts a block can claim.
constexpr size_t kElementRecordMinimum = 52;

template <class T>
void append(taggedBlockT& block, const T& v)
{
    appendToTaggedBlock(block, int64_t(sizeof v), &v);
}

void appendArchive(taggedBlockT& block, const QVariant& object)
{
    const QByteArray a = object.isValid() ? keyedArchive(object) : QByteArray();
    append(block, uint32_t(a.size()));
    if (!a.isEmpty())
        appendToTaggedBlock(block, a.size(), a.constData());
}

// The block with its 8-byte header, as it is stored.
int64_t storedSize(const taggedBlockT& block) { return 8 + int64_t(uint32_t(taggedBlockLength(block))); }

// An archived field: length 0 (or a length that is not a positive int32) gives nil; bytes that
// do not unarchive give nil as well.
bool readArchive(ConfiguredImageCursor& c, QVariant* out)
{
    uint32_t length = 0;
    if (!c.take(&length, 4))
        return false;
    *out = QVariant();
    if (int32_t(length) <= 0)
        return true;
    if (length > c.left())
        return false;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(c.bytes + c.pos), qsizetype(length));
    c.pos += length;
    QVariant v;
    if (keyedUnarchive(bytes, &v))
        *out = v;
    return true;
}

} // namespace

bool ConfiguredImageCursor::take(void* out, size_t n)
{
    if (n > left())
        return false;
    std::memcpy(out, bytes + pos, n);
    pos += n;
    return true;
}

// ---- element-location text ----------------------------------------------------------------------

QString BioImageElement::locationText() const
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6]")
        .arg(1)
        .arg(seg)
        .arg(qint64(fr))
        .arg(qint64(chan))
        .arg(qint64(subrect))
        .arg(qint64(z));
}

bool BioImageElement::readLocationText(const QString& text, bool clamp)
{
    if (text.isEmpty()) {
        seg = 0;
        fr = chan = subrect = z = -1;
        return false;
    }
    const QByteArray utf8 = text.toUtf8();
    const char* p = utf8.constData();
    // One 32-bit number, leading blanks skipped, as a scanf "%d" reads it.
    auto scan = [&p](int32_t* v) -> bool {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        const char* s = p;
        bool neg = false;
        if (*p == '-' || *p == '+')
            neg = *p++ == '-';
        if (*p < '0' || *p > '9') {
            p = s;
            return false;
        }
        int64_t acc = 0;
        while (*p >= '0' && *p <= '9') {
            if (acc < (int64_t(1) << 40))
                acc = acc * 10 + (*p - '0');
            ++p;
        }
        *v = int32_t(uint32_t(uint64_t(neg ? -acc : acc)));
        return true;
    };
    int32_t version = 0;
    if (!scan(&version))
        return false;
    if (clamp && version < 0) {
        seg = 0;
        return false;
    }
    if (version < 1)
        return false;
    int32_t v = 0;
    int64_t* wide[4] = {&fr, &chan, &subrect, &z};
    if (!scan(&v))
        return false;
    seg = clamp && v < 0 ? 0 : v;
    for (int64_t* field : wide) {
        if (!scan(&v))
            return false;
        *field = clamp && v < 0 ? 0 : int64_t(v);
    }
    return true;
}

// ---- flatten / deflatten -------------------------------------------------------------------------

statusT ConfiguredImageElement::flatten(taggedBlockT& block, const QUrl& targetURL)
{
    taggedBlockT mine;
    if (startTaggedBlock(mine, kElementTag, 1024) != 0)
        return kErrNoMemory;
    append(mine, kVersion);
    appendArchive(mine, url.isEmpty() ? QVariant() : QVariant(url));
    // The bookmark: the source's path relative to the file being written.
    bookmark.clear();
    if (url.isLocalFile() && targetURL.isLocalFile())
        bookmark = relativePathTo(targetURL, url).toUtf8();
    appendArchive(mine, bookmark.isEmpty() ? QVariant() : QVariant(bookmark));
    appendArchive(mine, dataid.isNull() ? QVariant() : QVariant(dataid));
    appendArchive(mine, QVariant(bitem.locationText()));
    append(mine, fpos);
    append(mine, level);
    append(mine, uint32_t(isKey ? 1 : 0));
    append(mine, uint32_t(isRoiKey ? 1 : 0));
    append(mine, uint32_t(child.size()));
    statusT status = 0;
    for (auto& c : child) {
        status = c->flatten(mine, targetURL);
        if (status != 0)
            break;
    }
    appendToTaggedBlock(block, storedSize(mine), mine.data());
    return status;
}

statusT ConfiguredImageElement::deflatten(ConfiguredImageCursor& cursor)
{
    uint32_t tag = 0, length = 0;
    ConfiguredImageCursor head = cursor;
    if (!head.take(&tag, 4))
        return kErrFileIO;
    if (tag != kElementTag)
        return kErrGeneral;
    if (!head.take(&length, 4) || length > head.left())
        return kErrFileIO;
    ConfiguredImageCursor c{head.bytes, head.pos + length, head.pos};
    cursor.pos = head.pos + length;
    uint32_t version = 0;
    if (!c.take(&version, 4))
        return kErrFileIO;
    if (version != kVersion)
        return kErrNotSupported;
    QVariant u, b, d, loc;
    if (!readArchive(c, &u) || !readArchive(c, &b) || !readArchive(c, &d) || !readArchive(c, &loc))
        return kErrFileIO;
    url = u.typeId() == QMetaType::QUrl ? u.toUrl() : QUrl();
    bookmark = b.typeId() == QMetaType::QByteArray ? b.toByteArray() : QByteArray();
    dataid = d.typeId() == QMetaType::QString ? d.toString() : QString();
    bitem.readLocationText(loc.typeId() == QMetaType::QString ? loc.toString() : QString(), false);
    uint32_t key = 0, roiKey = 0, k = 0;
    if (!c.take(&fpos, 8) || !c.take(&level, 4) || !c.take(&key, 4) || !c.take(&roiKey, 4) || !c.take(&k, 4))
        return kErrFileIO;
    isKey = key != 0;
    isRoiKey = roiKey != 0;
    child.clear();
    hasChildArray = k != 0;
    // A tree holds five levels; a record nested deeper, or claiming more children than its
    // bytes can hold, is damaged.
    int depth = 0;
    for (const ConfiguredImageElement* a = parent; a; a = a->parent)
        ++depth;
    if (k != 0 && (depth >= 4 || size_t(k) > c.left() / 8))
        return kErrFileIO;
    for (uint32_t i = 0; i < k; ++i) {
        child.push_back(std::make_unique<ConfiguredImageElement>());
        ConfiguredImageElement* e = child.back().get();
        e->parent = this;
        e->configuredImage = configuredImage;
        if (const statusT st = e->deflatten(c); st != 0)
            return st;
    }
    return 0;
}

statusT ConfiguredImageNS::flatten(taggedBlockT& block, const QUrl& targetURL)
{
    if (startTaggedBlock(block, kLayoutTag, 1024) != 0)
        return kErrNoMemory;
    append(block, kVersion);
    for (int i = 0; i < 4; ++i)
        append(block, n[i]);
    append(block, frameIntervalMsec);
    append(block, zIntervalUm);
    if (!root)
        setupTree();
    return root->flatten(block, targetURL);
}

statusT ConfiguredImageNS::deflatten(ConfiguredImageCursor& cursor)
{
    ConfiguredImageCursor head = cursor;
    uint32_t tag = 0, length = 0;
    if (!head.take(&tag, 4) || !head.take(&length, 4))
        return kErrFileIO;
    const size_t end = head.pos + std::min<size_t>(length, head.left());
    ConfiguredImageCursor c{head.bytes, end, head.pos};
    cursor.pos = end;
    if (length > head.left())
        return kErrFileIO;
    uint32_t version = 0;
    if (!c.take(&version, 4))
        return kErrFileIO;
    if (version != kVersion)
        return kErrNotSupported;
    int32_t counts[4] = {};
    double frameMs = 0, zUm = 0;
    for (int32_t& v : counts)
        if (!c.take(&v, 4))
            return kErrFileIO;
    if (!c.take(&frameMs, 8) || !c.take(&zUm, 8))
        return kErrFileIO;
    // Counts below 1 name no plane; more planes than the block holds element records cannot
    // come from a file this program wrote, and would make the tree larger than any memory.
    double planes = 1;
    for (int32_t v : counts) {
        if (v < 1)
            return kErrFileIO;
        planes *= double(v);
    }
    if (planes * double(kElementRecordMinimum) > double(c.left()))
        return kErrFileIO;
    for (int i = 0; i < 4; ++i)
        n[i] = counts[i];
    n[4] = 0;
    frameIntervalMsec = frameMs;
    zIntervalUm = zUm;
    if (!root)
        root = std::make_unique<ConfiguredImageElement>();
    root->configuredImage = this;
    root->parent = nullptr;
    const statusT st = root->deflatten(c);
    // Whatever was read, the tree gets the shape the counts call for, so that the look-ups
    // always find their nodes (missing nodes are empty ones).
    setupTree();
    return st;
}

// ---- the document's file ------------------------------------------------------------------------

statusT ConfiguredImage::writeElements(fileT* f)
{
    if (!f)
        return kErrGeneral;
    if (!writingOwnFile_)
        return SeqImageOffline::writeElements(f);
    taggedBlockT block;
    f->setupURL();
    controller->flatten(block, f->url);
    const uint32_t head[2] = {uint32_t(storedSize(block)), kLayoutTag};
    if (const statusT st = f->write(8, head); st != 0)
        return st;
    if (const statusT st = f->write(storedSize(block), block.data()); st != 0)
        return st;
    // The inherited record that a configured image relies on: its own image parameters, once
    // it has any (a layout that was never assembled has only the defaults of a new image).
    if (dataLoaded || paramsApplied) {
        uint8_t record[bip::kSize];
        getParamRecord(record, true);
        const uint32_t paramHead[2] = {uint32_t(bip::kSize), uint32_t(kParamRecordId)};
        if (const statusT st = f->write(8, paramHead); st != 0)
            return st;
        if (const statusT st = f->write(int64_t(bip::kSize), record); st != 0)
            return st;
    }
    // Then the sequence's entries: ROIs with their shapes and colours, the plots' entries, and
    // where its F0 and reference images lie.
    return SeqImageOffline::writeElements(f);
}

statusT ConfiguredImage::readElement(const ExternalPrefFile& prefs, size_t index, bool)
{
    if (index >= prefs.params.size() || prefs.params[index].blocks.empty())
        return 0;
    const ExternalPrefFile::Param& p = prefs.params[index];
    const std::vector<uint8_t>& bytes = p.blocks.back().bytes;
    if (p.tag == kLayoutTag) {
        ConfiguredImageCursor c{bytes.data(), bytes.size(), 0};
        return controller->deflatten(c);
    }
    if (p.id == kParamRecordId && bytes.size() >= bip::kSize) {
        const bool native = p.littleEndian == BioImageParamView::littleEndianFor(true);
        const statusT st = setParamRecord(bytes.data(), false, native);
        if (st != 0)
            return st;
        paramsApplied = true;
        return 0;
    }
    // Every other record is the sequence's (ROIs, their colours, the plots' entries, its F0
    // and reference images).
    return SeqImageOffline::readElement(prefs, index);
}

QString ConfiguredImage::elementName(int32_t id)
{
    if (uint32_t(id) == kLayoutTag)
        return QStringLiteral("configured image file");
    if (id == kParamRecordId)
        return QStringLiteral("image parameters");
    return SeqImageOffline::elementName(id);
}

statusT ConfiguredImage::loadExternalPrefFile(int) { return 0; }

statusT ConfiguredImage::loadConfiguredImageFile()
{
    file.setupURL();
    if (!file.url.isLocalFile())
        return kErrGeneral;
    ExternalPrefFile prefs;
    if (const statusT st = prefs.read(file.url); st != 0)
        return st;
    for (size_t i = 0; i < prefs.params.size(); ++i)
        if (const statusT st = readElement(prefs, i, true); st != 0)
            return st;
    return 0;
}

statusT ConfiguredImage::saveToOwnFile()
{
    if (!hasFile())
        return 0;
    file.setupURL();
    if (!file.url.isLocalFile())
        return kErrGeneral;
    const QString path = file.url.toLocalFile();
    // Written to a new file that then replaces the old one, so a failed save leaves the old
    // file as it was.
    const QString scratchPath = path + QStringLiteral(".writing");
    fileT scratch;
    scratch.setURL(QUrl::fromLocalFile(scratchPath));
    statusT st = scratch.create(0, 0);
    if (st == 0)
        st = scratch.openDataFork();
    if (st == 0) {
        scratch.url = file.url;   // the bookmarks are relative to the real file
        writingOwnFile_ = true;
        st = writeElements(&scratch);
        writingOwnFile_ = false;
        if (const statusT closed = scratch.close(); st == 0)
            st = closed;
    }
    std::error_code ec;
    if (st == 0) {
        std::filesystem::rename(scratchPath.toStdString(), path.toStdString(), ec);
        if (ec)
            st = kErrFileIO;
    }
    std::filesystem::remove(scratchPath.toStdString(), ec);
    const QFileInfo info(scratchPath);
    std::filesystem::remove((info.absolutePath() + QStringLiteral("/._") + info.fileName()).toStdString(), ec);
    if (st == 0) {
        fileT written;
        written.setURL(file.url);
        if (written.setupFSRef() == 0)
            FSChangeCreatorType(&written.fref, 0x3F3F3F3F, 0x3F3F3F3F);   // "????" as both codes
    }
    return st;
}

statusT ConfiguredImage::openFromURL(const QUrl& url, bool show)
{
    file.reset();
    file.url = url;
    paramsApplied = false;
    if (const statusT st = loadConfiguredImageFile(); st != 0)
        return st;
    return openPacket(show);
}
