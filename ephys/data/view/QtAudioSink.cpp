#include "ephys/data/view/QtAudioSink.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>

AudioRingDevice::AudioRingDevice(size_t capacityBytes) : capacity_(std::max<size_t>(capacityBytes, 64)) {
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool AudioRingDevice::writeFrames(const char* data, size_t n) {
  std::unique_lock<std::mutex> g(lock_);
  size_t done = 0;
  while (done < n) {
    changed_.wait(g, [&] { return shut_ || bytes_.size() < capacity_; });
    if (shut_) return false;
    const size_t take = std::min(n - done, capacity_ - bytes_.size());
    bytes_.insert(bytes_.end(), data + done, data + done + take);
    done += take;
    changed_.notify_all();
  }
  return true;
}

void AudioRingDevice::waitEmpty() {
  std::unique_lock<std::mutex> g(lock_);
  changed_.wait(g, [&] { return shut_ || bytes_.empty(); });
}

void AudioRingDevice::shut() {
  std::lock_guard<std::mutex> g(lock_);
  shut_ = true;
  changed_.notify_all();
}

qint64 AudioRingDevice::bytesAvailable() const {
  std::lock_guard<std::mutex> g(lock_);
  return qint64(bytes_.size()) + QIODevice::bytesAvailable();
}

qint64 AudioRingDevice::readData(char* data, qint64 maxSize) {
  std::lock_guard<std::mutex> g(lock_);
  // Whole 16-bit samples only; what is not there yet is not waited for.
  const size_t n = std::min<size_t>(size_t(std::max<qint64>(maxSize, 0)), bytes_.size()) & ~size_t(1);
  std::copy(bytes_.begin(), bytes_.begin() + qsizetype(n), data);
  bytes_.erase(bytes_.begin(), bytes_.begin() + qsizetype(n));
  changed_.notify_all();
  return qint64(n);
}

QtAudioSink::QtAudioSink() = default;

QtAudioSink::~QtAudioSink() { close(); }

int QtAudioSink::open(double rate, int channels) {
  close();
  // The player opens only after its feeder of the last sound has ended: the old ring can go.
  ring_.reset();
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return 0;
  QAudioFormat format;
  format.setSampleFormat(QAudioFormat::Int16);
  format.setChannelCount(channels);
  // The device's own rate: PlayAudio resamples to it.
  const int deviceRate = device.preferredFormat().sampleRate() > 0 ? device.preferredFormat().sampleRate() : int(rate);
  format.setSampleRate(deviceRate);
  if (!device.isFormatSupported(format)) return 0;
  channels_ = channels;
  // About a quarter of a second of sound between the feeder and the device.
  ring_ = std::make_unique<AudioRingDevice>(size_t(deviceRate / 4) * size_t(channels) * 2);
  sink_ = std::make_unique<QAudioSink>(device, format);
  sink_->setVolume(1.0);
  sink_->start(ring_.get());
  return deviceRate;
}

statusT QtAudioSink::write(const int16_t* frames, int64_t count) {
  if (!ring_) return kErrGeneral;
  const size_t bytes = size_t(count) * size_t(channels_) * 2;
  return ring_->writeFrames(reinterpret_cast<const char*>(frames), bytes) ? 0 : kErrGeneral;
}

void QtAudioSink::drain() {
  if (ring_) ring_->waitEmpty();
}

void QtAudioSink::close() {
  // The ring stays until the next open or the sink's end: a stop comes from the main thread while
  // the feeder may still wait in a write or a drain on the ring's lock, which it must be able to
  // leave once the ring is shut.
  if (ring_) ring_->shut();
  if (sink_) sink_->stop();
  sink_.reset();
}
