// Harnesses of the camera panels' stored settings: the panel record of the preference file and
// the legacy parameter-set record.

#include "fuzz/harnesses/qvFuzz.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/BioImageDialogParam.h"
#include "acquisition/ExpsetT.h"
#include "acquisition/V4l2VideoDevice.h"
#include "acquisition/VideoCapture.h"
#include "core/pref.h"

#include <vector>

int qvFuzzCameraPanel(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    // A panel of its own (index 2 owns no preference records and keeps the panel globals free).
    BioImageDialog panel(2);
    if ((data[0] & 1) == 0) {
        // As the preference file hands the record over: padded or cut to its size.
        const std::vector<uint8_t> record = fitRecord(rest, n, bdp::kSize);
        panel.loadParam(record.data());
        std::vector<uint8_t> again(bdp::kSize, 0);
        panel.storeParam(again.data());
        return 0;
    }
    Pref key(expsetKey(2));
    key.setValue(QVariant());
    uint32_t mask = 0;
    importLegacyExpsets(2, rest, n, &mask);
    // The sets as the panel's pop-up lists them (a recall applies them as the user chose).
    const std::vector<PanelMenuItem> items = panel.buildExpsetMenu();
    key.setValue(QVariant());
    return items.size() >= 4 ? 0 : 256;
}

// ---- a captured camera buffer ---------------------------------------------------------------

int qvFuzzV4l2Frame(const uint8_t* data, size_t size)
{
    constexpr size_t kHeader = 10;
    if (!data || size < kHeader)
        return 256;
    auto word = [data](size_t at) { return uint32_t(data[at] | data[at + 1] << 8); };
    const bool yuyv = data[0] & 1;
    const uint32_t used = uint32_t(data[7] | data[8] << 8 | data[9] << 16);
    V4l2FrameLayout layout;
    if (!v4l2FrameLayout(word(1), word(3), word(5), yuyv, &layout))
        return 256;
    // The mapped buffer is exactly as long as the bytes that follow, so that reading past it shows.
    std::vector<uint8_t> buffer(data + kHeader, data + size);
    std::vector<uint8_t> bgra;
    VideoCapture capture;
    const VideoDevice::FrameSink sink = [&capture](const uint8_t* p, int32_t w, int32_t h, int64_t bpl) {
        capture.frameArrived(p, w, h, bpl);
    };
    const bool first = deliverV4l2Frame(layout, buffer.data(), buffer.size(), used, bgra, sink);
    // A second frame into the buffer the first one sized.
    deliverV4l2Frame(layout, buffer.data(), buffer.size(), used, bgra, sink);
    return first ? 0 : 256;
}

std::vector<std::vector<uint8_t>> qvFuzzV4l2FrameSeeds()
{
    std::vector<std::vector<uint8_t>> seeds;
    for (const bool yuyv : {true, false}) {
        const uint32_t w = 6, h = 4, bpl = yuyv ? 16 : 28;
        const uint32_t used = bpl * h;
        std::vector<uint8_t> s{uint8_t(yuyv), uint8_t(w), 0, uint8_t(h), 0, uint8_t(bpl), 0, uint8_t(used), 0, 0};
        for (uint32_t i = 0; i < used; ++i)
            s.push_back(uint8_t(i * 37 + 11));
        seeds.push_back(std::move(s));
    }
    return seeds;
}
