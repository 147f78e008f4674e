#include "ratio/RatioCaParamForm.h"

#include "ratio/RatioSettingsArchive.h"
#include "sequence/core/SeqImage.h"

#include <algorithm>

namespace {

// The radio button of each ratio mode and of each F0 source (3, the external image, is a check
// box of its own).
constexpr int kRatioRadios[7] = {120, 27, 34, 29, 24, 25, 100};
constexpr std::pair<int, int> kF0Radios[] = {{31, 0}, {48, 1}, {60, 2}, {49, 4}, {52, 5}};

} // namespace

QString ratioFieldText(double v) { return QString::asprintf("%.2f", v); }
double ratioFieldValue(double v) { return ratioFieldText(v).toDouble(); }

RatioCaParamForm::RatioCaParamForm(BioImage::Ratio* ratio) : ratio_(*ratio), default_(ratioLoadDefault(*ratio))
{
    chooseF0Image = [this]() -> statusT {
        auto* seq = dynamic_cast<SeqImage*>(ratio_.image);
        return seq ? seq->chooseF0Image() : statusT(kErrGeneral);
    };
    if (!hasFlim()) {
        item(100).on = false;
        item(100).enabled = false;
    }
    int64_t lo = 0, hi = 0, first = 0, count = 1;
    ratio_.dataFrameWindow(&lo, &hi);
    ratio_.f0FrameRange(lo, hi, &first, &count);
    item(38).text = QString::asprintf("frame# (%lld..)", static_cast<long long>(lo + 1));
    item(39) = RatioCaItem{true, true, false, QString(), double(first + 1), double(lo + 1), double(hi + 1)};
    const int64_t fluorescence = std::max<int64_t>(hi - lo + 1, 1);
    item(41) = RatioCaItem{true, true, false, QString(), double(count), 1, double(fluorescence)};
    const bool smoothed = ratio_.f0mode == 4 || ratio_.f0mode == 5;
    item(51).number = smoothed ? ratio_.f0Smooth.nxn : 15;
    item(54).number = ratio_.f0mode == 5 ? ratio_.f0Smooth.lowestN : 10;
    const int64_t channels = ratio_.image ? ratio_.image->channelCount() : 1;
    if (channels < 4)
        setEnabled({57, 58, 59, 65}, false);
    if (channels < 3)
        setEnabled({55, 56}, false);
}

void RatioCaParamForm::setShown(std::initializer_list<int> tags, bool shown)
{
    for (int t : tags)
        items_[t].shown = shown;
}

void RatioCaParamForm::setEnabled(std::initializer_list<int> tags, bool enabled)
{
    for (int t : tags)
        items_[t].enabled = enabled;
}

void RatioCaParamForm::refresh()
{
    BioImage::Ratio& r = ratio_;
    const bool two = r.isTwoWavelength();
    const bool f0 = r.f0InUse();
    const int mode = r.ratioMode;
    const bool conv = r.showsCalcium();
    const bool twoDye = twoDyeActive(), fluo = fluoActive(), furaptra = furaptraActive();

    item(62).number = r.f0Line.from + 1;
    item(64).number = r.f0Line.averageN;

    for (int m = 0; m < 7; ++m)
        item(kRatioRadios[m]).on = mode == m;
    setEnabled({24, 25}, two && mode != 6 && !fluo && !furaptra);
    setEnabled({27, 29, 34}, !conv);
    item(30).enabled = mode != 6;

    setEnabled({31, 48, 32, 49, 52, 44, 46}, f0 && mode != 6);
    item(42).enabled = f0 && r.f0mode == 0;
    for (const auto& [tag, f0mode] : kF0Radios)
        item(tag).on = r.f0mode == f0mode;
    item(32).on = f0 && r.f0mode == 3;

    const BioImage* ext = r.image ? r.image->f0Image : nullptr;
    item(43).text = ext && ext->dataLoaded ? ext->dataIDString().left(11) : QStringLiteral(" ");

    setEnabled({50, 51}, r.f0mode == 4 || r.f0mode == 5);
    setEnabled({53, 54}, r.f0mode == 5);
    setEnabled({61, 62, 63, 64}, r.f0mode == 2);

    item(35).on = r.minusDisp;
    item(36).on = r.logOrPercent == 2;
    setEnabled({35, 36}, f0 && !conv);
    item(37).on = conv && r.logOrPercent == 1;
    item(37).enabled = conv;

    item(56).on = r.calcF3ratio;
    item(58).on = r.calcF4ratio;
    item(59).on = r.calcF3F4 == 1;
    item(65).on = r.calcF3F4 == 2;

    item(4).on = twoDye;
    item(4).enabled = two && mode != 1 && mode != 2 && mode != 3 && mode != 6;
    item(44).on = fluo;
    item(46).on = furaptra;

    setShown({5, 6, 9, 10, 19, 20}, conv);
    setShown({7, 8, 14, 11, 12, 15, 21, 22, 23, 26}, twoDye);
    // The ratio buttons keep the dye on F2/F1 and F1: the label names the ratio after every click,
    // not only after the dye boxes.
    if (twoDye)
        item(26).text = mode == 4 ? QStringLiteral("R = F1/F2") : QStringLiteral("R = F2/F1");

    if (layout_) {
        folded_ = !conv;
        item(5).text = twoDye ? QStringLiteral("Kd") : QStringLiteral("Kapp");
        item(6).text = twoDye ? QStringLiteral("Rmin") : QStringLiteral("Fmax/Fmin");
        setEnabled({17, 18, 19, 20, 5, 6, 16}, conv);
        item(13).enabled = twoDye;
        item(45).enabled = fluo;
        item(47).enabled = furaptra;
        const auto show = [this](int tag, double v) {
            item(tag).number = ratioFieldValue(v);
            item(tag).text = ratioFieldText(v);
        };
        if (twoDye) {
            show(9, r.fura.Kd);
            show(10, r.fura.Rmin);
            show(19, default_.fura.Kd);
            show(20, default_.fura.Rmin);
            show(11, r.fura.Rmax);
            show(12, r.fura.beta);
            show(15, r.fura.visc);
            show(21, default_.fura.Rmax);
            show(22, default_.fura.beta);
            show(23, default_.fura.visc);
        } else {
            const BioImage::RatioBase::SingleWaveDye& dye = fluo ? r.fluo : r.furaptra;
            const BioImage::RatioBase::SingleWaveDye& def = fluo ? default_.fluo : default_.furaptra;
            show(9, dye.Kapp);
            show(10, dye.FmaxFmin);
            show(19, def.Kapp);
            show(20, def.FmaxFmin);
        }
        layout_ = false;
        ++layoutPasses_;
    }
}

void RatioCaParamForm::commitCalibration(int tag)
{
    BioImage::Ratio& r = ratio_;
    const double a = item(9).number, b = item(10).number;
    if (twoDyeActive() && tag != 4)
        r.fura = BioImage::RatioBase::Ut1_{a, b, item(11).number, item(12).number, item(15).number};
    else if (fluoActive() && tag != 44)
        r.fluo = BioImage::RatioBase::SingleWaveDye{a, b};
    else if (furaptraActive() && tag != 46)
        r.furaptra = BioImage::RatioBase::SingleWaveDye{a, b};
}

RatioCaParamForm::Result RatioCaParamForm::press(int tag, bool on)
{
    BioImage::Ratio& r = ratio_;
    if (tag == 1 || tag == 4 || tag == 18 || tag == 44 || tag == 46)
        commitCalibration(tag);
    const int mode = r.ratioMode;
    switch (tag) {
    case 1:
        if (r.f0mode == 2) {
            r.f0Line.from = int32_t(item(62).number) - 1;
            r.f0Line.averageN = int32_t(item(64).number);
        }
        if (r.f0mode == 4 || r.f0mode == 5)
            r.f0Smooth.nxn = int32_t(item(51).number);
        if (r.f0mode == 5)
            r.f0Smooth.lowestN = int32_t(item(54).number);
        r.f0Frame_ = int64_t(item(39).number) - 1;
        r.f0AverageFrameN_ = int64_t(item(41).number);
        return kOK;
    case 2: return kCancel;
    case 4:
        if (on && r.isTwoWavelength() && mode != 1 && mode != 2 && mode != 3 && mode != 6) {
            r.calcium = 1;
            r.minusDisp = false;
            r.logOrPercent = 0;
            r.ratioMode = 4;
        } else {
            r.calcium = 0;
        }
        layout_ = true;
        break;
    case 44:
    case 46:
        if (on && r.f0InUse() && mode != 6) {
            r.calcium = tag == 44 ? 2 : 3;
            r.minusDisp = false;
            r.logOrPercent = 0;
            r.ratioMode = 1;
        } else {
            r.calcium = 0;
        }
        layout_ = true;
        break;
    case 17:
        // The typed values go: the default calibration is shown again.
        r.fura = default_.fura;
        r.fluo = default_.fluo;
        r.furaptra = default_.furaptra;
        layout_ = true;
        break;
    case 18:
        default_ = r;
        ratioStoreDefault(default_);
        break;
    case 24: r.ratioMode = 4; r.calcium = 0; break;
    case 25: r.ratioMode = 5; break;
    case 27: r.ratioMode = 1; r.calcium = 0; break;
    case 29: r.ratioMode = 3; break;
    case 34: r.ratioMode = 2; r.calcium = 0; break;
    case 120: r.ratioMode = 0; break;
    case 100:
        if (hasFlim()) {
            r.ratioMode = 6;
            r.calcium = 0;
        }
        break;
    case 31: r.f0mode = 0; break;
    case 48: r.f0mode = 1; break;
    case 60: r.f0mode = 2; break;
    case 49: r.f0mode = 4; break;
    case 52: r.f0mode = 5; break;
    case 32:
        if (on) {
            const statusT st = chooseF0Image ? chooseF0Image() : statusT(kErrCancel);
            if (st != 0) {
                if (alert)
                    alert(st);
            } else if (r.f0InUse()) {
                r.f0mode = 3;
            }
        }
        break;
    case 35: r.minusDisp = on; break;
    case 36: r.logOrPercent = on ? 2 : 0; break;
    case 37: r.logOrPercent = r.logOrPercent == 1 ? 0 : 1; break;
    case 42: item(39).number = double(r.image ? r.image->currentFrame + 1 : 1); break;
    case 56: r.calcF3ratio = on; break;
    case 58: r.calcF4ratio = on; break;
    case 59: r.calcF3F4 = on ? 1 : 0; break;
    case 65: r.calcF3F4 = on ? 2 : 0; break;
    default: break;
    }
    return kContinue;
}
