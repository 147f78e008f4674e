#include "SeqImageOffline.h"

SeqImageOffline::SeqImageOffline(int pixelTypeArgument)
{
    if (pixelTypeArgument >= 1 && pixelTypeArgument <= 7)
        setDtype(pixelTypeArgument, true);
}

SeqImageOffline::~SeqImageOffline() = default;

SeqImageOfflineHeaderInResource::~SeqImageOfflineHeaderInResource() = default;

std::function<statusT(SeqImageOnDisk*, const fileT&)>& SeqImageOffline::nativeRecordWriter()
{
    static std::function<statusT(SeqImageOnDisk*, const fileT&)> writer;
    return writer;
}

statusT SeqImageOffline::saveNativeRecord(const fileT& file)
{
    const auto& writer = nativeRecordWriter();
    return writer ? writer(this, file) : kErrGeneral;
}

statusT SeqImageOfflineHeaderInResource::saveNativeRecord(const fileT& file)
{
    const bool wasNative = isElopFormatFile_;
    isElopFormatFile_ = true;
    const statusT st = SeqImageOffline::saveNativeRecord(file);
    isElopFormatFile_ = wasNative;
    return st;
}
