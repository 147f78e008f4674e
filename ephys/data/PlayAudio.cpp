#include "ephys/data/PlayAudio.h"

#include "platform/movie/ffmpegLibraries.h"

#include "core/saturatingCast.h"

#include <algorithm>
#include <chrono>
#include <cmath>

int16_t AudioMap::map(int32_t v) const {
  int64_t t = targetLow;
  if (sourceRange != 0) t += (int64_t(v) - sourceLow) * targetRange / sourceRange;
  const int64_t lo = std::min<int64_t>(targetLow, int64_t(targetLow) + targetRange);
  const int64_t hi = std::max<int64_t>(targetLow, int64_t(targetLow) + targetRange);
  return int16_t(std::clamp<int64_t>(std::clamp(t, lo, hi), INT16_MIN, INT16_MAX));
}

int NullAudioSink::open(double rate, int ch) {
  channels = ch;
  openedRate = deviceRate_ > 0 ? deviceRate_ : saturatingTrunc<int>(std::round(rate));
  return openedRate;
}

statusT NullAudioSink::write(const int16_t* frames, int64_t count) {
  pcm.insert(pcm.end(), frames, frames + count * channels);
  writes.push_back(count);
  return 0;
}

PlayAudio::PlayAudio(std::unique_ptr<AdAudioSink> sink) : sink_(std::move(sink)) {}

PlayAudio::~PlayAudio() { stop(); }

void PlayAudio::setDirectData(std::vector<const short*> channels, uint32_t frames, double samplesPerSec,
                              const std::atomic<int32_t>* realTimeFrameN, std::vector<AudioMap> maps) {
  source_ = std::move(channels);
  maps_ = std::move(maps);
  maps_.resize(source_.size());
  frames_ = frames;
  rate_ = samplesPerSec;
  realTimeFrameN_ = realTimeFrameN;
}

int64_t PlayAudio::fillBuffer(std::vector<int16_t>* out) {
  const uint32_t start = currentPacket_;
  const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(start) + packetsPerBuffer_, frames_));
  const int64_t n = int64_t(end) - start;
  out->clear();
  if (n <= 0 || err_ != 0) return 0;
  if (realTimeFrameN_) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (realTimeFrameN_->load() < int64_t(end)) {
      if (stopRequested_) return 0;
      if (std::chrono::steady_clock::now() > deadline) {
        err_ = kErrTimeout;
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  const size_t ch = source_.size();
  out->resize(size_t(n) * ch);
  for (int64_t f = 0; f < n; ++f)
    for (size_t c = 0; c < ch; ++c)
      (*out)[size_t(f) * ch + c] = source_[c] ? maps_[c].map(source_[c][start + f]) : int16_t(0);
  currentPacket_ = end;
  return n;
}

statusT PlayAudio::run() {
  stop();
  err_ = 0;
  stopRequested_ = false;
  const int ch = int(source_.size());
  if (ch < 1 || ch > 8 || rate_ <= 0 || !sink_) {
    err_ = kErrGeneral;
    return err_;
  }
  // Buffer size: the whole sweep within the limit, at least 16 KiB.
  const int64_t p = 2 * int64_t(ch);
  const double duration = frames_ / rate_;
  const int64_t limit = realTimeFrameN_ ? saturatingTrunc<int64_t>(rate_ / 5) : kBufferLimit;
  int64_t size = saturatingTrunc<int64_t>(rate_ * duration * double(p));
  if (size > limit && size > p) {
    size = limit;
  } else if (size < kBufferMinimum) {
    size = kBufferMinimum;
  }
  // A frame counter with a slow rate gives a limit below one frame: one frame per buffer then.
  size = std::max(size, p);
  bufferByteSize_ = int32_t(std::min<int64_t>(size, INT32_MAX));
  packetsPerBuffer_ = uint32_t(size / p);
  currentPacket_ = 0;
  deviceRate_ = sink_->open(rate_, ch);
  if (deviceRate_ <= 0) {
    err_ = kErrGeneral;
    return err_;
  }
  running_ = true;
  feeder_ = std::thread([this] { feed(); });
  return 0;
}

void PlayAudio::feed() {
  const int ch = int(source_.size());
  const int deviceRate = deviceRate_;
  SwrContext* swr = nullptr;
  const int inRate = saturatingTrunc<int>(std::round(rate_));
  if (deviceRate != inRate) {
    AVChannelLayout layout;
    ffmpeg().av_channel_layout_default(&layout, ch);
    if (ffmpeg().swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, deviceRate, &layout, AV_SAMPLE_FMT_S16, inRate, 0,
                            nullptr) < 0 ||
        ffmpeg().swr_init(swr) < 0) {
      ffmpeg().swr_free(&swr);
      err_ = kErrGeneral;
    }
    ffmpeg().av_channel_layout_uninit(&layout);
  }
  std::vector<int16_t> buffer, resampled;
  auto deliver = [&](const int16_t* data, int64_t frames) -> bool {
    if (!swr) return sink_->write(data, frames) == 0;
    const int outMax = ffmpeg().swr_get_out_samples(swr, int(frames));
    if (outMax < 0) return false;
    resampled.resize(size_t(outMax) * size_t(ch) + size_t(ch));
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(resampled.data())};
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(data)};
    const int got = ffmpeg().swr_convert(swr, out, outMax, data ? in : nullptr, int(frames));
    if (got < 0) return false;
    return got == 0 || sink_->write(resampled.data(), got) == 0;
  };
  while (err_ == 0 && !stopRequested_) {
    const int64_t n = fillBuffer(&buffer);
    if (n <= 0) break;
    if (!deliver(buffer.data(), n)) {
      err_ = kErrGeneral;
      break;
    }
  }
  if (swr && err_ == 0 && !stopRequested_) deliver(nullptr, 0);  // what the resampler still holds
  ffmpeg().swr_free(&swr);
  if (!stopRequested_) {
    sink_->drain();
    running_ = false;
    if (onFinished) onFinished(this);
  }
}

void PlayAudio::wait() {
  if (feeder_.joinable() && feeder_.get_id() != std::this_thread::get_id()) feeder_.join();
}

void PlayAudio::stop() {
  stopRequested_ = true;
  if (sink_ && running_) sink_->close();
  wait();
  running_ = false;
}
