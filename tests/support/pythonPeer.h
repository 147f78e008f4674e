#pragma once
// Runs a Python script with Debian's interpreter (/usr/bin/python3, which has the Debian peer
// modules: stfio, neo, igor, numpy) and hands back what it printed. Tests compare the program's
// files with what these independent readers make of them.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace pypeer {

// True when every module of the comma-separated list imports.
inline bool hasModules(const QString& modules)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import ") + modules});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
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

// Skips the running test when a peer module is missing (every peer is in scripts/debian-packages.txt).
#define QV_REQUIRE_PYTHON_MODULES(modules)                                                       \
    do {                                                                                          \
        if (!pypeer::hasModules(QStringLiteral(modules)))                                          \
            GTEST_SKIP() << "Debian python modules missing: " << modules;                          \
    } while (0)
