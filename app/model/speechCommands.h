#pragma once
// The spoken command words and what each does. The recogniser below (or any other means of
// handing words in) reports a word; the dispatch compares it with the table in order, by exact
// text, and performs the first match through the targets below.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

// The 31 words in their order: the general words, then the rig words.
const QStringList& speechGeneralWords();
const QStringList& speechRigWords();
// The general words joined with an extra list; when one of the two is empty the other alone.
QStringList speechCommandList(const QStringList& extra);
// The full list the recogniser listens for.
QStringList speechCommandWords();

enum class SpeechAction {
    None,
    OpenFile,            // the action openFile: up the responder chain
    CloseWindow,         // the action closeWindow: up the responder chain
    FrontOnline,         // the on-line recording window to the front
    TakeOnline,          // press control 2007 of the on-line window when it is enabled
    FrontStimulator,     // the stimulus output window to the front
    FrontCamera,         // camera panel 0 to the front
    FrontFullImage,      // camera panel 0's full-frame image window
    FocusCamera,         // camera panel 0's control 34 when allowed
    FrontSequence,       // camera panel 0's sequence window
    FrontBrowser,        // the image side panel
    Command,             // command record to the key window, then the application-defined event
    CommandNoEvent       // command record only (with the first argument word)
};

struct SpeechTableRow {
    const char* word;
    SpeechAction action;
    int64_t code = 0;       // command code for Command and CommandNoEvent
    int64_t argument = 0;   // first argument word
};

// The table in the order of comparison.
const std::vector<SpeechTableRow>& speechCommandTable();
// The first row whose word equals the text exactly; null when none does.
const SpeechTableRow* speechRowFor(const QString& word);

// What the dispatch works on. The window layer implements it; tests record the calls.
class SpeechTargets {
public:
    virtual ~SpeechTargets() = default;
    // Takes the application's key window for the commands that follow (called first).
    virtual void takeKeyWindow() = 0;
    virtual void sendActionToFirstResponder(const char* action) = 0;
    virtual void bringToFront(SpeechAction which) = 0;
    // Whether control `tag` of the on-line window is enabled (window visible, control shown
    // and enabled), and pressing it.
    virtual bool isOnlineControlEnabled(int tag) = 0;
    virtual void pressOnlineControl(int tag) = 0;
    // Camera panel 0: its window visible and control `tag` allowed now; running its action.
    virtual bool isCameraControlAllowed(int tag) = 0;
    virtual void runCameraAction(int tag) = 0;
    // The command record (code, argument, 0, 0) to the key window (nothing without one).
    virtual void sendCommandToKeyWindow(int64_t code, int64_t argument) = 0;
    // The application-defined event (subtype 2, first data word `code`) at the front of the
    // event queue, for the key window.
    virtual void postSpeechEvent(int64_t code) = 0;
};

// Performs the word; false when no row matches (nothing happens then).
bool speechDispatch(const QString& word, SpeechTargets& targets);

#include <functional>
#include <memory>

class PhraseRecognizer;
class QObject;
class SpeechAudioInput;

// The recogniser. While listening it decodes the command words from the sound of its audio
// input (the microphone the start-up's maker opens) on a thread of its own and hands each
// recognised word to the delegate through the event loop of the thread that made it; words
// recognised by other means can be handed in too. It reports only words of its list, and only
// while listening.
class SpeechRecognizer {
public:
    using Delegate = std::function<void(const QString& word)>;
    using Feed = std::function<void(const int16_t* samples, size_t count)>;
    // Opens the audio input that feeds the recogniser; null, with the reason, when there is none.
    using AudioInputMaker = std::function<std::unique_ptr<SpeechAudioInput>(Feed feed, QString* error)>;
    static void setAudioInputMaker(AudioInputMaker maker);

    SpeechRecognizer(const QStringList& commands, Delegate delegate);
    ~SpeechRecognizer();
    SpeechRecognizer(const SpeechRecognizer&) = delete;
    SpeechRecognizer& operator=(const SpeechRecognizer&) = delete;

    const QStringList& commands() const { return commands_; }
    // Starting loads the speech model and opens the audio input; what is missing is named by
    // problem() (listening goes on without it: words handed in are still taken).
    void startListening();
    void stopListening();
    bool isListening() const { return listening_; }
    // Why the recogniser cannot hear (no model, no microphone); empty when it can.
    const QString& problem() const { return problem_; }
    // The audio input's entry: 16 kHz mono samples, decoded on the recogniser's thread. A word
    // whose utterance ends in them reaches the delegate from the event loop, never from inside
    // this call: a command that opens a dialog runs its modal loop while the microphone goes on
    // handing over sound.
    void feed(const int16_t* samples, size_t count);
    // Hands a recognised word to the delegate; false when it is not taken.
    bool hear(const QString& word);

private:
    struct Decoding;
    void stopDecoding();

    QStringList commands_;
    Delegate delegate_;
    bool listening_ = false;
    QString problem_;
    std::unique_ptr<PhraseRecognizer> phrases_;
    // Where the decoding thread's words come back to (an object of the recogniser's thread).
    std::unique_ptr<QObject> inbox_;
    std::unique_ptr<Decoding> decoding_;
    std::unique_ptr<SpeechAudioInput> input_;
};

// The one set of the run: the recogniser (none while recognition is off) and the words.
class SpeechCommandSet {
public:
    static SpeechCommandSet& shared();

    const QStringList& commandList() const { return words_; }
    SpeechRecognizer* recognizer() const { return recognizer_.get(); }
    bool isOn() const { return recognizer_ != nullptr; }
    // Starting: when no recogniser exists, a new one with the command list and the delegate,
    // listening. Stopping: the recogniser is released.
    void start(SpeechRecognizer::Delegate delegate);
    void stop();

private:
    SpeechCommandSet();
    QStringList words_;
    std::unique_ptr<SpeechRecognizer> recognizer_;
};
