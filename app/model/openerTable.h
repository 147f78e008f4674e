#pragma once
// The document opener's decision table: which kind of document a file becomes, chosen by
// its Mac file type, its creator and its extension (compared without regard to case).
// The rows are tested in order and the first match decides.

#include <QString>

#include <cstdint>

// Four-character codes the opener knows.
namespace opener {
constexpr uint32_t code(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8)
        | uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kTypeImageParam = code("qvIp");
constexpr uint32_t kType3DParam = code("qv3p");
constexpr uint32_t kTypePreference = code("qvPf");
constexpr uint32_t kTypeLayout = code("qvLY");
constexpr uint32_t kTypeAdData = code("qvAd");
constexpr uint32_t kTypeImage = code("qvBI");
constexpr uint32_t kTypeTiff = code("TIFF");
constexpr uint32_t kTypeText = code("TEXT");
constexpr uint32_t kCreatorPulse = code("Puls");
} // namespace opener

// The whole extension against a literal, with the ASCII letters a-z folded to A-Z on both
// sides and nothing else folded; false when either side is empty.
bool equalsIgnoringCase(const QString& extension, const char* literal);

enum class OpenerRow : int {
    Preference = 1,      // preference file load
    Layout,              // layout or lab-notebook document
    EEG,                 // EEG viewer
    EventEnsemble,       // event-ensemble window
    AdData,              // A/D data: record browser or raw reader
    ConfiguredImage,     // configured multi-file image
    DovekAd,             // lab-format A/D records
    BioRadPic,           // lab-format image set, else the Bio-Rad reader
    NativeImage,         // the program's own image files
    PcxTim,              // plain image sequence of ".pcx" and ".tim"
    TiffFamily,          // TIFF family opening choices
    Argus,               // argus sequence
    Prairie,             // Prairie sequence
    OlympusOib,          // refused with a note
    OlympusOif,          // Olympus FV1000
    OlympusOir,          // Olympus FV3000
    Correlation,         // correlation document
    SpikeTiming,         // spike-timing dialog
    EventCounter,        // event-counter window
    Office,              // pictures of an Office document
    Text,                // text image or text window
    Movie,               // movie document
    Unknown              // nothing matches: "File can not be opened."
};

// The row for a file. With `imageAsked` (the caller wants the image handed back) the rows
// of preference files, layouts, A/D data and configured images are skipped.
OpenerRow openerDispatchRow(uint32_t type, uint32_t creator, const QString& extension, bool imageAsked);

// Whether the file is a parameter file that names the data file to open in its place
// (extension "qvprm", or type qvIp or qv3p).
bool openerIsParameterFile(uint32_t type, const QString& extension);

// Whether the row can hand an image back to a caller that asks for one.
bool openerRowHandsBackImage(OpenerRow row);

// The extension of a file name as the opener sees it: the text after the last "." of the
// name; empty when the name has none.
QString openerExtensionOfName(const QString& fileName);
