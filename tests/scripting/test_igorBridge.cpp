// The Igor Pro bridge: legal wave names and commands sent through the script runner.

#include "core/appleScript.h"
#include "scripting/igorBridge.h"
#include "scripting/igorText.h"
#include "tests/support/itxReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

TEST(IgorWaveName, CleansOnConstruction) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"cell 1.dtf", "cell_1_dtf"},
      {"3rd", "a3rd"},
      {"_x", "a_x"},
      {"ok", "ok"},
      {"Größe", "Gr____e"},  // each byte of a multi-byte character
      {"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz01234"},
      {"a234567890123456789012345678901", "a234567890123456789012345678901"},  // 31 bytes stay
  };
  for (const Case& c : cases) {
    IgorWaveName w("%s", c.in);
    EXPECT_STREQ(w.text(), c.out) << c.in;
    EXPECT_EQ(w.lengthByte(), std::strlen(c.out));
  }
}

// The rule on a caller's buffer: the same names as the wave name's, the answer saying whether
// anything changed, and a small buffer never written past (the front "a" and the cut both fit).
TEST(IgorLegalizeName, CleansInPlaceWithinTheBuffer) {
  struct Case {
    const char* in;
    size_t capacity;
    const char* out;
    statusT status;
  };
  const Case cases[] = {
      {"cell 1.dtf", 64, "cell_1_dtf", 256},
      {"3rd", 64, "a3rd", 256},
      {"", 64, "a", 256},
      {"ok", 64, "ok", 0},
      {"a234567890123456789012345678901", 64, "a234567890123456789012345678901", 0},
      {"abcdefghijklmnopqrstuvwxyz0123456789", 64, "abcdefghijklmnopqrstuvwxyz01234", 256},
      {"9", 2, "a", 256},       // "a9" does not fit: cut to the buffer
      {"", 2, "a", 256},
      {"xy", 3, "xy", 0},
      {"1234", 5, "a123", 256},
      // An underscore is neither a letter nor a digit: it is replaced (by itself) and counts.
      {"wave_1", 64, "wave_1", 256},
      {"_", 64, "a_", 256},
  };
  for (const Case& c : cases) {
    char buf[80];
    std::memset(buf, '#', sizeof buf);
    std::memcpy(buf, c.in, std::strlen(c.in) + 1);
    EXPECT_EQ(igorLegalizeName(buf, c.capacity), c.status) << c.in;
    EXPECT_STREQ(buf, c.out) << c.in;
    for (size_t i = std::max(c.capacity, std::strlen(c.in) + 1); i < sizeof buf; ++i) {
      ASSERT_EQ(buf[i], '#') << c.in << " byte " << i;
    }
  }
  EXPECT_EQ(igorLegalizeName(nullptr, 10), 0);
}

TEST(IgorWaveName, FormattedNameAndLaterAppends) {
  IgorWaveName w("sweep%d_ch%d", 12, 2);
  EXPECT_STREQ(w.text(), "sweep12_ch2");
  w.append("-avg");  // the hook runs after every append
  EXPECT_STREQ(w.text(), "sweep12_ch2_avg");
  EXPECT_FALSE(w.changed());  // a clean name is left alone
}

TEST(IgorWaveName, EmptyFormatGivesEmptyUntilAppended) {
  IgorWaveName w("");
  EXPECT_STREQ(w.text(), "");  // nothing appended, the hook did not run
  const char nul[] = {0, 'x'};
  w.appendStr(nul, 2);
  EXPECT_STREQ(w.text(), "a");  // an empty text becomes "a"
}

TEST(IgorWaveName, LongFormattedTextIsCutBeforeCleaning) {
  const std::string longName(5000, 'w');
  IgorWaveName w("%s", longName.c_str());
  EXPECT_EQ(w.length(), 31);
}

class IgorScriptTest : public ::testing::Test {
 protected:
  void TearDown() override { registerAppleScriptHandler("Igor Pro", nullptr); }
};

// Without a handler for Igor Pro the command goes into an Igor Text hand-over.
TEST_F(IgorScriptTest, HandedOverWithoutBridge) {
  registerAppleScriptHandler("Igor Pro", nullptr);
  HandOverFolders folders;
  {
    IgorHandOverScope scope(QStringLiteral("without bridge"));
    EXPECT_EQ(igorDoScriptf("Make/O/N=%d wave0", 10), 0);
  }
  const QStringList files = folders.itxFiles();
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(readItxFile(files[0]).commands, std::vector<std::string>{"Make/O/N=10 wave0"});
}

TEST_F(IgorScriptTest, ScriptShapeAndQuoting) {
  QString seen;
  registerAppleScriptHandler("Igor Pro", [&](const QString& source) -> std::optional<AppleScriptReply> {
    seen = source;
    return AppleScriptReply::text("");
  });
  EXPECT_EQ(igorDoScriptf("Make/O wave%d", 1), 0);
  EXPECT_EQ(seen, "tell application \"Igor Pro\"\nDo Script \"Make/O wave1\"\rend tell");
  // Quotes inside the command stay inside the script's string.
  igorDoScript("Print \"a\\b\"", nullptr, 0);
  EXPECT_EQ(seen, "tell application \"Igor Pro\"\nDo Script \"Print \\\"a\\\\b\\\"\"\rend tell");
  igorDoScript("Beep", nullptr, 2.5);
  EXPECT_EQ(seen, "tell application \"Igor Pro\"\nwith timeout of 2.500000 seconds\rDo Script \"Beep\"\rend timeout\rend tell");
}

TEST_F(IgorScriptTest, ReplyIsReturned) {
  registerAppleScriptHandler("Igor Pro", [](const QString&) -> std::optional<AppleScriptReply> {
    return AppleScriptReply::text("7.25");
  });
  QString reply;
  EXPECT_EQ(igorDoScript("Print 7.25", &reply, 0), 266);  // any text other than "No Error" is an error text
  EXPECT_EQ(reply, "7.25");
  registerAppleScriptHandler("Igor Pro", [](const QString&) -> std::optional<AppleScriptReply> { return std::nullopt; });
  reply = "stale";
  EXPECT_EQ(igorDoScript("x", &reply, 0), 256);
  EXPECT_EQ(reply, "");
}

}  // namespace

namespace {

class IgorReplyTest : public ::testing::Test {
 protected:
  void TearDown() override { registerAppleScriptHandler("Igor Pro", nullptr); }
};

// Igor Pro answers a query as a list of texts (which the runner takes as success): the reply is
// the last text of the list, looking into an item that holds items from its end too; "No Error"
// on its own is no reply, the same words with a full stop are one.
TEST_F(IgorReplyTest, ReplyIsReadFromTheEndOfTheResult) {
  using R = AppleScriptReply;
  struct Case {
    const char* what;
    R answer;
    const char* reply;
  };
  const Case cases[] = {
      {"one text item", R::list({R::text("wave0")}), "wave0"},
      {"last item first", R::list({R::text("first"), R::text("last")}), "last"},
      {"an empty last item is passed over", R::list({R::text("name"), R::text("")}), "name"},
      {"a list item without text is passed over",
       R::list({R::text("outer"), R::list({R::text(""), R::text("")})}), "outer"},
      {"an empty list", R::list({}), ""},
      {"an empty text", R::text(""), ""},
      {"No Error is no reply", R::text("No Error"), ""},
      {"No Error in a list is no reply", R::list({R::text("No Error")}), ""},
  };
  for (const Case& c : cases) {
    registerAppleScriptHandler("Igor Pro", [&](const QString&) -> std::optional<AppleScriptReply> { return c.answer; });
    QString reply = QStringLiteral("stale");
    EXPECT_EQ(igorDoScript("fprintf 0,\"%s\", V_avg", &reply, 0), 0) << c.what;
    EXPECT_EQ(reply, QString::fromUtf8(c.reply)) << c.what;
  }
  registerAppleScriptHandler("Igor Pro", [](const QString&) -> std::optional<AppleScriptReply> {
    return AppleScriptReply::text("No Error.");
  });
  QString reply;
  EXPECT_EQ(igorDoScript("x", &reply, 0), 266);
  EXPECT_EQ(reply, "No Error.");
}

}  // namespace
