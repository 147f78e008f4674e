// Harnesses of the camera panels' stored settings: the panel record of the preference file and
// the legacy parameter-set record.

#include "fuzz/harnesses/qvFuzz.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/BioImageDialogParam.h"
#include "acquisition/ExpsetT.h"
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
