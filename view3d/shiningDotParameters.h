#pragma once
// The parameters of the shining-dot view of an image: the texts of its numeric fields, the
// states of its four check boxes and its window frame, as the window shows them and as a
// layout, the pasteboard and the preference "ShiningDot3D" keep them (a keyed archive of a
// dictionary with one entry per field). Free of windows, so the archive can be read and
// written, and the eye arithmetic tested, without a display.

#include "core/geometry.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>

namespace shiningdot {

// The numeric fields, in the order of their archive keys.
enum TextField : int {
    kEyeX, kEyeY, kEyeZ, kEyeD,
    kCenterX, kCenterY, kCenterZ,
    kRotate1, kRotate2,
    kZStackFrom, kZStackTo,
    kDynamicRange1, kDynamicRange2, kDynamicRange3, kDynamicRange4,
    kDispRangeBottom1, kDispRangeBottom2, kDispRangeBottom3, kDispRangeBottom4,
    kFftRatio, kFftThick,
    kTextFieldCount
};
// The check boxes, in the order of their archive keys.
enum CheckBox : int { kAutoContrast, kDistanceAware, kFftSw, kShowAxes, kCheckBoxCount };

// The archive key of a field or check box ("eyex", "autoContrast", ...).
QString textFieldKey(int field);
QString checkBoxKey(int box);
inline const char* kWindowFrameKey = "windowFrame";
// The preference that keeps the last archived parameters.
inline const char* kPreferenceKey = "ShiningDot3D";

// A field's text read as the platform's text fields read numbers: leading blanks, a sign and
// the longest number that starts the text; 0 when none does.
int32_t textIntValue(const QString& text);
double textDoubleValue(const QString& text);

struct ShiningDotParameters {
    // The values a new window shows: the eye 200 units in front of the stack's centre, the
    // whole stack (a last slice of 0 means the image's last), automatic contrast, axes on.
    ShiningDotParameters();

    std::array<QString, kTextFieldCount> text;
    std::array<int64_t, kCheckBoxCount> check{};
    rectT<double> windowFrame;   // zero: the window keeps its own frame

    QString field(int f) const { return text[size_t(f)]; }
    void setField(int f, const QString& t) { text[size_t(f)] = t; }
    int32_t intField(int f) const { return textIntValue(text[size_t(f)]); }
    double doubleField(int f) const { return textDoubleValue(text[size_t(f)]); }
    bool isOn(int box) const { return check[size_t(box)] != 0; }

    // The keyed archive of the dictionary of all 26 entries: each field's text, each check
    // box's state as an integer number, the frame as a rectangle string.
    QByteArray archive() const;

    // Applies an archive. Empty bytes stand for an empty dictionary: the fields stay, the check
    // boxes go off. Present text keys set their fields, absent ones leave them; each check box
    // takes its key's integer value, 0 when absent. A "windowFrame" string is read as a
    // rectangle, anything else gives the zero rectangle; `frameGiven` tells whether the key was
    // there. Bytes that are no keyed archive of a dictionary change nothing and answer false.
    bool unarchive(const QByteArray& bytes, bool* frameGiven = nullptr);
    // The same for an already read dictionary.
    void applyDictionary(const QVariantMap& dict, bool* frameGiven = nullptr);
    // What an opener hands over: archive bytes, or a dictionary. An invalid value is "no
    // parameters" (true, nothing applied); a value of any other kind is refused (false).
    bool applyValue(const QVariant& value, bool* frameGiven = nullptr);

    // A change of an eye coordinate: the distance field becomes the length of the integer eye
    // vector, truncated toward zero.
    void eyeXYZChanged();
    // A change of the distance field: the eye keeps its direction and moves to that distance,
    // each coordinate truncated toward zero. An eye at the origin has no direction; it stays.
    void eyeDChanged();
};

} // namespace shiningdot
