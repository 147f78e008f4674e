#include "ephys/formats/igorHost.h"

#include "ephys/formats/IgorWave.h"
#include "scripting/igorBridge.h"
#include "scripting/igorText.h"
#include "scripting/tempFile.h"

#include <QFile>

#include <atomic>
#include <cstring>

IgorHost::~IgorHost() = default;

bool IgorHost::isInstalled() { return true; }

statusT IgorHost::doScript(const QString& command) { return igorDoScript(command, nullptr, 0); }

bool IgorHost::launch() { return false; }

bool IgorHost::answers() { return true; }

void IgorHost::activate() {}

statusT IgorHost::query(const QString& command, QString* reply) { return igorDoScript(command, reply, 0); }

statusT IgorHost::loadWave(const IgorWave& wave, const void* data, bool overwrite) {
  fileT file;
  setupTempFile(kIgorTempWaveFile, &file);
  statusT status = igorWriteWaveFile(wave, &file, data);
  if (status == 0) status = doScript(igorLoadWaveCommand(igorFilePath(&file, ':'), overwrite));
  file.deleteFile();
  return status;
}

statusT IgorHost::loadPackedFile(IgorPackedFile* file, bool overwrite) {
  return doScript(igorLoadDataCommand(igorFilePath(file, ':'), overwrite));
}

IgorTextWave igorTextWaveOf(const IgorWave& w, const void* data, bool overwrite) {
  IgorTextWave t;
  t.name = QString::fromUtf8(w.name.text());
  t.numberType = w.numberType & ~kIgorComplex;
  t.overwrite = overwrite;
  const int64_t points = std::max<int64_t>(w.pointCount, 0);
  const bool twoD = w.columnCount >= 1 && points % w.columnCount == 0 && points > 0;
  t.dims[0] = twoD ? points / w.columnCount : points;
  t.dims[1] = twoD ? w.columnCount : 0;
  const int64_t bytes = points * igorWaveElementSize(w);
  const auto* p = static_cast<const unsigned char*>(data);
  if (p && bytes > 0) t.data.assign(p, p + bytes);
  t.dataUnits = QString::fromLatin1(w.dataUnits, int(strnlen(w.dataUnits, kIgorMaxUnitChars)));
  t.xUnits = QString::fromLatin1(w.xUnits, int(strnlen(w.xUnits, kIgorMaxUnitChars)));
  t.yUnits = QString::fromLatin1(w.yUnits, int(strnlen(w.yUnits, kIgorMaxUnitChars)));
  t.xDelta = w.xDelta;
  t.xOffset = w.xOffset;
  t.yDelta = w.yDelta;
  t.yOffset = w.yOffset;
  t.fullScaleValid = w.fullScaleValid;
  t.fullScaleBottom = w.fullScaleBottom;
  t.fullScaleTop = w.fullScaleTop;
  return t;
}

statusT igorTextWavesOfPackedBytes(const QByteArray& bytes, bool overwrite) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const int64_t size = bytes.size();
  int64_t at = 0;
  while (at + 8 <= size) {
    uint16_t kind;
    uint32_t length;
    std::memcpy(&kind, p + at, 2);
    std::memcpy(&length, p + at + 4, 4);
    at += 8;
    if (int64_t(length) > size - at) return kErrFileIO;
    if ((kind & 0x7fff) == 3) {
      IgorWave wave;
      heapT<unsigned char> values;
      if (statusT st = igorReadBinaryWaveBytes(p + at, length, &wave, &values)) return st;
      // The name stands in the wave header (version 5: 28 bytes into the 320-byte header).
      if (length >= uint32_t(kIgorBinHeaderSize + 28 + 32)) {
        char name[33] = {};
        std::memcpy(name, p + at + kIgorBinHeaderSize + 28, 32);
        wave.name = IgorWaveName("%s", name);
      }
      if (statusT st = igorTextWave(igorTextWaveOf(wave, values.data(), overwrite))) return st;
    }
    at += length;
  }
  return 0;
}

namespace {

// The standard host: Igor Pro is not on this system, so everything becomes Igor Text.
class IgorTextHost : public IgorHost {
 public:
  bool answers() override { return false; }
  statusT loadWave(const IgorWave& wave, const void* data, bool overwrite) override {
    return igorTextWave(igorTextWaveOf(wave, data, overwrite));
  }
  statusT loadPackedFile(IgorPackedFile* file, bool overwrite) override {
    QFile f(file->url.toLocalFile());
    if (!f.open(QIODevice::ReadOnly)) return kErrFileIO;
    return igorTextWavesOfPackedBytes(f.readAll(), overwrite);
  }
};

IgorTextHost gStandardHost;
std::atomic<IgorHost*> gHost{nullptr};
}  // namespace

IgorHost& igorHost() {
  IgorHost* h = gHost.load();
  return h ? *h : gStandardHost;
}

void setIgorHost(IgorHost* host) { gHost.store(host); }

statusT igorNotFound() { return igorNotFoundError(); }

void igorActivate() { igorHost().activate(); }

statusT igorWaveNamesOfTopGraph(QStringList* names) {
  names->clear();
  // A graph holds far fewer traces; the bound keeps a host that always answers from looping.
  for (int index = 0; index < 10000; ++index) {
    QString reply;
    if (statusT status = igorHost().query(QStringLiteral("Print WaveName(\"\", %1, 1)").arg(index), &reply)) return status;
    reply = reply.trimmed();
    if (reply.isEmpty() || reply == QLatin1String("No Error")) break;
    names->append(reply);
  }
  return 0;
}
