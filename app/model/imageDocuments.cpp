#include "sequence/core/SeqImageOnDisk.h"

#include "app/model/imageDocuments.h"

#include <algorithm>

ImageDocumentList& ImageDocumentList::shared()
{
    static ImageDocumentList list;
    return list;
}

void ImageDocumentList::adopt(SeqImageOnDisk* image)
{
    if (image && std::none_of(docs_.begin(), docs_.end(), [&](const auto& d) { return d.get() == image; }))
        docs_.emplace_back(image);
}

bool ImageDocumentList::close(SeqImageOnDisk* image)
{
    auto it = std::find_if(docs_.begin(), docs_.end(), [&](const auto& d) { return d.get() == image; });
    if (it == docs_.end())
        return false;
    // A document that goes (its window closed, or the program quitting) writes its changed
    // header back first, when the settings ask for it: its packet record drops a pending
    // write-back once the image is gone.
    image->saveBackHeader();
    docs_.erase(it);
    return true;
}

void ImageDocumentList::closeAll() { docs_.clear(); }
