#include "sequence/core/SeqTrackerTool.h"

SeqTrackerFactories& seqTrackerFactories()
{
    static SeqTrackerFactories factories;
    return factories;
}
