#pragma once
// How far the physical values of an ABF file, as Stimfit's stfio and neo's AxonIO read them,
// lie from the values a test expects: every channel's sweeps one after another.

#include "tests/support/pythonPeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <vector>

struct AbfPeerDifference {
    bool read = false;     // both readers ran and found the expected channels and lengths
    double stfio = 1e300;  // the largest |read - expected| over all channels and samples
    double neo = 1e300;
    QString output;        // what the script printed, for the failure message
};

// `expected[c]` holds channel c's values, sweep after sweep.
inline AbfPeerDifference abfPeerDifference(const QString& path, const std::vector<std::vector<double>>& expected)
{
    QJsonArray channels;
    for (const std::vector<double>& c : expected) {
        QJsonArray values;
        for (double v : c)
            values.append(v);
        channels.append(values);
    }
    const QString script = QStringLiteral(
        "import sys, json, numpy as np, stfio, neo\n"
        "e = [np.array(c, dtype=float) for c in json.loads(sys.argv[2])]\n"
        "def worst(got):\n"
        "  if len(got) != len(e) or any(len(g) != len(x) for g, x in zip(got, e)):\n"
        "    return 'shape ' + ' '.join(str(len(g)) for g in got)\n"
        "  return repr(max(float(np.abs(g - x).max()) for g, x in zip(got, e)))\n"
        "r = stfio.read(sys.argv[1], 'abf')\n"
        "print('stfio', worst([np.concatenate([np.asarray(s, dtype=float) for s in r[c]]) for c in range(len(r))]))\n"
        "blk = neo.io.AxonIO(sys.argv[1]).read_block(lazy=False)\n"
        "segs = [np.hstack([np.asarray(a.magnitude, dtype=float) for a in s.analogsignals]) for s in blk.segments]\n"
        "print('neo', worst([np.concatenate([s[:, c] for s in segs]) for c in range(segs[0].shape[1])]))\n");
    AbfPeerDifference d;
    d.output = pypeer::run(script, {path, QString::fromUtf8(QJsonDocument(channels).toJson(QJsonDocument::Compact))});
    const QStringList lines = d.output.trimmed().split('\n');
    if (lines.size() != 2 || !lines[0].startsWith("stfio ") || !lines[1].startsWith("neo "))
        return d;
    bool a = false, b = false;
    d.stfio = lines[0].mid(6).toDouble(&a);
    d.neo = lines[1].mid(4).toDouble(&b);
    d.read = a && b;
    return d;
}
