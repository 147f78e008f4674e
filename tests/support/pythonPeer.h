#pragma once
// Runs Debian's Python (/usr/bin/python3, which has numpy and scipy) on a script with bytes on
// its standard input, for tests that compare with a reference computed there. The peer modules
// (numpy, scipy, stfio, neo, igor …) are in scripts/debian-packages.txt, so a missing one fails.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

// `arguments` follow the interpreter on its command line (fixed text of the test, quoted by
// the caller). True when Python ran and exited with 0; `output` then holds what it printed.
inline bool runPython(const std::string& arguments, const std::string& input, std::string* output)
{
    char path[] = "/tmp/qvPythonInputXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, input.data(), input.size()) == ssize_t(input.size());
    ::close(fd);
    bool ok = false;
    if (written) {
        const std::string cmd = "/usr/bin/python3 " + arguments + " < '" + path + "'";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[65536];
            size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, p)) > 0)
                output->append(buf, got);
            ok = pclose(p) == 0;
        }
    }
    std::remove(path);
    return ok;
}
// Runs the Python source `script` (written to a private temporary file) with `arguments` after
// it and `input` on its standard input; as runPython.
inline bool runPythonScript(const char* script, const std::string& input, const std::string& arguments,
                            std::string* output)
{
    char path[] = "/tmp/qvPythonScriptXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    const size_t n = std::char_traits<char>::length(script);
    const bool written = ::write(fd, script, n) == ssize_t(n);
    ::close(fd);
    const bool ran = written && runPython(std::string(path) + " " + arguments, input, output);
    std::remove(path);
    return ran;
}

namespace pypeer {

// True when every module of the comma-separated list imports. A list found once is not asked of
// Python again in the same process: the tests of a file ask for the same modules before each test.
inline bool hasModules(const QString& modules)
{
    static std::mutex lock;
    static std::set<QString> found;
    {
        const std::lock_guard<std::mutex> held(lock);
        if (found.count(modules))
            return true;
    }
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import ") + modules});
    const bool imported = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (imported) {
        const std::lock_guard<std::mutex> held(lock);
        found.insert(modules);
    }
    return imported;
}

// Runs the script with the arguments (sys.argv[1:]); standard output, or the error output with
// "ERROR: " in front when the script failed.
inline QString run(const QString& script, const QStringList& args = {})
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("-c"), QStringLiteral("import warnings\nwarnings.simplefilter('ignore')\n") + script} +
                args);
    if (!p.waitForFinished(120000))
        return QStringLiteral("ERROR: time-out");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("ERROR: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace pypeer

// Fails the running test when a peer module is missing: the test command installs every peer.
#define QV_REQUIRE_PYTHON_MODULES(modules)                                                       \
    do {                                                                                          \
        if (!pypeer::hasModules(QStringLiteral(modules)))                                          \
            GTEST_FAIL() << "Debian python modules missing (see scripts/debian-packages.txt): " << modules; \
    } while (0)
