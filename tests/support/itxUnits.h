#pragma once
// The units of each wave of an Igor Text file as Debian's Python reads them (the file as the
// UTF-8 text Igor Pro reads it, the SetScale commands after each wave block parsed there), apart
// from the program's own writer and reader: name → data units and name → x units.

#include "tests/support/pythonPeer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>

inline constexpr const char* kItxUnitsScript = R"PY(
import json, re, sys
text = open(sys.argv[1], encoding='utf-8').read()
data, x = {}, {}
body = r'"((?:[^"\\]|\\.)*)"'
for line in text.splitlines():
    if not line.startswith('X '):
        continue
    for command in line[2:].split(';'):
        command = command.strip()
        m = re.match(r'SetScale d [^,]+,[^,]+,' + body + r',\s*(\S+)$', command)
        if m:
            data[m.group(2)] = m.group(1)
        m = re.match(r'SetScale/P x [^,]+,[^,]+,' + body + r',\s*(\S+)$', command)
        if m:
            x[m.group(2)] = m.group(1)
print(json.dumps({'data': data, 'x': x}))
)PY";

struct ItxUnits {
    QString error;  // empty when Python read the file
    QMap<QString, QString> data, x;
};

inline ItxUnits readItxUnitsWithPython(const QString& path)
{
    ItxUnits u;
    const QString out = pypeer::run(QString::fromUtf8(kItxUnitsScript), {path});
    const QJsonDocument doc = QJsonDocument::fromJson(out.toUtf8());
    if (!doc.isObject()) {
        u.error = out.isEmpty() ? QStringLiteral("no output") : out;
        return u;
    }
    const QJsonObject o = doc.object();
    for (const char* k : {"data", "x"}) {
        const QJsonObject m = o.value(QLatin1String(k)).toObject();
        for (auto it = m.begin(); it != m.end(); ++it)
            (k[0] == 'd' ? u.data : u.x).insert(it.key(), it.value().toString());
    }
    return u;
}
