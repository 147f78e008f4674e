#include "ephys/formats/AdPeakIgorDialogModel.h"

#include "core/pref.h"
#include "core/textFormat.h"

#include <cstring>

namespace {
// At most the 19 bytes the record holds, always NUL-terminated, and never the first bytes of a
// character without its last: the text goes into Igor commands and comes back into the dialog.
void copyLabel(char out[20], const QString& text) {
  const QByteArray b = text.toUtf8();
  const size_t n = utf8PrefixBytes(b.constData(), 19);
  std::memcpy(out, b.constData(), n);
  out[n] = 0;
}
}  // namespace

AdPeakIgorDialogModel::AdPeakIgorDialogModel(const char* dataID, int32_t lapse, const std::array<bool, 4>& p)
    : copy(adPeakIgorSettings()), present(p) {
  std::memset(copy.timeZeroDataID, 0, sizeof copy.timeZeroDataID);
  if (dataID) std::memcpy(copy.timeZeroDataID, dataID, strnlen(dataID, 10));
  copy.timeZeroSec = lapse;
}

void AdPeakIgorDialogModel::item(int tag, const QString& text) {
  auto toggle = [](int16_t& f) { f = f ? 0 : 1; };
  switch (tag) {
    case 5: toggle(copy.rawOn); return;
    case 6: toggle(copy.meanOn); return;
    case 7: toggle(copy.errorBars); return;
    case 10: copy.timeZeroMode = 1; return;
    case 11: copy.timeZeroMode = 2; return;
    case 102: copy.timeZeroMode = 0; return;
    case 16: toggle(copy.rawLayout); return;
    case 17: toggle(copy.meanLayout); return;
    case 18: copy.useColor = 0; return;
    case 19: copy.useColor = 1; return;
    default: break;
  }
  if (tag >= 35 && tag <= 38) toggle(copy.hidePeak[size_t(tag - 35)]);
  else if (tag >= 39 && tag <= 42) toggle(copy.hideBase[size_t(tag - 39)]);
  else if (tag >= 43 && tag <= 46) copyLabel(copy.peakLabel[tag - 43], text);
  else if (tag >= 47 && tag <= 50) copyLabel(copy.baseLabel[tag - 47], text);
}

AdPeakIgorDialogState AdPeakIgorDialogModel::state() const {
  AdPeakIgorDialogState s;
  s.timeZeroRadio = copy.timeZeroMode == 1 ? 10 : copy.timeZeroMode == 2 ? 11 : 102;
  s.showDataID = copy.timeZeroMode == 1;
  s.showSeconds = copy.timeZeroMode == 2;
  s.rawOn = copy.rawOn;
  s.showRawLayout = copy.rawOn;
  s.rawLayout = copy.rawLayout;
  s.meanOn = copy.meanOn;
  s.showMeanControls = copy.meanOn;
  s.blackTraces = copy.useColor == 0;
  for (size_t u = 0; u < 4; ++u) {
    s.unitEnabled[u] = present[u];
    s.showPeak[u] = present[u] && !copy.hidePeak[u];
    s.showBase[u] = present[u] && !copy.hideBase[u];
    s.peakWell[u] = s.showPeak[u] && copy.useColor;
    s.baseWell[u] = s.showBase[u] && copy.useColor;
  }
  s.showEpspNote = Pref("AdPeak_UseEpspOffset").getBool(false);
  return s;
}

void AdPeakIgorDialogModel::accept(bool saveTable, bool copyTable, int meanWindowSec, const QString& dataID,
                                   int32_t timeZeroSec) {
  copy.saveTable = saveTable ? 1 : 0;
  copy.copyTable = copyTable ? 1 : 0;
  copy.meanWindowSec = int16_t(meanWindowSec);
  copyLabel(copy.timeZeroDataID, dataID);
  copy.timeZeroSec = timeZeroSec;
  adPeakIgorSettings() = copy;
}
