// Taking down the camera panel's sequence image: its own reference first, then the camera-image
// part, the sequence part and the shared BioImage base last.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "acquisition/BioImageDialog.h"

namespace {

// Where the object stood when something was recorded: the name of the step and the dynamic type
// of the image at that moment.
struct Step {
    std::string what;
    std::string type;
    bool operator==(const Step&) const = default;
};

std::string typeOf(const BioImage* image)
{
    if (typeid(*image) == typeid(BioImageDialog::SeqImageT))
        return "SeqImageT";
    if (typeid(*image) == typeid(BioImageOnline))
        return "BioImageOnline";
    if (typeid(*image) == typeid(SeqImage))
        return "SeqImage";
    if (typeid(*image) == typeid(BioImage))
        return "BioImage";
    return "?";
}

// A member of the BioImage part: it goes when that part is destroyed.
// It also marks the image as gone, so that nothing asks a destroyed object for its type.
class BaseWitness : public BioImage::DeformCorrectT::ImgBufT {
public:
    std::vector<Step>* log;
    std::shared_ptr<bool> alive;
    BaseWitness(std::vector<Step>* l, std::shared_ptr<bool> a) : log(l), alive(std::move(a)) {}
    ~BaseWitness() override
    {
        log->push_back({"BioImage members", ""});
        *alive = false;
    }
};

// A sequence image whose every step of destruction writes to the log.
BioImageDialog::SeqImageT* makeWatched(std::vector<Step>* log)
{
    auto* seq = new BioImageDialog::SeqImageT;
    const BioImage* image = seq;
    auto alive = std::make_shared<bool>(true);
    seq->retainedObject = std::shared_ptr<void>(new int(7), [log, image, alive](void* p) {
        log->push_back({"retained object released", *alive ? typeOf(image) : std::string("after the image")});
        delete static_cast<int*>(p);
    });
    seq->partDestroyed = [log](BioImageOnline* part) {
        log->push_back({"camera-image part", typeOf(part)});
    };
    seq->deformCorrect.buffers.setCount(1);
    seq->deformCorrect.buffers.replaceAt(new BaseWitness(log, alive), 0);
    return seq;
}

const std::vector<Step> kExpectedOrder = {
    {"retained object released", "SeqImageT"}, // the whole object still stands
    {"camera-image part", "BioImageOnline"},  // the sequence image's own part is gone
    {"BioImage members", ""},                  // the virtual base goes last
};

} // namespace

TEST(SeqImageTeardown, StepsRunInOrderWhicheverPointerDeletesIt)
{
    const std::vector<std::pair<const char*, std::function<void(BioImageDialog::SeqImageT*)>>> deleters = {
        {"SeqImageT", [](BioImageDialog::SeqImageT* s) { delete s; }},
        {"SeqImage", [](BioImageDialog::SeqImageT* s) { delete static_cast<SeqImage*>(s); }},
        {"BioImageOnline", [](BioImageDialog::SeqImageT* s) { delete static_cast<BioImageOnline*>(s); }},
        {"BioImage", [](BioImageDialog::SeqImageT* s) { delete static_cast<BioImage*>(s); }},
    };
    for (const auto& [name, deleter] : deleters) {
        std::vector<Step> log;
        deleter(makeWatched(&log));
        EXPECT_EQ(log, kExpectedOrder) << "deleted through " << name;
    }
}

TEST(SeqImageTeardown, TheSequenceGivesUpOnlyItsOwnReference)
{
    std::vector<Step> log;
    std::shared_ptr<void> other;
    {
        std::unique_ptr<BioImageDialog::SeqImageT> seq(makeWatched(&log));
        other = seq->retainedObject;
        EXPECT_EQ(other.use_count(), 2);
    }
    // Someone else still holds the object: it outlives the sequence.
    EXPECT_EQ((std::vector<Step>{{"camera-image part", "BioImageOnline"}, {"BioImage members", ""}}), log);
    EXPECT_EQ(other.use_count(), 1);
    EXPECT_EQ(*static_cast<int*>(other.get()), 7);
    other.reset();
    EXPECT_EQ(log.back(), (Step{"retained object released", "after the image"}));
}

TEST(SeqImageTeardown, ASequenceWithoutARetainedObjectTearsDownTheSame)
{
    std::vector<Step> log;
    BioImageDialog::SeqImageT* seq = makeWatched(&log);
    seq->retainedObject.reset();
    log.clear();
    delete seq;
    EXPECT_EQ(log, (std::vector<Step>{{"camera-image part", "BioImageOnline"}, {"BioImage members", ""}}));
}

TEST(SeqImageTeardown, TheSequenceIsOneImageWithOneBioImagePart)
{
    BioImageDialog::SeqImageT seq;
    BioImage* viaSequence = static_cast<SeqImage*>(&seq);
    BioImage* viaCamera = static_cast<BioImageOnline*>(&seq);
    EXPECT_EQ(viaSequence, viaCamera);
    EXPECT_EQ(seq.deformCorrect.owner, viaSequence);
    // Frame selection is the sequence's.
    EXPECT_EQ(viaCamera->selectFrame(3, true), 0);
    EXPECT_EQ(seq.currentFrame, 3);
}

TEST(SeqImageTeardown, TheSequencePartIsTheFirstBaseSoItOutlivesTheCameraImagePart)
{
    // The sequence part has nothing to record while it goes, so its place in the order is
    // checked where it is fixed: bases go in the reverse of their order in the class, and with
    // this compiler's layout the first of two polymorphic bases sits at the object's address.
    BioImageDialog::SeqImageT seq;
    EXPECT_EQ(static_cast<void*>(static_cast<SeqImage*>(&seq)), static_cast<void*>(&seq));
    EXPECT_NE(static_cast<void*>(static_cast<BioImageOnline*>(&seq)), static_cast<void*>(&seq));
}
