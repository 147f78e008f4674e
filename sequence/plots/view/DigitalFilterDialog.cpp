#include "DigitalFilterDialog.h"

#include "SlideTextEdit.h"
#include "SlideTextEditNS.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A slide field: whole or fractional values within the limits, shown with the format.
void setupFilterField(SlideTextEditNS* f, bool whole, double lo, double hi, const char* format) {
  SlideTextEdit* te = f->slideTextEdit();
  if (!te) return;
  te->integerValues = whole;
  te->linearStep = whole;
  te->autoStep = !whole;
  te->step = whole ? 1.0f : 0.0f;
  te->autoStepKind = 10;
  te->minValue = lo;
  te->maxValue = hi;
  te->format.clear();
  if (format) te->format.set(format);
}

// The field's number brought into its limits; the fallback when it holds none.
double filterFieldValue(const SlideTextEditNS* f, double fallback) {
  bool ok = false;
  const double v = QLocale::c().toDouble(f->text().trimmed(), &ok);
  if (!ok || !std::isfinite(v)) return fallback;
  const SlideTextEdit* te = const_cast<SlideTextEditNS*>(f)->slideTextEdit();
  if (!te) return v;
  const double lo = std::min(te->minValue, te->maxValue), hi = std::max(te->minValue, te->maxValue);
  return std::clamp(te->integerValues ? std::round(v) : v, lo, hi);
}

}  // namespace

DigitalFilterDialog::DigitalFilterDialog(DigitalFilterDialogRun& run, QWidget* owner, const QString& title)
    : QDialog(owner), run_(run) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  mode_ = new QComboBox;
  for (const char* name : {"none", "moving average", "linear regression", "Butterworth", "FFT", "Bessel", "wavelet",
                           "running median"})
    mode_->addItem(QString::fromLatin1(name));
  layout->addWidget(mode_);
  pages_ = new QStackedWidget;
  pages_->addWidget(new QLabel(tr("no filter")));

  auto* pointsPage = new QWidget;
  auto* pointsForm = new QFormLayout(pointsPage);
  points_ = new SlideTextEditNS;
  setupFilterField(points_, true, 1, 10000, nullptr);
  pointsForm->addRow(tr("points:"), points_);
  pages_->addWidget(pointsPage);

  auto* freqPage = new QWidget;
  auto* freqForm = new QFormLayout(freqPage);
  pass_ = new QComboBox;
  pass_->addItems({tr("low-pass"), tr("high-pass"), tr("band-pass")});
  freqForm->addRow(tr("pass:"), pass_);
  orderRow_ = new QWidget;
  auto* orderLayout = new QHBoxLayout(orderRow_);
  orderLayout->setContentsMargins(0, 0, 0, 0);
  orderLayout->addWidget(new QLabel(tr("order:")));
  order_ = new SlideTextEditNS;
  setupFilterField(order_, true, 1, 6, nullptr);
  orderLayout->addWidget(order_);
  freqForm->addRow(orderRow_);
  freq_ = new SlideTextEditNS;
  band_ = new SlideTextEditNS;
  setupFilterField(freq_, false, 1e-6, 10000, "%.1g");
  setupFilterField(band_, false, 1e-6, 10000, "%.1g");
  freqForm->addRow(tr("frequency (Hz):"), freq_);
  freqForm->addRow(tr("band width (Hz):"), band_);
  waveletRow_ = new QWidget;
  auto* waveletLayout = new QHBoxLayout(waveletRow_);
  waveletLayout->setContentsMargins(0, 0, 0, 0);
  family_ = new QComboBox;
  family_->addItems({tr("Daubechies"), tr("Daubechies (centred)"), tr("Haar"), tr("Haar (centred)"), tr("B-spline"),
                     tr("B-spline (centred)")});
  member_ = new QComboBox;
  waveletLayout->addWidget(family_);
  waveletLayout->addWidget(member_);
  freqForm->addRow(waveletRow_);
  pages_->addWidget(freqPage);
  layout->addWidget(pages_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  showValues();
  connect(mode_, &QComboBox::currentIndexChanged, this, [this] {
    if (filling_) return;
    run_.shown.mode = mode_->currentIndex();
    showMode();
    controlsChanged();
  });
  connect(family_, &QComboBox::currentIndexChanged, this, [this] {
    if (filling_) return;
    run_.shown.p[3] = family_->currentIndex();
    fillMembers();
    controlsChanged();
  });
  for (QComboBox* box : {pass_, member_})
    connect(box, &QComboBox::currentIndexChanged, this, [this] { controlsChanged(); });
  for (SlideTextEditNS* f : {points_, order_, freq_, band_}) {
    connect(f, &QLineEdit::editingFinished, this, [this] { controlsChanged(); });
    connect(f, &QLineEdit::textChanged, this, [this, f] {
      if (!f->typingMode()) controlsChanged();
    });
  }
}

int DigitalFilterDialog::page() const { return pages_->currentIndex(); }

void DigitalFilterDialog::showValues() {
  filling_ = true;
  const DigitalFilter& s = run_.shown;
  mode_->setCurrentIndex(std::clamp(s.mode, 0, 7));
  points_->setText(QString::number(std::max(s.k, 1)));
  pass_->setCurrentIndex(std::clamp(s.k, 0, 2));
  order_->setText(QString::number(std::clamp(int(std::lround(s.p[0])), 1, 6)));
  freq_->slideTextEdit()->setValue(QString(), s.p[1]);
  band_->slideTextEdit()->setValue(QString(), s.p[2]);
  shownFreq_ = freq_->text();
  shownBand_ = band_->text();
  family_->setCurrentIndex(std::clamp(int(s.p[3]), 0, 5));
  fillMembers();
  filling_ = false;
  showMode();
}

void DigitalFilterDialog::showMode() {
  const int mode = run_.shown.mode;
  const int page = digitalFilterDialogPage(mode);
  if (page < 0) return;
  pages_->setCurrentIndex(page);
  orderRow_->setVisible(mode == 3 || mode == 5);
  waveletRow_->setVisible(mode == 6);
  if (mode == 6) fillMembers();
}

void DigitalFilterDialog::fillMembers() {
  const bool was = filling_;
  filling_ = true;
  const QSignalBlocker block(member_);
  member_->clear();
  for (int m : digitalFilterWaveletMembers(int(run_.shown.p[3]))) member_->addItem(QString::number(m));
  member_->setCurrentIndex(std::clamp(int(run_.shown.p[4]), 0, member_->count() - 1));
  filling_ = was;
}

void DigitalFilterDialog::controlsChanged() {
  if (filling_) return;
  DigitalFilter& s = run_.shown;
  s.mode = mode_->currentIndex();
  if (digitalFilterDialogPage(s.mode) == 1) {
    s.k = int32_t(filterFieldValue(points_, s.k));
  } else if (digitalFilterDialogPage(s.mode) == 2) {
    s.k = pass_->currentIndex();
    s.p[0] = filterFieldValue(order_, s.p[0]);
    if (freq_->text() != shownFreq_) s.p[1] = filterFieldValue(freq_, s.p[1]);
    if (band_->text() != shownBand_) s.p[2] = filterFieldValue(band_, s.p[2]);
    s.p[3] = family_->currentIndex();
    s.p[4] = std::max(member_->currentIndex(), 0);
  }
  run_.itemChanged();
}

statusT runDigitalFilterDialog(DigitalFilter* rec, QWidget* owner, std::function<void()> changed, const QString& title,
                               const std::function<bool(DigitalFilterDialog&)>& drive) {
  DigitalFilterDialogRun run;
  if (const statusT st = run.begin(rec, std::move(changed)); st != 0) return st;
  QString t = title;
  if (t.isEmpty()) t = QStringLiteral("Filter: ") + (owner ? owner->window()->windowTitle() : QString());
  DigitalFilterDialog dialog(run, owner, t);
  const bool accepted = drive ? drive(dialog) : dialog.exec() == QDialog::Accepted;
  if (accepted) {
    dialog.controlsChanged();
    return run.ok();
  }
  return run.cancel();
}
