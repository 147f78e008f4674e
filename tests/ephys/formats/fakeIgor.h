#pragma once
// A stand-in for Igor Pro in the transfer tests: it records the commands it receives, reads the
// wave files it is told to load, and answers "Save" with prepared files.

#include "ephys/formats/igorHost.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

// The POSIX path of a path in the ':' form Igor Pro receives.
inline QString posixOf(const QString& colonPath) { return "/" + QString(colonPath).replace(':', '/'); }

// Plays Igor Pro: records the commands, and answers LoadWave by reading the file back, Save by
// writing a prepared file at the path.
struct FakeIgor : IgorHost {
    QStringList commands;
    bool installed = true;
    int failLoads = 0;     // LoadWave commands that fail (status 300) before one succeeds
    int launches = 0;
    int activations = 0;   // times it was brought to the front
    std::vector<unsigned char> toSave;  // the file "Save" writes
    std::map<QString, std::vector<unsigned char>> saveByName;  // or, when set, the file of each name
    std::function<void(const QString& path)> onLoad;
    // When set, answers a command first: a status, or -1 for the usual answer.
    std::function<statusT(const QString& command)> reply;
    bool isInstalled() override { return installed; }
    void activate() override { ++activations; }
    QStringList topGraphWaves;   // the waves of the front graph, answered one per query
    statusT query(const QString& c, QString* reply) override
    {
        commands << c;
        const QRegularExpression index(QStringLiteral("^Print WaveName\\(\"\", (\\d+), 1\\)$"));
        const QRegularExpressionMatch m = index.match(c);
        const int i = m.hasMatch() ? m.captured(1).toInt() : -1;
        if (reply)
            *reply = i >= 0 && i < topGraphWaves.size() ? topGraphWaves[i] : QString();
        return 0;
    }
    bool launch() override
    {
        ++launches;
        return true;
    }
    statusT doScript(const QString& c) override
    {
        commands << c;
        if (reply) {
            const statusT st = reply(c);
            if (st != -1)
                return st;
        }
        if (c.startsWith("LoadWave")) {
            const int q = c.indexOf('"');
            if (onLoad)
                onLoad(posixOf(c.mid(q + 1, c.size() - q - 2)));
            if (failLoads > 0) {
                --failLoads;
                return 300;
            }
        }
        if (c.startsWith("Save/C/O ")) {
            const int q = c.indexOf('"');
            const QString name = c.mid(9, c.indexOf(" as ") - 9);
            const auto& bytes = saveByName.count(name) ? saveByName[name] : toSave;
            QFile f(posixOf(c.mid(q + 1, c.size() - q - 2)));
            if (!bytes.empty() && f.open(QIODevice::WriteOnly))
                f.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        }
        return 0;
    }
};

struct HostGuard {
    explicit HostGuard(IgorHost* h) { setIgorHost(h); }
    ~HostGuard() { setIgorHost(nullptr); }
};

