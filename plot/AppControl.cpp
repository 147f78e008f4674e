#include "AppControl.h"
#include "sprintfNS.h"

#include "appleScript.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <mutex>
#include <optional>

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

int64_t sendRStatement(const AppControl& app, const QString& statement, bool invisible)
{
    const QString s = invisible ? QStringLiteral("invisible(") + statement + QStringLiteral(")") : statement;
    return RunAppleScript(rStatementSource(app.appName, s));
}

QString rDataFilePath() { return QDir(QDir::tempPath()).filePath(QStringLiteral("Rdat")); }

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

template <class T>
int64_t exportValues(AppControl& app, const QString& name, const T* values, int64_t count, bool invisible,
                     const QString& readStatement)
{
    const QString path = rDataFilePath();
    int64_t st = sendRStatement(app, QStringLiteral("to.read = file(\\\"%1\\\", \\\"rb\\\")").arg(path));
    if (st != 0)
        return st;
    // The status of the write is not checked: R then reads what the file holds.
    writeRawArrayFile(arrayT<T>(const_cast<T*>(values), count), path);
    st = sendRStatement(app, readStatement, invisible);
    if (st != 0)
        return st;
    return sendRStatement(app, QStringLiteral("close(to.read)"));
}

QString intRead(const QString& name, int64_t count, int size, bool isSigned)
{
    return name + sprintfNS(" = readBin(to.read, integer(), n=%ld, size=%ld, signed=%s)", long(count),
                                    long(size), isSigned ? "TRUE" : "FALSE");
}

} // namespace

int64_t exportPlotToR(AppControl& app, const QString& name, const double* values, int64_t count, bool invisible)
{
    return exportValues(app, name, values, count, invisible,
                        name + sprintfNS(" = readBin(to.read, double(), n=%ld)", long(count)));
}

int64_t exportPlotToR(AppControl& app, const QString& name, const int64_t* values, int64_t count, bool invisible)
{
    return exportValues(app, name, values, count, invisible, intRead(name, count, 8, true));
}

int64_t exportPlotToR(AppControl& app, const QString& name, const int32_t* values, int64_t count, bool invisible)
{
    return exportValues(app, name, values, count, invisible, intRead(name, count, 4, true));
}

int64_t exportPlotToR(AppControl& app, const QString& name, const unsigned char* values, int64_t count,
                      bool invisible)
{
    return exportValues(app, name, values, count, invisible, intRead(name, count, 1, false));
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

// One R process for the whole run, started on first use. Each statement is
// evaluated in R's global environment inside tryCatch; a marker line tells
// when it finished and whether it failed. The statement text travels as an R
// string literal and is parsed by R itself, so nothing in it can break out of
// the evaluation.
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
        proc_.write(wrapped.toUtf8());
        QByteArray acc;
        for (;;) {
            if (!proc_.waitForReadyRead(60000)) {
                proc_.kill();
                proc_.waitForFinished(2000);
                return QStringLiteral("R did not answer");
            }
            acc += proc_.readAllStandardOutput();
            const int ok = acc.indexOf("@@QVOK@@");
            if (ok >= 0)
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
    bool ensureStarted()
    {
        if (proc_.state() == QProcess::Running)
            return true;
        const QString exe = rExecutable();
        if (exe.isEmpty())
            return false;
        proc_.setProgram(exe);
        proc_.setArguments({QStringLiteral("--no-save"), QStringLiteral("--no-restore"), QStringLiteral("--quiet"),
                            QStringLiteral("--no-readline"), QStringLiteral("--interactive")});
        proc_.setProcessChannelMode(QProcess::SeparateChannels);
        proc_.start();
        if (!proc_.waitForStarted(10000))
            return false;
        // Plots go to a window when there is a display, else to a PDF file in
        // R's own temporary folder (never into the working folder).
        proc_.write("if (!(nzchar(Sys.getenv('DISPLAY')) && capabilities('X11'))) "
                    "options(device=function(...) grDevices::pdf(file.path(tempdir(), 'Rplots.pdf')))\n");
        return true;
    }

    std::mutex m_;
    QProcess proc_;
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
