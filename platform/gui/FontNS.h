#pragma once
// The font families the program's drawings name are the Mac's ("Geneva", "Helvetica",
// "Monaco" ...). On Linux they are drawn in installed families with the same metrics, so that a
// label keeps its size and its line breaks wherever it is drawn, printed or exported.

#include <QString>

// The installed family that draws `family`: the family itself when installed, else the first
// installed stand-in for it (Liberation Sans for Helvetica and Arial, DejaVu Sans for Geneva and
// Lucida Grande, Liberation Serif for Times, Liberation Mono or DejaVu Sans Mono for Courier,
// Monaco and Menlo); empty when neither is installed.
QString installedFontFamily(const QString& family);

// Makes every font the program creates by a Mac family name use its stand-in (Qt's font
// substitution table). Called once when the application object is made; safe to call again.
void installFontSubstitutions();
