#pragma once
// The images of the small buttons of the image window's tool panel and the image side panel
// (step forward and back, to the end and the start, up, down, sort, redo, synchronise, close
// marks, open hand), chosen by the system version and by whether the appearance is dark.

#include <QString>

// The image name for a kind 1-13; a null string for any other kind. The pictures of every name
// are among the application's images (ImageNS::named) once this has been called. Kinds 1-6 give the
// platform's template images from version 1012.02 on, the program's own images below it;
// kinds 7-13 give a light and a dark variant (the light one below version 1009.0).
QString buttonIconName(int kind);
// The same with the version number and the appearance given.
QString buttonIconNameFor(int kind, float systemVersion, bool darkAppearance);
// Whether the current appearance is dark (the window background darker than its text).
bool isDarkAppearance();
