#include "platform/speech/phraseRecognizer.h"
#include "tests/support/spokenSamples.h"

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
    Listener l;
    ASSERT_TRUE(l.recognizer);
    for (const char* word : {"ok", "stop", "do it", "open", "choose", "close", "ccd", "full", "igor", "focus", "hold",
                             "browser", "oscillo", "stimulator", "analyze", "monitor"}) {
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
