#include "sequence/core/SeqTrackerTool.h"

#include "sequence/core/QDotTrajectories.h"

SeqTrackerFactories& seqTrackerFactories()
{
    static SeqTrackerFactories factories;
    return factories;
}

QDotTrackerT::~QDotTrackerT()
{
    if (image && seqTrackerFactories().qdotTrackerGone)
        seqTrackerFactories().qdotTrackerGone(image, this);
}
