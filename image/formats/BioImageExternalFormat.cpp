#include "image/formats/BioImageExternalFormat.h"

#include <algorithm>
#include <cstdint>
#include <utility>

BioImageExternalFormat::BioImageExternalFormat() { isElopFormatFile_ = false; }
BioImageExternalFormat::~BioImageExternalFormat() = default;

QString BioImageExternalFormat::externalFormatName() { return formatNameText.isNull() ? QString("") : formatNameText; }

QString BioImageExternalFormat::cameraSettingsText(bool, const QString&)
{
    return descriptionText.isNull() ? QString("") : descriptionText;
}

statusT BioImageExternalFormat::clearData()
{
    if (const statusT st = SeqImageOffline::clearData(); st != 0)
        return st;
    if (frameCount < 2 || !useLapseInterval)
        return 0;
    // A foreign file rarely stores frame times; regular stamps let the frame-time computation
    // give the frames their place in time with the image's time unit.
    if (timeStamps.size() < size_t(frameCount))
        timeStamps.resize(size_t(frameCount), 0);
    const int64_t d = frameInterval();
    for (int64_t i = 0; i < frameCount; ++i)
        if (uint32_t* stamp = frameTimeStamp(i))
            *stamp = uint32_t(i * d);
    return 0;
}

BioImageTiffBase::~BioImageTiffBase() { tiff.close(); }

statusT BioImageTiffBase::open(PacketLocation*, const fileT*, bool, int)
{
    return imageFormatNotReadable(QStringLiteral("TIFF"));
}

statusT BioImageTiffBase::loadIFD(int64_t, bool, int, int) { return imageFormatNotReadable(QStringLiteral("TIFF")); }

statusT imageFormatNotReadable(const QString& formatName)
{
    return errorMessage("Reading %@ image data is not supported in this version of Qorvane.", formatName);
}

void BioImageExternalFormat::setChannelDisplaysFromFirstFrame()
{
    for (int64_t c = std::min<int64_t>(chanN, 5) - 1; c >= 0; --c) {
        DispLutRecord& r = dispLut[c];
        const vec2<double> mm = frameMinMax(0, int(c), 0, false);
        applyDisplayRecord(r, r.lutID, r.inverted, mm.x, mm.y, mm.x, mm.y);
        if (r.lutID == 0) {
            r.lutID = c == 0 ? (chanN >= 2 ? 8005 : 8000) : c == 1 ? 8007 : 8000;
            r.inverted = false;
            if (size_t(c) < channelLut.size() && channelLut[size_t(c)] == 0)
                channelLut[size_t(c)] = r.lutID;
        }
    }
}
