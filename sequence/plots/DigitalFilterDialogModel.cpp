#include "sequence/plots/DigitalFilterDialogModel.h"

#include "core/pref.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

// One filter dialog in the whole program.
bool gDigitalFilterDialogOpen = false;

QString digitalFilterParamKey(int i) { return QStringLiteral("DigitalFilterParam%1").arg(i); }

}  // namespace

DigitalFilter digitalFilterDialogStart(const DigitalFilter& rec) {
  if (rec.isSet()) return rec;
  DigitalFilter shown = rec;
  shown.k = Pref(QStringLiteral("DigitalFilterK")).intValue(1);
  for (int i = 0; i < 5; ++i) shown.p[i] = Pref(digitalFilterParamKey(i)).doubleValue(2);
  return shown;
}

void digitalFilterDialogRemember(const DigitalFilter& shown) {
  Pref(QStringLiteral("DigitalFilterK")).setValue(shown.k);
  for (int i = 0; i < 5; ++i) Pref(digitalFilterParamKey(i)).setValue(shown.p[i]);
}

void digitalFilterDialogCopyTo(const DigitalFilter& shown, DigitalFilter* rec) {
  if (!rec) return;
  rec->mode = shown.mode;
  rec->k = shown.k;
  for (int i = 0; i < 5; ++i) rec->p[i] = double(float(shown.p[i]));
}

std::vector<int> digitalFilterWaveletMembers(int family) {
  if (family == 2 || family == 3) return {2};
  if (family == 4 || family == 5) return {103, 105, 202, 204, 206, 208, 301, 303, 305, 307, 309};
  return {4, 6, 8, 10, 12, 14, 16, 18, 20};
}

int digitalFilterWaveletMemberShown(int family, double index) {
  const int last = int(digitalFilterWaveletMembers(family).size()) - 1;
  if (!(index >= 1)) return 0;
  return index >= double(last) ? last : int(index);
}

double digitalFilterDialogFieldValue(const QString& text, const QString& shownText, double value, double lo,
                                     double hi, bool whole) {
  const QString typed = text.trimmed();
  if (typed == shownText.trimmed()) return value;
  bool ok = false;
  const double v = QLocale::c().toDouble(typed, &ok);
  if (!ok || !std::isfinite(v)) return value;
  return std::clamp(whole ? std::round(v) : v, std::min(lo, hi), std::max(lo, hi));
}

int digitalFilterDialogPage(int mode) {
  if (mode == 0) return 0;
  if (mode == 1 || mode == 2 || mode == 7) return 1;
  if (mode >= 3 && mode <= 6) return 2;
  return -1;
}

DigitalFilterDialogRun::~DigitalFilterDialogRun() {
  if (isOpen()) cancel();
}

bool DigitalFilterDialogRun::anyOpen() { return gDigitalFilterDialogOpen; }

statusT DigitalFilterDialogRun::begin(DigitalFilter* rec, std::function<void()> changed) {
  if (gDigitalFilterDialogOpen || !rec || isOpen()) return 256;
  gDigitalFilterDialogOpen = true;
  rec_ = rec;
  saved_ = *rec;
  changed_ = std::move(changed);
  shown = digitalFilterDialogStart(*rec);
  return 0;
}

void DigitalFilterDialogRun::itemChanged() {
  if (!isOpen() || !changed_) return;
  digitalFilterDialogCopyTo(shown, rec_);
  changed_();
}

statusT DigitalFilterDialogRun::ok() {
  if (!isOpen()) return 256;
  digitalFilterDialogCopyTo(shown, rec_);
  digitalFilterDialogRemember(shown);
  end();
  return 0;
}

statusT DigitalFilterDialogRun::cancel() {
  if (!isOpen()) return 256;
  *rec_ = saved_;
  end();
  return 257;
}

void DigitalFilterDialogRun::end() {
  rec_ = nullptr;
  changed_ = nullptr;
  gDigitalFilterDialogOpen = false;
}
