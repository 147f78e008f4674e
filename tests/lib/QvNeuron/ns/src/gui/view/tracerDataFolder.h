#pragma once
// The tracer's start-up run on a data folder of the test's own (no resource defaults there, so
// the program's built-in configuration is used), and everything it set put back afterwards.

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"

#include <QByteArray>
#include <QFile>
#include <QString>

struct TracerDataFolder {
    explicit TracerDataFolder(const QString& root)
    {
        nsSetTracerDataRoot(root + QStringLiteral("/data"));
        nsSetTracerResourceFolder(root + QStringLiteral("/resources"));
        started = startNeuronTracer();
    }
    ~TracerDataFolder()
    {
        nsResetTracerStartup();
        nsSetTracerDataRoot(QString());
        nsSetTracerResourceFolder(QString());
        mainTracerState().configPath.clear();
        mainTracerState().settingsPath.clear();
    }
    // The configuration with one group (text from its "[name]" line on) in place of the one it
    // held: the reader refuses a file that names a group twice.
    static bool setConfigGroup(const QByteArray& group)
    {
        QFile file(mainTracerState().configPath);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = file.readAll();
        file.close();
        const QByteArray head = group.left(group.indexOf('\n') + 1);
        QByteArray kept;
        bool inGroup = false;
        for (const QByteArray& line : text.split('\n')) {
            if (line.startsWith('['))
                inGroup = line + '\n' == head;
            if (!inGroup)
                kept += line + '\n';
        }
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        return file.write(kept + '\n' + group) == kept.size() + 1 + group.size();
    }
    TracerDataFolder(const TracerDataFolder&) = delete;
    TracerDataFolder& operator=(const TracerDataFolder&) = delete;
    bool started = false;
};
