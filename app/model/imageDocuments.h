#pragma once
// The image documents that belong to their windows: the opener hands an image it does not
// hand back to its caller to this list, and the window layer deletes it when its window closes.
// Without windows (tests, command line) the list keeps them until it is emptied.

#include <memory>
#include <vector>

class SeqImageOnDisk;

class ImageDocumentList {
public:
    static ImageDocumentList& shared();
    void adopt(SeqImageOnDisk* image);
    // Deletes the image when the list holds it; false otherwise.
    bool close(SeqImageOnDisk* image);
    void closeAll();
    const std::vector<std::unique_ptr<SeqImageOnDisk>>& documents() const { return docs_; }
    SeqImageOnDisk* last() const { return docs_.empty() ? nullptr : docs_.back().get(); }

private:
    std::vector<std::unique_ptr<SeqImageOnDisk>> docs_;
};
