#include "ephys/data/ExternalPrefFile.h"

#include "core/byteOrder.h"
#include "core/fileT.h"
#include "core/pref.h"

#include <QFile>

#include <atomic>
#include <cstring>

namespace {

uint32_t le32(const uint8_t* b)
{
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

int64_t nextIdentifier()
{
    static std::atomic<int64_t> counter{0};
    return ++counter;
}

const std::vector<uint8_t> kNoBytes;

} // namespace

ExternalPrefFile::Param::Param(const Param& o)
    : id(o.id), tag(o.tag), littleEndian(o.littleEndian), name(o.name), value(o.value), enabled(o.enabled),
      identifier(o.identifier), payloadOffset(o.payloadOffset), blocks(o.blocks), parent(o.parent),
      children(o.children)
{
    relinkChildren();
}

ExternalPrefFile::Param& ExternalPrefFile::Param::operator=(const Param& o)
{
    if (this == &o)
        return *this;
    Param copy(o);
    return *this = std::move(copy);
}

ExternalPrefFile::Param::Param(Param&& o) noexcept
    : id(o.id), tag(o.tag), littleEndian(o.littleEndian), name(std::move(o.name)), value(std::move(o.value)),
      enabled(o.enabled), identifier(o.identifier), payloadOffset(o.payloadOffset), blocks(std::move(o.blocks)),
      parent(o.parent), children(std::move(o.children))
{
    relinkChildren();
}

ExternalPrefFile::Param& ExternalPrefFile::Param::operator=(Param&& o) noexcept
{
    id = o.id;
    tag = o.tag;
    littleEndian = o.littleEndian;
    name = std::move(o.name);
    value = std::move(o.value);
    enabled = o.enabled;
    identifier = o.identifier;
    payloadOffset = o.payloadOffset;
    blocks = std::move(o.blocks);
    parent = o.parent;
    children = std::move(o.children);
    relinkChildren();
    return *this;
}

// Children hold a pointer to their parent; a copy or a move of the parent (also when the
// vector that holds it grows) points them at their new place.
void ExternalPrefFile::Param::relinkChildren()
{
    for (Param& c : children) {
        c.parent = this;
        c.relinkChildren();
    }
}

QString ExternalPrefFile::Param::keyPath() const
{
    if (!parent)
        return name;
    return parent->keyPath() + "_" + name;
}

ExternalPrefFile::Param& ExternalPrefFile::Param::addChild(Param child)
{
    if (child.identifier == 0)
        child.identifier = nextIdentifier();
    children.push_back(std::move(child));
    relinkChildren();
    return children.back();
}

const std::vector<uint8_t>& ExternalPrefFile::Param::payload() const
{
    return blocks.empty() ? kNoBytes : blocks.front().bytes;
}

ExternalPrefFile::ExternalPrefFile(const ExternalPrefFile& other) : params(other.params)
{
    for (Param& p : params)
        p.parent = nullptr;
}

ExternalPrefFile& ExternalPrefFile::operator=(const ExternalPrefFile& other)
{
    if (this != &other) {
        params = other.params;
        for (Param& p : params)
            p.parent = nullptr;
    }
    return *this;
}

QString ExternalPrefFile::enabledKey(const Param& p)
{
    return QStringLiteral("ElOpExternalFileParam_") + p.keyPath();
}

statusT ExternalPrefFile::read(const QUrl& url)
{
    params.clear();
    QFile f(url.toLocalFile());
    if (!f.open(QIODevice::ReadOnly))
        return kErrGeneral;
    const QByteArray all = f.readAll();
    return parse(reinterpret_cast<const uint8_t*>(all.constData()), size_t(all.size()));
}

statusT ExternalPrefFile::read(const QUrl& url, const std::function<void(ExternalPrefFile*, bool)>& namer,
                               bool readEnabled)
{
    const statusT st = read(url);
    if (namer) {
        namer(this, readEnabled);
        if (readEnabled)
            readEnabledFlags(params);
    }
    return st;
}

void ExternalPrefFile::readEnabledFlags(std::vector<Param>& entries)
{
    // The parts a record class added under an entry keep their choice as the entry does.
    for (Param& p : entries) {
        p.enabled = Pref(enabledKey(p)).getBool(false);
        readEnabledFlags(p.children);
    }
}

statusT ExternalPrefFile::parse(const uint8_t* bytes, size_t size)
{
    params.clear();
    size_t at = 0;
    while (size - at >= 8) {
        uint32_t length = le32(bytes + at), tag = le32(bytes + at + 4);
        bool le = true;
        if ((tag & 0xffffu) == 0) {
            length = swap32(length);
            tag = swap32(tag);
            le = false;
        }
        at += 8;
        const size_t take = length > size - at ? size - at : size_t(length);
        Param p;
        p.tag = tag;
        p.id = int16_t(tag & 0xffff);
        p.littleEndian = le;
        p.identifier = nextIdentifier();
        p.payloadOffset = at;
        p.blocks.push_back(Block{std::vector<uint8_t>(bytes + at, bytes + at + take), 0});
        params.push_back(std::move(p));
        at += take;
    }
    return 0;
}

statusT ExternalPrefFile::writeBlock(fileT* f, uint32_t tag, const void* payload, size_t length)
{
    uint8_t head[8];
    storeField(head, uint32_t(length), !kHostLittle);
    storeField(head + 4, tag, !kHostLittle);
    if (const statusT st = f->write(8, head); st != 0)
        return st;
    return length ? f->write(int64_t(length), payload) : 0;
}
