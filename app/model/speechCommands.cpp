#include "app/model/speechCommands.h"

#include "platform/speech/phraseRecognizer.h"
#include "platform/speech/speechAudioInput.h"

#include <QCoreApplication>
#include <QObject>

#include <condition_variable>
#include <mutex>
#include <thread>

const QStringList& speechGeneralWords()
{
    static const QStringList w{"ok", "cancel", "stop", "send", "do it", "open", "choose",
                               "new", "save", "close", "next", "back", "up", "down"};
    return w;
}

const QStringList& speechRigWords()
{
    static const QStringList w{"ccd", "full", "seq", "igor", "animate", "focus", "take", "run", "hold",
                               "browser", "oscillo", "stimulator", "next segment", "analyze", "record",
                               "pause", "monitor"};
    return w;
}

QStringList speechCommandList(const QStringList& extra)
{
    if (extra.isEmpty())
        return speechGeneralWords();
    if (speechGeneralWords().isEmpty())
        return extra;
    return speechGeneralWords() + extra;
}

QStringList speechCommandWords() { return speechCommandList(speechRigWords()); }

const std::vector<SpeechTableRow>& speechCommandTable()
{
    using A = SpeechAction;
    static const std::vector<SpeechTableRow> t{
        {"open", A::OpenFile},
        {"close", A::CloseWindow},
        {"oscillo", A::FrontOnline},
        {"take", A::TakeOnline},
        {"stimulator", A::FrontStimulator},
        {"ccd", A::FrontCamera},
        {"full", A::FrontFullImage},
        {"focus", A::FocusCamera},
        {"seq", A::FrontSequence},
        {"browser", A::FrontBrowser},
        {"stop", A::Command, 31005},
        {"next", A::Command, 30076},
        {"back", A::Command, 30077},
        {"next segment", A::Command, 31003},
        {"analyze", A::CommandNoEvent, 31030, 4068},
        {"igor", A::Command, 30020},
        {"animate", A::Command, 31032},
        {"ok", A::Command, 30070},
        {"cancel", A::Command, 30071},
        {"send", A::Command, 30072},
        {"do it", A::Command, 30073},
        {"choose", A::Command, 30074},
        {"new", A::Command, 30075},
        {"save", A::Command, 30006},
        {"up", A::Command, 30078},
        {"down", A::Command, 30079},
        {"run", A::Command, 31001},
        {"hold", A::Command, 31002},
        {"record", A::Command, 31006},
        {"pause", A::Command, 31007},
        {"monitor", A::Command, 31008},
    };
    return t;
}

const SpeechTableRow* speechRowFor(const QString& word)
{
    for (const auto& row : speechCommandTable())
        if (word == QLatin1String(row.word))
            return &row;
    return nullptr;
}

bool speechDispatch(const QString& word, SpeechTargets& targets)
{
    targets.takeKeyWindow();
    const SpeechTableRow* row = speechRowFor(word);
    if (!row)
        return false;
    constexpr int kOnlineTakeTag = 2007;
    constexpr int kCameraFocusTag = 34;
    switch (row->action) {
    case SpeechAction::OpenFile:
        targets.sendActionToFirstResponder("openFile:");
        break;
    case SpeechAction::CloseWindow:
        targets.sendActionToFirstResponder("closeWindow:");
        break;
    case SpeechAction::TakeOnline:
        if (targets.isOnlineControlEnabled(kOnlineTakeTag))
            targets.pressOnlineControl(kOnlineTakeTag);
        break;
    case SpeechAction::FocusCamera:
        if (targets.isCameraControlAllowed(kCameraFocusTag))
            targets.runCameraAction(kCameraFocusTag);
        break;
    case SpeechAction::Command:
        targets.sendCommandToKeyWindow(row->code, row->argument);
        targets.postSpeechEvent(row->code);
        break;
    case SpeechAction::CommandNoEvent:
        targets.sendCommandToKeyWindow(row->code, row->argument);
        break;
    case SpeechAction::None:
        break;
    default:
        targets.bringToFront(row->action);
        break;
    }
    return true;
}

namespace {
SpeechRecognizer::AudioInputMaker& audioInputMaker()
{
    static SpeechRecognizer::AudioInputMaker maker;
    return maker;
}
}  // namespace

void SpeechRecognizer::setAudioInputMaker(AudioInputMaker maker) { audioInputMaker() = std::move(maker); }

// The thread that decodes: sound waits for it in `pending`; it takes all there is at once.
struct SpeechRecognizer::Decoding {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<int16_t> pending;
    bool ending = false;
    std::thread thread;
};

SpeechRecognizer::SpeechRecognizer(const QStringList& commands, Delegate delegate)
    : commands_(commands), delegate_(std::move(delegate)), inbox_(std::make_unique<QObject>())
{
}

SpeechRecognizer::~SpeechRecognizer()
{
    // The input stops handing over sound before the thread that takes it ends.
    input_.reset();
    stopDecoding();
}

void SpeechRecognizer::startListening()
{
    if (listening_)
        return;
    listening_ = true;
    problem_.clear();
    if (!phrases_) {
        QString error;
        QObject* inbox = inbox_.get();
        // Called on the decoding thread: the word goes to the recogniser's own thread. Words still
        // on their way when the recogniser goes are dropped with its inbox.
        phrases_ = PhraseRecognizer::create(commands_, [this, inbox](const QString& word) {
            QMetaObject::invokeMethod(inbox, [this, word] { hear(word); }, Qt::QueuedConnection);
        }, &error);
        if (!phrases_) {
            problem_ = error;
            return;
        }
    }
    decoding_ = std::make_unique<Decoding>();
    decoding_->thread = std::thread([d = decoding_.get(), phrases = phrases_.get()] {
        std::vector<int16_t> sound;
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(d->lock);
                d->wake.wait(hold, [d] { return d->ending || !d->pending.empty(); });
                if (d->ending)
                    return;
                sound.swap(d->pending);
                d->pending.clear();
            }
            phrases->feed(sound.data(), sound.size());
        }
    });
    if (!audioInputMaker()) {
        problem_ = QStringLiteral("no microphone is found");
        return;
    }
    QString error;
    input_ = audioInputMaker()([this](const int16_t* s, size_t n) { feed(s, n); }, &error);
    if (!input_)
        problem_ = error.isEmpty() ? QStringLiteral("no microphone is found") : error;
}

void SpeechRecognizer::stopDecoding()
{
    if (!decoding_)
        return;
    {
        std::lock_guard<std::mutex> hold(decoding_->lock);
        decoding_->ending = true;
    }
    decoding_->wake.notify_all();
    decoding_->thread.join();
    decoding_.reset();
}

void SpeechRecognizer::stopListening()
{
    listening_ = false;
    input_.reset();
    stopDecoding();
    if (phrases_)
        phrases_->finish();
    // What was heard before the stop is not carried out after it, nor after a new start.
    QCoreApplication::removePostedEvents(inbox_.get());
}

void SpeechRecognizer::feed(const int16_t* samples, size_t count)
{
    if (!listening_ || !decoding_ || !samples || count == 0)
        return;
    {
        std::lock_guard<std::mutex> hold(decoding_->lock);
        decoding_->pending.insert(decoding_->pending.end(), samples, samples + count);
    }
    decoding_->wake.notify_one();
}

bool SpeechRecognizer::hear(const QString& word)
{
    if (!listening_ || !commands_.contains(word) || !delegate_)
        return false;
    delegate_(word);
    return true;
}

SpeechCommandSet& SpeechCommandSet::shared()
{
    static SpeechCommandSet set;
    return set;
}

SpeechCommandSet::SpeechCommandSet() : words_(speechCommandWords()) {}

void SpeechCommandSet::start(SpeechRecognizer::Delegate delegate)
{
    if (recognizer_)
        return;
    recognizer_ = std::make_unique<SpeechRecognizer>(words_, std::move(delegate));
    recognizer_->startListening();
}

void SpeechCommandSet::stop() { recognizer_.reset(); }
