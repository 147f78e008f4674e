#include "sequence/plots/SeqImageIgorParticles.h"

#include "ephys/formats/IgorWave.h"
#include "ephys/formats/igorCommandBuffer.h"
#include "ephys/formats/igorHost.h"
#include "scripting/igorText.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/measure/SeqImageParticles.h"
#include "sequence/plots/SeqImageIgorExport.h"
#include "core/sprintfNS.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kIgorParticleImage = "qvrn_tempimage";

// Igor Pro's ImageThreshold method (/M) of a particle method.
int igorThresholdMethod(int32_t method)
{
    return method == 2 ? 1 : method == 3 ? 4 : 5;
}

// A wave Igor Pro saves and the program reads back, as its raw bytes.
statusT igorReadWaveBytes(const char* name, std::vector<unsigned char>* out)
{
    IgorWave wave;
    wave.name = IgorWaveName("%s", name);
    heapT<unsigned char> bytes;
    if (const statusT st = readIgorBinaryWave(&wave, &bytes); st != 0)
        return st;
    out->assign(bytes.data(), bytes.data() + std::max<int64_t>(0, bytes.count()));
    return 0;
}

// The same wave's values as 4-byte floats.
statusT igorReadWaveFloats(const char* name, std::vector<float>* out)
{
    std::vector<unsigned char> bytes;
    if (const statusT st = igorReadWaveBytes(name, &bytes); st != 0)
        return st;
    out->assign(bytes.size() / 4, 0.f);
    if (!out->empty())
        std::memcpy(out->data(), bytes.data(), out->size() * 4);
    return 0;
}

// A number Igor Pro gave as a whole number: truncated toward zero and held to the 32-bit range,
// not a number as 0 (a value outside the integer's range has no integer reading).
int64_t igorWholeNumber(double v)
{
    if (std::isnan(v))
        return 0;
    return int64_t(std::trunc(std::clamp(v, -2147483648.0, 2147483647.0)));
}

// Igor Pro's reply to a command as an integer; false for an empty reply or one that is no number.
bool igorIntReply(const QString& reply, int64_t* value)
{
    const QString text = reply.trimmed();
    if (text.isEmpty())
        return false;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || std::isnan(v))
        return false;
    *value = igorWholeNumber(v);
    return true;
}

// The first pixel of the pixels sent (binned frame pixels): the ROI's rectangle in the frame, or
// the first sub-region for the whole frame, as the program's own count places its map.
vec2<int> igorRegionOrigin(SeqImageOnDisk& image, int32_t roi, int64_t frame)
{
    SeqFrameGeometry g;
    if (!image.frameGeometry(&g) || g.subregions.empty())
        return vec2<int>(0, 0);
    if (roi < 0 || roi >= image.roiList.count())
        return vec2<int>(g.subregions[0].minX(), g.subregions[0].minY());
    int32_t sub = 0, offset = 0, rowLength = 0;
    rectT<int> rect;
    if (image.locateRoiInFrame(roi, frame, &sub, &offset, &rect, &rowLength) != 0 || sub < 0)
        return vec2<int>(0, 0);
    return vec2<int>(rect.minX(), rect.minY());
}

// Steps 2 to 8: the first failure's status.
statusT igorCountParticles(SeqImageOnDisk& image, int displayMode, int32_t roi, int64_t frame, int32_t minPix,
                           int32_t method, bool thresholdOn, double threshold, SeqParticleResult* out)
{
    const QString wave = QString::fromLatin1(kIgorParticleImage);
    int w = 0, h = 0;
    if (const statusT st = sendImageRegionToIgor(image, displayMode, wave, roi, frame, QString(), threshold, true, &w,
                                                 &h, image.ovalRois, thresholdOn, image.ignoreMaskedPixels);
        st != 0)
        return st;
    // A ROI that lies in no sub-region sent nothing: Igor Pro's "qvrn_tempimage" is another
    // ROI's, so nothing is counted, as the program's own methods count nothing there.
    if (w < 1 || h < 1)
        return 0;
    QString reply;
    if (const statusT st =
            igorHost().query(QStringLiteral("fprintf 0, \"%s\", FunctionList(\"QVRN_doParticle\", \"\", \"\")"), &reply);
        st != 0)
        return st;
    const bool ownFunction = reply == QLatin1String("QVRN_doParticle");
    const int igorMethod = igorThresholdMethod(method);
    int64_t count = out->count;
    if (ownFunction) {
        if (const statusT st = igorHost().doScript(sprintfNS("ImageThreshold /I/Q/M=%d%@ %@", igorMethod, QString(), wave));
            st != 0)
            return st;
        if (const statusT st = igorHost().query(
                sprintfNS("fprintf 0, \"%%d\", QVRN_doParticle(%d, \"%@\", %d)", int(minPix), wave, 1), &reply);
            st != 0)
            return st;
        int64_t n = 0;
        count = igorIntReply(reply, &n) ? n : 0;
    } else {
        char batch[kIgorCommandBufferSize] = {0};
        const QByteArray name = wave.toLatin1();
        statusT st = addIgorCommandf(batch, "ImageThreshold /I/Q/M=%d%s %s", igorMethod, "", name.constData());
        if (st == 0)
            st = addIgorCommandf(batch, "ImageAnalyzeParticles /M=1/A=%d/Q stats M_ImageThresh", int(minPix));
        if (st == 0)
            st = addIgorCommandf(batch, "NewImage %s;AppendImage M_ParticlePerimeter", name.constData());
        if (st == 0)
            st = addIgorCommandf(batch, "ModifyImage M_ParticlePerimeter explicit=1, eval={0,65000,0,0}");
        if (st == 0)
            st = addIgorCommandf(batch, "Duplicate /O %s qvrn_tempimage2", name.constData());
        if (st == 0)
            st = flushIgorCommands(batch);
        if (st != 0)
            return st;
        if (const statusT q = igorHost().query(sprintfNS("fprintf 0,\"%%s\", %@", QStringLiteral("V_NumParticles")), &reply);
            q != 0)
            return q;
        int64_t n = 0;
        if (igorIntReply(reply, &n))
            count = n;
    }
    // Igor Pro reports every particle it found: a count it cannot have is no count.
    count = std::clamp<int64_t>(count, 0, int64_t(w) * h);
    out->count = int32_t(count);

    // The particle map, as Igor Pro drew the outlines, when it has the ROI's size.
    std::vector<unsigned char> map;
    if (igorReadWaveBytes("M_ParticlePerimeter", &map) == 0 && int64_t(map.size()) == int64_t(w) * h) {
        out->map = std::move(map);
        out->mapWidth = w;
        out->mapHeight = h;
        out->mapOrigin = igorRegionOrigin(image, roi, frame);
    }

    std::vector<float> areas;
    if (const statusT st = igorReadWaveFloats("W_ImageObjArea", &areas); st != 0)
        return st;
    // Igor Pro may answer fewer values than particles: those it left out count 0.
    const auto at = [](const std::vector<float>& v, int64_t i) { return i < int64_t(v.size()) ? double(v[size_t(i)]) : 0.0; };
    out->areas.assign(size_t(count), 0);
    for (int64_t i = 0; i < count; ++i)
        out->areas[size_t(i)] = int(igorWholeNumber(at(areas, i)));
    if (const statusT st = igorHost().doScript(sprintfNS("Redimension /N=%d M_RawMoments", int(5 * count))); st != 0)
        return st;
    std::vector<float> moments;
    if (const statusT st = igorReadWaveFloats("M_RawMoments", &moments); st != 0)
        return st;
    out->centroids.assign(size_t(count), vec2<double>(0, 0));
    for (int64_t i = 0; i < count; ++i) {
        const double a = at(areas, i);
        if (a != 0)
            out->centroids[size_t(i)] = vec2<double>(at(moments, i) / a, at(moments, count + i) / a);
    }

    if (ownFunction) {
        std::vector<float> sums;
        if (igorReadWaveFloats("qvrn_particlePixSum", &sums) == 0)
            out->pixelSums = sums;
        return 0;
    }
    out->pixelSums.assign(size_t(count), 0.f);
    std::vector<float> spotX, spotY;
    if (const statusT st = igorReadWaveFloats("W_SpotX", &spotX); st != 0)
        return st;
    if (const statusT st = igorReadWaveFloats("W_SpotY", &spotY); st != 0)
        return st;
    int64_t points = 0;
    for (int64_t i = 0; i < count; ++i) {
        char batch[kIgorCommandBufferSize] = {0};
        const QByteArray name = wave.toLatin1();
        statusT st = addIgorCommandf(batch, "ImageAnalyzeParticles /L=(%ld,%ld) mark M_ImageThresh",
                                     long(igorWholeNumber(at(spotX, i))), long(igorWholeNumber(at(spotY, i))));
        if (st == 0)
            st = addIgorCommandf(batch, "M_ParticleMarker = (M_ParticleMarker > 0) ? 0 : 1");
        if (st == 0)
            st = addIgorCommandf(batch, "qvrn_tempimage2 = %s * M_ParticleMarker", name.constData());
        if (st == 0)
            st = addIgorCommandf(batch, "ImageStats qvrn_tempimage2");
        if (st == 0)
            st = flushIgorCommands(batch);
        if (st != 0)
            return st;
        if (i == 0) {
            if (const statusT q = igorHost().query(sprintfNS("fprintf 0,\"%%s\", %@", QStringLiteral("V_npnts")), &reply);
                q != 0)
                return q;
            igorIntReply(reply, &points);
        }
        if (const statusT q = igorHost().query(sprintfNS("fprintf 0,\"%%s\", %@", QStringLiteral("V_avg")), &reply); q != 0)
            return q;
        if (!reply.trimmed().isEmpty())
            out->pixelSums[size_t(i)] = float(reply.trimmed().toDouble() * double(points));
    }
    return 0;
}

} // namespace

statusT countParticlesInIgor(SeqImageOnDisk& image, int displayMode, int32_t roi, int64_t frame, int32_t minPix,
                             int32_t method, bool thresholdOn, double threshold, bool functionKeyHeld,
                             SeqParticleResult* out)
{
    // Without Igor Pro the ROI's pixels and the commands sent go into one Igor Text file.
    const QString id = image.dataIDString().trimmed();
    IgorHandOverScope scope(id.isEmpty() ? QStringLiteral("particles") : id + QStringLiteral(" particles"));
    statusT status = functionKeyHeld ? 0 : igorHost().doScript(QStringLiteral("Silent 2"));
    if (status == 0)
        status = igorCountParticles(image, displayMode, roi, frame, minPix, method, thresholdOn, threshold, out);
    igorHost().doScript(QStringLiteral("Silent 3"));
    return scope.end(status);
}
