#pragma once
// The camera or scanner record every image keeps (a 32-bit camera type and 108 bytes, one layout
// per camera kind, in the byte order of the packet it came from) as readable text, the names of
// the camera types, and the one CCD camera whose data carry a pixel offset.

#include <QString>

#include <cstdint>

// "PVCAM", "NU200", ... for the known types, "unknown" for any other.
QString cameraTypeName(uint32_t type);

// The record's text: one short summary per camera kind or, with `longForm`, every recorded detail;
// items joined with `separator`. Empty for camera kinds without a text.
QString cameraSettingsTextOf(uint32_t type, const uint8_t bytes[108], bool littleEndian, bool longForm,
                             const QString& separator);

// ns per bin of the lifetime (FLIM) histograms of an image with this record: for the two AOD
// scanners (types 16 and 22) the TAC range (ns) over gain x 4096 bins, else 50 ns over 4096. A
// record whose range or gain is 0, negative or not a number would give no usable width (a gain of
// 0 an infinite one): it gets the 50 ns width too.
double flimBinWidthOf(uint32_t type, const uint8_t bytes[108], bool littleEndian);

// The old Princeton camera's setting names: controller 5 "PentaMax", chip 26 "EEV37", gain codes
// 4 to 7 "1" to "4", A/D rate 109 "5Mhz"; empty for any other code.
QString oldPrincetonControllerName(int16_t code);
QString oldPrincetonChipName(int16_t code);
QString oldPrincetonGainName(int16_t code);
QString oldPrincetonAdRateName(int16_t code);

// The EEV37 chip on the SCSI PXL camera, whose data are offset by 2 pixels.
bool isEEV37PxlCamera(uint32_t type, const uint8_t bytes[108]);
int eev37PxlOffset(uint32_t type, const uint8_t bytes[108]);
