#pragma once
// Igor Text read back by numpy in Debian's Python (/usr/bin/python3), apart from the program's
// own writer and the C++ reader of itxReader.h: each WAVES block's points as numpy parses its
// lines, and the X lines. The script prints one JSON object: "waves" maps each name to its
// points (null for NaN), "commands" lists the X lines without "X ".

#include "tests/support/pythonPeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>
#include <map>
#include <string>
#include <vector>

inline constexpr const char* kItxNumpyScript = R"PY(
import io, json, math, re, sys
import numpy as np
lines = open(sys.argv[1], encoding='utf-8').read().splitlines()
if not lines or lines[0].strip() != 'IGOR':
    sys.exit('not Igor Text')
waves, commands, i = {}, [], 1
while i < len(lines):
    line = lines[i]
    if line.startswith('WAVES'):
        head, names = re.split(r'\s+', line, maxsplit=1)
        assert lines[i + 1].strip() == 'BEGIN'
        j = i + 2
        while lines[j].strip() != 'END':
            j += 1
        body = '\n'.join(lines[i + 2:j])
        points = np.loadtxt(io.StringIO(body), dtype=np.float64, ndmin=1) if body.strip() else np.zeros(0)
        waves[names.strip()] = [None if math.isnan(v) else float(v) for v in points.ravel()]
        i = j + 1
        continue
    if line.startswith('X '):
        commands.append(line[2:])
    i += 1
print(json.dumps({'waves': waves, 'commands': commands}))
)PY";

struct ItxByNumpy {
    bool ok = false;
    std::string error;
    std::map<std::string, std::vector<double>> waves;   // NaN where numpy read NaN
    std::vector<std::string> commands;
};

inline ItxByNumpy readItxWithNumpy(const QString& path)
{
    ItxByNumpy r;
    std::string out;
    if (!runPythonScript(kItxNumpyScript, std::string(), "'" + path.toStdString() + "'", &out)) {
        r.error = "python failed: " + out;
        return r;
    }
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    const QJsonObject waves = o.value(QStringLiteral("waves")).toObject();
    for (auto it = waves.begin(); it != waves.end(); ++it) {
        std::vector<double>& v = r.waves[it.key().toStdString()];
        for (const QJsonValue& x : it.value().toArray())
            v.push_back(x.isNull() ? NAN : x.toDouble());
    }
    for (const QJsonValue& c : o.value(QStringLiteral("commands")).toArray())
        r.commands.push_back(c.toString().toStdString());
    r.ok = true;
    return r;
}
