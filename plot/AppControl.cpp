#include "plot/AppControl.h"
#include "core/sprintfNS.h"
#include "core/textFormat.h"

#include "core/appleScript.h"
#include "platform/files/privateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#include <mutex>
#include <optional>
#include <string>

AppControl::~AppControl() = default;
int64_t AppControl::notSupported() { return 270; }
int64_t AppControl::pasteToSheet() { return 270; }

Rscript::Rscript() : AppControl(QStringLiteral("R")) { ensureRHandler(); }
Rscript::~Rscript() = default;

QString rStatementSource(const QString& appName, const QString& statement)
{
    return QStringLiteral("tell application \"") + appName + QStringLiteral("\"\ncmd \"") + statement +
           QStringLiteral("\"\rend tell");
}

QString rVariableName(const QString& text)
{
    // "cell+TTX" made "cell+TTX_", which R reads as a sum: such a character parts the pieces as
    // a space does. A text without one gives the same name as makeIdentifierNS.
    QString parted = text;
    for (QChar& c : parted)
        if (!(c.isLetter() || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_')))
            c = QLatin1Char(' ');
    return makeIdentifierNS(parted);
}

int64_t sendRStatement(const AppControl& app, const QString& statement, bool invisible)
{
    const QString s = invisible ? QStringLiteral("invisible(") + statement + QStringLiteral(")") : statement;
    return RunAppleScript(rStatementSource(app.appName, s));
}

namespace {

// True when only this user can create or replace entries of the folder: it is
// ours and neither its group nor others may write into it.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

QString rDataFilePath()
{
    // The data file is rewritten in place for every vector. In a folder that
    // others may write into (a shared /tmp), another user could put a link or
    // a file of their own under that name beforehand and have the export
    // overwrite their target or read a vector they planted. Such a folder is
    // used only through a folder of this user's own inside it.
    const QString tmp = QDir::tempPath();
    if (isPrivateFolder(QFile::encodeName(tmp)))
        return QDir(tmp).filePath(QStringLiteral("Rdat"));
    const QString own = QFile::decodeName(QByteArray::fromStdString(
        privateFolderIn(QFile::encodeName(tmp).toStdString(), "qorvane-" + std::to_string(::getuid()))));
    if (own.isEmpty())
        return QString();
    return QDir(own).filePath(QStringLiteral("Rdat"));
}

template <class T>
int64_t writeRawArrayFile(const arrayT<T>& values, const QString& path)
{
    std::FILE* f = std::fopen(path.toUtf8().constData(), "w");
    if (!f)
        return 256;
    bool failed = false;
    const int64_t n = values.count();
    if (n > 0) {
        if (values.interval_ == 1 && values.data()) {
            failed = std::fwrite(values.data(), sizeof(T), static_cast<size_t>(n), f) != static_cast<size_t>(n);
        } else {
            for (int64_t i = 0; i < n && !failed; ++i) {
                const T* e = values.elementAt(i);
                failed = !e || std::fwrite(e, sizeof(T), 1, f) != 1;
            }
        }
    }
    if (std::fclose(f) != 0)
        failed = true;
    return failed ? 256 : 0;
}

template int64_t writeRawArrayFile<double>(const arrayT<double>&, const QString&);
template int64_t writeRawArrayFile<long>(const arrayT<long>&, const QString&);
template int64_t writeRawArrayFile<int32_t>(const arrayT<int32_t>&, const QString&);
template int64_t writeRawArrayFile<unsigned char>(const arrayT<unsigned char>&, const QString&);

namespace {

// The path as it stands inside an R string that itself stands inside the
// AppleScript string: a quote or backslash of the path (the temporary folder
// comes from the environment) must not end either string early.
QString pathInStatement(const QString& path)
{
    QString out;
    for (const QChar c : path) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\\\\\");
        else if (c == QLatin1Char('"'))
            out += QStringLiteral("\\\\\\\"");
        else
            out += c;
    }
    return out;
}

// `name` takes the vector that `readExpression` reads. Inside invisible(...) "name = ..." is
// an argument named `name`, which invisible refuses ("supplied argument name ... does not match
// 'x'"): the quiet form assigns with "<-".
template <class T>
int64_t exportValues(AppControl& app, const T* values, int64_t count, bool invisible, const QString& name,
                     const QString& readExpression)
{
    const QString path = rDataFilePath();
    if (path.isEmpty())
        return errorMessage("The temporary folder \"%@\" cannot be used safely for data handed to R.",
                            QDir::tempPath());
    // R opens the file for reading before it is written, and refuses to open
    // a file that does not exist: on a fresh system the very first vector
    // would fail. An empty file is made first when there is none.
    if (!QFileInfo::exists(path)) {
        if (std::FILE* f = std::fopen(path.toUtf8().constData(), "a"))
            std::fclose(f);
    }
    int64_t st = sendRStatement(
        app, QStringLiteral("to.read = file(\\\"%1\\\", \\\"rb\\\")").arg(pathInStatement(path)));
    if (st != 0)
        return st;
    // The status of the write is not checked: R then reads what the file holds.
    writeRawArrayFile(arrayT<T>(const_cast<T*>(values), count), path);
    st = sendRStatement(app, name + (invisible ? QStringLiteral(" <- ") : QStringLiteral(" = ")) + readExpression,
                        invisible);
    if (st != 0)
        return st;
    return sendRStatement(app, QStringLiteral("close(to.read)"));
}

QString intRead(int64_t count, int size, bool isSigned)
{
    return sprintfNS("readBin(to.read, integer(), n=%ld, size=%ld, signed=%s)", long(count), long(size),
                     isSigned ? "TRUE" : "FALSE");
}

} // namespace

int64_t exportPlotToR(AppControl& app, const QString& name, const double* values, int64_t count, bool invisible)
{
    return exportValues(app, values, count, invisible, name,
                        sprintfNS("readBin(to.read, double(), n=%ld)", long(count)));
}

int64_t exportPlotToR(AppControl& app, const QString& name, const int64_t* values, int64_t count, bool invisible)
{
    return exportValues(app, values, count, invisible, name, intRead(count, 8, true));
}

int64_t exportPlotToR(AppControl& app, const QString& name, const int32_t* values, int64_t count, bool invisible)
{
    return exportValues(app, values, count, invisible, name, intRead(count, 4, true));
}

int64_t exportPlotToR(AppControl& app, const QString& name, const unsigned char* values, int64_t count,
                      bool invisible)
{
    return exportValues(app, values, count, invisible, name, intRead(count, 1, false));
}

// ---- The R process -------------------------------------------------------------------

namespace {

QString rExecutable() { return QStandardPaths::findExecutable(QStringLiteral("R")); }

// The statement carried by `cmd "..."` in a tell block, with the AppleScript
// string escapes (\" and \\) undone.
std::optional<QString> statementOf(const QString& source)
{
    const int k = source.indexOf(QStringLiteral("cmd \""));
    if (k < 0)
        return std::nullopt;
    QString out;
    for (int i = k + 5; i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (c == QLatin1Char('\\') && i + 1 < source.size()) {
            out += source.at(++i);
            continue;
        }
        if (c == QLatin1Char('"'))
            return out;
        out += c;
    }
    return std::nullopt;
}

// A string literal of R holding the text.
QString rQuoted(const QString& s)
{
    QString q = s;
    q.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("\""), QStringLiteral("\\\""));
    q.replace(QStringLiteral("\n"), QStringLiteral("\\n")).replace(QStringLiteral("\r"), QStringLiteral("\\r"));
    return QStringLiteral("\"") + q + QStringLiteral("\"");
}

// One R process for the whole run, started on first use and fed through
// pipes. Each statement is evaluated in R's global environment inside
// tryCatch; a marker line tells when it finished and whether it failed. The
// statement travels as an R string literal and is parsed by R itself, so
// nothing in it can break out of the evaluation.
class RProcess {
public:
    std::optional<QString> run(const QString& statement)
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!ensureStarted())
            return QStringLiteral("R is not available on this system");
        const QString wrapped =
            QStringLiteral("tryCatch({ eval(parse(text=%1), envir=globalenv()); cat(\"\\n@@QVOK@@\\n\") }, "
                           "error=function(e) cat(\"\\n@@QVERR@@\", conditionMessage(e), \"@@QVEND@@\\n\"))\n")
                .arg(rQuoted(statement));
        // R waits for input on the pipe itself (to serve plot windows) and
        // does not see a second line already read into its buffer: every
        // exchange is exactly one line, and the device set-up rides on the first.
        QByteArray line = wrapped.toUtf8();
        if (needSetup_) {
            line.prepend("if (!(nzchar(Sys.getenv('DISPLAY')) && capabilities('X11'))) "
                         "options(device=function(...) grDevices::pdf(file.path(tempdir(), 'Rplots.pdf'))); ");
            needSetup_ = false;
        }
        if (!writeAll(line)) {
            stop();
            return QStringLiteral("R did not answer");
        }
        QByteArray acc;
        for (;;) {
            pollfd pfd{out_, POLLIN, 0};
            const int pr = ::poll(&pfd, 1, 60000);
            if (pr < 0 && errno == EINTR)
                continue;
            if (pr <= 0) {
                stop();
                return QStringLiteral("R did not answer");
            }
            char buf[4096];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                stop();
                return QStringLiteral("R has quit");
            }
            acc.append(buf, int(n));
            if (acc.indexOf("@@QVOK@@") >= 0)
                return QString();
            const int err = acc.indexOf("@@QVERR@@");
            if (err >= 0) {
                const int end = acc.indexOf("@@QVEND@@", err);
                if (end >= 0)
                    return QString::fromUtf8(acc.mid(err + 9, end - err - 9)).trimmed();
            }
        }
    }

private:
    bool writeAll(const QByteArray& b)
    {
        const char* p = b.constData();
        size_t left = size_t(b.size());
        while (left > 0) {
            const ssize_t n = ::write(in_, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            left -= size_t(n);
        }
        return true;
    }

    void stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (in_ >= 0)
            ::close(in_);
        if (out_ >= 0)
            ::close(out_);
        pid_ = -1;
        in_ = out_ = -1;
    }

    bool ensureStarted()
    {
        if (pid_ > 0)
            return true;
        const QByteArray exe = rExecutable().toLocal8Bit();
        if (exe.isEmpty())
            return false;
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return false;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&fa, fromChild[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {exe.constData(), "--no-save", "--no-restore", "--quiet", "--no-readline", "--interactive",
                              nullptr};
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, exe.constData(), &fa, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        if (rc != 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            return false;
        }
        pid_ = pid;
        in_ = toChild[1];
        out_ = fromChild[0];
        // A dead R must not kill the program with SIGPIPE on the next write.
        ::signal(SIGPIPE, SIG_IGN);
        // Plots go to a window when there is a display, else to a PDF file in
        // R's own temporary folder (never into the working folder).
        needSetup_ = true;
        return true;
    }

    std::mutex m_;
    bool needSetup_ = true;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
};

RProcess& rProcess()
{
    static RProcess* p = new RProcess(); // lives until exit; the process ends with the program
    return *p;
}

} // namespace

bool rIsAvailable() { return !rExecutable().isEmpty(); }

void ensureRHandler()
{
    if (hasAppleScriptHandler(QStringLiteral("R")))
        return;
    registerAppleScriptHandler(QStringLiteral("R"), [](const QString& source) -> std::optional<AppleScriptReply> {
        const std::optional<QString> stmt = statementOf(source);
        if (!stmt)
            return std::nullopt;
        const std::optional<QString> r = rProcess().run(*stmt);
        if (!r)
            return std::nullopt;
        return AppleScriptReply::text(*r);
    });
}
