#pragma once
// Reading A/D data files into an off-line A/D window: packet files of this program, and raw
// pulse-data files of an outside acquisition program (type 'BINA', creator 'Puls'): a bare
// stream of signed 16-bit samples of one channel in the machine's byte order, without header.

#include "core/qvStatus.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class AdConv;
class fileT;

// What the raw reader's dialog ("PulseRawDataReadDialog") settles.
struct AdRawReadChoice {
    double gainFactor = 100.0;   // channel scale = 0.3125 / gain factor (pA per count)
    int32_t intervalUs = 100;    // microseconds per sample
    bool wholeFile = true;
    int64_t first = 0;           // sample range when not the whole file
    int64_t last = -1;
};

// Reads the samples of a raw pulse-data file into `record` as one channel on board 2: the
// whole file (L div 2 samples), or samples first .. last (one sample when last < first).
// The record gets the interval, the scale 0.3125 / gain (pA per count), the data range, the
// display range 0 .. duration, and is marked as holding data. 0, 256 (no file), 257
// (Command-period), 260 (short read), -108, or the file system's status.
statusT adReadRawPulseData(AdConv& record, fileT& file, const AdRawReadChoice& choice);

// The number of samples of a raw file of `byteLength` bytes.
inline int64_t adRawSampleCount(int64_t byteLength) { return byteLength < 0 ? 0 : byteLength / 2; }

// The data ID made from a file name: characters other than letters and digits become "_";
// the first 10 characters are kept.
QByteArray adRawDataIDFromName(const QString& fileName);

// The dialog of the raw reader: shows the file name and the sample count of the file, lets
// the user set the choice; 0 (OK) or 257 (Cancel). Replaceable (tests, scripting); by default
// it runs the dialog "PulseRawDataReadDialog" modally.
using AdRawReadDialog = std::function<statusT(const QString& fileName, int64_t total, AdRawReadChoice* choice)>;
AdRawReadDialog& adRawReadDialog();
