#include "scripting/imageJBridge.h"

#include <mutex>

#include "core/pref.h"
#include "platform/files/privateFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <string>
#include <utility>

#include <unistd.h>

namespace imagej {
namespace {

constexpr int kPollMs = 50;

// Macro files have names of their own in this user's private folder: fixed names in the shared
// temporary folder could be taken beforehand by another user, and two runs at once would write
// over each other's macro.
QString privateMacroFolder()
{
    return QFile::decodeName(QByteArray::fromStdString(privateFolderIn(
        QFile::encodeName(QDir::tempPath()).toStdString(), "qorvane-" + std::to_string(::getuid()))));
}

// A macro written to a file of its own in the private folder; false when it cannot be.
bool writeMacroFile(QTemporaryFile& file, const QByteArray& text)
{
    const QString folder = privateMacroFolder();
    if (folder.isEmpty())
        return false;
    file.setFileTemplate(QDir(folder).filePath("temporalQVRNMacro-XXXXXX.ijm"));
    if (!file.open() || file.write(text) != text.size() || !file.flush())
        return false;
    file.close();
    return true;
}

// Waits for a started child to end: 257 when `cancelled` is raised or the wait hook says to stop,
// 268 when the time limit runs out, the child being killed then (it is the program itself, no
// shell or wrapper between). What it prints goes to `output` as it comes, when given, so a
// talkative run never blocks on a full pipe.
statusT waitForChild(QProcess& process, int timeLimitMs, const std::function<bool()>& waitHook,
                     const std::atomic<bool>& cancelled, QByteArray* output)
{
    const QDeadlineTimer deadline(timeLimitMs);
    statusT status = 0;
    while (!process.waitForFinished(kPollMs)) {
        if (output)
            output->append(process.readAllStandardOutput());
        if (process.state() == QProcess::NotRunning)
            break;
        if (cancelled.load() || (waitHook && !waitHook()))
            status = kErrCancel;
        else if (deadline.hasExpired())
            status = kErrTimeout;
        if (status != 0) {
            process.kill();
            process.waitForFinished(-1);
            break;
        }
    }
    if (output)
        output->append(process.readAllStandardOutput());
    return status;
}

// Resets the flag on every way out of a run.
struct RunningScope {
    std::atomic<bool>& flag;
    explicit RunningScope(std::atomic<bool>& f) : flag(f) { flag.store(true); }
    ~RunningScope() { flag.store(false); }
};

} // namespace

bool Installation::usable() const
{
    return !java.isEmpty() && !jar.isEmpty() && QFileInfo(java).isExecutable() && QFileInfo(jar).isFile();
}

Installation findInstallation()
{
    Installation found;
    found.java = QStandardPaths::findExecutable("java");
    const QString jar = QStringLiteral("/usr/share/java/ij.jar");
    if (QFileInfo(jar).isFile())
        found.jar = jar;
    return found;
}

QString defaultUserFolder()
{
    return QDir::home().filePath(".imagej");
}

QString quitLine()
{
    return QStringLiteral("run(\"Quit\");\n");
}

QString macroString(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}

ImageJController::ImageJController() : ImageJController(findInstallation(), defaultUserFolder()) {}

namespace {
std::mutex& defaultWaitHookLock()
{
    static std::mutex m;
    return m;
}
std::function<bool()>& defaultWaitHookSlot()
{
    static std::function<bool()> hook;
    return hook;
}
} // namespace

void ImageJController::setDefaultWaitHook(std::function<bool()> keepWaiting)
{
    std::lock_guard<std::mutex> g(defaultWaitHookLock());
    defaultWaitHookSlot() = std::move(keepWaiting);
}

std::function<bool()> ImageJController::defaultWaitHook()
{
    std::lock_guard<std::mutex> g(defaultWaitHookLock());
    return defaultWaitHookSlot();
}

ImageJController::ImageJController(Installation installation, QString userFolder)
    : install_(std::move(installation)), userFolder_(std::move(userFolder)), waitHook_(defaultWaitHook())
{
}

QStringList ImageJController::shellScriptHeader() const
{
    return {QStringLiteral("-jar"), install_.jar, QStringLiteral("-ijpath"), userFolder_};
}

void ImageJController::setTimeLimit(int milliseconds)
{
    timeLimitMs_ = milliseconds < 1 ? 1 : milliseconds;
}

statusT ImageJController::runImageJ(const QStringList& arguments)
{
    if (!install_.usable())
        return errorMessage("ImageJ application must be installed in the Application folder!");
    // ImageJ keeps its plug-ins and macros there; it makes no folder of its own accord.
    QDir().mkpath(QDir(userFolder_).filePath("plugins"));

    RunningScope scope(running_);
    cancelled_.store(false);
    QProcess process;
    // Nothing reads ImageJ's output: sending it nowhere keeps a talkative macro from filling a
    // pipe (and ImageJ from blocking on it) or the memory of this process.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setProgram(install_.java);
    process.setArguments(shellScriptHeader() + arguments);
    process.start();
    if (!process.waitForStarted(-1))
        return errorMessage("ImageJ could not be started: %@", process.errorString());

    // java itself is the child, so a kill ends ImageJ.
    const statusT status = waitForChild(process, timeLimitMs_, waitHook_, cancelled_, nullptr);
    cancelled_.store(false);
    return status;
}

statusT ImageJController::runMacro(const QString& macro, const QString& argument, bool asBatch)
{
    if (!install_.usable())
        return errorMessage("ImageJ application must be installed in the Application folder!");
    QTemporaryFile file;
    if (!writeMacroFile(file, (macro + quitLine()).toUtf8()))
        return kErrGeneral;

    QStringList arguments{asBatch ? QStringLiteral("-batch") : QStringLiteral("-macro"), file.fileName()};
    if (!argument.isEmpty())
        arguments << argument;
    return runImageJ(arguments);
}

statusT ImageJController::doCommand(const QString& command)
{
    return runImageJ({QStringLiteral("-run"), command});
}

statusT ImageJController::installPluginIfNot(const QString& name, const QString& source)
{
    const QString folder = QDir(userFolder_).filePath("plugins/" + name);
    const QString target = QDir(folder).filePath(name + "_.java");
    QFile sourceFile(source);
    if (!sourceFile.open(QIODevice::ReadOnly))
        return kErrGeneral;
    const QByteArray wanted = sourceFile.readAll();
    QFile installed(target);
    const bool equal = installed.open(QIODevice::ReadOnly) && installed.readAll() == wanted;
    installed.close();
    if (equal) {
        const QFileInfo compiled(QDir(folder).filePath(name + "_.class"));
        if (compiled.exists() && compiled.lastModified() > QFileInfo(target).lastModified())
            return 0;
    } else {
        if (!QDir().mkpath(folder))
            return kErrGeneral;
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(wanted) != wanted.size() ||
            !out.flush())
            return kErrGeneral;
    }
    // ImageJ's option values that hold spaces go in square brackets.
    return runMacro(QStringLiteral("run(\"Compile and Run...\", %1);\n").arg(macroString("compile=[" + target + "]")));
}

QString findFiji()
{
    const QString chosen = Pref(QString::fromLatin1(kFijiLauncherPref)).value().toString();
    if (!chosen.isEmpty()) {
        const QFileInfo info(chosen);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    for (const char* name : {"fiji", "ImageJ-linux64"})
        if (const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name)); !found.isEmpty())
            return found;
    for (const QString& folder : {QDir::homePath(), QStringLiteral("/opt")}) {
        const QFileInfo info(QDir(folder).filePath(QStringLiteral("Fiji.app/ImageJ-linux64")));
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return QString();
}

FijiController::FijiController() : FijiController(findFiji()) {}

FijiController::FijiController(QString launcher)
    : launcher_(std::move(launcher)), waitHook_(ImageJController::defaultWaitHook())
{
}

statusT FijiController::runFiji(const QStringList& arguments, QByteArray* output)
{
    if (launcher_.isEmpty() || !QFileInfo(launcher_).isExecutable())
        return errorMessage("Fiji is not available on this computer.");
    cancelled_.store(false);
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setProgram(launcher_);
    process.setArguments(arguments);
    process.start();
    if (!process.waitForStarted(-1))
        return errorMessage("Fiji could not be started: %@", process.errorString());
    const statusT status = waitForChild(process, timeLimitMs_, waitHook_, cancelled_, output);
    cancelled_.store(false);
    return status;
}

statusT FijiController::runHeadless(const QString& argument, QString* output)
{
    QByteArray bytes;
    const statusT status = runFiji({QStringLiteral("--headless"), argument}, &bytes);
    if (output)
        *output = QString::fromUtf8(bytes);
    return status;
}

statusT FijiController::runWithMacro(const QString& macro, const QString& option)
{
    if (launcher_.isEmpty() || !QFileInfo(launcher_).isExecutable())
        return errorMessage("Fiji is not available on this computer.");
    QTemporaryFile file;
    if (!writeMacroFile(file, macro.toUtf8()))
        return kErrGeneral;
    QStringList arguments;
    if (!option.isEmpty())
        arguments << option;
    arguments << file.fileName();
    QByteArray dropped;
    return runFiji(arguments, &dropped);
}

} // namespace imagej
