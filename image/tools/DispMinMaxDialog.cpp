#include "image/tools/DispMinMaxDialog.h"

#include "platform/gui/ControlActionNS.h"
#include "image/core/ImageBase.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kDispMinMaxNib = "DialogInputDispMinMax";
constexpr int64_t kDispMaxField = 5, kDispMinField = 7, kLutMaxField = 9, kLutMinField = 11;
constexpr int kFloatPixelType = 6;

WindowNS* buildDispMinMax(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(260, 260), QSizeF(280, 170)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Display range"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    auto field = [](int64_t tag) {
        auto* f = tagged(new SlideTextEditNS, tag);
        f->setAlignment(Qt::AlignRight);
        return f;
    };
    grid->addWidget(new QLabel(QStringLiteral("Display")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("LUT bar")), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("max")), 1, 0);
    grid->addWidget(field(kDispMaxField), 1, 1);
    grid->addWidget(field(kLutMaxField), 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("min")), 2, 0);
    grid->addWidget(field(kDispMinField), 2, 1);
    grid->addWidget(field(kLutMinField), 2, 2);
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    const std::pair<int64_t, const char*> extra[] = {{3, "Swap"}, {12, "Data range"}, {13, "Type range"}};
    for (const auto& [tag, title] : extra) {
        auto* b = tagged(new QPushButton(QString::fromLatin1(title)), tag);
        setControlActionNS(b, "action:", owner);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    addOkCancel(w, layout, owner);
    return w;
}

// The dialog sets the slide range of a field when its edit starts: integer images move over
// their pixel type, float images over +-100,000 at the decimals of the display range.
class DispMinMaxDialog : public dialogT {
public:
    explicit DispMinMaxDialog(ImageBase& image) : dialogT(kDispMinMaxNib), image_(image) {}

    void valueChanged(QWidget* sender) override
    {
        auto* field = qobject_cast<SlideTextEditNS*>(sender);
        SlideTextEdit* te = field ? field->slideTextEdit() : nullptr;
        if (!te)
            return;
        if (image_.displayPixelType() == kFloatPixelType) {
            const DispLutRecord& r = *image_.curDispRecord;
            te->integerValues = false;
            te->minValue = -100000;
            te->maxValue = 100000;
            te->format = cstring();
            te->format.append(dispRangeFormat(r.dispMin, r.dispMax, 3).toLatin1().constData());
        } else {
            te->integerValues = true;
            te->minValue = ImageBaseDtype::minValue(image_.displayPixelType());
            te->maxValue = ImageBaseDtype::maxValue(image_.displayPixelType());
        }
    }

private:
    ImageBase& image_;
};

// Writes a pair of fields: float images with the decimals of the pair, others as integers
// (truncated).
void putPair(dialogT& d, int64_t lowTag, int64_t highTag, double low, double high, bool isFloat)
{
    if (isFloat) {
        const QByteArray format = dispRangeFormat(low, high, 3).toLatin1();
        d.setStringf(lowTag, format.constData(), low);
        d.setStringf(highTag, format.constData(), high);
    } else {
        d.setStringf(lowTag, "%.0f", std::trunc(low));
        d.setStringf(highTag, "%.0f", std::trunc(high));
    }
}

} // namespace

int dispRangeDecimals(double a, double b, int digits)
{
    const double span = std::abs(a - b);
    if (!(span > 1e-15))
        return span != span ? 0 : digits;   // NaN spans nothing sensible: no decimals
    const double n = std::trunc(double(digits) - std::log10(span));
    return n > 0 ? int(std::min(n, 17.0)) : 0;
}

QString dispRangeFormat(double a, double b, int digits)
{
    return QStringLiteral("%.%1f").arg(dispRangeDecimals(a, b, digits));
}

statusT dispMinMaxDialogWith(ImageBase& image, const std::function<int64_t(dialogT&)>& pass)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kDispMinMaxNib), buildDispMinMax);
    }
    DispMinMaxDialog dlg(image);
    if (!dlg.isOpen())
        return 256;
    DispLutRecord& r = *image.curDispRecord;
    const bool isFloat = image.displayPixelType() == kFloatPixelType;
    putPair(dlg, kDispMinField, kDispMaxField, r.dispMin, r.dispMax, isFloat);
    putPair(dlg, kLutMinField, kLutMaxField, r.lutMin, r.lutMax, isFloat);
    for (;;) {
        const int64_t hit = pass(dlg);
        switch (hit) {
        case 3: {
            const QString low = dlg.getString(kDispMinField), high = dlg.getString(kDispMaxField);
            dlg.setString(kDispMinField, high);
            dlg.setString(kDispMaxField, low);
            break;
        }
        case 12:
        case 13: {
            if (hit == 13 && !isFloat)
                break;
            // The type of the values shown: a ratio display's ratios are floats.
            const int type = image.displayPixelType();
            const double low = hit == 12 ? r.dataMin : ImageBaseDtype::minValue(type);
            const double high = hit == 12 ? r.dataMax : ImageBaseDtype::maxValue(type);
            putPair(dlg, kDispMinField, kDispMaxField, low, high, isFloat);
            putPair(dlg, kLutMinField, kLutMaxField, low, high, isFloat);
            break;
        }
        case 2:
            return 257;
        case 1: {
            if (WindowNS* win = dlg.window())
                win->makeFirstResponder(win);
            vec2<double> range(dlg.getDouble(kDispMinField), dlg.getDouble(kDispMaxField));
            image.setDispRange(range);
            double lutLow = dlg.getDouble(kLutMinField), lutHigh = dlg.getDouble(kLutMaxField);
            // A bar range typed upside down (or left empty) is one unit wide, and the bar always
            // spans the display range.
            if (!(lutLow < lutHigh))
                lutHigh = lutLow + 1;
            r.lutMin = std::min(lutLow, r.dispMin);
            r.lutMax = std::max(lutHigh, r.dispMax);
            return 0;
        }
        default:
            // A closed window ends the loop as Cancel.
            if (hit < 0)
                return 257;
            break;
        }
    }
}
