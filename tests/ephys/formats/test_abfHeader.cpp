#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ephys/formats/abfHeader.h"

namespace {

std::string text(const AbfHeaderRec& h, size_t offset, size_t width) {
  return std::string(reinterpret_cast<const char*>(h.bytes + offset), width);
}

bool readSampleHeader(const char* name, AbfHeaderRec* h) {
  std::ifstream in(std::string(QV_SAMPLES_DIR) + "/abf/" + name, std::ios::binary);
  return bool(in.read(reinterpret_cast<char*>(h->bytes), kAbfHeaderSize));
}

}  // namespace

TEST(AbfHeader, InitOverwritesEveryByteAndSetsIdentification) {
  AbfHeaderRec h;
  std::memset(h.bytes, 0xA5, sizeof h.bytes);
  abfHeaderInit(&h);
  EXPECT_EQ(0, std::memcmp(h.bytes, "ABF ", 4));
  EXPECT_FLOAT_EQ(1.8f, abfGetFloat(&h, kAbfFileVersion));
  EXPECT_FLOAT_EQ(1.8f, abfGetFloat(&h, kAbfHeaderVersion));
  EXPECT_EQ(6144, abfGetInt32(&h, kAbfHeaderSizeField));
  size_t leftovers = 0;
  for (unsigned char b : h.bytes) leftovers += (b == 0xA5);
  EXPECT_EQ(0u, leftovers);
}

TEST(AbfHeader, DefaultsOfTheWriter) {
  AbfHeaderRec h;
  abfHeaderInit(&h);
  EXPECT_EQ(3, abfGetInt16(&h, kAbfOperationMode));
  EXPECT_EQ(1, abfGetInt16(&h, kAbfFileType));
  EXPECT_EQ(1, abfGetInt16(&h, kAbfADCChannelCount));
  EXPECT_FLOAT_EQ(100.0f, abfGetFloat(&h, kAbfSampleInterval));
  EXPECT_EQ(512, abfGetInt32(&h, kAbfSamplesPerEpisode));
  EXPECT_FLOAT_EQ(10.24f, abfGetFloat(&h, kAbfADCRange));
  EXPECT_EQ(32768, abfGetInt32(&h, kAbfADCResolution));
  for (int i = 0; i < 16; ++i) {
    char name[11];
    std::snprintf(name, sizeof name, "AI #%-6d", i);
    EXPECT_EQ(std::string(name, 10), text(h, kAbfADCChannelName + 10 * size_t(i), 10)) << i;
    EXPECT_EQ("pA      ", text(h, kAbfADCUnits + 8 * size_t(i), 8));
    EXPECT_EQ(i, abfGetInt16(&h, 378 + 2 * size_t(i)));
    EXPECT_EQ(i == 0 ? 0 : -1, abfGetInt16(&h, kAbfSamplingSequence + 2 * size_t(i)));
    EXPECT_FLOAT_EQ(0.1f, abfGetFloat(&h, kAbfInstrumentScale + 4 * size_t(i)));
  }
  EXPECT_EQ("AI #10    ", text(h, kAbfADCChannelName + 100, 10));
  for (int j = 0; j < 4; ++j) {
    char name[11];
    std::snprintf(name, sizeof name, "AO #%-6d", j);
    EXPECT_EQ(std::string(name, 10), text(h, kAbfDACChannelName + 10 * size_t(j), 10));
    EXPECT_EQ("mV      ", text(h, kAbfDACUnits + 8 * size_t(j), 8));
  }
  EXPECT_EQ("+ ", text(h, 1910, 2));
  EXPECT_EQ(std::string("IN #1\0\0\0\0\0", 10), text(h, 5846, 10));
  // The fields that repeat others.
  EXPECT_FLOAT_EQ(1.0f, abfGetFloat(&h, 268));
  EXPECT_FLOAT_EQ(100000.0f, abfGetFloat(&h, 272));
  EXPECT_EQ(1, abfGetInt16(&h, 1720));
  EXPECT_EQ(16, abfGetInt16(&h, 1848));
  EXPECT_EQ(-2, abfGetInt16(&h, 1850));
  EXPECT_EQ(-3, abfGetInt16(&h, 1862));
  EXPECT_EQ(3, abfGetInt32(&h, 1876));
  EXPECT_EQ(std::string(56, ' '), text(h, 310, 56));
}

TEST(AbfHeader, DefaultsKeepTheCallersIdentification) {
  AbfHeaderRec h;
  std::memset(h.bytes, 0, sizeof h.bytes);
  std::memcpy(h.bytes, "ABF ", 4);
  abfSetFloat(&h, kAbfFileVersion, 1.83f);
  abfSetInt32(&h, kAbfHeaderSizeField, 6144);
  abfSetInt16(&h, kAbfChannelCount, 7);
  abfHeaderDefaults(&h);
  EXPECT_EQ(0, std::memcmp(h.bytes, "ABF ", 4));
  EXPECT_FLOAT_EQ(1.83f, abfGetFloat(&h, kAbfFileVersion));
  EXPECT_EQ(6144, abfGetInt32(&h, kAbfHeaderSizeField));
  EXPECT_EQ(0, abfGetInt16(&h, kAbfChannelCount));  // every other field takes its default
}

TEST(AbfHeader, CopiedFieldsFollowTheirSources) {
  AbfHeaderRec h;
  abfHeaderInit(&h);
  abfSetInt16(&h, 5412, 0x0028);  // bits 3 and 5
  abfSetInt16(&h, 3260, 1);
  abfSetFloat(&h, 4576, 2.5f);
  std::memcpy(h.bytes + 5154, "protocol", 8);
  abfRefreshCopiedFields(&h);
  EXPECT_EQ(3, abfGetInt16(&h, 1848));
  EXPECT_EQ(0, abfGetInt16(&h, 1720));
  EXPECT_FLOAT_EQ(2.5f, abfGetFloat(&h, 268));
  EXPECT_EQ("protocol", text(h, 310, 8));
}

TEST(AbfHeader, ChannelUnits) {
  AbfHeaderRec h;
  abfHeaderInit(&h);
  abfSetChannelUnits(&h, 0, "mV");
  EXPECT_EQ("mV      ", text(h, kAbfADCUnits, 8));
  abfSetChannelUnits(&h, 15, "0123456789");
  EXPECT_EQ("01234567", text(h, kAbfADCUnits + 120, 8));
  EXPECT_FLOAT_EQ(1.0f, abfGetFloat(&h, 730));  // the field after the units is untouched
  AbfHeaderRec before = h;
  abfSetChannelUnits(&h, 16, "nA");
  EXPECT_EQ(0, std::memcmp(before.bytes, h.bytes, kAbfHeaderSize));
  abfHeaderRelease(&h);
}

TEST(AbfHeader, SampleIntervalKeepsTheRatioOfTwoIntervals) {
  struct Case {
    int16_t mode;
    float first, second, value, newFirst, newSecond;
  };
  const Case cases[] = {
      {5, 100, 200, 50, 50, 100},
      {5, 200, 100, 50, 100, 50},
      {5, 100, 100, 25, 25, 25},
      {5, 100, 0, 50, 50, 0},
      {1, 100, 200, 50, 50, 200},
      {3, 100, 0, 20, 20, 0},
      // A zero first interval has no ratio to keep: dividing by it would store infinity.
      {5, 0, 100, 50, 50, 100},
  };
  for (const Case& c : cases) {
    AbfHeaderRec h;
    abfHeaderInit(&h);
    abfSetInt16(&h, kAbfOperationMode, c.mode);
    abfSetFloat(&h, kAbfSampleInterval, c.first);
    abfSetFloat(&h, kAbfSecondSampleInterval, c.second);
    abfSetSampleInterval(&h, c.value);
    EXPECT_FLOAT_EQ(c.newFirst, abfGetFloat(&h, kAbfSampleInterval)) << c.mode << " " << c.first << " " << c.second;
    EXPECT_FLOAT_EQ(c.newSecond, abfGetFloat(&h, kAbfSecondSampleInterval)) << c.mode << " " << c.first;
  }
}

TEST(AbfHeader, OffsetsMatchFilesWrittenByClampex) {
  // A Clampex ABF 1.83 file and an ABF 1.84 file: their published header values sit at the
  // offsets used here.
  AbfHeaderRec h;
  ASSERT_TRUE(readSampleHeader("File_axon_3.abf", &h));
  EXPECT_EQ(0, std::memcmp(h.bytes, "ABF ", 4));
  EXPECT_EQ(6144, abfGetInt32(&h, kAbfHeaderSizeField));
  EXPECT_NEAR(1.83, abfGetFloat(&h, kAbfFileVersion), 1e-6);

  ASSERT_TRUE(readSampleHeader("18425108_abf1.abf", &h));
  EXPECT_EQ(5, abfGetInt16(&h, kAbfOperationMode));
  EXPECT_EQ(2, abfGetInt16(&h, kAbfADCChannelCount));
  EXPECT_FLOAT_EQ(20.0f, abfGetFloat(&h, kAbfSampleInterval));
  EXPECT_FLOAT_EQ(10.0f, abfGetFloat(&h, kAbfADCRange));
  EXPECT_EQ(32768, abfGetInt32(&h, kAbfADCResolution));
  EXPECT_EQ("nA      ", text(h, kAbfADCUnits, 8));
  EXPECT_EQ("mV      ", text(h, kAbfADCUnits + 8, 8));
  EXPECT_EQ("Imemb     ", text(h, kAbfADCChannelName, 10));
  EXPECT_EQ("AI #2     ", text(h, kAbfADCChannelName + 20, 10));
  EXPECT_EQ("Cmd 0     ", text(h, kAbfDACChannelName, 10));
  EXPECT_FLOAT_EQ(0.01f, abfGetFloat(&h, kAbfInstrumentScale + 4));
  EXPECT_EQ(1, abfGetInt16(&h, kAbfSamplingSequence + 2));
  // Mode 5 without a second interval: only the first changes.
  abfSetSampleInterval(&h, 40.0f);
  EXPECT_FLOAT_EQ(40.0f, abfGetFloat(&h, kAbfSampleInterval));
  EXPECT_FLOAT_EQ(0.0f, abfGetFloat(&h, kAbfSecondSampleInterval));
}

// A gap-free file made from our header (as the export fills it), read back by an independent
// ABF reader (the stfio module of Stimfit).
TEST(AbfHeader, IndependentReaderAcceptsTheHeader) {
  if (::access("/usr/bin/python3", X_OK) != 0 ||
      std::system("/usr/bin/python3 -c 'import stfio' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-stfio is not installed";

  const int channels = 2, samples = 1000;
  AbfHeaderRec h;
  abfHeaderInit(&h);
  abfSetInt16(&h, kAbfChannelCount, channels);
  abfSetInt16(&h, kAbfADCChannelCount, channels);
  abfSetSampleInterval(&h, 50.0f / channels);  // 50 µs per channel: 20 kHz
  abfSetFloat(&h, kAbfADCRange, float(abfGetInt32(&h, kAbfADCResolution)));
  for (int n = 0; n < channels; ++n) {
    abfSetInt16(&h, kAbfSamplingSequence + 2 * size_t(n), int16_t(n));
    abfSetChannelUnits(&h, uint32_t(n), n == 0 ? "mV" : "pA");
    abfSetFloat(&h, kAbfInstrumentScale + 4 * size_t(n), 1.0f);
    abfSetFloat(&h, kAbfInstrumentOffset + 4 * size_t(n), 0.0f);
  }
  abfSetInt32(&h, kAbfDataSectionBlock, 12);
  abfSetInt32(&h, 10, channels * samples);
  abfSetInt32(&h, 16, 1);
  abfSetInt32(&h, 150, 1);
  abfRefreshCopiedFields(&h);

  std::string path = (std::filesystem::temp_directory_path() / ("qv-abf-" + std::to_string(::getpid()) + ".abf")).string();
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(h.bytes), kAbfHeaderSize);
    for (int t = 0; t < samples; ++t)
      for (int n = 0; n < channels; ++n) {
        int16_t v = int16_t(n == 0 ? t : -t);
        out.write(reinterpret_cast<const char*>(&v), 2);
      }
  }
  std::string script =
      "import stfio,sys\n"
      "r=stfio.read(sys.argv[1],'abf')\n"
      "print(len(r),len(r[0][0]),round(r.dt,6),r[0].yunits,r[1].yunits,r[0][0][10],r[1][0][10])\n";
  std::string scriptPath = path + ".py";
  std::ofstream(scriptPath) << script;
  std::string command = "/usr/bin/python3 " + scriptPath + " " + path + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  char line[512] = {0};
  std::string output;
  while (std::fgets(line, sizeof line, pipe)) output += line;
  ::pclose(pipe);
  std::filesystem::remove(path);
  std::filesystem::remove(scriptPath);
  EXPECT_EQ("2 1000 0.05 mV pA 10.0 -10.0\n", output);
}
