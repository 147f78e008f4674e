// Speech recognition as a user has it: switched on from Misc Option, a spoken word heard through
// the program's own microphone road (Qt Multimedia on the sound server's default source) and its
// command carried out. The machine has no microphone: the journey starts a sound server of its
// own whose default source is the sound played into a silent output, and plays the word there.
#include "tests/app/main/journey.h"

#include "app/model/imageDocuments.h"
#include "app/model/speechCommands.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QProcess>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment, handed to the shell the journey starts.
extern char** environ;

namespace qvj_journeysSpeech {

using namespace journey;

namespace {

// The sound server runs under a shell that holds the read end of a pipe whose write end only the
// journey has: when the journey closes it, or its process ends in any way (a failed check, a
// crash), the shell ends the server. So no server outlives its journey.
struct SoundServer {
    pid_t shell = -1;
    int keepAlive = -1;
};

SoundServer gServer;

// Runs a sound server client; answers whether it exited with 0, and what it printed.
bool client(const QString& program, const QStringList& args, QString* out = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(30000))
        return false;
    p.closeWriteChannel();
    const bool ended = p.waitForFinished(60000);
    if (out)
        *out = QString::fromLocal8Bit(p.readAll());
    return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Waits on the journey's thread (the state asked of the sound server, not of the program).
bool waitServer(const std::function<bool()>& cond, int timeoutMs = 60000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// PulseAudio with a silent output ("voice") whose sound is the default source ("mic"), in the
// journey's own runtime folder (the program's XDG_RUNTIME_DIR), so it is this journey's alone.
void startSoundServer()
{
    step(QStringLiteral("a sound server whose microphone hears what is played to it"));
    int ends[2];
    check(::pipe2(ends, O_CLOEXEC) == 0, QStringLiteral("a pipe for the sound server"));
    const QByteArray log = (folder() + QStringLiteral("/pulseaudio.log")).toLocal8Bit();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<QByteArray> words{
        "/bin/sh", "-c", "pulseaudio \"$@\" & server=$!; read -r _; kill $server; wait $server", "sh",
        "--exit-idle-time=-1", "-n", "--daemonize=no", "--use-pid-file=no", "--disable-shm",
        "--load=module-null-sink sink_name=voice rate=16000 channels=1",
        "--load=module-remap-source master=voice.monitor source_name=mic",
        "--load=module-native-protocol-unix auth-anonymous=1"};
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&gServer.shell, "/bin/sh", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    gServer.keepAlive = ends[1];
    check(spawned == 0, QStringLiteral("the sound server starts"));
    const QString pactl = QStringLiteral("pactl");
    check(waitServer([&] { return client(pactl, {QStringLiteral("info")}); }),
          QStringLiteral("the sound server answering (its log: %1)").arg(QString::fromLocal8Bit(log)));
    check(client(pactl, {QStringLiteral("set-default-source"), QStringLiteral("mic")}),
          QStringLiteral("the virtual microphone made the default source"));
}

// Ends the server (main thread, at the program's quit, when it has let its microphone go) and
// checks that it is gone.
void stopSoundServer()
{
    ::close(gServer.keepAlive);
    gServer.keepAlive = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(gServer.shell, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    check(ended == gServer.shell, QStringLiteral("the sound server ended with the journey"));
}

// What the recogniser hears: espeak-ng says the word, with quiet before and after as a room
// has, in the sound server's own format.
QString spokenFile(const QString& word)
{
    const QString said = folder() + QStringLiteral("/said.wav");
    const QString heard = folder() + QStringLiteral("/") + word + QStringLiteral(".wav");
    run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"),
                                      QStringLiteral("150"), QStringLiteral("-w"), said, word});
    run(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                                   QStringLiteral("-i"), said, QStringLiteral("-af"),
                                   QStringLiteral("adelay=500,apad=pad_dur=1.5"), QStringLiteral("-ar"),
                                   QStringLiteral("16000"), QStringLiteral("-ac"), QStringLiteral("1"),
                                   QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), heard});
    return heard;
}

// The lines of a short pactl listing, split at its tabs.
QList<QStringList> listing(const QString& what)
{
    QString out;
    QList<QStringList> rows;
    if (!client(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), what}, &out))
        return rows;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows.append(line.split(QLatin1Char('\t')));
    return rows;
}

// Whether a recording stream takes the sound of the virtual microphone (the silent output's own
// stream into it does not count).
bool recordingStreamOpen()
{
    QString mic;
    for (const QStringList& source : listing(QStringLiteral("sources")))
        if (source.size() > 1 && source[1] == QLatin1String("mic"))
            mic = source[0];
    if (mic.isEmpty())
        return false;
    for (const QStringList& stream : listing(QStringLiteral("source-outputs")))
        if (stream.size() > 1 && stream[1] == mic)
            return true;
    return false;
}

// The program started on the sound server with recognition switched on through Misc Option ›
// Speech Recognition; at the quit the microphone must have been let go.
void startHearing()
{
    start();
    waitWindow(QStringLiteral("Log"));
    atQuit([] {
        check(!recordingStreamOpen(), QStringLiteral("the microphone let go at the quit"));
        stopSoundServer();
    });
    step(QStringLiteral("Misc Option › Speech Recognition"));
    check(!recordingStreamOpen(), QStringLiteral("nothing records before recognition is on"));
    chooseMenu({QStringLiteral("Misc Option"), QStringLiteral("Speech Recognition")});
    waitFor(QStringLiteral("speech recognition on"), [] { return SpeechCommandSet::shared().isOn(); });
}

} // namespace

JOURNEY(spoken_open_heard_through_the_microphone_opens_a_file)
{
    startSoundServer();
    const QString image = folder() + QStringLiteral("/spoken.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], (numpy.arange(48 * 40) % 251).astype(numpy.uint8).reshape(40, 48))\n"),
           {image});
    const QString word = spokenFile(QStringLiteral("open"));
    startHearing();
    check(onMain([] { return SpeechCommandSet::shared().recognizer()->problem(); }).isEmpty(),
          QStringLiteral("the recogniser hears (no problem named): ") +
              onMain([] { return SpeechCommandSet::shared().recognizer()->problem(); }));
    step(QStringLiteral("the program's recording stream on the sound server"));
    check(waitServer(recordingStreamOpen), QStringLiteral("the program records from the default source"));
    check(menuItems({QStringLiteral("Misc Option")}).contains(QStringLiteral("Speech Recognition")),
          QStringLiteral("the item stays in the menu"));

    step(QStringLiteral("\"open\" spoken into the microphone"));
    run(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("voice"), word});
    // The word's command is the open panel, answered as a user answers it.
    answerOpenPanel({image});
    waitWindow(QStringLiteral("spoken.tif"));
    const int64_t pixels = onMain([] {
        SeqImageOnDisk* doc = ImageDocumentList::shared().last();
        return doc ? doc->pixelsPerFrame() : int64_t(0);
    });
    check(pixels == 48 * 40, QStringLiteral("the file the spoken word opened is the one written (48 x 40 pixels)"));
    quit();
}

JOURNEY(spoken_talk_holding_a_command_word_is_no_command)
{
    startSoundServer();
    const QString first = folder() + QStringLiteral("/first.tif");
    const QString second = folder() + QStringLiteral("/second.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], numpy.zeros((40, 48), numpy.uint8))\n"
                          "tifffile.imwrite(sys.argv[2], numpy.zeros((24, 32), numpy.uint8))\n"),
           {first, second});
    const QString open = spokenFile(QStringLiteral("open"));
    const QString talk = spokenFile(QStringLiteral("close the door behind you"));
    startHearing();
    check(waitServer(recordingStreamOpen), QStringLiteral("the program records from the default source"));

    step(QStringLiteral("\"open\" spoken: the first image opens"));
    run(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("voice"), open});
    answerOpenPanel({first});
    waitWindow(QStringLiteral("first.tif"));

    // The words are heard in the order said, so once the second "open" has acted, the talk
    // before it has been decoded: had it been taken as "close", the first image would be shut.
    step(QStringLiteral("\"close the door behind you\", then \"open\" spoken"));
    run(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("voice"), talk});
    run(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("voice"), open});
    answerOpenPanel({second});
    waitWindow(QStringLiteral("second.tif"));
    check(windowTitles().contains(QStringLiteral("first.tif")),
          QStringLiteral("the talk holding \"close\" closed nothing: ") + windowTitles().join(QStringLiteral(", ")));
    check(onMain([] { return ImageDocumentList::shared().documents().size(); }) == 2,
          QStringLiteral("both images are open"));
    quit();
}

} // namespace qvj_journeysSpeech
