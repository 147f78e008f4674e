// Status codes, the current error text and the alerts.

#include "core/appleScript.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/qvStatus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Shown {
  AlertRequest request;
  bool onMainThread = false;
};

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shown.clear();
    beeps = 0;
    answerCancel = false;
    setAlertHandler([this](const AlertRequest& r) {
      shown.push_back(Shown{r, qvIsMainThread()});
      return answerCancel;
    });
    setBeepHandler([this] { ++beeps; });
    errorMessage(static_cast<const PlatformError*>(nullptr));  // clear the current error
  }
  void TearDown() override {
    setAlertHandler(nullptr);
    setBeepHandler(nullptr);
    setManualPageHandler(nullptr);
  }

  std::vector<Shown> shown;
  std::atomic<int> beeps{0};
  bool answerCancel = false;
};

TEST_F(StatusTest, ErrorMessageFormatsStoresAndReturns266) {
  EXPECT_EQ(errorMessage("Directory \"%@\" does not exist.", QString("/tmp/x y")), 266);
  EXPECT_EQ(currentErrorText(), "Directory \"/tmp/x y\" does not exist.");
  EXPECT_EQ(errorMessage("code %d of %ld", 7, 12L), 266);
  EXPECT_EQ(currentErrorText(), "code 7 of 12");
}

TEST_F(StatusTest, PlatformErrorIsReadThroughItsDescription) {
  PlatformError e{-43, "NSCocoaErrorDomain", "The file “a.dtf” couldn’t be opened."};
  EXPECT_EQ(errorMessage(&e), 266);
  EXPECT_EQ(currentErrorText(), "The file “a.dtf” couldn’t be opened.");
  // A text stored later takes precedence and drops the error.
  errorMessage("plain text");
  EXPECT_EQ(currentErrorText(), "plain text");
  // No error: clears both and answers 0.
  EXPECT_EQ(errorMessage(static_cast<const PlatformError*>(nullptr)), 0);
  EXPECT_EQ(currentErrorText(), "");
  EXPECT_FALSE(currentErrorText().isNull());
}

TEST_F(StatusTest, StoreWithBothGivenAndReadOrder) {
  const QString text("text wins");
  PlatformError e{1, "d", "description"};
  errorMessageStore(&text, &e);
  EXPECT_EQ(errorMessageStore(), "text wins");
  const QString empty("");
  errorMessageStore(&empty, &e);
  EXPECT_EQ(errorMessageStore(), "description");
  // Only the text given: the error is dropped.
  errorMessageStore(&empty, nullptr);
  EXPECT_EQ(errorMessageStore(), "");
}

struct CodeCase {
  statusT code;
  const char* text;  // null: nothing stored
  int severity;
};

TEST_F(StatusTest, CodeTable) {
  const CodeCase cases[] = {
      {0, nullptr, 0},
      {-128, nullptr, 0},
      {-9874, nullptr, 0},
      {257, nullptr, 0},
      {261, nullptr, 0},
      {-108, "Memory shortage.", 2},
      {-151, "Memory shortage.", 2},
      {-97, "Port is in use!", 3},
      {-49, "File already open for writing.", 3},
      {-47, "File is busy (used by other application)!", 3},
      {-46, "Volume is locked!", 3},
      {-44, "Volume is locked!", 3},
      {-45, "File is locked!", 3},
      {-39, "File end reached (file does not hold the data).", 3},
      {-34, "Disk space full!", 3},
      {263, "Disk space full!", 3},
      {-24, "File close error!", 3},
      {-23, "File open error!", 3},
      {-20, "File write error!", 3},
      {-19, "File read error!", 3},
      {-5000, "Access was denied.", 3},
      {-5025, "A folder exists with that name.", 3},
      {256, "An error occured. (type: general error)", 3},
      {260, "File I/O error", 3},
      {268, "Time out!", 3},
      {270, "This feature is not supported!", 3},
      {-43, "Error occured (code: -43, 0xFFFFFFD5)", 2},
      {300, "Error occured (code: 300, 0x12C)", 2},
      {274, "Error occured (code: 274, 0x112)", 2},
      {0x123456789LL, "Error occured (code: 4886718345, 0x23456789)", 2},
  };
  for (const CodeCase& c : cases) {
    errorMessage("sentinel");
    EXPECT_EQ(errorMessageForCode(c.code), c.severity) << c.code;
    EXPECT_EQ(currentErrorText(), c.text ? QString(c.text) : QString("sentinel")) << c.code;
  }
}

TEST_F(StatusTest, Code266KeepsTheStoredText) {
  errorMessage("file save error!");
  EXPECT_EQ(errorMessageForCode(266), 2);
  EXPECT_EQ(currentErrorText(), "file save error!");
}

TEST_F(StatusTest, SilentCodesShowNothing) {
  for (statusT code : {statusT(0), statusT(257), statusT(-128), statusT(-9874)}) {
    EXPECT_EQ(alertErrorCode(code), 0);
  }
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(beeps, 0);
}

TEST_F(StatusTest, BeepOnlyCode) {
  EXPECT_EQ(alertErrorCode(261), 0);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(beeps, 1);
}

TEST_F(StatusTest, AlertErrorCodeStyles) {
  alertErrorCode(errorMessage("file save error!"));
  alertErrorCode(-34);
  alertErrorCode(263);
  alertErrorCode(-108);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].request.text, "file save error!");
  EXPECT_EQ(shown[0].request.style, AlertStyle::informational);
  EXPECT_EQ(shown[1].request.text, "Disk space full!");
  EXPECT_EQ(shown[1].request.style, AlertStyle::critical);
  EXPECT_EQ(shown[2].request.text, "Disk space full!");
  EXPECT_EQ(shown[2].request.style, AlertStyle::critical);
  EXPECT_EQ(shown[3].request.text, "Memory shortage.");
  EXPECT_EQ(shown[3].request.style, AlertStyle::informational);
  for (const Shown& s : shown) {
    EXPECT_FALSE(s.request.withCancel);
    EXPECT_TRUE(s.request.helpAnchor.isEmpty());
  }
  EXPECT_EQ(beeps, 4);  // every alert sounds the beep once
}

TEST_F(StatusTest, StoredTextIsNeverUsedAsAFormat) {
  const QString name("50%s done %d %n.dtf");
  errorMessage("%@", name);
  alertErrorCode(266);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].request.text, name);
}

TEST_F(StatusTest, EmptyStoreShowsEmptyAlertFor266) {
  alertErrorCode(266);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].request.text, "");
}

TEST_F(StatusTest, PlatformErrorDescriptionShownFor266) {
  PlatformError e{-5000, "NSPOSIXErrorDomain", "Permission denied"};
  alertErrorCode(errorMessage(e));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].request.text, "Permission denied");
}

TEST_F(StatusTest, CancelAnswer) {
  answerCancel = true;
  EXPECT_EQ(alertError(QString(), 1, "Really %@?", QString("delete")), 257);
  EXPECT_EQ(alertError(QString(), 0, "no cancel button"), 0);  // without Cancel: always 0
  answerCancel = false;
  EXPECT_EQ(alertError(QString(), 1, "Ok pressed"), 0);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].request.text, "Really delete?");
  EXPECT_TRUE(shown[0].request.withCancel);
  EXPECT_FALSE(shown[1].request.withCancel);
}

TEST_F(StatusTest, FourAlertStylesAndHelpAnchor) {
  alertCritical("electrophysiology.html#adBrowser", 0, "c");
  alertError(QString(), 0, "e");
  alertNote(QString(), 0, "n");
  alertWarning(QString(), 0, "w");
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].request.style, AlertStyle::critical);
  EXPECT_EQ(shown[0].request.helpAnchor, "electrophysiology.html#adBrowser");
  EXPECT_EQ(shown[1].request.style, AlertStyle::informational);
  EXPECT_EQ(shown[2].request.style, AlertStyle::informational);
  EXPECT_EQ(shown[3].request.style, AlertStyle::warning);
}

TEST_F(StatusTest, WorkerAlertWaitsForTheMainThread) {
  std::atomic<bool> workerDone{false};
  std::atomic<bool> doneWhileShown{true};
  answerCancel = true;
  setAlertHandler([&](const AlertRequest& r) {
    shown.push_back(Shown{r, qvIsMainThread()});
    doneWhileShown = workerDone.load();
    return answerCancel;
  });
  statusT result = -1;
  std::thread worker([&] {
    result = alertNote(QString(), 1, "from worker %d", 3);
    workerDone = true;
  });
  ASSERT_TRUE(qvRunMainQueueUntil([&] { return workerDone.load(); }, dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_SEC)));
  worker.join();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].onMainThread);
  EXPECT_FALSE(doneWhileShown.load());
  EXPECT_EQ(shown[0].request.text, "from worker 3");
  EXPECT_EQ(result, 257);
}

TEST_F(StatusTest, ErrorMessageFromManyThreadsStaysWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) errorMessage("thread %d message %d", t, i);
    });
  for (int i = 0; i < 2000; ++i) {
    const QString s = currentErrorText();
    EXPECT_TRUE(s.isEmpty() || s.startsWith("thread ")) << s.toStdString();
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(currentErrorText().startsWith("thread "));
}

TEST_F(StatusTest, NoHandlerAnswersDefaultButton) {
  setAlertHandler(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(alertError(QString(), 1, "nobody %@", QString("listens")), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("nobody listens"), std::string::npos);
}

TEST_F(StatusTest, HelpOpensManualPageWithFragment) {
  QString opened;
  setManualPageHandler([&](const QString& path) { opened = path; });
  setResourcesFolder("/opt/qorvane/resources");
  EXPECT_TRUE(AlertHelpNS("electrophysiology.html#adBrowser").alertShowHelp());
  EXPECT_EQ(opened, "/opt/qorvane/resources/Qorvane manual/electrophysiology.html#adBrowser");
  opened.clear();
  EXPECT_TRUE(AlertHelpNS("").alertShowHelp());
  EXPECT_TRUE(opened.isEmpty());
  setResourcesFolder(QString());
}

TEST_F(StatusTest, HelpWithoutHandlerGoesToSafariScript) {
  QString script;
  registerAppleScriptHandler("Safari", [&](const QString& source) -> std::optional<AppleScriptReply> {
    script = source;
    return AppleScriptReply::text("");
  });
  setResourcesFolder("/res");
  AlertHelpNS("index.html").alertShowHelp();
  EXPECT_EQ(script, "tell application \"Safari\" to tell (make new document) to set URL to \"file:/res/Qorvane manual/index.html\"");
  registerAppleScriptHandler("Safari", nullptr);
  setResourcesFolder(QString());
}

}  // namespace
