#pragma once
// The tracer's start-up run on a data folder of the test's own (no resource defaults there, so
// the program's built-in configuration is used), and everything it set put back afterwards.

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"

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
    TracerDataFolder(const TracerDataFolder&) = delete;
    TracerDataFolder& operator=(const TracerDataFolder&) = delete;
    bool started = false;
};
