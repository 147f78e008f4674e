// The history of an image's parameter record: snapshots pushed before the settings may change,
// stepped back and forth by undo and redo.
#include "image/core/BioImage.h"

#include <cstring>

statusT BioImage::pushParamUndo()
{
    std::array<uint8_t, kParamRecordSize> record{};
    getParamRecord(record.data(), true);   // a document without geometry gives its zeroed record
    if (paramUndoList.empty()) {
        paramUndoList.push_back(record);
        paramUndoPos = 0;
        return 0;
    }
    const int64_t count = int64_t(paramUndoList.size());
    if (paramUndoPos >= 0 && paramUndoPos < count &&
        std::memcmp(paramUndoList[size_t(paramUndoPos)].data(), record.data(), record.size()) == 0)
        return 274;
    // A position that names no snapshot has nothing to keep after it: everything goes.
    const int64_t keep = paramUndoPos >= 0 && paramUndoPos < count ? int64_t(paramUndoPos) + 1 : 0;
    paramUndoList.resize(size_t(keep));
    paramUndoList.push_back(record);
    paramUndoPos = int32_t(paramUndoList.size() - 1);
    while (int64_t(paramUndoList.size()) > kParamUndoDepth) {
        paramUndoList.pop_front();
        --paramUndoPos;
    }
    return 0;
}

statusT BioImage::undoParam()
{
    if (paramUndoList.empty() || paramUndoPos < 0 || paramUndoPos >= int32_t(paramUndoList.size()))
        return kErrGeneral;
    const statusT pushed = pushParamUndo();
    if (pushed != 0 && pushed != 274)
        return pushed;
    // At the first snapshot there is nothing earlier to apply.
    if (paramUndoPos < 1)
        return kErrGeneral;
    --paramUndoPos;
    return applyUndoRecord(paramUndoList[size_t(paramUndoPos)].data());
}

statusT BioImage::redoParam()
{
    if (paramUndoList.empty() || paramUndoPos < 0 || paramUndoPos >= int32_t(paramUndoList.size()) - 1)
        return kErrGeneral;
    ++paramUndoPos;
    return applyUndoRecord(paramUndoList[size_t(paramUndoPos)].data());
}

statusT BioImage::applyUndoRecord(const uint8_t* record) { return setParamRecord(record, false, true); }
