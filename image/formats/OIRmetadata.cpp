// The XML documents of an OIR file set: image properties (date, lasers, channels, axes, pixel
// size, detectors, frame interval), frame properties (plane size) and colour tables. Every
// lookup is recursive: "the first X under E" is the first element named X among E's
// descendants, E's own children first, then each child's descendants in order.

#include "image/formats/OIRformatFile.h"

#include "image/formats/OirFileReader.h"
#include "core/saturatingCast.h"

#include <QXmlStreamReader>
#include <QtDebug>

#include <charconv>
#include <climits>
#include <cmath>
#include <ctime>

namespace {

// One element of a parsed document: its qualified name, attributes, string value (the text of
// all its descendants in document order) and child elements.
struct OirXmlNode {
    QString name;
    std::vector<std::pair<QString, QString>> attributes;
    QString text;
    std::vector<std::unique_ptr<OirXmlNode>> children;

    const QString* attribute(const char* key) const
    {
        for (const auto& [k, v] : attributes)
            if (k == QLatin1String(key))
                return &v;
        return nullptr;
    }
};

// Documents nested deeper than this are not metadata: they are refused as not parsing (the
// recursive lookups would otherwise run the stack out).
constexpr int kOirXmlMaxDepth = 256;

// The root element of `text`; null when the text does not parse.
std::unique_ptr<OirXmlNode> oirParseDocument(const QByteArray& text)
{
    QXmlStreamReader xml(text);
    // The documents use prefixes that they do not always declare: names are taken as written.
    xml.setNamespaceProcessing(false);
    std::unique_ptr<OirXmlNode> root;
    std::vector<OirXmlNode*> open;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (open.size() >= size_t(kOirXmlMaxDepth))
                return nullptr;
            auto node = std::make_unique<OirXmlNode>();
            node->name = xml.qualifiedName().toString();
            for (const QXmlStreamAttribute& a : xml.attributes())
                node->attributes.emplace_back(a.qualifiedName().toString(), a.value().toString());
            OirXmlNode* raw = node.get();
            if (open.empty()) {
                if (root)
                    return nullptr;
                root = std::move(node);
            } else {
                open.back()->children.push_back(std::move(node));
            }
            open.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty())
                open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            for (OirXmlNode* n : open)
                n->text += xml.text();
            break;
        default:
            break;
        }
    }
    if (xml.hasError() || !root)
        return nullptr;
    return root;
}

const OirXmlNode* oirFirst(const OirXmlNode* e, const char* name)
{
    if (!e)
        return nullptr;
    for (const auto& c : e->children)
        if (c->name == QLatin1String(name))
            return c.get();
    for (const auto& c : e->children)
        if (const OirXmlNode* found = oirFirst(c.get(), name))
            return found;
    return nullptr;
}

void oirAllInto(const OirXmlNode* e, const char* name, std::vector<const OirXmlNode*>& out)
{
    for (const auto& c : e->children)
        if (c->name == QLatin1String(name))
            out.push_back(c.get());
    for (const auto& c : e->children)
        oirAllInto(c.get(), name, out);
}

std::vector<const OirXmlNode*> oirAll(const OirXmlNode* e, const char* name)
{
    std::vector<const OirXmlNode*> out;
    if (e)
        oirAllInto(e, name, out);
    return out;
}

// The leading number of a text (after white space), 0 when there is none; integers saturate.
int32_t oirIntValue(const QString& text)
{
    const QByteArray b = text.trimmed().toLatin1();
    const char* p = b.constData();
    const char* end = p + b.size();
    if (p < end && *p == '+')
        ++p;
    long long v = 0;
    const auto r = std::from_chars(p, end, v);
    if (r.ec == std::errc::result_out_of_range)
        return (p < end && *p == '-') ? INT32_MIN : INT32_MAX;
    if (r.ec != std::errc())
        return 0;
    return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

double oirDoubleValue(const QString& text)
{
    const QByteArray b = text.trimmed().toLatin1();
    const char* p = b.constData();
    const char* end = p + b.size();
    if (p < end && *p == '+')
        ++p;
    double v = 0;
    const auto r = std::from_chars(p, end, v);
    if (r.ec == std::errc::result_out_of_range)
        return (p < end && *p == '-') ? -HUGE_VAL : HUGE_VAL;
    return r.ec == std::errc() ? v : 0;
}

// An attribute that reads as true: "true", "yes" or a non-zero number, as the files write it.
bool oirIsTrue(const QString* value)
{
    if (!value)
        return false;
    const QString v = value->trimmed();
    if (v.isEmpty())
        return false;
    const QChar c = v[0];
    return c == QLatin1Char('t') || c == QLatin1Char('T') || c == QLatin1Char('y') || c == QLatin1Char('Y')
           || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

// "%d-%d-%dT%d:%d:%d.%d+%d:%d" without the undefined behaviour of scanf on long digit runs:
// the number of fields read, the values saturating. `fractionDigits` gets the digit count of
// the seventh field.
int oirScanDate(const QByteArray& text, int64_t fields[9], int* fractionDigits)
{
    static const char separators[] = {'-', '-', 'T', ':', ':', '.', '+', ':'};
    const char* p = text.constData();
    const char* end = p + text.size();
    int n = 0;
    for (; n < 9; ++n) {
        if (n > 0) {
            if (p >= end || *p != separators[n - 1])
                break;
            ++p;
        }
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
        bool negative = false;
        if (p < end && (*p == '-' || *p == '+'))
            negative = *p++ == '-';
        const char* digits = p;
        int64_t v = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            v = std::min<int64_t>(v * 10 + (*p - '0'), INT32_MAX);
            ++p;
        }
        if (p == digits)
            break;
        if (n == 6)
            *fractionDigits = int(p - digits);
        fields[n] = negative ? -v : v;
    }
    return n;
}

void readOirAxis(OIRformatFile* oir, const OirXmlNode* x)
{
    const OirXmlNode* name = oirFirst(x, "commonparam:axis");
    const OirXmlNode* size = oirFirst(x, "commonparam:maxSize");
    const OirXmlNode* step = oirFirst(x, "commonparam:step");
    if (!name || !size)
        return;
    if (name->text == QLatin1String("ZSTACK")) {
        if (oir->Z.count < 2) {
            oir->Z.count = oirIntValue(size->text);
            if (step)
                oir->Z.step = oirDoubleValue(step->text);
        }
    } else if (name->text == QLatin1String("TIMELAPSE")) {
        if (oir->T.count < 2)
            oir->T.count = oirIntValue(size->text);
    } else if (name->text == QLatin1String("LAMBDA")) {
        // The channel count comes from the channel records.
    } else {
        qInfo("Unhandled axis %s", qUtf8Printable(name->text));
    }
}

OIRformatFile::Laser* oirLaserWithDataId(OIRformatFile* oir, const QString& dataId)
{
    for (const auto& laser : oir->lasers)
        if (!laser->laserDataId.isNull() && laser->laserDataId == dataId)
            return laser.get();
    return nullptr;
}

void readOirChannel(OIRformatFile* oir, const OirXmlNode* e, bool add)
{
    if (!oirIsTrue(e->attribute("enable")))
        return;
    std::vector<const OirXmlNode*> lasers = oirAll(e, "lsmimage:laserDataId");
    if (lasers.empty())
        lasers = oirAll(e, "fvLsmimage:laserDataId");
    if (!add && lasers.size() != 1)
        return;
    const QString* type = e->attribute("xsi:type");
    const QString* id = e->attribute("id");
    if (!type || !type->endsWith(QLatin1String("NormalChannel")) || !id)
        return;
    const QString* laserId = lasers.empty() ? nullptr : &lasers.front()->text;
    const OirXmlNode* nameNode = oirFirst(e, "commonimage:name");
    bool found = false;
    for (const auto& channel : oir->channels) {
        if (channel->id.isNull() || channel->id != *id)
            continue;
        found = true;
        if (laserId)
            if (OIRformatFile::Laser* l = oirLaserWithDataId(oir, *laserId))
                channel->laser = l;
    }
    if (add && !found) {
        auto channel = std::make_unique<OIRformatFile::Channel>();
        channel->id = *id;
        if (nameNode)
            channel->name = nameNode->text;
        if (laserId)
            channel->laser = oirLaserWithDataId(oir, *laserId);
        oir->channels.push_back(std::move(channel));
    }
}

// Channel orders above this are not channels of a microscope: such elements are passed over
// like those without an order, instead of growing the list to billions of records.
constexpr int32_t kOirMaxChannelOrder = 256;

void parseOirImageMetadata(OIRformatFile* oir, const OirXmlNode* root)
{
    // 1. Recording time.
    if (const OirXmlNode* date = oirFirst(oirFirst(root, "commonimage:general"), "base:creationDateTime")) {
        int64_t f[9] = {};
        int digits = 0;
        if (oirScanDate(date->text.toLatin1(), f, &digits) >= 7) {
            std::tm tm{};
            tm.tm_year = int(std::clamp<int64_t>(f[0] - 1900, -100000, 100000));
            tm.tm_mon = int(f[1] - 1);
            tm.tm_mday = int(f[2]);
            tm.tm_hour = int(f[3]);
            tm.tm_min = int(f[4]);
            tm.tm_sec = int(f[5]);
            tm.tm_isdst = -1;
            oir->creationTime = int64_t(std::mktime(&tm));
            oir->creationFraction = int32_t(f[6]);
            oir->creationFractionDigits = digits;
        }
    }
    // 2. Lasers.
    for (const OirXmlNode* l : oirAll(oirFirst(root, "commonimage:lsm"), "commonimage:laser")) {
        auto laser = std::make_unique<OIRformatFile::Laser>();
        if (const OirXmlNode* id = oirFirst(l, "commonimage:id"))
            laser->id = id->text;
        if (const OirXmlNode* name = oirFirst(l, "commonimage:name"))
            laser->name = name->text;
        oir->lasers.push_back(std::move(laser));
    }
    // 3. Image information.
    if (const OirXmlNode* info = oirFirst(root, "commonimage:imageInfo")) {
        if (oir->X.count == 0)
            if (const OirXmlNode* w = oirFirst(info, "commonimage:width"))
                oir->X.count = oirIntValue(w->text);
        if (oir->Y.count == 0)
            if (const OirXmlNode* h = oirFirst(info, "commonimage:height"))
                oir->Y.count = oirIntValue(h->text);
        for (const OirXmlNode* axis : oirAll(info, "commonimage:axis"))
            readOirAxis(oir, axis);
        for (const OirXmlNode* e : oirAll(info, "commonphase:channel")) {
            const QString* order = e->attribute("order");
            const int32_t k = order ? oirIntValue(*order) : 0;
            if (k < 1 || k > kOirMaxChannelOrder)
                continue;
            while (oir->channels.size() < size_t(k))
                oir->channels.push_back(std::make_unique<OIRformatFile::Channel>());
            OIRformatFile::Channel& ch = *oir->channels[size_t(k - 1)];
            if (const QString* id = e->attribute("id"))
                ch.id = *id;
            if (const OirXmlNode* n = oirFirst(e, "commonphase:name"))
                ch.name = n->text;
            if (const OirXmlNode* n = oirFirst(e, "fvCommonphase:pinholeDiameter"))
                ch.pinholeDiameter = oirDoubleValue(n->text);
            if (const OirXmlNode* n = oirFirst(e, "opticalelement:startWavelength"))
                ch.startWavelength = oirDoubleValue(n->text);
            if (const OirXmlNode* n = oirFirst(e, "opticalelement:endWavelength"))
                ch.endWavelength = oirDoubleValue(n->text);
            if (const OirXmlNode* n = oirFirst(oirFirst(e, "commonphase:imageDefinition"), "commonphase:bitCounts"))
                oir->bitCounts = oirIntValue(n->text);
            if (const OirXmlNode* length = oirFirst(e, "commonphase:length")) {
                const OirXmlNode* units = oirFirst(e, "commonphase:pixelUnit");
                const char* axes[] = {"x", "y", "z"};
                double* sizes[] = {&oir->pixelSizeX, &oir->pixelSizeY, &oir->pixelSizeZ};
                for (int a = 0; a < 3; ++a) {
                    const QByteArray lengthName = QByteArray("commonparam:") + axes[a];
                    const OirXmlNode* v = oirFirst(length, lengthName.constData());
                    if (!v)
                        continue;
                    double value = oirDoubleValue(v->text);
                    const QByteArray unitName = QByteArray("commonphase:") + axes[a];
                    if (const OirXmlNode* unit = oirFirst(units, unitName.constData())) {
                        if (unit->text.compare(QLatin1String("mm"), Qt::CaseInsensitive) == 0)
                            value *= 1000;
                        else if (unit->text.compare(QLatin1String("nm"), Qt::CaseInsensitive) == 0)
                            value *= 0.001;
                    }
                    *sizes[a] = value;
                }
            }
        }
    }
    // 4.-5. Acquisition and its imaging parameters.
    const OirXmlNode* A = oirFirst(root, "commonimage:acquisition");
    if (!A)
        A = oirFirst(root, "lsmimage:acquisition");
    if (!A)
        return;
    const OirXmlNode* P = oirFirst(A, "commonimage:imagingParam");
    if (!P)
        P = oirFirst(A, "lsmimage:imagingParam");
    // 6. Axes that are switched on.
    for (const OirXmlNode* axis : oirAll(P, "commonparam:axis")) {
        const QString* paramEnable = axis->attribute("paramEnable");
        if (oirIsTrue(axis->attribute("enable")) && (!paramEnable || oirIsTrue(paramEnable)))
            readOirAxis(oir, axis);
    }
    // 7. Detectors.
    for (const OirXmlNode* pmt : oirAll(P, "lsmparam:pmt")) {
        auto d = std::make_unique<OIRformatFile::Detector>();
        if (const QString* v = pmt->attribute("detectorId"))
            d->id = *v;
        if (const QString* v = pmt->attribute("channelId"))
            d->channelId = *v;
        if (const OirXmlNode* n = oirFirst(pmt, "lsmparam:voltage"))
            d->voltage = oirDoubleValue(n->text);
        if (const OirXmlNode* n = oirFirst(pmt, "lsmparam:offset"))
            d->offset = oirDoubleValue(n->text);
        if (const OirXmlNode* n = oirFirst(pmt, "lsmparam:gain"))
            d->gain = oirDoubleValue(n->text);
        oir->detectors.push_back(std::move(d));
    }
    // 8. Laser settings.
    for (const OirXmlNode* m : oirAll(P, "lsmparam:mainLaser")) {
        const QString* d = m->attribute("laserDataId");
        const QString dataId = d ? *d : QString();
        for (const auto& laser : oir->lasers) {
            if (laser->id.isEmpty() || !dataId.startsWith(laser->id))
                continue;
            laser->laserDataId = dataId;
            if (const OirXmlNode* n = oirFirst(m, "commonparam:power"))
                laser->power = oirDoubleValue(n->text);
            if (const OirXmlNode* n = oirFirst(m, "commonparam:transmissivity"))
                laser->transmissivity = oirDoubleValue(n->text);
            break;
        }
    }
    // 9. Pixel resolution (micrometres as stored).
    if (const OirXmlNode* res = oirFirst(P, "commonparam:pixelResolution")) {
        if (const OirXmlNode* n = oirFirst(res, "commonparam:x"))
            oir->pixelSizeX = oirDoubleValue(n->text);
        if (const OirXmlNode* n = oirFirst(res, "commonparam:y"))
            oir->pixelSizeY = oirDoubleValue(n->text);
        if (const OirXmlNode* n = oirFirst(res, "commonparam:z"))
            oir->pixelSizeZ = oirDoubleValue(n->text);
    }
    // 10. Frame interval of the scanner in use.
    const OirXmlNode* configuration = oirFirst(A, "commonimage:configuration");
    const std::vector<const OirXmlNode*> scanners = oirAll(A, "lsmimage:scannerSettings");
    if (configuration && !scanners.empty())
        if (const OirXmlNode* scannerType = oirFirst(configuration, "lsmimage:scannerType"))
            for (const OirXmlNode* s : scanners) {
                const QString* type = s->attribute("type");
                if (!type || *type != scannerType->text)
                    continue;
                const OirXmlNode* interval = oirFirst(
                    oirFirst(oirFirst(oirFirst(s, "lsmimage:param"), "lsmparam:speed"), "commonparam:speedInformation"),
                    "commonparam:seriesInterval");
                if (interval)
                    oir->T.step = oirDoubleValue(interval->text);
            }
    // 11. Laser wavelengths.
    for (const OirXmlNode* m : oirAll(A, "lsmimage:imagingMainLaser")) {
        if (!oirIsTrue(m->attribute("enable")))
            continue;
        const QString* v = m->attribute("id");
        const OirXmlNode* wavelength = oirFirst(m, "commonimage:wavelength");
        if (!v || !wavelength)
            continue;
        for (const auto& laser : oir->lasers)
            if (!laser->laserDataId.isNull() && laser->laserDataId == *v)
                laser->wavelength = oirDoubleValue(wavelength->text);
    }
    // 12. Channels that no pixel block belongs to.
    for (size_t i = 0; i < oir->channels.size();) {
        const QString& id = oir->channels[i]->id;
        bool hasData = false;
        if (!id.isEmpty())
            for (const auto& [key, block] : oir->pixelBlocks)
                if (key.contains(id)) {
                    hasData = true;
                    break;
                }
        if (hasData)
            ++i;
        else
            oir->channels.erase(oir->channels.begin() + ptrdiff_t(i));
    }
    // 13. Acquisition channels.
    std::vector<const OirXmlNode*> E = oirAll(A, "commonphase:channel");
    if (E.empty())
        E = oirAll(A, "lsmimage:channel");
    const bool add = oir->channels.empty();
    for (const OirXmlNode* e : E)
        readOirChannel(oir, e, add);
}

int oirHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return 0;   // not a digit of the table: taken as 0
}

void parseOirColourTable(OIRformatFile* oir, OirFileReader* file, const OirXmlNode* root, int64_t textStart)
{
    if (!file)
        return;
    QByteArray lengthWord;
    if (file->readAt(textStart - 44, 4, &lengthWord) != 0)
        return;
    const int32_t L = int32_t(uint32_t(uint8_t(lengthWord[0])) | uint32_t(uint8_t(lengthWord[1])) << 8
                              | uint32_t(uint8_t(lengthWord[2])) << 16 | uint32_t(uint8_t(lengthWord[3])) << 24);
    QByteArray idBytes;
    if (L < 0 || file->readAt(textStart - 40, L, &idBytes) != 0)
        return;
    const QString identifier = QString::fromUtf8(idBytes);
    const OirXmlNode* data = oirFirst(root, "lut:data");
    if (!data)
        return;
    const QString& hex = data->text;
    const qsizetype n = hex.size() / 8;
    for (const auto& channel : oir->channels) {
        if (!channel->colours.empty() || channel->id.isNull() || channel->id != identifier)
            continue;
        channel->colours.assign(size_t(n), vec3<uint16_t>{0, 0, 0});
        for (qsizetype g = 0; g < n; ++g) {
            const qsizetype at = g * 8;
            uint16_t rgb[3];
            for (int k = 0; k < 3; ++k)
                rgb[k] = uint16_t((oirHexDigit(hex[at + 2 * k]) * 16 + oirHexDigit(hex[at + 2 * k + 1])) * 256);
            channel->colours[size_t(g)] = vec3<uint16_t>{rgb[0], rgb[1], rgb[2]};
        }
    }
}

} // namespace

void OIRformatFile::parseOirXml(OirFileReader* file, const QByteArray& text, int64_t textStart)
{
    const std::unique_ptr<OirXmlNode> root = oirParseDocument(text);
    if (!root)
        return;
    if (root->name == QLatin1String("lsmimage:imageProperties")) {
        parseOirImageMetadata(this, root.get());
    } else if (root->name == QLatin1String("lsmframe:frameProperties")) {
        const OirXmlNode* definition = oirFirst(root.get(), "commonframe:imageDefinition");
        if (const OirXmlNode* w = oirFirst(definition, "base:width"))
            X.count = oirIntValue(w->text);
        if (const OirXmlNode* h = oirFirst(definition, "base:height"))
            Y.count = oirIntValue(h->text);
    } else if (root->name == QLatin1String("lut:LUT")) {
        parseOirColourTable(this, file, root.get(), textStart);
    }
}

// ---- description texts ----

namespace {

void oirAppendPiece(QString& text, const QString& piece, const QString& separator)
{
    if (piece.isEmpty())
        return;
    if (!text.isEmpty())
        text += separator;
    text += piece;
}

} // namespace

QString OIRformatFile::Detector::description() const
{
    QString t = QStringLiteral("detector");
    if (!std::isnan(voltage))
        t += QString::asprintf(" voltage:%.0f", voltage);
    if (!std::isnan(offset))
        t += QString::asprintf(" offset:%.1f", offset);
    if (!std::isnan(gain))
        t += QString::asprintf(" gain:%.1f", gain);
    return t;
}

QString OIRformatFile::Channel::description(const QString& separator) const
{
    QString t = QStringLiteral("chan");
    if (!name.isEmpty())
        t += QLatin1Char('[') + name + QLatin1Char(']');
    if (pinholeDiameter > 0)
        oirAppendPiece(t, QString::asprintf("pinhole %.1f \u00b5m", pinholeDiameter), separator);
    if (startWavelength > 0)
        oirAppendPiece(t, QStringLiteral("ex %1 nm").arg(saturatingTrunc<int32_t>(startWavelength)), separator);
    if (endWavelength > 0)
        oirAppendPiece(t, QStringLiteral("em %1 nm").arg(saturatingTrunc<int32_t>(endWavelength)), separator);
    if (laser)
        oirAppendPiece(t,
                       QStringLiteral("laser[%1] ").arg(laser->name)
                           + QString::asprintf("power:%.0f transmissivity:%.2f wavelength:%.0f", laser->power,
                                               laser->transmissivity, laser->wavelength),
                       separator);
    if (detector)
        oirAppendPiece(t, detector->description(), separator);
    return t;
}
