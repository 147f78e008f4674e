// Rich text as RTF and RTFD packages, for the subset the program writes: font families and
// sizes, bold, italic, underline and strike-out, text and background colours, paragraph
// alignment and attached pictures. The reader also takes RTF written by other programs
// (Cocoa, word processors): what lies outside the subset is skipped, never misread as text.
//
// Status codes: 0 success; 256 the data is not RTF, a file cannot be read or written, or an
// attachment has a name that cannot be stored in a package.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

struct RtfColor {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const RtfColor&) const = default;
};

enum class RtfAlignment { Natural, Left, Center, Right, Justified };

struct RtfCharFormat {
    QString fontFamily;                 // empty: the reader's or writer's default (Helvetica)
    double pointSize = 12.0;            // stored in half points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::optional<RtfColor> color;      // none: the default text colour
    std::optional<RtfColor> background; // none: no background
    bool operator==(const RtfCharFormat&) const = default;
};

// One stretch of text in one format, or one attached picture. A picture run holds the
// object replacement character U+FFFC as its text and names its attachment.
struct RtfRun {
    QString text;
    RtfCharFormat format;
    QString attachment;                 // file name of the picture; empty for text
    double attachmentWidth = 0.0;       // points; 0 when the file does not say
    double attachmentHeight = 0.0;
    bool isAttachment() const { return !attachment.isEmpty(); }
};

struct RtfParagraph {
    RtfAlignment alignment = RtfAlignment::Natural;
    QList<RtfRun> runs;                 // no paragraph separators inside
};

struct RtfAttachment {
    QString fileName;                   // a plain file name (no folders)
    QByteArray data;                    // the picture file's bytes (PNG, JPEG, TIFF ...)
};

struct RtfDocument {
    QList<RtfParagraph> paragraphs;
    QList<RtfAttachment> attachments;

    // The text: paragraphs joined by "\n", a picture as U+FFFC.
    QString plainText() const;
    // The attachment with that file name, or null.
    const RtfAttachment* attachmentNamed(const QString& name) const;
    // Appends text in a format, splitting it into paragraphs at "\n"; the alignment goes to
    // the paragraphs that receive text or are started by the call.
    void appendText(const QString& text, const RtfCharFormat& format = RtfCharFormat(),
                    RtfAlignment alignment = RtfAlignment::Natural);
};

enum class RtfPictures {
    Reference, // "\NeXTGraphic name" references to files beside the text (RTFD packages)
    Embed,     // "\pict" groups with the picture bytes in hexadecimal (plain .rtf files)
};

// RTF text of the document (7-bit ASCII; other characters as \u escapes).
QByteArray rtfWrite(const RtfDocument& doc, RtfPictures pictures = RtfPictures::Embed);

// Reads RTF. Pictures of "\pict" groups become attachments of the document; references to
// files ("\NeXTGraphic") become runs whose attachment data is filled by rtfdReadPackage.
// Returns 0, or 256 when the data does not start with "{\rtf".
int64_t rtfRead(const QByteArray& data, RtfDocument* doc);

// The text file inside every RTFD package.
inline constexpr const char* kRtfdTextFileName = "TXT.rtf";

// Writes the package folder `path` (its "TXT.rtf" and one file per attachment). The new
// package is written beside the old one and then takes its place, so a failed write leaves
// the old package as it was. Returns 0 or 256.
int64_t rtfdWritePackage(const std::string& path, const RtfDocument& doc);

// Reads a package folder; pictures named in the text are read from the package (names that
// would leave the package are ignored). Returns 0 or 256.
int64_t rtfdReadPackage(const std::string& path, RtfDocument* doc);

// Reads `path` as an RTFD package when it is a folder, as RTF when its bytes start with
// "{\rtf"; returns 256 otherwise.
int64_t rtfReadFile(const std::string& path, RtfDocument* doc);

// Writes a plain .rtf file with embedded pictures (new file renamed over the old one).
int64_t rtfWriteFile(const std::string& path, const RtfDocument& doc);
