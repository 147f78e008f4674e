#pragma once
// A tracer configuration file of the test's own (the volume rendering reads it before it makes
// splats), optionally with a "splats" group; the previous path comes back at the end.

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

struct ViewerConfigFile {
    QTemporaryDir dir;
    QString previous;
    QString path;
    explicit ViewerConfigFile(const QByteArray& text = QByteArray())
    {
        previous = mainTracerState().configPath;
        path = dir.filePath(QStringLiteral("config"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        mainTracerState().configPath = path;
        viewer3dResetForTest();
    }
    QByteArray text() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    ~ViewerConfigFile()
    {
        mainTracerState().configPath = previous;
        viewer3dResetForTest();
    }
};

// The viewer's hooks and the keys' hooks as they were before a test installed the viewer's
// commands, put back at the end (the commands themselves go back with NsCommandRegistryGuard).
#include "lib/QvNeuron/ns/src/gui/nskeys.h"

struct ViewerHooksGuard {
    Viewer3dHooks viewer = viewer3dHooks();
    NsKeyHooks keys = nsKeyHooks();
    ~ViewerHooksGuard()
    {
        viewer3dSetHooks(&viewer);
        nsKeyHooks() = keys;
    }
};
