// Sweeps played as sound: value mapping, buffer arithmetic, the PCM stream and its end.
#include "ephys/data/PlayAudio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace {

TEST(AudioMap, MapsIntoTheTargetAndClamps) {
  struct Case {
    AudioMap m;
    int32_t v;
    int16_t out;
  } cases[] = {
      {{0, 100, -32767, 65534}, 50, 0},
      {{0, 100, -32767, 65534}, 150, 32767},
      {{0, 100, -32767, 65534}, -50, -32767},
      {{7, 0, -5, 10}, 1234, -5},  // no source range: the target low
      // The A/D window's full range: (32767 - (-32767)) x 65534 passes 32 bits.
      {{-32767, 65534, -32767, 65534}, 32767, 32767},
      {{-32767, 65534, -32767, 65534}, 0, 0},
      {{-32767, 65534, -32767, 65534}, -32768, -32767},
      {{0, 3, 0, 10}, 2, 6},  // truncated toward zero
      {{0, 3, 0, 10}, -1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.m.map(c.v), c.out) << c.v;
}

TEST(PlayAudio, OneShortSweepIsOneBufferOfMappedFrames) {
  std::vector<short> a(8000);
  for (int i = 0; i < 8000; ++i) a[size_t(i)] = short(i - 4000);
  auto sink = std::make_unique<NullAudioSink>();
  NullAudioSink* s = sink.get();
  PlayAudio play(std::move(sink));
  bool finished = false;
  play.onFinished = [&](PlayAudio*) { finished = true; };
  play.setDirectData({a.data()}, 8000, 8000, nullptr, {AudioMap{-4000, 8000, -32767, 65534}});
  ASSERT_EQ(play.run(), 0);
  EXPECT_EQ(play.bufferByteSize(), 16384);
  EXPECT_EQ(play.numPacketsToRead(), 8192u);
  play.wait();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(play.isRunning());
  EXPECT_EQ(play.err(), 0);
  EXPECT_EQ(s->openedRate, 8000);
  EXPECT_EQ(s->writes, std::vector<int64_t>({8000}));
  ASSERT_EQ(s->pcm.size(), 8000u);
  for (int i : {0, 1, 4000, 7999}) {
    const int64_t want = -32767 + (int64_t(i) * 65534) / 8000;
    EXPECT_EQ(s->pcm[size_t(i)], want) << i;
  }
}

TEST(PlayAudio, ChannelsAreInterleavedAndLongSweepsCutIntoBuffers) {
  const int n = 200000;
  std::vector<short> a(n, 10), b(n, -10);
  auto sink = std::make_unique<NullAudioSink>();
  NullAudioSink* s = sink.get();
  PlayAudio play(std::move(sink));
  const AudioMap same{0, 1, 0, 1};
  const AudioMap twice{0, 1, 0, 2};
  play.setDirectData({a.data(), b.data()}, n, 20000, nullptr, {same, twice});
  ASSERT_EQ(play.run(), 0);
  EXPECT_EQ(play.bufferByteSize(), PlayAudio::kBufferLimit);
  EXPECT_EQ(play.numPacketsToRead(), uint32_t(PlayAudio::kBufferLimit / 4));
  play.wait();
  ASSERT_EQ(s->pcm.size(), size_t(2 * n));
  EXPECT_EQ(s->pcm[0], 1);   // clamped into 0 .. 1
  EXPECT_EQ(s->pcm[1], 0);   // clamped into 0 .. 2
  ASSERT_EQ(s->writes.size(), 3u);
  EXPECT_EQ(s->writes[0], 81920);
  EXPECT_EQ(s->writes[2], n - 2 * 81920);
}

TEST(PlayAudio, AStalledProducerEndsPlaybackWith268) {
  std::vector<short> a(48000, 0);
  std::atomic<int32_t> produced{1000};
  auto sink = std::make_unique<NullAudioSink>();
  NullAudioSink* s = sink.get();
  PlayAudio play(std::move(sink));
  bool finished = false;
  play.onFinished = [&](PlayAudio*) { finished = true; };
  play.setDirectData({a.data()}, 48000, 48000, &produced, {AudioMap{0, 1, 0, 1}});
  // Taken before the start: the player's own second of waiting begins on its thread once the
  // start is under way, and a loaded machine may hold this thread back for a while after it.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(play.run(), 0);
  EXPECT_EQ(play.bufferByteSize(), 9600);  // with a frame counter the limit is rate / 5
  play.wait();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_EQ(play.err(), 268);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(s->pcm.empty());
}

TEST(PlayAudio, AnAdRateIsResampledToTheDeviceRate) {
  // A 100 Hz sine sampled at 10 kHz, played on a 48 kHz device.
  const int n = 10000;
  std::vector<short> a(n);
  for (int i = 0; i < n; ++i) a[size_t(i)] = short(std::lround(10000 * std::sin(2 * M_PI * 100 * i / 10000.0)));
  auto sink = std::make_unique<NullAudioSink>(48000);
  NullAudioSink* s = sink.get();
  PlayAudio play(std::move(sink));
  play.setDirectData({a.data()}, n, 10000, nullptr, {AudioMap{-32767, 65534, -32767, 65534}});
  ASSERT_EQ(play.run(), 0);
  play.wait();
  EXPECT_EQ(s->openedRate, 48000);
  ASSERT_NEAR(double(s->pcm.size()), 48000, 100);
  // Still a 100 Hz sine of the same amplitude: compare with the analytic one in the middle.
  double err = 0;
  for (size_t i = 10000; i < 38000; ++i) {
    const double t = (double(i)) / 48000.0;
    err = std::max(err, std::fabs(s->pcm[i] - 10000 * std::sin(2 * M_PI * 100 * t)));
  }
  EXPECT_LT(err, 400);  // within the resampler's delay and filter
}

TEST(PlayAudio, StopEndsAtOnceWithoutTellingTheDelegate) {
  std::vector<short> a(48000, 0);
  std::atomic<int32_t> produced{0};
  PlayAudio play(std::make_unique<NullAudioSink>());
  bool finished = false;
  play.onFinished = [&](PlayAudio*) { finished = true; };
  play.setDirectData({a.data()}, 48000, 48000, &produced, {AudioMap{0, 1, 0, 1}});
  ASSERT_EQ(play.run(), 0);
  play.stop();
  EXPECT_FALSE(play.isRunning());
  EXPECT_FALSE(finished);
  PlayAudio none(std::make_unique<NullAudioSink>());
  EXPECT_EQ(none.run(), 256);  // no channels
}

}  // namespace
