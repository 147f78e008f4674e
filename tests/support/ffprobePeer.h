#pragma once
// Runs FFmpeg's own tools (Debian's ffmpeg package, listed in scripts/debian-packages.txt) on
// movies the tests wrote or need: ffprobe describes a movie independently of the program's
// reader, ffmpeg makes fixtures that the program cannot make itself (audio, key-frame spacing).
// Arguments go to the program directly, never through a shell.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace ffpeer {

struct ProbedStream {
    QString type;           // "video" or "audio"
    QString codec;
    int width = 0, height = 0;
    QString timeBase;       // "1/1000"
    double startSec = 0;
    double durationSec = 0;
    std::vector<int64_t> framePts;       // decoded frames, in time-base ticks
    std::vector<double> framePtsSec;
};

struct ProbedMovie {
    bool ok = false;
    QString formatName;     // "mov,mp4,m4a,3gp,3g2,mj2"
    QString majorBrand;     // "qt  ", "isom", "M4A "
    double durationSec = 0;
    std::vector<ProbedStream> streams;
    const ProbedStream* first(const QString& type) const
    {
        for (const ProbedStream& s : streams)
            if (s.type == type)
                return &s;
        return nullptr;
    }
};

inline QString runTool(const QString& tool, const QStringList& args, bool* ok)
{
    QProcess p;
    p.start(tool, args);
    *ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Streams, their decoded frames and the container of a movie.
inline ProbedMovie probe(const QString& path)
{
    ProbedMovie m;
    bool ok = false;
    const QString json = runTool(QStringLiteral("/usr/bin/ffprobe"),
                                 {"-v", "error", "-show_format", "-show_streams", "-show_frames", "-show_entries",
                                  "frame=stream_index,pts,pts_time,media_type", "-of", "json", path},
                                 &ok);
    if (!ok)
        return m;
    const QJsonObject root = QJsonDocument::fromJson(json.toUtf8()).object();
    const QJsonObject format = root.value("format").toObject();
    m.formatName = format.value("format_name").toString();
    m.majorBrand = format.value("tags").toObject().value("major_brand").toString();
    m.durationSec = format.value("duration").toString().toDouble();
    std::vector<int> indexOf;
    for (const QJsonValue v : root.value("streams").toArray()) {
        const QJsonObject s = v.toObject();
        ProbedStream p;
        p.type = s.value("codec_type").toString();
        p.codec = s.value("codec_name").toString();
        p.width = s.value("width").toInt();
        p.height = s.value("height").toInt();
        p.timeBase = s.value("time_base").toString();
        p.startSec = s.value("start_time").toString().toDouble();
        p.durationSec = s.value("duration").toString().toDouble();
        m.streams.push_back(p);
    }
    for (const QJsonValue v : root.value("frames").toArray()) {
        const QJsonObject f = v.toObject();
        const int index = f.value("stream_index").toInt();
        if (index < 0 || size_t(index) >= m.streams.size())
            continue;
        m.streams[size_t(index)].framePts.push_back(int64_t(f.value("pts").toDouble()));
        m.streams[size_t(index)].framePtsSec.push_back(f.value("pts_time").toString().toDouble());
    }
    m.ok = true;
    return m;
}

// Runs /usr/bin/ffmpeg quietly with the arguments; true when it succeeded.
inline bool ffmpeg(const QStringList& args)
{
    bool ok = false;
    runTool(QStringLiteral("/usr/bin/ffmpeg"), QStringList{"-v", "error", "-y"} + args, &ok);
    return ok;
}

} // namespace ffpeer
