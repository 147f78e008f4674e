#include "sequence/core/SeqImageCommentMarks.h"

#include "sequence/core/SeqImage.h"

#include <memory>
#include <unordered_map>

namespace {

class ImageCommentRecord : public ElOp {
public:
    explicit ImageCommentRecord(SeqImage* image) : image_(image) {}
    char* commentField() override { return image_->comment; }

private:
    SeqImage* image_;
};

// An entry whose image is gone (another may since have its address) is dropped.
struct HeldCommentRecord {
    std::weak_ptr<const void> life;
    std::unique_ptr<ImageCommentRecord> record;
};

} // namespace

ElOp::EventMarks* seqImageCommentMarks(SeqImage* image)
{
    if (!image)
        return nullptr;
    static std::unordered_map<const SeqImage*, HeldCommentRecord> held;
    std::erase_if(held, [](const auto& e) { return e.second.life.expired(); });
    const std::weak_ptr<const void> life = image->lifeToken();
    HeldCommentRecord& h = held[image];
    if (!h.record || h.life.owner_before(life) || life.owner_before(h.life)) {
        h.life = life;
        h.record = std::make_unique<ImageCommentRecord>(image);
    }
    return &h.record->eventMarks;
}
