// The script runner: handler registry and the status contract.

#include "core/appleScript.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QtGlobal>

namespace {

class AppleScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerAppleScriptHandler("Test App", [this](const QString& source) -> std::optional<AppleScriptReply> {
      lastSource = source;
      return answer;
    });
    errorMessage("untouched");
  }
  void TearDown() override { registerAppleScriptHandler("Test App", nullptr); }

  static QString script(const QString& body) { return sprintfNS("tell application \"%@\"\n%@\rend tell", QString("Test App"), body); }

  std::optional<AppleScriptReply> answer;
  QString lastSource;
};

TEST_F(AppleScriptTest, NoTextMeansSuccess) {
  answer = AppleScriptReply::text("");
  EXPECT_EQ(RunAppleScript(script("activate")), 0);
  EXPECT_EQ(lastSource, "tell application \"Test App\"\nactivate\rend tell");
  EXPECT_EQ(currentErrorText(), "untouched");
  answer = AppleScriptReply();
  EXPECT_EQ(RunAppleScript(script("x")), 0);
}

TEST_F(AppleScriptTest, NoErrorTextMeansSuccess) {
  answer = AppleScriptReply::text("No Error");
  EXPECT_EQ(RunAppleScript(script("x")), 0);
  EXPECT_EQ(currentErrorText(), "untouched");
}

TEST_F(AppleScriptTest, OtherTextIsStoredAsError) {
  answer = AppleScriptReply::text("15.0");
  std::optional<AppleScriptReply> reply;
  EXPECT_EQ(RunAppleScript(script("x"), &reply), 266);
  EXPECT_EQ(currentErrorText(), "15.0");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->stringValue(), "15.0");
}

TEST_F(AppleScriptTest, PercentTextStoredUnchanged) {
  answer = AppleScriptReply::text("100% done %s %n");
  EXPECT_EQ(RunAppleScript(script("x")), 266);
  EXPECT_EQ(currentErrorText(), "100% done %s %n");
}

TEST_F(AppleScriptTest, ListOfListsJoinsInnerTexts) {
  answer = AppleScriptReply::list({AppleScriptReply::list({AppleScriptReply::text("a"), AppleScriptReply::text("b")}),
                                   AppleScriptReply::text("ignored"),
                                   AppleScriptReply::list({AppleScriptReply::text("c"), AppleScriptReply::text(""),
                                                           AppleScriptReply::text("d")})});
  EXPECT_EQ(RunAppleScript(script("x")), 266);
  EXPECT_EQ(currentErrorText(), "a; bc; d");
}

TEST_F(AppleScriptTest, ListOfPlainTextsHasNoText) {
  answer = AppleScriptReply::list({AppleScriptReply::text("a"), AppleScriptReply::text("b")});
  EXPECT_EQ(RunAppleScript(script("x")), 0);
}

TEST_F(AppleScriptTest, FailedScriptGives256AndEmptyReply) {
  answer = std::nullopt;
  std::optional<AppleScriptReply> reply = AppleScriptReply::text("stale");
  EXPECT_EQ(RunAppleScript(script("syntax error ("), &reply), 256);
  EXPECT_FALSE(reply.has_value());
  EXPECT_EQ(currentErrorText(), "untouched");
  // A script aimed at no application cannot run here at all.
  EXPECT_EQ(RunAppleScript("display dialog \"x\"", &reply), 256);
}

TEST_F(AppleScriptTest, UnknownApplicationIsNotAvailable) {
  EXPECT_EQ(RunAppleScript("tell application \"Microsoft Excel\"\nactivate\rend tell", nullptr), 266);
  EXPECT_EQ(currentErrorText(), "Microsoft Excel is not available on this system");
}

TEST_F(AppleScriptTest, TargetIsFoundIgnoringCase) {
  answer = AppleScriptReply::text("");
  EXPECT_EQ(appleScriptTarget("with timeout of 5 seconds\r TELL  application \"Test App\" to quit"), "Test App");
  EXPECT_TRUE(hasAppleScriptHandler("test app"));
  EXPECT_EQ(RunAppleScript("tell application \"TEST APP\" to activate"), 0);
  EXPECT_EQ(appleScriptTarget("no target"), "");
}

// What a failed script writes to the log, captured from Qt's message handler.
QStringList gLogged;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message) { gLogged.append(message); }

class AppleScriptLogTest : public AppleScriptTest {
 protected:
  void SetUp() override {
    AppleScriptTest::SetUp();
    gLogged.clear();
    previous = qInstallMessageHandler(captureLog);
  }
  void TearDown() override {
    qInstallMessageHandler(previous);
    AppleScriptTest::TearDown();
  }
  QtMessageHandler previous = nullptr;
};

TEST_F(AppleScriptLogTest, FailuresAreLoggedOnlyWithoutAReplyPlace) {
  struct Case {
    const char* name;
    std::optional<AppleScriptReply> answer;
    bool withReply;
    statusT status;
    const char* logged;  // null: nothing logged
  };
  const QString source = script("x 50%");
  const Case cases[] = {
      {"no desc", std::nullopt, false, 256,
       "error in RunAppleScriptError: tell application \"Test App\"\nx 50%\rend tell; no desc was returned."},
      {"no desc, reply asked", std::nullopt, true, 256, nullptr},
      {"error text", AppleScriptReply::text("boom %d"), false, 266,
       "error in RunAppleScriptError:tell application \"Test App\"\nx 50%\rend tell -> [boom %d]"},
      {"error text, reply asked", AppleScriptReply::text("boom"), true, 266, nullptr},
      {"no error", AppleScriptReply::text("No Error"), false, 0, nullptr},
      {"no text", AppleScriptReply::text(""), false, 0, nullptr},
  };
  for (const Case& c : cases) {
    gLogged.clear();
    answer = c.answer;
    std::optional<AppleScriptReply> reply;
    EXPECT_EQ(RunAppleScript(source, c.withReply ? &reply : nullptr), c.status) << c.name;
    if (c.logged) {
      ASSERT_EQ(gLogged.size(), 1) << c.name;
      EXPECT_EQ(gLogged[0], QString(c.logged)) << c.name;
    } else {
      EXPECT_TRUE(gLogged.isEmpty()) << c.name << ": " << gLogged.join("|").toStdString();
    }
  }
}

TEST_F(AppleScriptTest, NoErrorIsComparedExactly) {
  for (const char* text : {"no error", "No Error ", " No Error", "No Errors"}) {
    answer = AppleScriptReply::text(text);
    EXPECT_EQ(RunAppleScript(script("x"), nullptr), 266) << text;
    EXPECT_EQ(currentErrorText(), text);
  }
}

TEST_F(AppleScriptTest, ListThatJoinsToNothingIsSuccess) {
  // Inner lists of empty texts contribute nothing: the script has answered no text.
  answer = AppleScriptReply::list({AppleScriptReply::list({AppleScriptReply::text(""), AppleScriptReply::text("")}),
                                   AppleScriptReply::list({})});
  EXPECT_EQ(RunAppleScript(script("x")), 0);
  EXPECT_EQ(currentErrorText(), "untouched");
  // A list whose only contribution is "No Error" is a success as well.
  answer = AppleScriptReply::list({AppleScriptReply::list({AppleScriptReply::text("No Error")})});
  EXPECT_EQ(RunAppleScript(script("x")), 0);
}

}  // namespace
