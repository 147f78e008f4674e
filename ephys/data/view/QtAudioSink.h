#pragma once
// The audio output of sweeps played as sound: Qt Multimedia's QAudioSink on the default output
// device, pulling from a ring of frames that PlayAudio's feeder thread fills. The device's
// callback only takes what the ring holds (silence when it is empty) and never waits; the
// feeder waits for room instead.

#include "ephys/data/PlayAudio.h"

#include <QIODevice>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class QAudioSink;

// The ring between the feeder (writeFrames, blocking while full) and the device (readData).
class AudioRingDevice : public QIODevice {
 public:
  explicit AudioRingDevice(size_t capacityBytes);
  // Appends the bytes, waiting while the ring is full; false once closed.
  bool writeFrames(const char* data, size_t bytes);
  // Waits until the device took every byte (or the ring was closed).
  void waitEmpty();
  // Wakes every waiting writer; later writes fail.
  void shut();
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<char> bytes_;
  size_t capacity_;
  bool shut_ = false;
};

class QtAudioSink : public AdAudioSink {
 public:
  QtAudioSink();
  ~QtAudioSink() override;
  int open(double rate, int channels) override;
  statusT write(const int16_t* frames, int64_t count) override;
  void drain() override;
  void close() override;

 private:
  std::unique_ptr<QAudioSink> sink_;
  std::unique_ptr<AudioRingDevice> ring_;
  int channels_ = 0;
};
