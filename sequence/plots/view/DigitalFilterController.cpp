#include "DigitalFilterController.h"

#include "SlideTextEdit.h"
#include "SlideTextEditNS.h"
#include "WindowControllerNS.h"
#include "WindowNS.h"
#include "dialogT.h"
#include "formBuilding.h"
#include "pref.h"
#include "qvStatus.h"
#include "windowList.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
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

// The number a field shows ("." whatever the locale); `fallback` when it shows none.
double fieldNumber(windowT& d, int64_t tag, double fallback)
{
    QWidget* f = d.viewWithTag(tag);
    if (!f)
        return fallback;
    bool ok = false;
    const double v = QLocale::c().toDouble(d.getString(tag).trimmed(), &ok);
    return ok && std::isfinite(v) ? v : fallback;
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

// The flag of step 1: one filter dialog in the whole program.
bool gFilterDialogOpen = false;

// The dialog's window object: the controls report here; every change goes into the record and
// the caller hears of it.
class DigitalFilterDialogT : public dialogT {
public:
    DigitalFilterDialogT(DigitalFilter* record, const std::function<void()>& changed)
        : dialogT((registerDigitalFilterNib(), DigitalFilterController::kNibName), new DigitalFilterController),
          record_(record), changed_(changed)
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
        if (changed_) {
            c->copyto(record_);
            changed_();
        }
    }
    bool action(int64_t tag) override
    {
        if (tag == 1 || tag == 2)
            return dialogT::action(tag);
        controlChanged(tag);
        return true;
    }

private:
    DigitalFilter* record_;
    std::function<void()> changed_;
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

void DigitalFilterController::copyto(DigitalFilter* f) const
{
    if (!f)
        return;
    f->mode = mode;
    f->k = k;
    for (int i = 0; i < 5; ++i)
        f->p[i] = double(float(p[i]));
}

QStringList DigitalFilterController::waveletMembers(int family)
{
    QStringList titles;
    auto add = [&titles](std::initializer_list<int> numbers) {
        for (int n : numbers)
            titles << QString::asprintf("%d", n);
    };
    if (family == 2 || family == 3)
        add({2});
    else if (family == 4 || family == 5)
        add({103, 105, 202, 204, 206, 208, 301, 303, 305, 307, 309});
    else
        add({4, 6, 8, 10, 12, 14, 16, 18, 20});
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
    const int at = int(p[4]);
    menu->setCurrentIndex(at >= 0 && at < menu->count() ? at : -1);
}

void DigitalFilterController::configureForMode(int32_t m)
{
    windowT* d = windowt();
    if (!d || !contents || m < 0 || m > 7)
        return;
    if (m == 0) {
        contents->setCurrentWidget(viewNone);
        return;
    }
    if (m == 1 || m == 2 || m == 7) {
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
    d->setString(kTagOrder, QString::asprintf("%g", p[0]));
    d->setString(kTagFrequency, QString::asprintf("%g", p[1]));
    d->setString(kTagBandWidth, QString::asprintf("%g", p[2]));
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
    if (mode == 1 || mode == 2 || mode == 7) {
        const double n = fieldNumber(*d, kTagPoints, k);
        k = int32_t(std::clamp(n, 1.0, 10000.0));
    } else if (mode >= 3 && mode <= 6 && comboIndex(*d, kTagPass) >= 0) {
        k = comboIndex(*d, kTagPass);
    }
    if (mode >= 3 && mode <= 6) {
        p[0] = fieldNumber(*d, kTagOrder, p[0]);
        p[1] = fieldNumber(*d, kTagFrequency, p[1]);
        p[2] = fieldNumber(*d, kTagBandWidth, p[2]);
    }
    if (mode == 6) {
        const int fam = comboIndex(*d, kTagWaveletFamily);
        if (fam >= 0 && fam != int(p[3])) {
            // Another family: the member list still shows the old family's, so its first member.
            p[3] = fam;
            p[4] = 0;
        } else if (const int at = comboIndex(*d, kTagWaveletMember); at >= 0) {
            p[4] = at;
        }
    }
}

int64_t runDigitalFilterDialog(DigitalFilter* record, windowT* owner, const std::function<void()>& changed,
                               const QString& title)
{
    if (!record || gFilterDialogOpen)
        return kErrGeneral;
    gFilterDialogOpen = true;
    const DigitalFilter kept = *record;
    DigitalFilterDialogT d(record, changed);
    DigitalFilterController* c = d.ctl();
    if (!d.isOpen() || !c) {
        gFilterDialogOpen = false;
        return kErrGeneral;
    }
    if (record->isSet()) {
        c->copyfrom(record);
    } else {
        c->mode = record->mode;
        c->k = Pref(QStringLiteral("DigitalFilterK")).intValue(1);
        for (int i = 0; i < 5; ++i)
            c->p[i] = Pref(QString::asprintf("DigitalFilterParam%d", i)).doubleValue(2);
    }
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
            c->copyto(record);
            Pref(QStringLiteral("DigitalFilterK")).setValue(QVariant(c->k));
            for (int i = 0; i < 5; ++i)
                Pref(QString::asprintf("DigitalFilterParam%d", i)).setValue(QVariant(c->p[i]));
            break;
        }
        if (item == 2) {
            *record = kept;
            break;
        }
        // Any other item: the controls report their changes through their actions.
        if (item == DigitalFilterController::kTagMode)
            c->configureForMode(c->mode);
    }
    gFilterDialogOpen = false;
    d.close();
    return item == 2 ? kErrCancel : 0;
}
