// The editor view's pasteboard: writing its elements (records and a PDF picture) and turning
// what arrives through a pasteboard into elements.
#include "layout/view/LayoutView.h"

#include "platform/gui/ApplicationNS.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementImage.h"
#include "layout/LayoutElementText.h"
#include "layout/view/layoutDrawing.h"
#include "layout/view/layoutPasteData.h"
#include "ui/qvPasteboard.h"
#include "core/rtfCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTitleHeight = 14.0;

bool inDocument(const LayoutController& layout, const LayoutElement* e) { return layout.indexOfElement(e) >= 0; }

QString extensionOf(const QUrl& url) { return QFileInfo(url.path()).suffix(); }

// The first link anywhere in a text: an address with its scheme (http, https, ftp, file) or one
// beginning with "www."; a mail address is no link here, as no layout element shows one.
QUrl firstLink(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(R"((?:https?|ftp|file)://[^\s<>"']+|www\.[^\s<>"']+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return {};
    QString link = m.captured(0);
    if (link.startsWith(QStringLiteral("www."), Qt::CaseInsensitive))
        link.prepend(QStringLiteral("http://"));
    return QUrl(link);
}

} // namespace

// ---- writing ----------------------------------------------------------------------------------------------

const std::vector<LayoutElementRef>& LayoutView::validatePromisedElementList()
{
    for (size_t i = promised_.size(); i-- > 0;)
        if (!layout_ || !promised_[i] || !inDocument(*layout_, promised_[i].get()))
            promised_.erase(promised_.begin() + long(i));
    return promised_;
}

QByteArray LayoutView::elementRecordData()
{
    const std::vector<LayoutElementRef>& list = validatePromisedElementList();
    if (list.empty())
        return {};
    FlattenData fd(0, 1024);
    fd.addInt32(int32_t(list.size()));
    for (const LayoutElementRef& e : list) {
        e->flatten(fd);
        e->flattenMoreForPasteboard(fd);
    }
    if (fd.failed())
        return {};
    return QByteArray(reinterpret_cast<const char*>(fd.bytes()), qsizetype(fd.size()));
}

PasteboardWritersNS LayoutView::pasteboardWriters()
{
    if (!layout_)
        return {};
    std::vector<LayoutElementRef> list = selectedElements();
    if (list.empty())
        list = layout_->elements();
    addElements(list);
    const QByteArray records = elementRecordData();
    if (records.isEmpty())
        return {};
    PasteboardItemNS item;
    item.setData(records, layoutElementType());
    const QByteArray pdf = layoutPdfOfElements(validatePromisedElementList());
    if (!pdf.isEmpty())
        item.setData(pdf, pbNS::PDF);
    return {PasteboardWriterNS::item(item)};
}

std::vector<LayoutElementRef> LayoutView::readElementRecords(const QByteArray& data)
{
    return layoutElementsFromRecords(data, layout_);
}

// ---- reading -------------------------------------------------------------------------------------------------

bool LayoutView::receivePasteboardItems(const PasteboardWritersNS& writers, const vec2<double>* at,
                                        const vec2<double>* offset, const QString& title)
{
    std::unique_ptr<PasteboardNS> pb = PasteboardNS::makeUnique();
    pb->clearContents();
    pb->writeObjects(writers);
    return receivePasteboard(*pb, at, offset, title);
}

bool LayoutView::receivePasteboard(const PasteboardNS& pasteboard, const vec2<double>* at, const vec2<double>* offset,
                                   const QString& title)
{
    return receivePasteboardItems(pasteboard.pasteboardItems(), at, offset, title);
}

bool LayoutView::receivePasteboardItems(const QList<PasteboardItemNS>& items, const vec2<double>* at,
                                        const vec2<double>* offset, const QString& title)
{
    if (!layout_)
        return false;
    std::vector<LayoutElementRef> added;

    // 1. The insertion point.
    vec2<double> p;
    if (at)
        p = *at;
    else
        p = layout_->calcAutomaticPosWithSize(vec2<double>(100, 20), nullptr).o;

    // 2. The title line above the content (not part of the new selection).
    if (!title.isEmpty()) {
        const vec2<double> size(LayoutController::kSheetWidth, kTitleHeight);
        // In the label font of 12 points (the system font, stored by its name as the system
        // writes it), black, whatever the default font of new texts is.
        RtfDocument styled;
        RtfCharFormat label;
        label.fontFamily = QString::fromLatin1(LayoutElementText::kSystemFontName);
        label.pointSize = 12.0;
        label.color = RtfColor{0, 0, 0};
        styled.appendText(title, label);
        if (auto t = layout_->addText(title, QByteArray(), p, &size))
            t->setRichText(styled);
        p.y += 16;
    }

    // 3. What the items carry; a later item overrides an earlier one.
    const LayoutPasteSources sources = layoutPasteSources(items);
    const QUrl& dataURL = sources.dataURL;
    const QUrl& fileURL = sources.fileURL;
    const int64_t fpos = sources.fpos;
    const QString& dataID = sources.dataID;
    const QString& additionalText = sources.additionalText;
    const bool storeAsJpeg = sources.storeAsJpeg;
    const QVariantMap& info3D = sources.info3D;
    for (const PasteboardItemNS& item : items) {
        if (item.hasType(layoutElementType())) {
            std::vector<LayoutElementRef> els = readElementRecords(item.dataForType(layoutElementType()));
            if (!els.empty()) {
                vec2<double> m(els.front()->destRect().o);
                for (const LayoutElementRef& e : els)
                    m = vec2<double>(std::min(m.x, e->destRect().o.x), std::min(m.y, e->destRect().o.y));
                for (const LayoutElementRef& e : els) {
                    // A copy is written now: an old lab-notebook element's lock must not keep
                    // its copy from being placed (adding it stamps the time anyway).
                    e->setWrittenTime(layoutNow());
                    rectT<double> r = e->destRect();
                    if (at)
                        r.o = r.o + (p - m);
                    if (offset)
                        r.o = r.o + *offset;
                    if (at || offset)
                        e->setDestRect(r);
                    layout_->addElement(e, false, true, true);
                    added.push_back(e);
                }
                adjustFrameSize();
            }
        }
    }

    // 4. A picture, with the texts that describe its source.
    if (added.empty()) {
        LayoutPicture picture;
        for (const PasteboardItemNS& item : items) {
            picture = layoutPictureFromItem(item);
            if (!picture.isNull())
                break;
        }
        if (!picture.isNull()) {
            for (const QString& text : {dataID, additionalText}) {
                if (text.isEmpty())
                    continue;
                vec2<double> size = layoutMeasureText(text);
                size.x += 10;
                auto t = std::make_shared<LayoutElementText>(layout_, text, QByteArray(), p, &size);
                layout_->addElement(t);
                added.push_back(t); // selected with the picture
                p.y += size.y + 2;
            }
            LayoutElementRef e;
            if (!fileURL.isEmpty() && dataID.isEmpty()) {
                e = addContentOfURL(fileURL, p);
            } else {
                e = layout_->addImage(picture, &p, "", true, dataURL, fpos, dataID, storeAsJpeg);
            }
            if (e) {
                if (!info3D.isEmpty())
                    e->setAdditionalData(info3D);
                else
                    e->clearAdditionalData();
                added.push_back(e);
                const rectT<double> r = e->destRect();
                p = vec2<double>(std::min(r.o.x, r.o.x + r.s.x), std::max(r.o.y, r.o.y + r.s.y) + 2);
            }
        }
    }

    // 5. Files (all start at the same point).
    if (added.empty()) {
        for (const PasteboardItemNS& item : items) {
            if (!item.hasType(pbNS::FileURL))
                continue;
            const QUrl u(QString::fromUtf8(item.dataForType(pbNS::FileURL)).trimmed());
            if (LayoutElementRef e = addContentOfURL(u, p))
                added.push_back(e);
        }
    }

    // 6. Styled text.
    bool foundStyled = false;
    if (added.empty()) {
        for (const PasteboardItemNS& item : items) {
            for (const auto& [styled, link] : styledTextsOfItem(item)) {
                foundStyled = true;
                // A text holding a link becomes the link's element, not a text.
                LayoutElementRef e = link.isEmpty() ? addElementFromString(styled, p) : addContentOfURL(link, p);
                if (e)
                    added.push_back(e);
            }
        }
    }

    // 7. Plain text, only when no styled text came.
    if (added.empty() && !foundStyled) {
        for (const PasteboardItemNS& item : items) {
            if (!item.hasType(pbNS::String))
                continue;
            const QString text = item.stringForType(pbNS::String);
            if (text.isEmpty())
                continue;
            if (LayoutElementRef e = addElementFromString(text, p))
                added.push_back(e);
        }
    }

    if (added.empty())
        return false;
    select(added);
    layout_->setIsDirty(true);
    ViewNS::setNeedsDisplay(true);
    return true;
}

LayoutElementRef LayoutView::addContentOfURL(const QUrl& url, const vec2<double>& p)
{
    if (!layout_ || url.isEmpty() || !url.isValid())
        return nullptr;
    // Only the styled-text extensions are matched ignoring case: "NOTES.TXT" or "cells.JPG" is
    // kept as a file element like any other file.
    const QString ext = extensionOf(url);
    if (ext.compare(QLatin1String("rtf"), Qt::CaseInsensitive) == 0 ||
        ext.compare(QLatin1String("rtfd"), Qt::CaseInsensitive) == 0) {
        if (!url.isLocalFile())
            return nullptr;
        RtfDocument doc;
        if (rtfReadFile(url.toLocalFile().toStdString(), &doc) != 0)
            return nullptr;
        return doc.plainText().isEmpty() ? nullptr : addElementFromString(doc, p);
    }
    if (ext == QLatin1String("txt")) {
        if (!url.isLocalFile())
            return nullptr;
        QFile f(url.toLocalFile());
        if (!f.open(QIODevice::ReadOnly))
            return nullptr;
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(f.readAll());
        if (utf8.hasError() || text.isEmpty())
            return nullptr;
        return addElementFromString(text, p);
    }
    const uint64_t flags = ApplicationNS::exists() ? NSApp()->currentModifierFlags() : 0;
    const bool option = (flags & modNS::Option) != 0;
    const bool shift = (flags & modNS::Shift) != 0;
    if (shift && option && url.isLocalFile() &&
        (ext == QLatin1String("jpeg") || ext == QLatin1String("jpg") || ext == QLatin1String("tiff") ||
         ext == QLatin1String("tif"))) {
        QFile f(url.toLocalFile());
        LayoutPicture pic;
        if (f.open(QIODevice::ReadOnly))
            pic.data = f.readAll();
        if (layoutPictureSize(pic.data, &pic.size)) {
            // The element refers to the file and keeps no picture: it is drawn from the file.
            auto e = std::make_shared<LayoutElementImage>(layout_);
            e->setUrl(url);
            e->setDestRect(rectT<double>(p.x, p.y, pic.size.x * 0.37, pic.size.y * 0.37));
            layout_->addElement(e);
            return e;
        }
    }
    auto e = std::make_shared<LayoutElementFile>(layout_);
    e->setDestRect(rectT<double>(p.x, p.y, 100, 20));
    LayoutController* layout = layout_;
    std::weak_ptr<LayoutElementFile> weak = e;
    e->putFile(url, option, [layout, weak](bool ok) {
        std::shared_ptr<LayoutElementFile> el = weak.lock();
        if (!ok || !el || !layout)
            return;
        const LayoutPicture pic = el->loadImageIfNecessary();
        if (!pic.isNull() && pic.size.x > 0 && pic.size.y > 0) {
            rectT<double> r = el->destRect();
            r.s = pic.size;
            el->setDestRect(r);
        }
        layout->addElement(el);
    });
    return e;
}

LayoutElementRef LayoutView::addElementFromString(const QString& text, const vec2<double>& p)
{
    if (!layout_ || text.isEmpty())
        return nullptr;
    const QUrl link = firstLink(text);
    if (!link.isEmpty())
        return addContentOfURL(link, p);
    vec2<double> size = layoutMeasureText(text);
    size = vec2<double>(std::abs(size.x), std::abs(size.y));
    return layout_->addText(text, QByteArray(), p, &size);
}

QList<QPair<RtfDocument, QUrl>> LayoutView::styledTextsOfItem(const PasteboardItemNS& item)
{
    QList<QPair<RtfDocument, QUrl>> out;
    if (item.hasType(pbNS::RTF)) {
        RtfDocument doc;
        if (rtfRead(item.dataForType(pbNS::RTF), &doc) == 0 && !doc.plainText().isEmpty()) {
            out.append({doc, firstLink(doc.plainText())});
            return out;
        }
    }
    if (item.hasType(pbNS::HTML)) {
        QTextDocument html;
        html.setHtml(item.stringForType(pbNS::HTML));
        if (!html.isEmpty()) {
            RtfDocument doc = layoutTextFromDocument(&html);
            // A browser's dragged link is its anchor alone: a text that is one anchor is that
            // link. An anchor inside other words (a paragraph copied from a page) is no link of
            // the text: only a link written in the text itself is.
            QString href;
            bool oneAnchor = true;
            for (QTextBlock b = html.begin(); b.isValid() && oneAnchor; b = b.next())
                for (auto it = b.begin(); !it.atEnd() && oneAnchor; ++it) {
                    const QTextFragment frag = it.fragment();
                    if (frag.text().trimmed().isEmpty())
                        continue;
                    const QTextCharFormat f = frag.charFormat();
                    if (!f.isAnchor() || f.anchorHref().isEmpty() || f.anchorHref().startsWith(QLatin1Char('#')) ||
                        (!href.isEmpty() && f.anchorHref() != href))
                        oneAnchor = false;
                    else
                        href = f.anchorHref();
                }
            QUrl link;
            if (oneAnchor && !href.isEmpty())
                link = QUrl(href);
            if (link.isEmpty())
                link = firstLink(doc.plainText());
            if (!doc.plainText().trimmed().isEmpty() || !link.isEmpty())
                out.append({doc, link});
        }
    }
    return out;
}

LayoutElementRef LayoutView::addElementFromString(const RtfDocument& styled, const vec2<double>& p)
{
    if (!layout_)
        return nullptr;
    const QString plain = styled.plainText();
    if (plain.isEmpty())
        return nullptr;
    // One character that is an attached picture: the picture itself, not a text around it.
    if (plain.size() == 1) {
        for (const RtfParagraph& para : styled.paragraphs)
            for (const RtfRun& run : para.runs) {
                if (!run.isAttachment())
                    continue;
                const RtfAttachment* a = styled.attachmentNamed(run.attachment);
                LayoutPicture picture;
                if (a)
                    picture.data = a->data;
                if (!layoutPictureSize(picture.data, &picture.size))
                    return nullptr;
                if (run.attachmentWidth > 0 && run.attachmentHeight > 0)
                    picture.size = vec2<double>(run.attachmentWidth, run.attachmentHeight);
                vec2<double> at = p;
                return layout_->addImage(picture, &at, false);
            }
    }
    const QUrl link = firstLink(plain);
    if (!link.isEmpty())
        return addContentOfURL(link, p);
    // The size the text takes laid out in the sheet's width less 40, its height unlimited.
    auto t = std::make_shared<LayoutElementText>(layout_, QString(), QByteArray(), p, nullptr);
    t->setRichText(styled);
    QTextDocument laid;
    layoutTextToDocument(*t, &laid);
    laid.setDocumentMargin(0);
    laid.setTextWidth(LayoutController::kSheetWidth - 40);
    const vec2<double> size(std::abs(std::min(laid.idealWidth(), LayoutController::kSheetWidth - 40)),
                            std::abs(laid.size().height()));
    auto element = layout_->addText(QString(), QByteArray(), p, &size);
    if (!element)
        return nullptr;
    element->setStoredText(t->storedText());
    return element;
}
