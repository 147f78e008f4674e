#pragma once
// Playing A/D sweeps as sound: the samples of up to eight channels, each mapped from its shown
// range into the 16-bit range, interleaved into linear PCM frames, cut into buffers as the sweep
// is played and handed to an audio output (AdAudioSink). A/D sampling rates are rarely rates an
// audio device takes, so the stream is resampled (libswresample) to the output's rate. A feeder
// thread fills and writes the buffers; the output's own callback never waits on it.
//
// A producer still filling the arrays (a recording in progress) passes a frame counter; playback
// waits up to 1 s for each buffer's frames and ends with 268 when they do not come.

#include "core/qvStatus.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Value mapping of one channel: source low and range, target low and range.
struct AudioMap {
  int32_t sourceLow = 0, sourceRange = 0, targetLow = 0, targetRange = 0;
  // target low + (v - source low) x target range / source range, truncated toward zero, within
  // the target; the target low when the source range is 0. Computed in 64 bits: the A/D
  // window's full range (65534) times a count difference passes 32 bits.
  int16_t map(int32_t v) const;
};

// An audio output. `open` is told the stream's rate and channel count and answers the rate it
// plays at (0: it cannot play); `write` takes interleaved frames at that rate and may block
// until there is room; `drain` returns after everything written was played (or at once for an
// output that keeps no time); `close` stops at once, also while another thread waits in `write` or
// `drain`, which then return (the output keeps what they wait on until it opens again or ends).
class AdAudioSink {
 public:
  virtual ~AdAudioSink() = default;
  virtual int open(double rate, int channels) = 0;
  virtual statusT write(const int16_t* frames, int64_t count) = 0;
  virtual void drain() = 0;
  virtual void close() = 0;
};

// An output that keeps what it is given (tests, and machines without an audio device).
class NullAudioSink : public AdAudioSink {
 public:
  explicit NullAudioSink(int deviceRate = 0) : deviceRate_(deviceRate) {}
  int open(double rate, int channels) override;
  statusT write(const int16_t* frames, int64_t count) override;
  void drain() override {}
  void close() override {}
  std::vector<int16_t> pcm;        // everything written, interleaved
  std::vector<int64_t> writes;     // frames per write
  int channels = 0;
  int openedRate = 0;
 private:
  int deviceRate_;
};

class PlayAudio {
 public:
  static constexpr int32_t kBufferLimit = 0x50000;  // bytes per buffer at most
  static constexpr int32_t kBufferMinimum = 16384;

  explicit PlayAudio(std::unique_ptr<AdAudioSink> sink);
  ~PlayAudio();  // stops at once
  PlayAudio(const PlayAudio&) = delete;
  PlayAudio& operator=(const PlayAudio&) = delete;

  // One array per channel (not owned: they must live until playback ends), `frames` long each.
  void setDirectData(std::vector<const short*> channels, uint32_t frames, double samplesPerSec,
                     const std::atomic<int32_t>* realTimeFrameN, std::vector<AudioMap> maps);
  // Sizes the buffers and starts playing on the feeder thread. The first failure is kept in
  // err(); 0 or that failure.
  statusT run();
  // Stops at once.
  void stop();
  bool isRunning() const { return running_; }
  // Blocks until playback ended (tests, and the window when it goes away).
  void wait();
  statusT err() const { return err_; }
  int32_t bufferByteSize() const { return bufferByteSize_; }
  uint32_t numPacketsToRead() const { return packetsPerBuffer_; }
  // Called on the feeder thread when playback has ended (not after stop).
  std::function<void(PlayAudio*)> onFinished;

  // Fills `out` with the next buffer's interleaved frames (the buffer arithmetic and mapping of
  // the queue callback): the frame count, 0 at the end or on a failure (err()).
  int64_t fillBuffer(std::vector<int16_t>* out);

 private:
  void feed();

  std::unique_ptr<AdAudioSink> sink_;
  std::vector<const short*> source_;
  std::vector<AudioMap> maps_;
  uint32_t frames_ = 0;
  double rate_ = 0;
  const std::atomic<int32_t>* realTimeFrameN_ = nullptr;
  int32_t bufferByteSize_ = 0;
  uint32_t packetsPerBuffer_ = 0;
  uint32_t currentPacket_ = 0;
  int deviceRate_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<statusT> err_{0};
  std::thread feeder_;
};
