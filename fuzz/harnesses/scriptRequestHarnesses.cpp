// The harness of the scripts' requests over the session bus, read as the bus's handlers read them
// before any window is reached.

#include "fuzz/harnesses/qvFuzz.h"

#include "app/model/scriptRequest.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool atEnd() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    QByteArray bytes(size_t n)
    {
        n = std::min(n, size_ - std::min(at_, size_));
        QByteArray out(reinterpret_cast<const char*>(data_ + at_), qsizetype(n));
        at_ += n;
        return out;
    }
    // Up to the next line feed (which is taken).
    QString line()
    {
        const size_t start = at_;
        while (at_ < size_ && data_[at_] != '\n')
            ++at_;
        const QString out = QString::fromUtf8(reinterpret_cast<const char*>(data_ + start), qsizetype(at_ - start));
        if (at_ < size_)
            ++at_;
        return out;
    }
    template <class T>
    T number()
    {
        T v{};
        const QByteArray b = bytes(sizeof v);
        std::memcpy(&v, b.constData(), size_t(b.size()));
        return v;
    }
    QVariant value(int depth)
    {
        switch (byte() % 6) {
        case 0:
            return QString::fromUtf8(bytes(byte()));
        case 1:
            return number<int32_t>();
        case 2:
            return bool(byte() & 1);
        case 3:
            return number<double>();
        case 4: {
            QVariantMap map;
            for (int n = byte() % 8; n > 0 && !atEnd(); --n) {
                const QString key = QString::fromUtf8(bytes(byte()));
                map.insert(key, depth < 2 ? value(depth + 1) : QVariant());
            }
            return map;
        }
        default:
            return QVariant(QString::fromUtf8(bytes(byte()))).toStringList();
        }
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace

int qvFuzzScriptRequest(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return 256;
    Reader in(data, size);
    const QString path = in.line();
    const QString method = in.line();
    QList<QVariant> args;
    while (!in.atEnd() && args.size() < 6)
        args << in.value(0);
    const ScriptRequest r = readScriptRequest(path, method, args);
    (void)scriptPathElementOf(r.plot.isNull() ? path : r.plot);
    (void)scriptExportBase(r.exportFile, path, QStringLiteral("/tmp"));
    return r.isError() ? 256 : 0;
}

std::vector<std::vector<uint8_t>> qvFuzzScriptRequestSeeds()
{
    auto text = [](const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t)); };
    std::vector<std::vector<uint8_t>> seeds = {text("/\nimages\n"), text("/images/0\nsetFrame\n\x01\x03\x00\x00\x00"),
                                               text("/images/1/plots/plot_raw1\nname\n")};
    // An export with its options: the type, an absolute file and a dictionary.
    std::vector<uint8_t> e = text("/images/0\nexport\n");
    for (const char* s : {"tiff", "/tmp/out.tiff"}) {
        e.push_back(0);
        e.push_back(uint8_t(std::strlen(s)));
        e.insert(e.end(), s, s + std::strlen(s));
    }
    e.push_back(4);
    e.push_back(2);
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"tiffFormat", "gray 16"}, {"speed", "2"}}) {
        e.push_back(uint8_t(std::strlen(key)));
        e.insert(e.end(), key, key + std::strlen(key));
        e.push_back(0);
        e.push_back(uint8_t(std::strlen(value)));
        e.insert(e.end(), value, value + std::strlen(value));
    }
    seeds.push_back(e);
    return seeds;
}
