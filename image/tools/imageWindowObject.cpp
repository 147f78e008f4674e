#include "image/tools/imageWindowObject.h"

#include <unordered_map>

namespace {
std::unordered_map<BioImage*, windowT*>& links()
{
    static std::unordered_map<BioImage*, windowT*> m;
    return m;
}
} // namespace

void setImageWindowObject(const BioImage* image, windowT* window)
{
    if (!image)
        return;
    if (window)
        links()[const_cast<BioImage*>(image)] = window;
    else
        links().erase(const_cast<BioImage*>(image));
}

windowT* imageWindowObject(const BioImage* image)
{
    auto it = links().find(const_cast<BioImage*>(image));
    return it == links().end() ? nullptr : it->second;
}

std::vector<BioImage*> imagesWithWindowObjects()
{
    std::vector<BioImage*> images;
    images.reserve(links().size());
    for (const auto& [image, window] : links())
        images.push_back(image);
    return images;
}
