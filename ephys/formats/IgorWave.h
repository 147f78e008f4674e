#pragma once
// Waves (numeric arrays of Igor Pro) and their transfer: the wave descriptor, typed waves with
// their sample buffers, Igor binary wave files (version 5 written; versions 2 and 5 read) and
// wave records of packed experiment files, and the commands that have Igor Pro load or save
// them through fixed files in the temporary folder ("qvrn temporal wave.bwav" and
// "qvrn temporal wave.pxp"; one transfer runs at a time). Files are written little-endian.

#include "core/arrayT.h"
#include "core/fileT.h"
#include "scripting/igorBridge.h"
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <string>


// Igor number-type codes.
enum : int32_t {
  kIgorComplex = 1,
  kIgorFloat32 = 2,
  kIgorFloat64 = 4,
  kIgorInt8 = 8,
  kIgorInt16 = 16,
  kIgorInt32 = 32,
  kIgorUnsigned = 64,
};

constexpr int64_t kIgorMaxPoints = 20000000;  // waves hold fewer points than this
constexpr int kIgorBinHeaderSize = 64;        // version 5
constexpr int kIgorWaveHeaderSize = 320;      // version 5
constexpr int kIgorV2BinHeaderSize = 16;
constexpr int kIgorV2WaveHeaderSize = 110;
// Units of up to 3 characters fit the headers' own fields; longer ones (up to this many) are
// written as the wave's extended units, which version 5 keeps after the point values.
constexpr int kIgorMaxUnitChars = 49;

extern const char* const kIgorTempWaveFile;    // "qvrn temporal wave.bwav"
extern const char* const kIgorTempPackedFile;  // "qvrn temporal wave.pxp"

// The description of one wave.
struct IgorWave {
  IgorWaveName name{nullptr};  // empty when none was given
  int32_t numberType = kIgorFloat32;
  int64_t pointCount = 0;
  char dataUnits[kIgorMaxUnitChars + 1] = {};  // at most kIgorMaxUnitChars characters and a NUL
  char xUnits[kIgorMaxUnitChars + 1] = {};
  double xDelta = 1.0;
  double xOffset = 0.0;
  bool fullScaleValid = false;
  double fullScaleBottom = 0.0;
  double fullScaleTop = 1.0;
  // A 2-D wave (an image): the columns (the second dimension; 0 for a 1-D wave) and their
  // scaling and units. The rows are pointCount / columnCount; row r of column c is point
  // r + c × rows, so an image whose lines follow each other becomes rows = width, columns = height.
  int64_t columnCount = 0;
  double yDelta = 1.0;
  double yOffset = 0.0;
  char yUnits[kIgorMaxUnitChars + 1] = {};

  IgorWave() = default;
  // A null name leaves the name empty.
  IgorWave(const char* name, int32_t numberType, int64_t points, const char* dataUnits, const char* xUnits,
           double xDelta, double xOffset, bool fullScaleValid, double fullScaleBottom, double fullScaleTop);

  // Stores the fields: a given name is made legal, at most kIgorMaxUnitChars characters of each
  // unit are kept.
  // 20,000,000 points or more store nothing and answer 266 with "Data points must be less than
  // 20000000 for Igor".
  statusT set(const char* name, int32_t numberType, int64_t points, const char* dataUnits, const char* xUnits,
              double xDelta, double xOffset, bool fullScaleValid, double fullScaleBottom, double fullScaleTop);
  // Makes the wave 2-D: `rows` × `columns` points with the columns' scaling and units. 266 with
  // "Data points must be less than 20000000 for Igor" (nothing stored) for too many points; 256
  // for a size below 1.
  statusT setImageSize(int64_t rows, int64_t columns, double yDelta, double yOffset, const char* yUnits);
  int64_t rowCount() const { return columnCount > 0 ? pointCount / columnCount : pointCount; }
};

// Element size in bytes of the wave's number type (0 for none).
int igorWaveElementSize(const IgorWave& wave);
int igorElementSizeOfType(int32_t numberType);

// A wave with its own sample buffer, which the caller sizes and fills.
template <class T>
struct IgorTypedWave {
  IgorWave wave;
  heapT<T> data;
  static constexpr int32_t type();
  IgorTypedWave() = default;
  IgorTypedWave(const char* name, int64_t points, const char* dataUnits, const char* xUnits, double xDelta,
                double xOffset, bool fullScaleValid, double fullScaleBottom, double fullScaleTop) {
    wave.set(name, type(), points, dataUnits, xUnits, xDelta, xOffset, fullScaleValid, fullScaleBottom,
             fullScaleTop);
  }
};
template <> constexpr int32_t IgorTypedWave<double>::type() { return kIgorFloat64; }
template <> constexpr int32_t IgorTypedWave<float>::type() { return kIgorFloat32; }
template <> constexpr int32_t IgorTypedWave<unsigned char>::type() { return kIgorInt8; }  // unsigned after loading
template <> constexpr int32_t IgorTypedWave<int>::type() { return kIgorInt32; }
template <> constexpr int32_t IgorTypedWave<unsigned short>::type() { return kIgorInt16; }
// The set-up of a typed wave: a fresh description and an empty buffer, then IgorWave::set with
// T's type code; set's failure (266 for 20,000,000 points or more) is the answer. The
// constructor above drops it, so callers that must report a refused wave use these.
template <class T>
statusT igorWaveInit(IgorTypedWave<T>* w, const char* name, int64_t points, const char* dataUnits,
                     const char* xUnits, double xDelta, double xOffset, bool fullScaleValid, double fullScaleBottom,
                     double fullScaleTop) {
  w->wave = IgorWave();
  (void)w->data.resize(0);
  return w->wave.set(name, IgorTypedWave<T>::type(), points, dataUnits, xUnits, xDelta, xOffset, fullScaleValid,
                     fullScaleBottom, fullScaleTop);
}
using IgorFloatWave = IgorTypedWave<float>;
using IgorDoubleWave = IgorTypedWave<double>;
using IgorU8Wave = IgorTypedWave<unsigned char>;
using IgorIntWave = IgorTypedWave<int>;
using IgorU16Wave = IgorTypedWave<unsigned short>;
// The named set-ups: doubles (type 4), bytes (type 8, unsigned in Igor Pro after loading) and
// 32-bit signed integers (type 32).
statusT igorWaveInitDouble(IgorDoubleWave* w, const char* name, int64_t points, const char* dataUnits,
                           const char* xUnits, double xDelta, double xOffset, bool fullScaleValid,
                           double fullScaleBottom, double fullScaleTop);
statusT igorWaveInitU8(IgorU8Wave* w, const char* name, int64_t points, const char* dataUnits, const char* xUnits,
                       double xDelta, double xOffset, bool fullScaleValid, double fullScaleBottom, double fullScaleTop);
statusT igorWaveInitInt(IgorIntWave* w, const char* name, int64_t points, const char* dataUnits, const char* xUnits,
                        double xDelta, double xOffset, bool fullScaleValid, double fullScaleBottom, double fullScaleTop);

// ---- binary wave files ----

// The 64-byte bin header and the 320-byte wave header of a version-5 file, with the checksum
// that makes the 16-bit word sum of the 384 bytes zero. A unit of 1 to 3 characters is written
// in the wave header's field; a longer one leaves that field empty and the bin header gives the
// size of its extended units (igorExtendedUnits).
void igorFillBinaryWaveHeaders(const IgorWave& wave, unsigned char binHeader[kIgorBinHeaderSize],
                               unsigned char waveHeader[kIgorWaveHeaderSize]);

// The sections a version-5 file holds after its point values for the units longer than 3
// characters, in the format's order: the data units, then the units of each dimension (x, and y
// for a 2-D wave), each without a terminator. Empty when every unit fits its header field. No
// formula and no note are written, so these follow the point values directly.
std::string igorExtendedUnits(const IgorWave& wave);

// Creates or reuses `file` (creator "IGR0", type "IGBW") and writes the headers,
// element size x point count bytes from `data` and the extended units; the fork is closed again
// in every case.
statusT igorWriteWaveFile(const IgorWave& wave, fileT* file, const void* data);

// Reads a binary wave file of version 2 or 5 held in memory: fills the descriptor (not its name)
// and resizes `buffer` to the point values' bytes and copies them. Extended units of a version-5
// file (after the formula and the note) replace the header's fields, cut to kIgorMaxUnitChars
// characters; sections that would end beyond the file are passed over. 260 when the bytes end before
// the headers or before the point values the header announces (a point count is never trusted
// beyond the file's size); 266 with "Unreadable Igor binary file format (version %d)." for
// another version (also for a file of the other byte order, whose version reads swapped).
// Nothing changes on a failure.
statusT igorReadBinaryWaveBytes(const unsigned char* bytes, int64_t size, IgorWave* wave,
                                heapT<unsigned char>* buffer);

// The same from the file's data fork (opened read-only and closed again).
statusT igorReadBinaryWaveFile(fileT* file, IgorWave* wave, heapT<unsigned char>* buffer);

// ---- packed experiment files ----

// A packed experiment file being written: a file reference of its own kind, so that only such a
// file reaches the packed writers (a binary wave file is another format).
class IgorPackedFile : public fileT {
 public:
  IgorPackedFile() = default;
  explicit IgorPackedFile(const fileT& file) : fileT(file) {}
};

// Points `file` at "qvrn temporal wave.pxp" in the temporary folder and opens it, emptied.
statusT igorOpenTempPackedFile(IgorPackedFile* file);
// Appends one wave record (8-byte record header, then the binary wave file) at the open fork.
statusT igorWritePackedWaveRecord(IgorPackedFile* file, const IgorWave& wave, const void* data);
// Closes the fork, has Igor Pro load the whole file ("LoadData"), deletes the file.
statusT igorLoadPackedFile(IgorPackedFile* file, bool overwrite);

// ---- commands and transfers ----

// The file's path as Igor Pro wants it: with ':' the path's components joined by ':' (for a
// file that does not exist yet, its folder's followed by its name), with '/' the POSIX path;
// any other separator gives "".
QString igorFilePath(fileT* file, char separator);

QString igorLoadWaveCommand(const QString& path, bool overwrite);
QString igorSaveWaveCommand(const QString& name, const QString& path);
QString igorLoadDataCommand(const QString& path, bool overwrite);
QString igorRedimensionUnsignedCommand(char letter, const QString& name);

// Sends one wave (its point values at `data`) to Igor Pro through a binary wave file.
statusT sendWavesToIgor(const IgorWave& wave, const void* data, bool overwrite);
// sendWavesToIgor, and for a named wave "Redimension /B/U" so that Igor Pro keeps it unsigned.
statusT igorWaveSendUnsigned(const IgorWave& wave, const void* data, bool overwrite);
// Sends an image of width × height pixels (lines one after another at `data`, `numberType`
// with kIgorUnsigned for unsigned pixels) as a 2-D wave of rows = width and columns = height,
// scaled by `pixelSize` in `units` on both axes, replacing a wave of the same name. Unsigned
// waves are made unsigned again in Igor Pro. 0, or the first error of the transfer.
statusT igorSendImageWave(const char* name, int32_t numberType, int64_t width, int64_t height, const void* data,
                          double pixelSize, const char* units);

// Has Igor Pro save the wave named by the descriptor and reads it back into the descriptor and
// `buffer` (bytes).
statusT readIgorBinaryWave(IgorWave* wave, heapT<unsigned char>* buffer);
