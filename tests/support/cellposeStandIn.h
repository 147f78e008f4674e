#pragma once
// Stand-ins for a Python interpreter with Cellpose (Cellpose is not packaged): scripts written
// into a test's folder and named by the preference "cellposePython" for the test's scope.

#include "sequence/core/SeqImageCellpose.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes `body` (a Python script) as an executable file `name` in `folder`; its path.
inline QString writeCellposeStandIn(const QString& folder, const QString& name, const QByteArray& body)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write("#!/usr/bin/python3\n");
    f.write(body);
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// An interpreter that notes each question ("asked" lines in `asked`), then answers only once
// the file `release` exists: Cellpose is there when `there`.
inline QByteArray cellposeHeldBackAnswer(const QString& asked, const QString& release, bool there)
{
    return QStringLiteral("import sys, os, time\n"
                          "if sys.argv[1:2] == ['-c']:\n"
                          "    open('%1', 'a').write('asked\\n')\n"
                          "    for i in range(3000):\n"
                          "        if os.path.exists('%2'):\n"
                          "            break\n"
                          "        time.sleep(0.02)\n"
                          "    sys.exit(%3)\n"
                          "sys.exit(2)\n")
        .arg(asked, release, there ? QStringLiteral("0") : QStringLiteral("3"))
        .toUtf8();
}

// Names the interpreter in "cellposePython" while it lives; none after.
struct CellposePythonScope {
    explicit CellposePythonScope(const QString& interpreter)
    {
        Pref(QStringLiteral("cellposePython")).setValue(interpreter);
    }
    ~CellposePythonScope() { Pref(QStringLiteral("cellposePython")).setValue(QVariant()); }
};

// Asks for the interpreter's answer and services the main queue until it is known (at most
// 60 s); the answer (0 when none came).
inline int awaitCellposeAnswer(const QString& interpreter)
{
    int state = cellposeAvailability(interpreter);
    qvRunMainQueueUntil([&] { return (state = cellposeAvailability(interpreter)) != 0; },
                        dispatch_time(DISPATCH_TIME_NOW, int64_t(60) * NSEC_PER_SEC));
    return state;
}
