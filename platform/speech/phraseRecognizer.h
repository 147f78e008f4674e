#pragma once
// Recognises spoken phrases of a fixed list in a stream of samples (16 kHz, mono, 16-bit).
//
// The stream is cut into utterances where the sound rises above the background and falls
// back for half a second; each utterance is decoded whole, on its own (nothing heard before
// changes what it is heard as), against a grammar of one phrase of the list alone or of
// everyday talk (an everyday word, or several words of either kind). The utterance is a
// phrase only when its best path is that phrase alone: talk that fits an everyday word better,
// or several words, even ones that hold a phrase, is no phrase. Nor is it a phrase when the
// phrase's words leave much of the loud sound to the silence around them: that path has fitted
// a short phrase to part of a longer word.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class PhraseRecognizer {
public:
    static constexpr int kSampleRate = 16000;
    using Handler = std::function<void(const QString& phrase)>;

    // Loads the acoustic model and builds the grammar of the phrases (lower-case words
    // separated by single spaces). Null, with the reason in `error`, when the model is not
    // installed or no phrase can be pronounced.
    static std::unique_ptr<PhraseRecognizer> create(const QStringList& phrases, Handler handler,
                                                    QString* error);
    // The folder of the acoustic model and its pronouncing dictionary.
    static QString modelFolder();
    ~PhraseRecognizer();
    PhraseRecognizer(const PhraseRecognizer&) = delete;
    PhraseRecognizer& operator=(const PhraseRecognizer&) = delete;

    // Takes the next samples of the stream; a phrase whose utterance ends in them is reported
    // to the handler before this returns.
    void feed(const int16_t* samples, size_t count);
    // The stream ends: an utterance still open is decoded now.
    void finish();

private:
    struct Decoder;
    PhraseRecognizer(std::unique_ptr<Decoder> decoder, QStringList phrases, Handler handler);
    void takeFrame(const int16_t* frame);
    void decodeUtterance();

    std::unique_ptr<Decoder> decoder_;
    QStringList phrases_;
    Handler handler_;
    // Samples not yet making a whole 10 ms frame.
    std::vector<int16_t> partial_;
    // The last frames before an utterance starts (its lead-in), then the utterance itself.
    std::vector<int16_t> leadIn_;
    std::vector<int16_t> utterance_;
    // Whether each 10 ms frame of the lead-in, then of the utterance, was loud.
    std::vector<bool> leadInLoud_;
    std::vector<bool> utteranceLoud_;
    bool inUtterance_ = false;
    int loudRun_ = 0;
    int quietRun_ = 0;
    int loudFrames_ = 0;
    double background_ = -1;   // the background level's energy (mean square), -1 before the first frame
};
