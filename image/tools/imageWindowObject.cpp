#include "imageWindowObject.h"

#include <unordered_map>

namespace {
std::unordered_map<const BioImage*, windowT*>& links()
{
    static std::unordered_map<const BioImage*, windowT*> m;
    return m;
}
} // namespace

void setImageWindowObject(const BioImage* image, windowT* window)
{
    if (!image)
        return;
    if (window)
        links()[image] = window;
    else
        links().erase(image);
}

windowT* imageWindowObject(const BioImage* image)
{
    auto it = links().find(image);
    return it == links().end() ? nullptr : it->second;
}
