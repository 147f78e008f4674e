// The ring between the sound feeder and the audio device: the device side never waits, the
// feeder waits for room, and what goes in comes out unchanged.
#include "ephys/data/view/QtAudioSink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(AudioRing, FramesPassInOrderThroughASmallRing) {
  AudioRingDevice ring(64);
  std::vector<int16_t> sent(5000);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = int16_t(i * 7 - 12000);
  std::thread feeder([&] {
    EXPECT_TRUE(ring.writeFrames(reinterpret_cast<const char*>(sent.data()), sent.size() * 2));
  });
  std::vector<char> got;
  char buf[37];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (got.size() < sent.size() * 2 && std::chrono::steady_clock::now() < deadline) {
    const qint64 n = ring.read(buf, sizeof buf);
    ASSERT_GE(n, 0);
    EXPECT_EQ(n % 2, 0);  // whole samples only
    got.insert(got.end(), buf, buf + n);
  }
  feeder.join();
  ASSERT_EQ(got.size(), sent.size() * 2);
  EXPECT_EQ(std::memcmp(got.data(), sent.data(), got.size()), 0);
  EXPECT_EQ(ring.read(buf, sizeof buf), 0);  // empty: no wait, nothing
}

TEST(AudioRing, ShuttingWakesAWaitingFeeder) {
  AudioRingDevice ring(64);
  std::vector<char> big(1000, 1);
  bool result = true;
  std::thread feeder([&] { result = ring.writeFrames(big.data(), big.size()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ring.shut();
  feeder.join();
  EXPECT_FALSE(result);
  ring.waitEmpty();  // returns once shut, though bytes are left
}

TEST(QtAudioOutput, PlaysOrRefusesWithoutHanging) {
  // CI has no audio device: the output then refuses to open and playback reports the failure.
  std::vector<short> a(800, 100);
  PlayAudio play(std::make_unique<QtAudioSink>());
  play.setDirectData({a.data()}, 800, 8000, nullptr, {AudioMap{0, 1, 0, 1}});
  const statusT st = play.run();
  if (st == 0) play.stop();
  EXPECT_FALSE(play.isRunning());
}

}  // namespace
