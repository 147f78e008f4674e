#pragma once
// OfficeFormatParser: lists the pictures stored in an Office document (".docx", ".xlsx",
// ".pptx": a ZIP archive of XML parts and media files) and finds, for each, where it is used:
// the slides of a presentation (with the text of those slides) or the order of appearance in
// a text document; the result is the picture's usage text.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <map>
#include <vector>

class OfficeZipArchive;
class QXmlStreamAttributes;

// One picture of the document.
struct OfficePicture {
    QString path;                    // the entry's full name in the archive
    QString fname;                   // its last path component
    QString rId;                     // text documents: the relationship ID that refers to it
    std::vector<int64_t> slideIDs;   // slide numbers (presentations) or appearance numbers (text
                                     // documents) where it is used; sorted once the parse is done
    QString comment;                 // the usage text
};

class OfficeFormatParser {
public:
    // Parse phases: which part is being read.
    enum Phase : int32_t {
        kSlide = 0,             // a slide part: its text runs
        kDocumentRels = 1,      // word/_rels/document.xml.rels: relationship IDs of the pictures
        kDocument = 2,          // word/document.xml: the order the pictures appear in
        kSlideRels = 3,         // a slide's (or drawing's) relationships: the pictures it uses
        kWorkbook = 4,          // xl/workbook.xml: the sheet names
    };

    std::vector<OfficePicture> images;
    std::map<int64_t, QString> slides;   // slide number -> its collected text
    QString* curText = nullptr;          // the text being collected (one of `slides`)
    QString curElement;                  // name of the current XML element
    std::map<QString, QString> worksheets;   // sheet ID text -> sheet name
    int64_t currentSlideID = 0;
    int32_t parsePhase = 0;
    int32_t appearanceOrderInDocx = 0;

    // The pictures of the document at `url`, with their usage texts, sorted by the first place
    // they are used (pictures used nowhere keep their archive order, after the others). Empty
    // when the archive cannot be opened.
    std::vector<OfficePicture> parseWithURL(const QUrl& url);
    // Parses one archive entry in a phase; an entry that is missing or does not extract is
    // passed over.
    void parse(const OfficeZipArchive& archive, const QString& entry, int32_t phase);
    // Parses XML bytes in a phase. Parse errors end the parse; what was found before stays.
    void parseBytes(const QByteArray& xml, int32_t phase);
    // Appends an ID to the picture's IDs.
    static void addID(int64_t id, OfficePicture& image);

    // The slide number of a slide part or its relationship part: the integer in the entry's
    // last path component without its last two extensions, lower-case letters skipped
    // ("ppt/slides/_rels/slide12.xml.rels" and "ppt/slides/slide12.xml" give 12); 0 when none.
    static int64_t slideNumberOf(const QString& entry);
    // The usage texts of `images` for a document of the extension (sorts their IDs).
    void makeUsageTexts(const QString& extension);

private:
    void didStartElement(const QString& name, const QXmlStreamAttributes& attributes);
    OfficePicture* pictureWithFname(const QString& fname);
    QString runText_;
    bool inRun_ = false;
};
