#include "ephys/formats/IgorWave.h"

#include "ephys/data/MyFSRead.h"
#include "core/fileT.h"
#include "platform/resources/ResourceFork.h"
#include "ephys/formats/igorHost.h"
#include "scripting/tempFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

const char* const kIgorTempWaveFile = "qvrn temporal wave.bwav";
const char* const kIgorTempPackedFile = "qvrn temporal wave.pxp";

namespace {

// Little-endian stores and loads (the files are written in the byte order of the machines the
// program runs on, which is little-endian; Igor Pro tells the order by the version word).
void put16(unsigned char* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void putDouble(unsigned char* p, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t get16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t get32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
double getDouble(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

void copyUnit(char (&out)[kIgorMaxUnitChars + 1], const char* in) {
  std::memset(out, 0, sizeof out);
  if (in) std::memcpy(out, in, strnlen(in, kIgorMaxUnitChars));
}

// Bin header fields of version 5: the wave header and point values' size, then the sizes of the
// sections after them (formula, note, extended data units, the four dimensions' extended units).
constexpr int kV5WaveSize = 4, kV5FormulaSize = 8, kV5NoteSize = 12, kV5DataEUnitsSize = 16, kV5DimEUnitsSize = 20;

// A unit too long for its 3-character header field goes into the extended units.
bool isExtendedUnit(const char* unit) { return strnlen(unit, 4) > 3; }
void putShortUnit(unsigned char* field, const char* unit) {
  if (!isExtendedUnit(unit)) std::memcpy(field, unit, strnlen(unit, 3));
}
uint32_t extendedSize(const char* unit) { return isExtendedUnit(unit) ? uint32_t(std::strlen(unit)) : 0; }

// The descriptor fields of the two header layouts: where each field lies after the bin header.
struct Layout {
  int headerBytes;  // bin header + wave header: the point values follow
  int binHeader;
  int type, dataUnits, xUnits, points, delta, offset, fsValid, fsTop, fsBottom;
};
constexpr Layout kV2{kIgorV2BinHeaderSize + kIgorV2WaveHeaderSize, kIgorV2BinHeaderSize, 0, 34, 38, 42, 48, 56, 68,
                     70, 78};
constexpr Layout kV5{kIgorBinHeaderSize + kIgorWaveHeaderSize, kIgorBinHeaderSize, 16, 148, 152, 12, 84, 116, 168,
                     172, 180};

// Version 5's per-dimension arrays: sizes (4 × 32 bits), deltas and offsets (4 × 64 bits), units
// (4 × 4 bytes); dimension 0 is the point count's, the x scaling and the x units.
constexpr int kV5DimSizes = 68, kV5Delta = 84, kV5Offset = 116, kV5DimUnits = 152;

// The layout of a version word; null for one this program does not read.
const Layout* layoutOf(int16_t version) { return version == 5 ? &kV5 : version == 2 ? &kV2 : nullptr; }

statusT unreadableVersion(int16_t version) {
  return errorMessage("Unreadable Igor binary file format (version %d).", int(version));
}

// Takes the fields of a whole header block (headerBytes long) into a fresh descriptor.
void takeHeader(const Layout& l, const unsigned char* h, IgorWave* w) {
  const unsigned char* wh = h + l.binHeader;
  char units[4];
  std::memcpy(units, wh + l.dataUnits, 3);
  units[3] = 0;
  copyUnit(w->dataUnits, units);
  std::memcpy(units, wh + l.xUnits, 3);
  units[3] = 0;
  copyUnit(w->xUnits, units);
  w->xDelta = getDouble(wh + l.delta);
  w->xOffset = getDouble(wh + l.offset);
  w->fullScaleValid = get16(wh + l.fsValid) != 0;
  w->fullScaleTop = getDouble(wh + l.fsTop);
  w->fullScaleBottom = getDouble(wh + l.fsBottom);
  w->numberType = int16_t(get16(wh + l.type));
  w->pointCount = int32_t(get32(wh + l.points));
  // Version 5 holds up to four dimensions; a second one of at least 1 makes the wave 2-D.
  if (l.binHeader == kIgorBinHeaderSize) {
    const int64_t columns = int32_t(get32(wh + kV5DimSizes + 4));
    if (columns >= 1) {
      w->columnCount = columns;
      w->yDelta = getDouble(wh + kV5Delta + 8);
      w->yOffset = getDouble(wh + kV5Offset + 8);
      std::memcpy(units, wh + kV5DimUnits + 4, 3);
      units[3] = 0;
      copyUnit(w->yUnits, units);
    }
  }
}

// Takes the extended units of a version-5 file of `size` bytes whose bin header is `bin` and
// whose point values take `valueBytes`: `read(at, n, out)` reads n bytes at byte `at`. Sections
// of a negative size or that end beyond the file end the search; the header's units stay.
template <class Read>
void takeExtendedUnits(const unsigned char* bin, int64_t size, int64_t valueBytes, IgorWave* w, Read read) {
  const int64_t wave = int32_t(get32(bin + kV5WaveSize));
  const int64_t formula = int32_t(get32(bin + kV5FormulaSize)), note = int32_t(get32(bin + kV5NoteSize));
  if (wave < kIgorWaveHeaderSize + valueBytes || formula < 0 || note < 0) return;
  int64_t at = kIgorBinHeaderSize + wave + formula + note;
  char(*target[5])[kIgorMaxUnitChars + 1] = {&w->dataUnits, &w->xUnits, w->columnCount >= 1 ? &w->yUnits : nullptr,
                                             nullptr, nullptr};
  for (int k = 0; k < 5; ++k) {
    const int64_t n = int32_t(get32(bin + kV5DataEUnitsSize + 4 * k));
    if (n < 0 || at > size || n > size - at) return;
    if (n > 0 && target[k]) {
      char text[kIgorMaxUnitChars + 1] = {};
      if (!read(at, std::min<int64_t>(n, kIgorMaxUnitChars), text)) return;
      if (text[0]) copyUnit(*target[k], text);
    }
    at += n;
  }
}

// The bytes of the point values a header announces, or -1 when they cannot be in a file of
// `available` bytes after the header (a negative count, or more than the file holds).
int64_t dataBytes(const IgorWave& w, int64_t available) {
  if (w.pointCount < 0) return -1;
  const int64_t bytes = w.pointCount * igorWaveElementSize(w);
  return bytes <= available ? bytes : -1;
}

std::vector<unsigned char> binaryWaveBytes(const IgorWave& wave, const void* data) {
  const int64_t n = int64_t(igorWaveElementSize(wave)) * std::max<int64_t>(wave.pointCount, 0);
  const std::string units = igorExtendedUnits(wave);
  std::vector<unsigned char> out(size_t(kIgorBinHeaderSize + kIgorWaveHeaderSize) + size_t(n) + units.size());
  igorFillBinaryWaveHeaders(wave, out.data(), out.data() + kIgorBinHeaderSize);
  if (n > 0 && data) std::memcpy(out.data() + kIgorBinHeaderSize + kIgorWaveHeaderSize, data, size_t(n));
  std::memcpy(out.data() + kIgorBinHeaderSize + kIgorWaveHeaderSize + n, units.data(), units.size());
  return out;
}

statusT writeFile(fileT* file, const std::vector<unsigned char>& bytes) {
  statusT status = file->create(fourCharCode("IGR0"), fourCharCode("IGBW"));
  if (status == 0) status = file->openDataFork();
  if (status == 0) status = file->write(int64_t(bytes.size()), bytes.data());
  file->close();
  return status;
}

}  // namespace

IgorWave::IgorWave(const char* n, int32_t type, int64_t points, const char* du, const char* xu, double delta,
                   double offset, bool valid, double bottom, double top) {
  set(n, type, points, du, xu, delta, offset, valid, bottom, top);
}

statusT IgorWave::set(const char* n, int32_t type, int64_t points, const char* du, const char* xu, double delta,
                      double offset, bool valid, double bottom, double top) {
  if (points >= kIgorMaxPoints) return errorMessage("Data points must be less than %d for Igor", int(kIgorMaxPoints));
  numberType = type;
  pointCount = points;
  if (n) {
    name.clear();
    name.appendStr(n, int64_t(std::strlen(n)), true);
    name.changed();
  }
  copyUnit(dataUnits, du);
  copyUnit(xUnits, xu);
  xDelta = delta;
  xOffset = offset;
  fullScaleValid = valid;
  fullScaleBottom = bottom;
  fullScaleTop = top;
  return 0;
}

statusT IgorWave::setImageSize(int64_t rows, int64_t columns, double dy, double y0, const char* units) {
  if (rows < 1 || columns < 1) return kErrGeneral;
  // Compared by division, so no product can overflow.
  if (rows > (kIgorMaxPoints - 1) / columns)
    return errorMessage("Data points must be less than %d for Igor", int(kIgorMaxPoints));
  pointCount = rows * columns;
  columnCount = columns;
  yDelta = dy;
  yOffset = y0;
  copyUnit(yUnits, units);
  return 0;
}

statusT igorWaveInitDouble(IgorDoubleWave* w, const char* name, int64_t points, const char* du, const char* xu,
                           double delta, double offset, bool valid, double bottom, double top) {
  return igorWaveInit(w, name, points, du, xu, delta, offset, valid, bottom, top);
}

statusT igorWaveInitU8(IgorU8Wave* w, const char* name, int64_t points, const char* du, const char* xu, double delta,
                       double offset, bool valid, double bottom, double top) {
  return igorWaveInit(w, name, points, du, xu, delta, offset, valid, bottom, top);
}

statusT igorWaveInitInt(IgorIntWave* w, const char* name, int64_t points, const char* du, const char* xu,
                        double delta, double offset, bool valid, double bottom, double top) {
  return igorWaveInit(w, name, points, du, xu, delta, offset, valid, bottom, top);
}

int igorElementSizeOfType(int32_t t) {
  if (t & kIgorFloat32) return 4;
  if (t & kIgorFloat64) return 8;
  if (t & kIgorInt8) return 1;
  if (t & kIgorInt16) return 2;
  if (t & kIgorInt32) return 4;
  return 0;
}

int igorWaveElementSize(const IgorWave& wave) { return igorElementSizeOfType(wave.numberType); }

void igorFillBinaryWaveHeaders(const IgorWave& w, unsigned char* bin, unsigned char* wh) {
  std::memset(bin, 0, kIgorBinHeaderSize);
  std::memset(wh, 0, kIgorWaveHeaderSize);
  const int64_t points = std::max<int64_t>(w.pointCount, 0);
  put16(bin, 5);
  put32(bin + 4, uint32_t(kIgorWaveHeaderSize + igorWaveElementSize(w) * points));
  put32(wh + 12, uint32_t(points));
  put16(wh + 16, uint16_t(w.numberType));
  put16(wh + 26, 1);
  std::memcpy(wh + 28, w.name.text(), strnlen(w.name.text(), 31));
  const bool twoD = w.columnCount >= 1 && points % w.columnCount == 0;
  put32(wh + kV5DimSizes, uint32_t(twoD ? points / w.columnCount : points));
  putDouble(wh + kV5Delta, w.xDelta);
  putDouble(wh + kV5Offset, w.xOffset);
  putShortUnit(wh + 148, w.dataUnits);
  putShortUnit(wh + kV5DimUnits, w.xUnits);
  put32(bin + kV5DataEUnitsSize, extendedSize(w.dataUnits));
  put32(bin + kV5DimEUnitsSize, extendedSize(w.xUnits));
  if (twoD) {
    put32(wh + kV5DimSizes + 4, uint32_t(w.columnCount));
    putDouble(wh + kV5Delta + 8, w.yDelta);
    putDouble(wh + kV5Offset + 8, w.yOffset);
    putShortUnit(wh + kV5DimUnits + 4, w.yUnits);
    put32(bin + kV5DimEUnitsSize + 4, extendedSize(w.yUnits));
  }
  put16(wh + 168, w.fullScaleValid ? 1 : 0);
  putDouble(wh + 172, w.fullScaleTop);
  putDouble(wh + 180, w.fullScaleBottom);
  uint16_t sum = 0;
  for (int i = 0; i < kIgorBinHeaderSize; i += 2) sum = uint16_t(sum + get16(bin + i));
  for (int i = 0; i < kIgorWaveHeaderSize; i += 2) sum = uint16_t(sum + get16(wh + i));
  put16(bin + 2, uint16_t(-sum));
}

std::string igorExtendedUnits(const IgorWave& w) {
  std::string out;
  const bool twoD = w.columnCount >= 1 && std::max<int64_t>(w.pointCount, 0) % w.columnCount == 0;
  for (const char* unit : {w.dataUnits, w.xUnits, twoD ? w.yUnits : ""})
    if (isExtendedUnit(unit)) out += unit;
  return out;
}

statusT igorWriteWaveFile(const IgorWave& wave, fileT* file, const void* data) {
  return writeFile(file, binaryWaveBytes(wave, data));
}

statusT igorReadBinaryWaveBytes(const unsigned char* bytes, int64_t size, IgorWave* wave,
                                heapT<unsigned char>* buffer) {
  if (!bytes || size < 2) return kErrFileIO;
  const int16_t version = int16_t(get16(bytes));
  const Layout* l = layoutOf(version);
  if (!l) return unreadableVersion(version);
  if (size < l->headerBytes) return kErrFileIO;
  IgorWave read;
  takeHeader(*l, bytes, &read);
  const int64_t n = dataBytes(read, size - l->headerBytes);
  if (n < 0) return kErrFileIO;
  if (l == &kV5)
    takeExtendedUnits(bytes, size, n, &read, [&](int64_t at, int64_t count, char* out) {
      std::memcpy(out, bytes + at, size_t(count));
      return true;
    });
  if (buffer->resize(n) != 0) return kErrNoMemory;
  if (n > 0) std::memcpy(buffer->data(), bytes + l->headerBytes, size_t(n));
  read.name = wave->name;
  *wave = read;
  return 0;
}

statusT igorReadBinaryWaveFile(fileT* file, IgorWave* wave, heapT<unsigned char>* buffer) {
  statusT status = file->open();
  if (status != 0) return status;
  int64_t size = 0;
  FSGetForkSize(file->refnum, &size);
  unsigned char header[kIgorBinHeaderSize + kIgorWaveHeaderSize];
  status = MyFSRead(file->refnum, 2, header, true, nullptr, 0);
  const Layout* l = nullptr;
  if (status == 0) {
    l = layoutOf(int16_t(get16(header)));
    if (!l) status = unreadableVersion(int16_t(get16(header)));
  }
  if (status == 0) status = FSSetForkPosition(file->refnum, fsFromStart, 0);
  if (status == 0) status = MyFSRead(file->refnum, l->headerBytes, header, true, nullptr, 0);
  IgorWave read;
  int64_t n = 0;
  if (status == 0) {
    takeHeader(*l, header, &read);
    n = dataBytes(read, size - l->headerBytes);
    if (n < 0) status = kErrFileIO;
  }
  heapT<unsigned char> values;
  if (status == 0 && values.resize(n) != 0) status = kErrNoMemory;
  if (status == 0 && n > 0) status = MyFSRead(file->refnum, n, values.data(), true, nullptr, 0);
  if (status == 0 && l == &kV5)
    takeExtendedUnits(header, size, n, &read, [&](int64_t at, int64_t count, char* out) {
      return FSSetForkPosition(file->refnum, fsFromStart, at) == 0 &&
             MyFSRead(file->refnum, count, out, true, nullptr, 0) == 0;
    });
  file->close();
  if (status != 0) return status;
  read.name = wave->name;
  *wave = read;
  *buffer = std::move(values);
  return 0;
}

statusT igorOpenTempPackedFile(IgorPackedFile* file) {
  setupTempFile(kIgorTempPackedFile, file);
  statusT status = file->create(fourCharCode("IGR0"), fourCharCode("IGsU"));
  return status != 0 ? status : file->openDataFork();
}

statusT igorWritePackedWaveRecord(IgorPackedFile* file, const IgorWave& wave, const void* data) {
  const std::vector<unsigned char> wave5 = binaryWaveBytes(wave, data);
  unsigned char record[8] = {};
  put16(record, 3);  // a wave record
  put32(record + 4, uint32_t(wave5.size()));
  statusT status = file->write(8, record);
  return status != 0 ? status : file->write(int64_t(wave5.size()), wave5.data());
}

statusT igorLoadPackedFile(IgorPackedFile* file, bool overwrite) {
  file->close();
  const statusT status = igorHost().isInstalled() ? igorHost().loadPackedFile(file, overwrite) : igorNotFound();
  file->deleteFile();
  return status;
}

QString igorFilePath(fileT* file, char separator) {
  if (separator != ':' && separator != '/') return QString();
  cstring path;
  file->getFullPath(&path, separator);
  if (separator == '/' || !path.isEmpty()) return QString::fromUtf8(path.text());
  // A file that does not exist yet: its folder's components and its name.
  fileT folder(*file);
  folder.setupURL();
  const QString name = file->fileName();
  folder.setURL(QUrl::fromLocalFile(QFileInfo(folder.url.toLocalFile()).absolutePath()));
  folder.getFullPath(&path, ':');
  if (path.isEmpty()) return QString();
  return QString::fromUtf8(path.text()) + ":" + name;
}

QString igorLoadWaveCommand(const QString& path, bool overwrite) {
  return sprintfNS("LoadWave/H/A/W/Q%s\"%@\"", overwrite ? "/O" : "", path);
}

QString igorSaveWaveCommand(const QString& name, const QString& path) {
  return sprintfNS("Save/C/O %@ as \"%@\"", name, path);
}

QString igorLoadDataCommand(const QString& path, bool overwrite) {
  return sprintfNS("LoadData %s \"%@\"", overwrite ? "/O" : "", path);
}

QString igorRedimensionUnsignedCommand(char letter, const QString& name) {
  return sprintfNS("Redimension /%c/U %@", letter, name);
}

statusT sendWavesToIgor(const IgorWave& wave, const void* data, bool overwrite) {
  if (!igorHost().isInstalled()) return igorNotFound();
  const statusT status = igorHost().loadWave(wave, data, overwrite);
  if (status == 0) return 0;
  // Igor Pro may not be running yet: start it and try once more.
  if (!igorHost().launch()) return status;
  return igorHost().loadWave(wave, data, overwrite);
}

statusT igorWaveSendUnsigned(const IgorWave& wave, const void* data, bool overwrite) {
  const statusT status = sendWavesToIgor(wave, data, overwrite);
  if (status != 0 || wave.name.isEmpty()) return status;
  // The transfer keeps no sign: the wave becomes unsigned again at its own width.
  const char width = (wave.numberType & kIgorInt16) ? 'W' : 'B';
  return igorHost().doScript(igorRedimensionUnsignedCommand(width, QString::fromUtf8(wave.name.text())));
}

statusT readIgorBinaryWave(IgorWave* wave, heapT<unsigned char>* buffer) {
  if (!igorHost().isInstalled() || !igorHost().answers()) return igorNotFound();
  fileT file;
  setupTempFile(kIgorTempWaveFile, &file);
  statusT status =
      igorHost().doScript(igorSaveWaveCommand(QString::fromUtf8(wave->name.text()), igorFilePath(&file, ':')));
  if (status != 0) return status;
  if (!file.isExist()) return kErrGeneral;
  status = igorReadBinaryWaveFile(&file, wave, buffer);
  file.deleteFile();
  return status;
}

statusT igorSendImageWave(const char* name, int32_t numberType, int64_t width, int64_t height, const void* data,
                          double pixelSize, const char* units) {
  if (!data) return kErrGeneral;
  IgorWave wave;
  statusT status = wave.set(name, numberType & ~kIgorUnsigned, 0, "", units, pixelSize, 0, false, 0, 1);
  if (status == 0) status = wave.setImageSize(width, height, pixelSize, 0, units);
  if (status != 0) return status;
  return (numberType & kIgorUnsigned) && !(numberType & (kIgorFloat32 | kIgorFloat64))
             ? igorWaveSendUnsigned(wave, data, true)
             : sendWavesToIgor(wave, data, true);
}
