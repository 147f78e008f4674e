#include "SeqImageOffline.h"

SeqImageOffline::SeqImageOffline(int pixelTypeArgument)
{
    if (pixelTypeArgument >= 1 && pixelTypeArgument <= 7)
        setDtype(pixelTypeArgument, true);
}

SeqImageOffline::~SeqImageOffline() = default;

SeqImageOfflineHeaderInResource::~SeqImageOfflineHeaderInResource() = default;
