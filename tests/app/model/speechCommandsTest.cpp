#include "app/model/speechCommands.h"
#include "platform/speech/speechAudioInput.h"
#include "tests/support/spokenSamples.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <string>
#include <thread>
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

TEST(SpeechCommands, dialogAndRigWordsReachTheirTargets)
{
    const auto front = [](SpeechAction a) { return "front " + std::to_string(int(a)); };
    struct Case { const char* word; V calls; };
    const Case cases[] = {
        {"ok", {"key", "cmd 30070 0", "event 30070"}},            // answers a modal dialog too
        {"cancel", {"key", "cmd 30071 0", "event 30071"}},
        {"do it", {"key", "cmd 30073 0", "event 30073"}},         // a two-word phrase
        {"up", {"key", "cmd 30078 0", "event 30078"}},
        {"igor", {"key", "cmd 30020 0", "event 30020"}},
        {"hold", {"key", "cmd 31002 0", "event 31002"}},
        {"record", {"key", "cmd 31006 0", "event 31006"}},
        {"ccd", {"key", front(SpeechAction::FrontCamera)}},
        {"full", {"key", front(SpeechAction::FrontFullImage)}},
        {"seq", {"key", front(SpeechAction::FrontSequence)}},
        {"stimulator", {"key", front(SpeechAction::FrontStimulator)}},
        {"do", {"key"}},                                          // part of a phrase: nothing
        {"ok ", {"key"}},
    };
    for (const auto& c : cases) {
        Recorder r;
        EXPECT_EQ(speechDispatch(QString::fromUtf8(c.word), r), c.calls.size() > 1) << c.word;
        EXPECT_EQ(r.calls, c.calls) << c.word;
    }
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

namespace {

// Runs what the decoding thread handed back to this thread until `heard` holds `count` words
// (or a minute has gone by).
void deliverUntil(const QStringList& heard, qsizetype count)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (heard.size() < count && std::chrono::steady_clock::now() < end) {
        QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct HeldInput : SpeechAudioInput {};

// The recogniser's audio input is one the test holds: its feed is what the test hands sound to.
// Words come back through the event queue, which delivers only with an application object.
struct HeldMicrophone {
    SpeechRecognizer::Feed feed;
    int argc = 1;
    char name[16] = "app_model_tests";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    HeldMicrophone()
    {
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
        SpeechRecognizer::setAudioInputMaker([this](SpeechRecognizer::Feed f, QString*) {
            feed = std::move(f);
            return std::unique_ptr<SpeechAudioInput>(new HeldInput);
        });
    }
    ~HeldMicrophone() { SpeechRecognizer::setAudioInputMaker({}); }
    HeldMicrophone(const HeldMicrophone&) = delete;
    HeldMicrophone& operator=(const HeldMicrophone&) = delete;
};

} // namespace

// What the audio input hands over is heard: spoken words reach the delegate, in order.
TEST(SpeechCommands, spokenWordsReachTheDelegateThroughTheAudioInput)
{
    if (!canSpeak())
        GTEST_SKIP() << "espeak-ng or ffmpeg missing";
    HeldMicrophone mic;
    QStringList heard;
    {
        SpeechRecognizer r(speechCommandWords(), [&heard](const QString& w) { heard.append(w); });
        r.startListening();
        EXPECT_TRUE(r.problem().isEmpty()) << r.problem().toStdString();
        ASSERT_TRUE(mic.feed);
        for (const char* word : {"stimulator", "analyze", "igor"}) {
            const std::vector<int16_t> s = spokenSamples(QString::fromUtf8(word));
            ASSERT_FALSE(s.empty());
            mic.feed(s.data(), s.size());
        }
        deliverUntil(heard, 3);
        r.stopListening();
    }
    EXPECT_EQ(heard, (QStringList{"stimulator", "analyze", "igor"}));
}

// A spoken command may open a dialog whose modal loop goes on taking the microphone's sound:
// the delegate is called from the event loop, never from inside the input's feed, and sound
// handed over meanwhile is heard too.
TEST(SpeechCommands, theDelegateRunsOutsideTheFeed)
{
    if (!canSpeak())
        GTEST_SKIP() << "espeak-ng or ffmpeg missing";
    HeldMicrophone mic;
    const std::vector<int16_t> open = spokenSamples(QStringLiteral("open"));
    const std::vector<int16_t> monitor = spokenSamples(QStringLiteral("monitor"));
    ASSERT_FALSE(open.empty());
    ASSERT_FALSE(monitor.empty());
    bool inFeed = false;
    bool calledInFeed = false;
    QStringList heard;
    SpeechRecognizer r(speechCommandWords(), [&](const QString& w) {
        calledInFeed = calledInFeed || inFeed;
        heard.append(w);
        if (w == QLatin1String("open")) {
            // The dialog's loop: the microphone hands over the next word while it runs.
            inFeed = true;
            mic.feed(monitor.data(), monitor.size());
            inFeed = false;
            deliverUntil(heard, 2);
        }
    });
    r.startListening();
    ASSERT_TRUE(mic.feed);
    inFeed = true;
    mic.feed(open.data(), open.size());
    inFeed = false;
    deliverUntil(heard, 2);
    r.stopListening();
    EXPECT_FALSE(calledInFeed);
    EXPECT_EQ(heard, (QStringList{"open", "monitor"}));
}

// Words decoded before recognition is switched off are not carried out after it.
TEST(SpeechCommands, nothingHeardBeforeTheStopArrivesAfterIt)
{
    if (!canSpeak())
        GTEST_SKIP() << "espeak-ng or ffmpeg missing";
    HeldMicrophone mic;
    const std::vector<int16_t> s = spokenSamples(QStringLiteral("monitor"));
    ASSERT_FALSE(s.empty());
    QStringList heard;
    SpeechRecognizer r(speechCommandWords(), [&heard](const QString& w) { heard.append(w); });
    r.startListening();
    ASSERT_TRUE(mic.feed);
    mic.feed(s.data(), s.size());
    // Stopped before the event loop runs: whatever the thread decoded stays undelivered.
    r.stopListening();
    r.startListening();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(heard.isEmpty()) << heard.join(QLatin1Char(',')).toStdString();
    r.stopListening();
}

// Without a microphone the recogniser listens on (words handed in are taken) and says why
// it hears nothing.
TEST(SpeechCommands, noMicrophoneIsNamed)
{
    SpeechRecognizer::setAudioInputMaker([](SpeechRecognizer::Feed, QString* error) {
        *error = QStringLiteral("no microphone is found");
        return std::unique_ptr<SpeechAudioInput>();
    });
    QStringList heard;
    SpeechRecognizer r(speechCommandWords(), [&heard](const QString& w) { heard.append(w); });
    r.startListening();
    SpeechRecognizer::setAudioInputMaker({});
    EXPECT_EQ(r.problem(), QStringLiteral("no microphone is found"));
    EXPECT_TRUE(r.hear("ok"));
    EXPECT_EQ(heard, QStringList{"ok"});
}
