#include "BioImageOnline.h"

BioImageOnline::BioImageOnline() = default;

BioImageOnline::~BioImageOnline()
{
    if (partDestroyed)
        partDestroyed(this);
}
