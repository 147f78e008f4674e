#pragma once
// The EEG viewer's video still. Recording systems write a list of the videos made with an EEG
// beside it ("<base>.VF2.xml"); the view shows one frame, the middle one, of the first listed
// video, taken at its first drawing. A missing list, an unreadable video or a frame that cannot
// be made leave the view empty; nothing is reported.

#include "platform/gui/ViewNS.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <ctime>
#include <memory>
#include <vector>

class MovieReader;

struct EEGVideoInfo {
    QUrl url;
    std::tm startTime{};
    std::tm endTime{};
};

class EEGVideoView : public ViewNS {
    Q_OBJECT
public:
    explicit EEGVideoView(QWidget* parent = nullptr);
    ~EEGVideoView() override;

    // Keeps the URL and reads the video list beside it (none when missing or unreadable).
    void setupWithEEGfile(const QUrl& eegURL);
    void drawRect(GraphicsContextNS& ctx, const QRectF& dirty) override;

    // The list file of an EEG file: its extension replaced by "VF2.xml".
    static QString videoListPath(const QUrl& eegURL);
    // "YYMMDDhhmmss": years since 2000, month 1-12, day, hour, minute, second; a field that
    // does not start with a digit reads as 0.
    static std::tm parseTime(const QString& text);
    // Parses the list's XML text; `folder` is the EEG file's folder.
    static std::vector<EEGVideoInfo> parseList(const QByteArray& xml, const QString& folder);

    // Null until the first entry was found.
    const std::vector<EEGVideoInfo>* videoInfo() const { return hasList_ ? &videoInfo_ : nullptr; }
    QUrl eegURL() const { return eegURL_; }
    // The still, made at the first drawing (null before or when none could be made).
    const QImage& still() const { return still_; }
    // Makes the still now if it was not tried yet; false when there is none.
    bool prepareStill();

private:
    QUrl eegURL_;
    std::vector<EEGVideoInfo> videoInfo_;
    bool hasList_ = false;
    bool tried_ = false;
    QImage still_;
};
