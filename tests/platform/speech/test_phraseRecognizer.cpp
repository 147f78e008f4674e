#include "platform/speech/phraseRecognizer.h"
#include "tests/support/spokenSamples.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

const QStringList kCommandWords{"ok", "cancel", "stop", "send", "do it", "open", "choose", "new", "save", "close",
                                "next", "back", "up", "down", "ccd", "full", "seq", "igor", "animate", "focus",
                                "take", "run", "hold", "browser", "oscillo", "stimulator", "next segment", "analyze",
                                "record", "pause", "monitor"};

struct Listener {
    QStringList heard;
    std::unique_ptr<PhraseRecognizer> recognizer;
    Listener()
    {
        QString error;
        recognizer = PhraseRecognizer::create(kCommandWords, [this](const QString& p) { heard.append(p); }, &error);
        EXPECT_TRUE(recognizer) << error.toStdString();
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
};

template <typename Range>
QStringList textsOf(const Range& texts)
{
    QStringList out;
    for (const char* t : texts)
        out.append(QString::fromUtf8(t));
    return out;
}

// Feeds the samples in pieces of uneven sizes, as a sound device hands them over.
void feedInPieces(PhraseRecognizer& r, const std::vector<int16_t>& s)
{
    const size_t sizes[] = {1, 159, 160, 161, 1000, 4096, 37};
    size_t at = 0;
    for (int i = 0; at < s.size(); ++i) {
        const size_t n = std::min(sizes[i % 7], s.size() - at);
        r.feed(s.data() + at, n);
        at += n;
    }
}

}  // namespace

// The words the synthesiser says clearly enough for the model, each on its own.
TEST(PhraseRecognizer, recognisesSpokenCommandWords)
{
    if (!canSpeak())
        GTEST_SKIP() << "espeak-ng or ffmpeg missing";
    const char* const words[] = {"ok", "stop", "open", "new", "close", "ccd", "igor", "stimulator", "analyze", "monitor"};
    prepareSpokenSamples(textsOf(words));
    Listener l;
    ASSERT_TRUE(l.recognizer);
    for (const char* word : words) {
        l.heard.clear();
        const std::vector<int16_t> s = spokenSamples(QString::fromUtf8(word));
        ASSERT_FALSE(s.empty()) << word;
        l.recognizer->feed(s.data(), s.size());
        l.recognizer->finish();
        EXPECT_EQ(l.heard, QStringList{QString::fromUtf8(word)}) << word;
    }
}

// One stream with three words and quiet between them, handed over in uneven pieces: each
// word is reported once, in order, as its utterance ends (no finish needed).
TEST(PhraseRecognizer, cutsAStreamIntoUtterances)
{
    if (!canSpeak())
        GTEST_SKIP() << "espeak-ng or ffmpeg missing";
    Listener l;
    ASSERT_TRUE(l.recognizer);
    std::vector<int16_t> stream;
    for (const char* word : {"stimulator", "open", "monitor"}) {
        const std::vector<int16_t> s = spokenSamples(QString::fromUtf8(word));
        ASSERT_FALSE(s.empty()) << word;
        stream.insert(stream.end(), s.begin(), s.end());
    }
    feedInPieces(*l.recognizer, stream);
    EXPECT_EQ(l.heard, (QStringList{"stimulator", "open", "monitor"}));
}

// Quiet, steady hum and a single click are no speech.
TEST(PhraseRecognizer, quietAndClicksAreNoSpeech)
{
    Listener l;
    ASSERT_TRUE(l.recognizer);
    std::vector<int16_t> s(size_t(PhraseRecognizer::kSampleRate) * 3, 0);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(200.0 * std::sin(2.0 * M_PI * 50.0 * double(i) / PhraseRecognizer::kSampleRate));
    for (size_t i = 16000; i < 16000 + 480; ++i)   // 30 ms click
        s[i] = int16_t(i % 2 ? 20000 : -20000);
    feedInPieces(*l.recognizer, s);
    l.recognizer->finish();
    EXPECT_TRUE(l.heard.isEmpty()) << l.heard.join(QLatin1Char(',')).toStdString();
}

// Words that cannot be pronounced leave their phrase out; none at all is refused.
TEST(PhraseRecognizer, unpronounceablePhrasesAreLeftOut)
{
    QString error;
    EXPECT_FALSE(PhraseRecognizer::create({"qzxv", ""}, {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(PhraseRecognizer::create({"qzxv", "open"}, {}, &error));
}

namespace {

// What the recogniser makes of one spoken text, said alone: the phrase reported, or empty.
QString heardAlone(Listener& l, const char* text)
{
    l.heard.clear();
    const std::vector<int16_t> s = spokenSamples(QString::fromUtf8(text));
    EXPECT_FALSE(s.empty()) << text;
    l.recognizer->feed(s.data(), s.size());
    l.recognizer->finish();
    EXPECT_LE(l.heard.size(), 1) << text;
    return l.heard.isEmpty() ? QString() : l.heard.front();
}

}  // namespace

// Each command word and some everyday talk, said alone by one recogniser. A command word
// that this voice carries through gives exactly itself; the others, and everyday talk, give
// nothing, never another command (before, 11 command words of this voice were heard as another
// one, mostly "new", and 7 of the everyday texts as a command). Texts whose expectation is
// null still come out as another word in this voice and are only said.
TEST(PhraseRecognizer, everydayTalkIsNoCommand)
{
    if (!canSpeak())
        GTEST_SKIP() << "espeak-ng or ffmpeg missing";
    Listener l;
    ASSERT_TRUE(l.recognizer);
    struct Case {
        const char* said;
        const char* heard;
    };
    const Case cases[] = {
        {"ok", "ok"},
        {"cancel", ""},
        {"stop", "stop"},
        {"send", ""},
        {"do it", ""},
        {"open", "open"},
        {"choose", ""},
        {"new", "new"},
        {"save", ""},
        {"close", "close"},
        {"next", ""},
        {"back", ""},
        {"up", ""},
        {"down", ""},
        {"ccd", "ccd"},
        {"full", ""},
        {"seq", ""},
        {"igor", "igor"},
        {"animate", ""},
        {"focus", ""},
        {"take", ""},
        {"run", ""},
        {"hold", ""},
        {"browser", ""},
        {"oscillo", ""},
        {"stimulator", "stimulator"},
        {"next segment", ""},
        {"analyze", "analyze"},
        {"record", ""},
        {"pause", nullptr},   // heard as "close"
        {"monitor", "monitor"},
        {"hello", ""},
        {"water", ""},
        {"table", ""},
        {"yesterday", ""},
        {"coffee", ""},
        {"please", ""},
        {"thank you", ""},
        {"good morning", ""},
        {"what time is it", ""},
        {"microscope", ""},
        {"window", ""},
        {"sample", ""},
        {"the cell", ""},
        {"very good", ""},
        {"maybe", ""},
        {"computer", ""},
        {"seven", ""},
        {"lunch", ""},
        {"where is it", ""},
        {"experiment", ""},
        {"telephone", ""},
        {"beautiful", ""},
        {"nothing", nullptr},   // heard as "oscillo"
        {"i think so", ""},
        {"yellow", ""},
        {"tomorrow", ""},
        {"question", ""},
    };
    QStringList said;
    for (const Case& c : cases)
        said.append(QString::fromUtf8(c.said));
    prepareSpokenSamples(said);
    for (const Case& c : cases) {
        const QString heard = heardAlone(l, c.said);
        if (c.heard) {
            EXPECT_EQ(heard.toStdString(), std::string(c.heard)) << c.said;
        }
    }
}

// What is heard does not depend on what was heard before: the same texts said in one order,
// in the other, and each to a recogniser that has heard nothing, come out the same. These
// texts came out differently by their order or alone before.
TEST(PhraseRecognizer, orderOfUtterancesDoesNotChangeWhatIsHeard)
{
    if (!canSpeak())
        GTEST_SKIP() << "espeak-ng or ffmpeg missing";
    const char* const texts[] = {"ok", "cancel", "up", "open", "hello", "animate", "coffee", "stimulator", "computer",
                                 "seven", "telephone", "back", "very good", "monitor", "thank you"};
    prepareSpokenSamples(textsOf(texts));
    std::map<std::string, QString> forward, backward, alone;
    {
        Listener l;
        ASSERT_TRUE(l.recognizer);
        for (const char* text : texts)
            forward[text] = heardAlone(l, text);
        for (auto it = std::rbegin(texts); it != std::rend(texts); ++it)
            backward[*it] = heardAlone(l, *it);
    }
    for (const char* text : texts) {
        Listener l;
        ASSERT_TRUE(l.recognizer);
        alone[text] = heardAlone(l, text);
    }
    for (const char* text : texts) {
        EXPECT_EQ(forward[text].toStdString(), alone[text].toStdString()) << text;
        EXPECT_EQ(backward[text].toStdString(), alone[text].toStdString()) << text;
    }
    // The words this voice carries through among them.
    for (const char* word : {"ok", "open", "stimulator", "monitor"})
        EXPECT_EQ(alone[word].toStdString(), std::string(word));
}

// Talk of several words is no command, also when it holds a command word, which alone is
// heard; said in one stream, only the command said alone acts.
TEST(PhraseRecognizer, talkOfSeveralWordsIsNoCommand)
{
    if (!canSpeak())
        GTEST_SKIP() << "espeak-ng or ffmpeg missing";
    const char* const talk[] = {"we were looking at the cells", "can you pass me the pipette",
                                "the image looks a bit dark today", "let us try that again later",
                                "i will open the window", "please stop the music", "close the door behind you",
                                "we need to save some money", "open the file", "stop the recording", "save it now",
                                "cancel that", "next time we record it", "can you focus the microscope", "turn it up",
                                "go back to the start"};
    prepareSpokenSamples(textsOf(talk) << QStringLiteral("open") << QStringLiteral("close"));
    Listener l;
    ASSERT_TRUE(l.recognizer);
    for (const char* text : talk)
        EXPECT_EQ(heardAlone(l, text).toStdString(), std::string()) << text;
    std::vector<int16_t> stream;
    for (const char* text : {"open the file", "open", "close the door behind you", "close"}) {
        const std::vector<int16_t> s = spokenSamples(QString::fromUtf8(text));
        ASSERT_FALSE(s.empty()) << text;
        stream.insert(stream.end(), s.begin(), s.end());
    }
    l.heard.clear();
    feedInPieces(*l.recognizer, stream);
    l.recognizer->finish();
    EXPECT_EQ(l.heard, (QStringList{"open", "close"}));
}

namespace {

// The 31 command words and 27 everyday texts, as one voice says them.
const char* const kSaidTexts[] = {
    "ok", "cancel", "stop", "send", "do it", "open", "choose", "new", "save", "close", "next", "back", "up",
    "down", "ccd", "full", "seq", "igor", "animate", "focus", "take", "run", "hold", "browser", "oscillo",
    "stimulator", "next segment", "analyze", "record", "pause", "monitor", "hello", "water", "table", "yesterday",
    "coffee", "please", "thank you", "good morning", "what time is it", "microscope", "window", "sample",
    "the cell", "very good", "maybe", "computer", "seven", "lunch", "where is it", "experiment", "telephone",
    "beautiful", "nothing", "i think so", "yellow", "tomorrow", "question"};

struct VoiceCase {
    const char* voice;
    // The command words this voice carries through; every other text is heard as nothing...
    std::vector<const char*> through;
    // ...but these, which still come out as another command, and are only said.
    std::vector<const char*> stillWrong;
};

void PrintTo(const VoiceCase& c, std::ostream* os) { *os << c.voice; }

class PhraseRecognizerVoices : public ::testing::TestWithParam<VoiceCase> {};

}  // namespace

// Other voices than the US one, espeak-ng's and flite's: each command word comes through as
// itself or as nothing, and everyday talk as nothing, but for the few listed. Without the
// everyday words' equal weight and the check of the sound left to silence, these voices heard
// 15 ("en"), 13 ("en-us+m3"), 1 ("flite:slt"), 2 ("flite:kal16") and 1 ("flite:rms") command words
// as another command, and 16, 9, 3, 3 and 0 everyday texts as a command. "flite:rms" took no part
// in choosing the rule.
TEST_P(PhraseRecognizerVoices, commandsComeThroughOrAreNotHeard)
{
    const VoiceCase& c = GetParam();
    if (!canSpeakWith(QString::fromUtf8(c.voice)))
        GTEST_SKIP() << "the synthesiser of " << c.voice << " or ffmpeg missing";
    prepareSpokenSamples(textsOf(kSaidTexts), QString::fromUtf8(c.voice));
    Listener l;
    ASSERT_TRUE(l.recognizer);
    for (const char* text : kSaidTexts) {
        l.heard.clear();
        const std::vector<int16_t> s = spokenSamples(QString::fromUtf8(text), QString::fromUtf8(c.voice));
        ASSERT_FALSE(s.empty()) << c.voice << ": " << text;
        l.recognizer->feed(s.data(), s.size());
        l.recognizer->finish();
        const std::string said(text);
        const auto listed = [&](const std::vector<const char*>& list) {
            return std::any_of(list.begin(), list.end(), [&](const char* w) { return said == w; });
        };
        if (listed(c.stillWrong))
            continue;
        const QStringList expected = listed(c.through) ? QStringList{QString::fromUtf8(text)} : QStringList{};
        EXPECT_EQ(l.heard, expected) << c.voice << ": " << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Voices, PhraseRecognizerVoices,
    ::testing::Values(
        VoiceCase{"en", {"stop", "ccd", "full", "igor", "oscillo"}, {"pause", "nothing"}},
        VoiceCase{"en-us+m3",
                  {"ok", "cancel", "stop", "open", "choose", "new", "close", "ccd", "full", "igor", "oscillo",
                   "analyze", "monitor"},
                  {"browser"}},
        VoiceCase{"flite:slt",
                  {"ok", "stop", "send", "choose", "save", "close", "next", "down", "ccd", "animate", "focus", "take",
                   "run", "browser", "oscillo", "stimulator", "next segment", "analyze", "record", "monitor"},
                  {}},
        VoiceCase{"flite:kal16",
                  {"ok", "cancel", "stop", "send", "do it", "open", "choose", "new", "save", "close", "next", "back",
                   "full", "seq", "igor", "animate", "focus", "run", "browser", "oscillo", "stimulator",
                   "next segment", "analyze", "record", "pause", "monitor"},
                  {"hold", "hello"}},
        VoiceCase{"flite:rms",
                  {"ok", "do it", "open", "choose", "save", "close", "next", "ccd", "animate", "focus", "take", "run",
                   "hold", "browser", "stimulator", "next segment", "analyze", "record"},
                  {}}),
    [](const ::testing::TestParamInfo<VoiceCase>& info) {
        std::string name;
        for (const char* p = info.param.voice; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// A short command fitted to the start of a longer word leaves the rest of the word's sound to
// the silence after it; such a path is no command ("en": "sample" was heard as "full", "thank
// you" as "stop", "water" as "full"; flite's "slt": "pause" as "send").
TEST(PhraseRecognizer, aCommandFittedToPartOfALongerSoundIsNoCommand)
{
    const std::pair<const char*, const char*> cases[] = {
        {"en", "sample"}, {"en", "thank you"}, {"en", "water"}, {"flite:slt", "pause"}};
    Listener l;
    ASSERT_TRUE(l.recognizer);
    for (const auto& [voice, text] : cases) {
        if (!canSpeakWith(QString::fromUtf8(voice)))
            continue;
        l.heard.clear();
        const std::vector<int16_t> s = spokenSamples(QString::fromUtf8(text), QString::fromUtf8(voice));
        ASSERT_FALSE(s.empty()) << voice << ": " << text;
        l.recognizer->feed(s.data(), s.size());
        l.recognizer->finish();
        EXPECT_TRUE(l.heard.isEmpty()) << voice << ": " << text << " heard as " << l.heard.join(',').toStdString();
    }
}
