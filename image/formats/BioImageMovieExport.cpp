#include "image/formats/BioImageMovieExport.h"

#include "core/openSources.h"

#include "platform/movie/MovieWriter.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace BioImageMovieExport {
namespace {

// The image's rendered display of its current frame, as the window shows it without overlays.
bool movieDisplayPicture(SeqImageOnDisk& img, std::vector<uint8_t>& bgra, int& w, int& h)
{
    if (img.renderFrame(-1, nullptr) != 0)
        return false;
    w = std::abs(img.imageRect.s.x);
    h = std::abs(img.imageRect.s.y);
    const int64_t n = int64_t(w) * h;
    // The window renders its own frame again when it paints.
    img.dispBufferStale = true;
    if (n <= 0 || img.dispRgb32.count() != n)
        return false;
    bgra.resize(size_t(n) * 4);
    std::memcpy(bgra.data(), img.dispRgb32.data(), bgra.size());
    return true;
}

// Fits a picture of another size into the movie's frame: cut at the right and bottom, the rest
// black. The window's picture keeps its size while exporting, so this guards only odd cases.
void movieFitPicture(std::vector<uint8_t>& bgra, int w, int h, int movieW, int movieH)
{
    std::vector<uint8_t> out(size_t(movieW) * size_t(movieH) * 4, 0);
    const int cw = std::min(w, movieW), ch = std::min(h, movieH);
    for (int y = 0; y < ch; ++y)
        std::memcpy(out.data() + size_t(y) * size_t(movieW) * 4, bgra.data() + size_t(y) * size_t(w) * 4,
                    size_t(cw) * 4);
    bgra.swap(out);
}

} // namespace

std::function<PictureSource(SeqImageOnDisk*)>& threeDPictureSource()
{
    static std::function<PictureSource(SeqImageOnDisk*)> source;
    return source;
}

std::function<PictureSource(SeqImageOnDisk*)>& windowPictureSource()
{
    static std::function<PictureSource(SeqImageOnDisk*)> source;
    return source;
}

double movieTimeMs(double packetRecordSec, double firstRecordSec, double frameMs, double packetFirstFrameMs)
{
    return (packetRecordSec - firstRecordSec) * 1000.0 + frameMs - std::trunc(packetFirstFrameMs);
}

double movieSpeed(double speed) { return speed > 0 && std::isfinite(speed) ? speed : 1.0; }

int64_t presentationMs(double tMs, double speed) { return saturatingTrunc<int64_t>(tMs / movieSpeed(speed)); }

const std::vector<const char*>& movieCodecNames()
{
    static const std::vector<const char*> names = {"H.264"};
    return names;
}

const std::vector<const char*>& movieQualityNames()
{
    static const std::vector<const char*> names = {"Low", "Medium", "High", "Best"};
    return names;
}

int movieQualityRateFactor(int quality)
{
    static const int factors[] = {28, 23, 18, 12};
    return quality >= 1 && quality <= 4 ? factors[quality - 1] : 18;
}

statusT exportMovie(SeqImageOnDisk* image, const fileT& file, long first, long last, int segmentCount, bool threeD,
                    int makerArg1, int makerArg2, float speed, const PictureSource& source)
{
    // Every codec offered is H.264: the codec choice changes nothing the writer does.
    (void)makerArg1;
    if (!image)
        return kErrGeneral;
    SeqImageOnDisk& img = *image;
    // The 3-D check comes before anything touches the target.
    if (threeD && (!source.available || !source.picture))
        return kErrGeneral;
    fileT target(file);
    target.setupURL();
    if (!target.url.isLocalFile())
        return kErrGeneral;
    const std::string path = target.url.toLocalFile().toStdString();
    if (img.frameCount < 1)
        return kErrGeneral;
    if (const statusT st = refuseOpenSource(target.url.toLocalFile()))
        return st;

    auto picture = [&](std::vector<uint8_t>& px, int& w, int& h) {
        return source.picture ? source.picture(px, w, h) : movieDisplayPicture(img, px, w, h);
    };

    int64_t keptFrame = img.currentFrame;
    int64_t frame = segmentCount >= 1 ? 0 : std::clamp<int64_t>(first, 0, img.frameCount - 1);
    img.selectFrame(frame, false);
    const double firstRecordSec = double(img.recordTimeSec);
    double packetRecordSec = firstRecordSec;
    double packetFirstFrameMs = img.frameTimeSec(frame);

    MovieWriter writer;
    std::vector<uint8_t> px;
    double t = 0, previousT = 0, lastDuration = 0;
    bool any = false;
    statusT status = 0;
    auto failWith = [&](const std::string& reason) {
        return errorMessage("The movie could not be written: %@", QString::fromStdString(reason));
    };

    for (int segment = 0;; ++segment) {
        const int64_t lastFrame = segmentCount >= 1 ? img.frameCount - 1 : std::min<int64_t>(last, img.frameCount - 1);
        int64_t entries = 0;
        const uint8_t* table = img.frameTable(0, &entries);
        for (; frame <= lastFrame; ++frame) {
            img.selectFrame(frame, false);
            if (table && frame < entries && table[size_t(frame) * 8] != 0)
                continue;
            int w = 0, h = 0;
            if (!picture(px, w, h) || w < 1 || h < 1 || px.size() < size_t(w) * size_t(h) * 4)
                continue;
            t = movieTimeMs(packetRecordSec, firstRecordSec, img.frameTimeSec(frame), packetFirstFrameMs);
            if (!writer.isOpen()) {
                // The movie takes the size of the first picture; the encoder is told the mean
                // frame rate of the frames of this packet.
                MovieWriter::Settings settings;
                settings.crf = movieQualityRateFactor(makerArg2);
                const int64_t n = lastFrame - frame;
                const double span = (img.frameTimeSec(lastFrame) - img.frameTimeSec(frame)) / movieSpeed(speed);
                if (n > 0 && span > 0)
                    settings.frameRate = double(n) * 1000.0 / span;
                if (const int st = writer.open(path, w, h, settings); st != 0) {
                    status = st == 270 ? kErrNotSupported : failWith(writer.errorText());
                    break;
                }
            } else if (w != writer.width() || h != writer.height()) {
                movieFitPicture(px, w, h, writer.width(), writer.height());
                w = writer.width();
                h = writer.height();
            }
            if (writer.append(px.data(), int64_t(w) * 4, presentationMs(t, speed)) != 0) {
                status = failWith(writer.errorText());
                break;
            }
            if (any)
                lastDuration = t - previousT;
            previousT = t;
            any = true;
        }
        img.selectFrame(keptFrame, false);
        if (status || segmentCount < 1 || segment + 1 >= segmentCount)
            break;
        if (img.stepPacket(true, true) != 0)
            break;
        keptFrame = img.currentFrame;
        frame = 0;
        img.selectFrame(0, false);
        packetRecordSec = double(img.recordTimeSec);
        packetFirstFrameMs = img.frameTimeSec(0);
    }
    img.selectFrame(keptFrame, false);

    if (status) {
        writer.abandon();
        return status;
    }
    if (!writer.isOpen())
        return errorMessage("The movie could not be written: no frame could be drawn.");
    // The last frame lasts as long as the one before it; a movie of one frame lasts the
    // image's frame interval (not the writer's least duration of 1 ms).
    if (writer.framesWritten() == 1)
        lastDuration = std::max(0.0, double(img.frameIntervalTicks()) * img.timeUnitMs);
    if (writer.finish(presentationMs(t + lastDuration, speed)) != 0)
        return failWith(writer.errorText());
    return 0;
}

} // namespace BioImageMovieExport
