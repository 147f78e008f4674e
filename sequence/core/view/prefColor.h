#pragma once
// Colours in the preference file, kept as the platform archives a colour object: calibrated RGB
// components as text (a list of three or four components is read too).

#include <QColor>
#include <QVariant>

#include <optional>

QVariant colorPrefValue(const QColor& c);
// None when the value holds no colour; components outside 0-1 (or not numbers) are brought inside.
std::optional<QColor> colorFromPrefValue(const QVariant& v);
