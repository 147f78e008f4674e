#include "image/formats/OfficeFormatParser.h"

#include "image/formats/OfficeZipArchive.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <cstdint>

namespace {

QString lastPathComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString deletingPathExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? name : name.left(dot);
}

bool sameExtension(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

} // namespace

void OfficeFormatParser::addID(int64_t id, OfficePicture& image) { image.slideIDs.push_back(id); }

int64_t OfficeFormatParser::slideNumberOf(const QString& entry)
{
    const QString stem = deletingPathExtension(deletingPathExtension(lastPathComponent(entry)));
    qsizetype i = 0;
    while (i < stem.size() && stem[i] >= QLatin1Char('a') && stem[i] <= QLatin1Char('z'))
        ++i;
    int64_t value = 0;
    bool any = false;
    for (; i < stem.size() && stem[i].isDigit() && stem[i].unicode() < 128; ++i) {
        if (value > (INT64_MAX - 9) / 10)
            break;   // an absurdly long number: keep what was read
        value = value * 10 + (stem[i].unicode() - '0');
        any = true;
    }
    return any ? value : 0;
}

OfficePicture* OfficeFormatParser::pictureWithFname(const QString& fname)
{
    for (OfficePicture& p : images)
        if (p.fname == fname)
            return &p;
    return nullptr;
}

void OfficeFormatParser::didStartElement(const QString& name, const QXmlStreamAttributes& attributes)
{
    switch (parsePhase) {
    case kSlide:
        curElement = name;
        if (name == QLatin1String("a:t")) {
            inRun_ = true;
            runText_.clear();
        }
        break;
    case kDocumentRels: {
        if (name != QLatin1String("Relationship"))
            break;
        const QString target = attributes.value(QLatin1String("Target")).toString();
        // Word stores its picture targets relative to word/ ("media/image1.png"); targets one
        // level up ("../media/...") are taken too.
        if (!target.startsWith(QLatin1String("../media/")) && !target.startsWith(QLatin1String("media/")))
            break;
        if (OfficePicture* p = pictureWithFname(lastPathComponent(target)))
            p->rId = attributes.value(QLatin1String("Id")).toString();
        break;
    }
    case kDocument: {
        if (name != QLatin1String("a:blip"))
            break;
        const QString embed = attributes.value(QLatin1String("r:embed")).toString();
        if (embed.isEmpty())
            break;
        for (OfficePicture& p : images) {
            if (p.rId == embed) {
                addID(appearanceOrderInDocx++, p);
                break;
            }
        }
        break;
    }
    case kSlideRels: {
        const QString target = attributes.value(QLatin1String("Target")).toString();
        if (!target.startsWith(QLatin1String("../media/")))
            break;
        if (OfficePicture* p = pictureWithFname(lastPathComponent(target)))
            addID(currentSlideID, *p);
        break;
    }
    case kWorkbook:
        if (name == QLatin1String("sheet"))
            worksheets[attributes.value(QLatin1String("sheetId")).toString()] =
                attributes.value(QLatin1String("name")).toString();
        break;
    default:
        break;
    }
}

void OfficeFormatParser::parseBytes(const QByteArray& bytes, int32_t phase)
{
    parsePhase = phase;
    inRun_ = false;
    QXmlStreamReader xml(bytes);
    // The parts use prefixes ("a:t", "r:embed") that are matched as written.
    xml.setNamespaceProcessing(false);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            didStartElement(xml.qualifiedName().toString(), xml.attributes());
            break;
        case QXmlStreamReader::Characters:
            if (phase == kSlide && inRun_)
                runText_ += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            // A text run joins the slide's text as a whole, however the parser splits its
            // characters; empty runs and the white space between elements add nothing.
            if (phase == kSlide && inRun_ && xml.qualifiedName() == QLatin1String("a:t")) {
                inRun_ = false;
                if (curText && !runText_.isEmpty()) {
                    if (!curText->isEmpty())
                        *curText += QLatin1String(", ");
                    *curText += runText_;
                }
            }
            break;
        default:
            break;
        }
    }
}

void OfficeFormatParser::parse(const OfficeZipArchive& archive, const QString& entry, int32_t phase)
{
    QByteArray bytes;
    if (!archive.extract(entry, &bytes))
        return;
    parseBytes(bytes, phase);
}

void OfficeFormatParser::makeUsageTexts(const QString& extension)
{
    const bool presentation = sameExtension(extension, "pptx");
    const bool spreadsheet = sameExtension(extension, "xlsx");
    const QString prefix = presentation ? QStringLiteral("in slide ") : spreadsheet ? QStringLiteral("in ") : QString();
    for (OfficePicture& p : images) {
        if (p.slideIDs.empty())
            continue;
        std::sort(p.slideIDs.begin(), p.slideIDs.end());
        QString text = prefix;
        for (size_t k = 0; k < p.slideIDs.size(); ++k) {
            const int64_t id = p.slideIDs[k];
            if (spreadsheet) {
                if (k != 0)
                    text += QLatin1String(", ");
                const auto sheet = worksheets.find(QString::number(id));
                text += sheet != worksheets.end() ? sheet->second : QString::number(id);
            } else {
                if (k != 0)
                    text += QLatin1Char(',');
                text += QString::number(id);
                const auto slide = slides.find(id);
                if (slide != slides.end() && !slide->second.isEmpty())
                    text += QStringLiteral(" [%1]").arg(slide->second);
            }
        }
        p.comment = text;
    }
}

std::vector<OfficePicture> OfficeFormatParser::parseWithURL(const QUrl& url)
{
    images.clear();
    slides.clear();
    worksheets.clear();
    curText = nullptr;
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0 ? QString() : path.mid(dot + 1);
    OfficeZipArchive archive;
    if (!archive.open(path))
        return images;

    const int64_t n = archive.entryCount();
    for (int64_t i = 0; i < n; ++i) {
        const QString name = archive.entryName(i);
        if (name.endsWith(QLatin1Char('/')))
            continue;   // a folder entry holds no picture
        if (name.startsWith(QLatin1String("ppt/media/")) || name.startsWith(QLatin1String("xl/media")) ||
            name.startsWith(QLatin1String("word/media"))) {
            OfficePicture p;
            p.path = name;
            p.fname = lastPathComponent(name);
            images.push_back(p);
        }
    }

    if (sameExtension(extension, "xlsx")) {
        parse(archive, QStringLiteral("xl/workbook.xml"), kWorkbook);
    } else if (sameExtension(extension, "docx")) {
        parse(archive, QStringLiteral("word/_rels/document.xml.rels"), kDocumentRels);
        appearanceOrderInDocx = 0;
        parse(archive, QStringLiteral("word/document.xml"), kDocument);
    } else {
        for (int64_t i = 0; i < n; ++i) {
            const QString name = archive.entryName(i);
            if (name.endsWith(QLatin1Char('/')))
                continue;
            int32_t phase = -1;
            if (name.startsWith(QLatin1String("ppt/slides/_rels/")) || name.startsWith(QLatin1String("xl/drawings/_rels/")))
                phase = kSlideRels;
            else if (name.startsWith(QLatin1String("ppt/slides")))
                phase = kSlide;
            if (phase < 0)
                continue;
            currentSlideID = slideNumberOf(name);
            if (phase == kSlide) {
                slides[currentSlideID] = QString("");
                curText = &slides[currentSlideID];
            }
            parse(archive, name, phase);
            curText = nullptr;
        }
    }

    makeUsageTexts(extension);
    // Pictures used nowhere have no place to sort by; they keep their archive order after
    // the pictures that are used (a comparison that called them equal to every other picture
    // would give no consistent order).
    std::stable_sort(images.begin(), images.end(), [](const OfficePicture& a, const OfficePicture& b) {
        if (a.slideIDs.empty() || b.slideIDs.empty())
            return !a.slideIDs.empty() && b.slideIDs.empty();
        return a.slideIDs.front() < b.slideIDs.front();
    });
    archive.close();
    return images;
}
