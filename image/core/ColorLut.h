#pragma once
// ColorLut: a colour look-up table of the image windows. 256 colours of 16-bit red, green and
// blue, addressed by the 8-bit display index that the renderers write; identified by a 16-bit
// table number. Tables are found in three sets, searched in this order: the built-in tables
// ("clut.plist" in the resource folder), the user's tables (preference "ColotLut_UserPref") and
// the tables stored with one image. A table is a list of colours, or three formulas of x (one
// per component) computed into the list on first use.
//
// Table 8000 is the default; 8007, 8005 and 8008 are the red, green and blue tables of the
// channels of RGB images.

#include "core/arrayT.h"
#include "core/geometry.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <memory>

class ImageBase;
class ColorLut;

using ColorLutRef = std::shared_ptr<ColorLut>;
using ColorLutList = QList<ColorLutRef>;

// A colour for drawing, components 0 to 1.
struct ColorLutColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const ColorLutColor&) const = default;
};

class ColorLut {
public:
    using Entry = vec3<unsigned short>;  // red, green, blue
    // What an indexed drawing needs of the table: 256 byte triples (the high byte of each
    // component), red first, in index order.
    using Palette = std::array<uint8_t, 768>;
    // A classic colour-table record; the value field is not used.
    struct ColorSpec {
        int16_t value;
        uint16_t red, green, blue;
    };

    ColorLut() = default;
    ColorLut(const QString& name, int16_t index);
    // One dictionary of "clut.plist" ("name", "idx", "rgblist16": dictionaries of "red",
    // "green", "blue"); a list of other than 256 entries is resampled to 256.
    explicit ColorLut(const QVariantMap& plistEntry);
    // A copy: number, name, entries, formulas and the flag; the palette is shared.
    ColorLut(const ColorLut& o);
    ColorLut& operator=(const ColorLut&) = delete;
    ~ColorLut();

    int16_t index = 0;
    QString name;
    // Formula texts of the components over x; null when not set.
    QString formulaR, formulaG, formulaB;
    bool byFormula = false;

    int16_t idx() const { return index; }

    // The entries, a formula table computed first (once; again only after resetRgbs). Not to be
    // called for one formula table from two threads before its entries exist.
    const heapT<Entry>& rgbs();
    // Entries resampled from n >= 1 colours (entry i = source (i * (n - 1)) / 255); nothing
    // happens for n < 1.
    void setRgbs(const Entry* colours, int64_t n);
    void setColorSpecs(const ColorSpec specs[256]);
    // Frees the entries; a formula table is computed again on its next use.
    void resetRgbs();
    // Rebuilds the palette from the entries (an empty table keeps its palette).
    void resetColorSpace();
    // The palette, null until first built.
    std::shared_ptr<const Palette> colorSpace() const { return palette_; }

    // Entry i (0 to 255) after rgbs(); (0, 0, 0) while the table has fewer than 256 entries.
    Entry rgbU16(int i);
    ColorLutColor color(int i);
    // The colour for symbols drawn in the table's colour.
    ColorLutColor symbolColor();

    // The archived form (keyed coder): "index", "name", "formulaR", "formulaG", "formulaB",
    // "byFormula" and, when the table has entries, "rgbsU16" (6 bytes each, little-endian).
    QVariantMap encodeWithCoder() const;
    // From the archived form; an "rgbsU16" of fewer than 256 entries leaves the table empty.
    static ColorLutRef initWithCoder(const QVariantMap& archive);

    // The built-in tables, read once from "clut.plist" in the resource folder (empty for the
    // whole run when the file is missing or unreadable).
    static const ColorLutList& lutsAppProper();
    // The user's tables from the preference "ColotLut_UserPref" (stores an empty list when the
    // preference is missing).
    static ColorLutList lutsUserPref();
    // Built-in, user's and the image's own tables (none for a null image), in this order.
    static ColorLutList lutsWithImage(const ImageBase* image);
    // The first table of lutsWithImage with that number, else null.
    static ColorLutRef lutOfIndex(int16_t number, const ImageBase* image);
    static ColorLutRef defaultLut() { return lutOfIndex(8000, nullptr); }
    // The built-in tables of a property list's bytes (XML or binary); empty when unreadable.
    static ColorLutList readPlist(const QByteArray& bytes);

private:
    heapT<Entry> rgbs_;
    std::shared_ptr<const Palette> palette_;
};
