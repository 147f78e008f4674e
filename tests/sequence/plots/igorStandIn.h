#pragma once
// The float wave file a stand-in Igor Pro was told to load, read back for the export tests.

#include "tests/ephys/formats/fakeIgor.h"
#include "ephys/formats/IgorWave.h"

#include <QStringList>
#include <QTemporaryDir>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>
#include <vector>

struct LoadedIgorWave {
  QString name;
  IgorWave header;
  std::vector<float> values;
  QByteArray bytes;  // the whole file
};

// False when the file cannot be read as a binary wave.
inline bool readLoadedIgorWave(const QString& path, LoadedIgorWave* out) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  out->bytes = f.readAll();
  heapT<unsigned char> data;
  if (igorReadBinaryWaveBytes(reinterpret_cast<const unsigned char*>(out->bytes.constData()), out->bytes.size(),
                              &out->header, &data))
    return false;
  // The name is in the wave header (version 5: bname 28 bytes into it, after the 64-byte bin
  // header); the reader leaves the descriptor's name alone.
  out->name = QString::fromUtf8(out->bytes.mid(64 + 28, 32).constData());
  out->values.resize(size_t(out->header.pointCount));
  std::memcpy(out->values.data(), data.data(), out->values.size() * sizeof(float));
  return true;
}

struct LoadedWave : LoadedIgorWave {
  QString file;  // a copy of the wave file
};

// Igor's part: the scripts it is sent, and every wave it loads.
struct SeqIgorStandIn {
  FakeIgor igor;
  HostGuard guard{&igor};
  QTemporaryDir dir;
  std::vector<LoadedWave> waves;
  SeqIgorStandIn() {
    igor.onLoad = [this](const QString& path) {
      LoadedWave lw;
      if (!readLoadedIgorWave(path, &lw)) return;
      lw.file = dir.filePath(QStringLiteral("w%1.ibw").arg(waves.size()));
      QFile copy(lw.file);
      if (copy.open(QIODevice::WriteOnly)) copy.write(lw.bytes);
      waves.push_back(lw);
    };
  }
  QStringList names() const {
    QStringList out;
    for (const auto& w : waves) out << w.name;
    return out;
  }
  QStringList scripts() const {
    QStringList out;
    for (const QString& c : igor.commands)
      if (!c.startsWith(QStringLiteral("LoadWave"))) out << c;
    return out;
  }
};
