#include "ephys/formats/view/EEGVideoView.h"

#include "platform/gui/GraphicsContextNS.h"
#include "platform/movie/MovieReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <cmath>
#include <cstring>

EEGVideoView::EEGVideoView(QWidget* parent) : ViewNS(parent) {}

EEGVideoView::~EEGVideoView() = default;

QString EEGVideoView::videoListPath(const QUrl& eegURL)
{
    const QFileInfo info(eegURL.toLocalFile());
    return info.dir().filePath(info.completeBaseName() + ".VF2.xml");
}

std::tm EEGVideoView::parseTime(const QString& text)
{
    int f[6] = {0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 6; ++k) {
        const QString two = text.mid(2 * k, 2);
        if (two.isEmpty() || !two[0].isDigit())
            continue;
        int v = two[0].digitValue();
        if (two.size() > 1 && two[1].isDigit())
            v = v * 10 + two[1].digitValue();
        f[k] = v;
    }
    std::tm t{};
    t.tm_year = f[0] + 100;
    t.tm_mon = f[1] - 1;
    t.tm_mday = f[2];
    t.tm_hour = f[3];
    t.tm_min = f[4];
    t.tm_sec = f[5];
    return t;
}

std::vector<EEGVideoInfo> EEGVideoView::parseList(const QByteArray& xml, const QString& folder)
{
    std::vector<EEGVideoInfo> list;
    QXmlStreamReader r(xml);
    QString element;
    QString text;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::StartElement) {
            element = r.name().toString();
            text.clear();
            if (element == "VideoElement")
                list.push_back(EEGVideoInfo{});
        } else if (token == QXmlStreamReader::Characters) {
            text += r.text();
        } else if (token == QXmlStreamReader::EndElement) {
            const QString name = r.name().toString();
            // The text of an element is everything between its own tags, in however many pieces.
            if (!list.empty() && name == element) {
                EEGVideoInfo& e = list.back();
                if (name == "VideoFile") {
                    QString rel = text;
                    rel.replace('\\', '/');
                    // The name is appended to the recording's folder: a leading separator
                    // ("\\VIDEO\\REC0001.mp4") still names the folder's own VIDEO, not the root's.
                    while (rel.startsWith('/'))
                        rel.remove(0, 1);
                    e.url = QUrl::fromLocalFile(rel.isEmpty() ? folder : QDir(folder).filePath(rel));
                } else if (name == "StartTime") {
                    e.startTime = parseTime(text);
                } else if (name == "EndTime") {
                    e.endTime = parseTime(text);
                }
            }
            element.clear();
            text.clear();
        }
    }
    return list;
}

void EEGVideoView::setupWithEEGfile(const QUrl& eegURL)
{
    eegURL_ = eegURL;
    videoInfo_.clear();
    hasList_ = false;
    tried_ = false;
    still_ = QImage();
    QFile f(videoListPath(eegURL));
    if (!f.open(QIODevice::ReadOnly))
        return;
    videoInfo_ = parseList(f.readAll(), QFileInfo(eegURL.toLocalFile()).absolutePath());
    hasList_ = !videoInfo_.empty();
}

bool EEGVideoView::prepareStill()
{
    if (!hasList_)
        return false;
    if (!tried_) {
        tried_ = true;
        MovieReader movie;
        if (movie.open(videoInfo_.front().url.toLocalFile().toStdString()) == 0 && movie.width() > 0) {
            const double d = movie.durationSec();
            // The middle of the movie, on a 1/600-second grid.
            const double at = std::isfinite(d) ? std::round(d / 2 * 600.0) / 600.0 : 0.0;
            std::vector<uint8_t> rgba;
            int w = 0, h = 0;
            if (movie.frameAt(at, rgba, w, h) == 0 && w > 0 && h > 0) {
                QImage img(w, h, QImage::Format_RGBA8888);
                for (int y = 0; y < h; ++y)
                    std::memcpy(img.scanLine(y), rgba.data() + size_t(y) * size_t(w) * 4, size_t(w) * 4);
                still_ = img;
            }
        }
    }
    return !still_.isNull();
}

void EEGVideoView::drawRect(GraphicsContextNS& ctx, const QRectF&)
{
    if (!prepareStill())
        return;
    ctx.drawImage(bounds(), still_);
}
