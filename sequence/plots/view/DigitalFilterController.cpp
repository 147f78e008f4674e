#include "sequence/plots/view/DigitalFilterController.h"

#include "sequence/plots/DigitalFilterDialogModel.h"
#include "ui/SlideTextEdit.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "core/qvStatus.h"
#include "ui/windowList.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The modes in the order of the mode pop-up.
const struct {
    int32_t mode;
    const char* title;
} kFilterModes[] = {{0, "none"},    {1, "moving average"}, {2, "linear regression"}, {7, "median"},
                    {3, "Butterworth"}, {5, "Bessel"},      {4, "FFT"},               {6, "wavelet"}};

QComboBox* filterPopup(int64_t tag, WindowControllerNS* owner) { return taggedAction(new QComboBox, tag, owner); }

SlideTextEditNS* filterField(int64_t tag, WindowControllerNS* owner)
{
    auto* f = taggedAction(new SlideTextEditNS, tag, owner);
    f->setMaximumWidth(90);
    return f;
}

WindowNS* buildDigitalFilterDialog(WindowControllerNS* owner)
{
    using C = DigitalFilterController;
    auto* w = new WindowNS(QRectF(QPointF(300, 200), QSizeF(320, 220)), WindowNS::Titled);
    w->setTitle(QStringLiteral("Filter"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("filter:")));
    auto* mode = filterPopup(C::kTagMode, owner);
    for (const auto& m : kFilterModes)
        mode->addItem(QString::fromLatin1(m.title), m.mode);
    top->addWidget(mode, 1);
    layout->addLayout(top);

    auto* stack = new QStackedWidget;
    auto* none = new QWidget;
    stack->addWidget(none);

    auto* iir = new QWidget;
    auto* grid = new QGridLayout(iir);
    auto* pass = filterPopup(C::kTagPass, owner);
    for (const char* t : {"low pass", "high pass", "band pass"})
        pass->addItem(QString::fromLatin1(t));
    grid->addWidget(pass, 0, 0, 1, 2);
    grid->addWidget(tagged(new QLabel(QStringLiteral("order")), C::kTagOrderCaption), 1, 0);
    grid->addWidget(filterField(C::kTagOrder, owner), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("frequency [Hz]")), 2, 0);
    grid->addWidget(filterField(C::kTagFrequency, owner), 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("band width [Hz]")), 3, 0);
    grid->addWidget(filterField(C::kTagBandWidth, owner), 3, 1);
    grid->addWidget(tagged(new QLabel(QStringLiteral("wavelet")), C::kTagWaveletCaption), 4, 0);
    auto* family = filterPopup(C::kTagWaveletFamily, owner);
    for (const char* t : {"Daubechies", "Daubechies (centred)", "Haar", "Haar (centred)", "B-spline",
                          "B-spline (centred)"})
        family->addItem(QString::fromLatin1(t));
    grid->addWidget(family, 4, 1);
    auto* member = filterPopup(C::kTagWaveletMember, owner);
    grid->addWidget(member, 5, 1);
    stack->addWidget(iir);

    auto* average = new QWidget;
    auto* row = new QHBoxLayout(average);
    row->addWidget(new QLabel(QStringLiteral("points")));
    row->addWidget(filterField(C::kTagPoints, owner));
    row->addStretch(1);
    stack->addWidget(average);
    layout->addWidget(stack);
    layout->addStretch(1);
    addOkCancel(w, layout, owner);

    if (auto* c = qobject_cast<DigitalFilterController*>(owner)) {
        c->contents = stack;
        c->viewNone = none;
        c->viewButterworth = iir;
        c->viewMovingAverage = average;
        c->popupButtonWaveletK = member;
    }
    return w;
}

void registerDigitalFilterNib()
{
    if (!nibNS::hasNib(DigitalFilterController::kNibName))
        nibNS::registerNib(DigitalFilterController::kNibName, buildDigitalFilterDialog);
}

// The number a field gives ("." whatever the locale), within the field's limits: `value` when
// the field is missing or holds no number.
double fieldNumber(windowT& d, int64_t tag, double value, double lo, double hi, bool whole)
{
    if (!d.viewWithTag(tag))
        return value;
    return digitalFilterDialogFieldValue(d.getString(tag), QString(), value, lo, hi, whole);
}

// The same for a field whose display may round: while it shows `shown` (what it was last
// given or taken from) the value stays exact; a new text is taken and becomes `shown`, so a
// text typed back later counts as typed.
double roundingFieldNumber(windowT& d, int64_t tag, double value, double lo, double hi, bool whole, QString& shown)
{
    if (!d.viewWithTag(tag))
        return value;
    const QString text = d.getString(tag);
    const double v = digitalFilterDialogFieldValue(text, shown, value, lo, hi, whole);
    shown = text.trimmed();
    return v;
}

int comboIndex(windowT& d, int64_t tag)
{
    auto* c = qobject_cast<QComboBox*>(d.viewWithTag(tag));
    return c ? c->currentIndex() : -1;
}

void selectIndex(windowT& d, int64_t tag, int index)
{
    if (auto* c = qobject_cast<QComboBox*>(d.viewWithTag(tag)); c && index >= 0 && index < c->count())
        c->setCurrentIndex(index);
}

// The dialog's window object: the controls report here; every change goes into the run's shown
// values, and from there (with a change callback) into the record.
class DigitalFilterDialogT : public dialogT {
public:
    explicit DigitalFilterDialogT(DigitalFilterDialogRun& run)
        : dialogT((registerDigitalFilterNib(), DigitalFilterController::kNibName), new DigitalFilterController),
          run_(run)
    {
    }
    DigitalFilterController* ctl() const { return qobject_cast<DigitalFilterController*>(controller()); }

    // A control changed: the values follow the controls (a new mode reshapes the content first),
    // and with a change callback the record takes them and the caller hears of it.
    void controlChanged(int64_t tag)
    {
        DigitalFilterController* c = ctl();
        if (!c)
            return;
        c->takeValues();
        if (tag == DigitalFilterController::kTagMode)
            c->configureForMode(c->mode);
        else if (tag == DigitalFilterController::kTagWaveletFamily)
            c->menuNeedsUpdate(c->popupButtonWaveletK);
        run_.shown = c->values();
        run_.itemChanged();
    }
    bool action(int64_t tag) override
    {
        if (tag == 1 || tag == 2)
            return dialogT::action(tag);
        controlChanged(tag);
        return true;
    }

private:
    DigitalFilterDialogRun& run_;
};

} // namespace

DigitalFilterController::DigitalFilterController() = default;

DigitalFilterController::~DigitalFilterController()
{
    mode = k = 0;
    std::fill(std::begin(p), std::end(p), 0.0);
}

void DigitalFilterController::copyfrom(const DigitalFilter* f)
{
    if (!f)
        return;
    mode = f->mode;
    k = f->k;
    std::copy(std::begin(f->p), std::end(f->p), p);
}

DigitalFilter DigitalFilterController::values() const
{
    DigitalFilter f;
    f.mode = mode;
    f.k = k;
    std::copy(std::begin(p), std::end(p), f.p);
    return f;
}

void DigitalFilterController::copyto(DigitalFilter* f) const { digitalFilterDialogCopyTo(values(), f); }

QStringList DigitalFilterController::waveletMembers(int family)
{
    QStringList titles;
    for (int n : digitalFilterWaveletMembers(family))
        titles << QString::asprintf("%d", n);
    return titles;
}

void DigitalFilterController::menuNeedsUpdate(QComboBox* menu)
{
    // Only the member pop-up is rebuilt.
    if (!menu || menu != popupButtonWaveletK.data())
        return;
    const QSignalBlocker quiet(menu);
    menu->clear();
    menu->addItems(waveletMembers(int(p[3])));
    // The member the filter uses for the index (the last one of a family with fewer).
    menu->setCurrentIndex(digitalFilterWaveletMemberShown(int(p[3]), p[4]));
}

void DigitalFilterController::configureForMode(int32_t m)
{
    windowT* d = windowt();
    const int page = digitalFilterDialogPage(m);
    if (!d || !contents || page < 0)
        return;
    if (page == 0) {
        contents->setCurrentWidget(viewNone);
        return;
    }
    if (page == 1) {
        contents->setCurrentWidget(viewMovingAverage);
        const double range[8] = {1, 10000, 0, 0, 0, 0, 0, 0};
        const double steps[4] = {1, 0, 0, 0};
        windowT::setupTextItems(d->slideTextEdits(kTagPoints, 0), 0x01, range, steps);
        return;
    }
    contents->setCurrentWidget(viewButterworth);
    const bool order = m == 3 || m == 5, wavelet = m == 6;
    d->showControl(kTagOrderCaption, order);
    d->showControl(kTagOrder, order);
    for (int64_t tag : {kTagWaveletCaption, kTagWaveletFamily, kTagWaveletMember})
        d->showControl(tag, wavelet);
    // The frequencies are shown with "%g": a coarser format would round a typed 150 Hz to what
    // it shows and give it back as 200 Hz.
    const double range[8] = {1, 6, 1e-6, 10000, 1e-6, 10000, 0, 0};
    const double steps[4] = {1, 1, 1, 0};
    const QString formats[4] = {QString(), QStringLiteral("%g"), QStringLiteral("%g"), QString()};
    windowT::setupTextItems(d->slideTextEdits(kTagOrder, kTagFrequency, kTagBandWidth), 0x01, range, steps,
                            formats);
    menuNeedsUpdate(popupButtonWaveletK);
}

void DigitalFilterController::showValues()
{
    windowT* d = windowt();
    if (!d)
        return;
    if (auto* c = qobject_cast<QComboBox*>(d->viewWithTag(kTagMode))) {
        const QSignalBlocker quiet(c);
        const int at = c->findData(mode);
        if (at >= 0)
            c->setCurrentIndex(at);
    }
    selectIndex(*d, kTagPass, std::clamp(k, 0, 2));
    d->setString(kTagPoints, QString::asprintf("%d", k));
    shownOrder_ = QString::asprintf("%g", p[0]);
    shownFrequency_ = QString::asprintf("%g", p[1]);
    shownBandWidth_ = QString::asprintf("%g", p[2]);
    d->setString(kTagOrder, shownOrder_);
    d->setString(kTagFrequency, shownFrequency_);
    d->setString(kTagBandWidth, shownBandWidth_);
    selectIndex(*d, kTagWaveletFamily, std::clamp(int(p[3]), 0, 5));
    menuNeedsUpdate(popupButtonWaveletK);
}

void DigitalFilterController::takeValues()
{
    windowT* d = windowt();
    if (!d)
        return;
    if (auto* c = qobject_cast<QComboBox*>(d->viewWithTag(kTagMode)); c && c->currentIndex() >= 0)
        mode = c->currentData().toInt();
    // k is the window of the averages and the pass of the others: the shown page's control.
    const int page = digitalFilterDialogPage(mode);
    if (page == 1) {
        k = int32_t(fieldNumber(*d, kTagPoints, std::clamp(k, 1, 10000), 1, 10000, true));
    } else if (page == 2 && comboIndex(*d, kTagPass) >= 0) {
        k = comboIndex(*d, kTagPass);
    }
    if (page == 2) {
        // The limits of the fields (configureForMode); a field left alone keeps its exact value.
        p[0] = roundingFieldNumber(*d, kTagOrder, p[0], 1, 6, true, shownOrder_);
        p[1] = roundingFieldNumber(*d, kTagFrequency, p[1], 1e-6, 10000, false, shownFrequency_);
        p[2] = roundingFieldNumber(*d, kTagBandWidth, p[2], 1e-6, 10000, false, shownBandWidth_);
    }
    if (mode == 6) {
        const int fam = comboIndex(*d, kTagWaveletFamily);
        if (fam >= 0 && fam != int(p[3])) {
            // Another family keeps the member index (the member list still shows the old
            // family's): a family with fewer members shows, and filters with, its last one.
            p[3] = fam;
        } else if (const int at = comboIndex(*d, kTagWaveletMember);
                   at >= 0 && at != digitalFilterWaveletMemberShown(int(p[3]), p[4])) {
            // A member chosen: its place is the index.
            p[4] = at;
        }
    }
}

int64_t runDigitalFilterDialog(DigitalFilter* record, windowT* owner, const std::function<void()>& changed,
                               const QString& title)
{
    // The run keeps the record's copy for Cancel and refuses a second dialog.
    DigitalFilterDialogRun run;
    if (run.begin(record, changed) != 0)
        return kErrGeneral;
    DigitalFilterDialogT d(run);
    DigitalFilterController* c = d.ctl();
    if (!d.isOpen() || !c)
        return kErrGeneral;  // the run, going away, gives the record back
    c->copyfrom(&run.shown);
    if (owner && owner->isOpen()) {
        windowT::moveWindowSideBySide(&d, owner, true, 0);
        // The owner stays usable while the dialog runs: its sweep or plot can be looked at.
        if (owner->window())
            d.alsoTakingInput.push_back(owner->window());
    }
    QString shownTitle = title;
    if (shownTitle.isEmpty())
        shownTitle = QStringLiteral("Filter: ") + (owner && owner->window() ? owner->window()->title() : QString());
    if (WindowNS* w = d.window())
        w->setTitle(shownTitle);
    d.show();
    c->showValues();
    c->configureForMode(c->mode);
    int64_t item = 0;
    for (;;) {
        item = d.runModalLoop(false);
        if (item == 1) {
            c->takeValues();
            run.shown = c->values();
            run.ok();
            break;
        }
        if (item == 2) {
            run.cancel();
            break;
        }
        // Any other item: the controls report their changes through their actions.
        if (item == DigitalFilterController::kTagMode)
            c->configureForMode(c->mode);
    }
    d.close();
    return item == 2 ? kErrCancel : 0;
}
