#include "speechCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the dispatch did, in order.
class Recorder : public SpeechTargets {
public:
    std::vector<std::string> calls;
    bool onlineEnabled = true;
    bool cameraAllowed = true;

    void takeKeyWindow() override { calls.push_back("key"); }
    void sendActionToFirstResponder(const char* a) override { calls.push_back(std::string("action ") + a); }
    void bringToFront(SpeechAction w) override { calls.push_back("front " + std::to_string(int(w))); }
    bool isOnlineControlEnabled(int tag) override { calls.push_back("enabled? " + std::to_string(tag)); return onlineEnabled; }
    void pressOnlineControl(int tag) override { calls.push_back("press " + std::to_string(tag)); }
    bool isCameraControlAllowed(int tag) override { calls.push_back("allowed? " + std::to_string(tag)); return cameraAllowed; }
    void runCameraAction(int tag) override { calls.push_back("camera " + std::to_string(tag)); }
    void sendCommandToKeyWindow(int64_t c, int64_t a) override
    {
        calls.push_back("cmd " + std::to_string(c) + " " + std::to_string(a));
    }
    void postSpeechEvent(int64_t c) override { calls.push_back("event " + std::to_string(c)); }
};

std::vector<std::string> run(const char* word, Recorder r = {})
{
    speechDispatch(QString::fromUtf8(word), r);
    return r.calls;
}

using V = std::vector<std::string>;

} // namespace

TEST(SpeechCommands, thirtyOneWordsInOrder)
{
    const QStringList w = speechCommandWords();
    ASSERT_EQ(w.size(), 31);
    EXPECT_EQ(w.first(), "ok");
    EXPECT_EQ(w[13], "down");
    EXPECT_EQ(w[14], "ccd");
    EXPECT_EQ(w.last(), "monitor");
    EXPECT_EQ(speechCommandList({}), speechGeneralWords());
    EXPECT_EQ(speechCommandList({"x"}).last(), "x");
    // every word of the list has a row of the table and the other way round
    for (const QString& s : w)
        EXPECT_NE(speechRowFor(s), nullptr) << s.toStdString();
    EXPECT_EQ(speechCommandTable().size(), 31u);
}

TEST(SpeechCommands, commandCodesAndEvents)
{
    struct Case { const char* word; V calls; };
    const Case cases[] = {
        {"next segment", {"key", "cmd 31003 0", "event 31003"}},   // the whole phrase, not "next"
        {"next", {"key", "cmd 30076 0", "event 30076"}},
        {"analyze", {"key", "cmd 31030 4068"}},                       // no event
        {"save", {"key", "cmd 30006 0", "event 30006"}},
        {"stop", {"key", "cmd 31005 0", "event 31005"}},
        {"monitor", {"key", "cmd 31008 0", "event 31008"}},
        {"open", {"key", "action openFile:"}},
        {"close", {"key", "action closeWindow:"}},
        {"oscillo", {"key", "front " + std::to_string(int(SpeechAction::FrontOnline))}},
        {"browser", {"key", "front " + std::to_string(int(SpeechAction::FrontBrowser))}},
        {"take", {"key", "enabled? 2007", "press 2007"}},
        {"focus", {"key", "allowed? 34", "camera 34"}},
        {"Save", {"key"}},           // exact text only
        {"hello", {"key"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.word), c.calls) << c.word;
}

TEST(SpeechCommands, disabledControlsAreNotPressed)
{
    Recorder r;
    r.onlineEnabled = false;
    r.cameraAllowed = false;
    EXPECT_EQ(run("take", r), (V{"key", "enabled? 2007"}));
    EXPECT_EQ(run("focus", r), (V{"key", "allowed? 34"}));
}

TEST(SpeechCommands, recognizerOnAndOff)
{
    SpeechCommandSet& set = SpeechCommandSet::shared();
    set.stop();
    QStringList heard;
    auto delegate = [&](const QString& w) { heard.append(w); };
    EXPECT_FALSE(set.isOn());
    set.start(delegate);
    ASSERT_TRUE(set.isOn());
    SpeechRecognizer* first = set.recognizer();
    EXPECT_EQ(first->commands().size(), 31);
    EXPECT_TRUE(first->hear("ok"));
    EXPECT_FALSE(first->hear("banana"));
    set.start(delegate);   // already on: the same recogniser
    EXPECT_EQ(set.recognizer(), first);
    set.stop();
    EXPECT_FALSE(set.isOn());
    set.start(delegate);   // a new one with the same words
    EXPECT_EQ(set.recognizer()->commands(), speechCommandWords());
    EXPECT_TRUE(set.recognizer()->hear("next segment"));
    set.stop();
    EXPECT_EQ(heard, (QStringList{"ok", "next segment"}));
}
