#include "view3dGlue.h"

#include "BioImageOpenGL.h"
#include "ImageBase.h"
#include "SeqImageOnDisk.h"
#include "openerHooks.h"
#include "prefRecords.h"
#include "view3dPrefRecord.h"

#include <algorithm>
#include <map>
#include <memory>

namespace {

std::map<SeqImageOnDisk*, std::unique_ptr<BioImageOpenGL>>& views()
{
    static std::map<SeqImageOnDisk*, std::unique_ptr<BioImageOpenGL>> v;
    return v;
}

class View3dPrefRecord : public PrefRecordOwner {
public:
    bool fillPrefRecord(uint32_t, int16_t, std::vector<uint8_t>& block) override { return view3d::fillPrefRecord(block); }
    void takePrefRecord(uint32_t, int16_t, const std::vector<uint8_t>& block) override { view3d::takePrefRecord(block); }
};

} // namespace

BioImageOpenGL* view3dOfImage(SeqImageOnDisk* image)
{
    if (!image)
        return nullptr;
    auto& v = views()[image];
    if (!v) {
        // A new view starts from the process-wide default record, camera included, as the
        // settings dialog would fill it.
        v = std::make_unique<BioImageOpenGL>(image);
        view3d::Record r = view3d::sharedDefaultRecord();
        v->applyRecord(r.data(), true);
    }
    return v.get();
}

statusT open3DViewOfImage(SeqImageOnDisk* image, const QByteArray* record)
{
    BioImageOpenGL* view = view3dOfImage(image);
    if (!view)
        return kErrGeneral;
    if (record && size_t(record->size()) >= view3d::kRecordSize) {
        view3d::Record r;
        std::copy_n(reinterpret_cast<const uint8_t*>(record->constData()), view3d::kRecordSize, r.begin());
        view->applyRecord(r.data(), true);
    }
    return view->openWindow(nullptr);
}

void installView3dGlue()
{
    openerHooks().open3DView = [](SeqImageOnDisk* image, const QByteArray* record) {
        return open3DViewOfImage(image, record);
    };

    static View3dPrefRecord owner;
    PrefRecordRegistry::shared().setOwner(prefrec::kTypeRecord, view3d::kPrefRecordId, &owner);

    // The 3-D view goes with its image: chained before the window layer's own handling.
    ImageWindowHooks hooks = ImageBase::windowHooks();
    auto previous = hooks.documentDeleted;
    hooks.documentDeleted = [previous](ImageBase* base) {
        // Only the ImageBase part is left of the document here: compare addresses only.
        auto& v = views();
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (static_cast<const ImageBase*>(it->first) == base) {
                v.erase(it);
                break;
            }
        }
        if (previous)
            previous(base);
    };
    ImageBase::setWindowHooks(std::move(hooks));
}
