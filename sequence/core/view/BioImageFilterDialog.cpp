#include "sequence/core/view/BioImageFilterDialog.h"

#include "sequence/core/BioImageFilter.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/QVControl.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "image/core/formulaT.h"
#include "image/tools/imageWindowObject.h"
#include "image/filters/libraryProbe.h"
#include "core/pref.h"
#include "core/textFormat.h"
#include "ui/windowT.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr const char* kFilterNib = "DialogBioImageFilter";
constexpr const char* kFilterHelp = "imaging.html#DigitalFilter";
constexpr const char* kOpenCvMissing = "OpenCV is needed to be installed.";

enum FilterTag : int64_t {
    kFltSizeX = 5,
    kFltSizeY = 7,
    kFltAverage = 11,
    kFltFormula = 27,
    kFltFormulaMark = 28,
    kFltTakeFormula = 29,
    kFltFromCurrent = 30,
    kFltFrameCount = 31,
    kFltAllFrames = 33,
    kFltWaveSizeLabel = 38,
    kFltWaveSize = 39,
    kFltPassWidthLabel = 40,
    kFltPassWidth = 41,
    kFltWaveMember = 42,
    kFltWaveFamily = 43,
    kFltWaveLowHigh = 44,
    kFltSobelDx = 111,
    kFltSobelDy = 112,
    kFltSobelKsize = 113,
    kFltLaplacian = 114,
    kFltCannyMin = 115,
    kFltCannyMax = 116,
    kFltCannyAperture = 117,
};

// The radio button of each kind, kind k at index k.
constexpr int64_t kKindButtons[18] = {14, 13, 15, 16, 19, 23, 24, 25, 20, 21, 22, 26, 32, 34, 35, 101, 100, 102};
constexpr const char* kKindTitles[18] = {"smooth", "binning", "more smooth", "sharpen", "more sharpen",
                                         "shadow (west)", "shadow (north-west)", "shadow (north)", "median",
                                         "minimum", "maximum", "function f(v, x, y)", "N × M smoothing",
                                         "edge-preserving smoothing", "wavelet", "Sobel", "Laplacian", "Canny"};
constexpr int kAverageItems = 16;

// The preference each edge-detection or wavelet field edits, with its range.
struct PrefField {
    int64_t tag;
    const char* key;
    int32_t defaultValue;
    double minValue, maxValue;
    bool isDouble;
};
constexpr PrefField kEdgeFields[] = {
    {kFltSobelDx, "BioImageDigitalFilterSobelDx", 1, 0, 100, false},
    {kFltSobelDy, "BioImageDigitalFilterSobelDy", 0, 0, 100, false},
    {kFltSobelKsize, "BioImageDigitalFilterSobelKsize", 3, 0, 100, false},
    {kFltLaplacian, "BioImageDigitalFilterLaplacianApertureSize", 1, 0, 100, false},
    {kFltCannyMin, "BioImageDigitalFilterCannyMinThres", 100, -1e16, 1e16, true},
    {kFltCannyMax, "BioImageDigitalFilterCannyMaxThres", 1000, -1e16, 1e16, true},
    {kFltCannyAperture, "BioImageDigitalFilterCannyApertureSize", 3, 0, 100, false},
};
constexpr const char* kWaveFamilyKey = "BioImageDigitalFilterWaveletMode";
constexpr const char* kWaveMemberKey = "BioImageDigitalFilterWaveletK";
constexpr const char* kWaveLowHighKey = "BioImageDigitalFilterWaveletLowOrHi";
constexpr const char* kWaveSizeKey = "BioImageDigitalFilterWaveletCutoff";
constexpr const char* kWavePassKey = "BioImageDigitalFilterWaveletPasswidth";

int gOpenCvState = 0; // 0 not probed, 1 installed, 2 not installed

QWidget* slideField(int64_t tag, WindowControllerNS* owner)
{
    auto* f = tagged(new SlideTextEditNS, tag);
    f->setFixedWidth(70);
    f->setAlignment(Qt::AlignRight);
    setControlActionNS(f, "action:", owner);
    return f;
}

QComboBox* popup(int64_t tag, WindowControllerNS* owner)
{
    auto* p = tagged(new QComboBox, tag);
    setControlActionNS(p, "action:", owner);
    return p;
}

QWidget* buildEdgePage(std::initializer_list<std::pair<const char*, int64_t>> fields, WindowControllerNS* owner)
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    for (const auto& [title, tag] : fields)
        form->addRow(QString::fromUtf8(title), slideField(tag, owner));
    return page;
}

WindowNS* buildFilterDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(200, 200), QSizeF(560, 520)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Digital filter"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* columns = new QHBoxLayout;
    layout->addLayout(columns);

    // The kinds, one radio button each; the dialog keeps exactly one on itself.
    auto* kinds = new QGroupBox(QStringLiteral("filter"));
    auto* kindGrid = new QGridLayout(kinds);
    for (int k = 0; k < 15; ++k) {
        auto* b = tagged(new QRadioButton(QString::fromUtf8(kKindTitles[k])), kKindButtons[k]);
        b->setAutoExclusive(false);
        setControlActionNS(b, "action:", owner);
        kindGrid->addWidget(b, k % 8, k / 8);
    }
    columns->addWidget(kinds);

    auto* right = new QVBoxLayout;
    auto* sizes = new QFormLayout;
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(slideField(kFltSizeX, owner));
    sizeRow->addWidget(slideField(kFltSizeY, owner));
    sizes->addRow(QStringLiteral("size X, Y [px]"), sizeRow);
    auto* average = popup(kFltAverage, owner);
    for (int i = 1; i <= kAverageItems; ++i)
        average->addItem(QString::number(i));
    sizes->addRow(QStringLiteral("temporal average [frames]"), average);
    right->addLayout(sizes);

    auto* formulaRow = new QHBoxLayout;
    formulaRow->addWidget(new QLabel(QStringLiteral("f(v, x, y) =")));
    formulaRow->addWidget(tagged(new TextFieldNS, kFltFormula), 1);
    auto* mark = tagged(new QLabel(QStringLiteral("⚠")), kFltFormulaMark);
    mark->setToolTip(QStringLiteral("The formula cannot be read."));
    formulaRow->addWidget(mark);
    auto* take = tagged(new QPushButton(QStringLiteral("Set")), kFltTakeFormula);
    setControlActionNS(take, "action:", owner);
    formulaRow->addWidget(take);
    right->addLayout(formulaRow);

    // The wavelet box: family, selection, size, pass width (band only) and member.
    auto* wavelet = new QGroupBox(QStringLiteral("wavelet"));
    wavelet->setObjectName(QStringLiteral("waveletBox"));
    auto* waveForm = new QFormLayout(wavelet);
    auto* family = popup(kFltWaveFamily, owner);
    for (const char* t : {"Daubechies", "Daubechies (centered)", "Haar", "Haar (centered)", "B-spline",
                          "B-spline (centered)"})
        family->addItem(QString::fromLatin1(t));
    waveForm->addRow(QStringLiteral("family"), family);
    auto* lowHigh = popup(kFltWaveLowHigh, owner);
    for (const char* t : {"low pass", "high pass", "band pass"})
        lowHigh->addItem(QString::fromLatin1(t));
    waveForm->addRow(QStringLiteral("selection"), lowHigh);
    waveForm->addRow(tagged(new QLabel(QStringLiteral("cutoff size [px]")), kFltWaveSizeLabel),
                     slideField(kFltWaveSize, owner));
    waveForm->addRow(tagged(new QLabel(QStringLiteral("pass width [px]")), kFltPassWidthLabel),
                     slideField(kFltPassWidth, owner));
    waveForm->addRow(QStringLiteral("member"), popup(kFltWaveMember, owner));
    right->addWidget(wavelet);

    // The edge-detection box: its three operators and one page of parameters each.
    auto* edge = new QGroupBox(QStringLiteral("edge detection"));
    edge->setObjectName(QStringLiteral("edgeDetectBox"));
    auto* edgeLayout = new QVBoxLayout(edge);
    auto* edgeButtons = new QHBoxLayout;
    const char* tips[3] = {"Sobel operator: first or second derivative of the image in x and y.",
                           "Laplacian operator: the sum of the second derivatives in x and y.",
                           "Canny edge detector: edges traced between two thresholds."};
    for (int k = 15; k < 18; ++k) {
        auto* b = tagged(new QRadioButton(QString::fromUtf8(kKindTitles[k])), kKindButtons[k]);
        b->setAutoExclusive(false);
        b->setToolTip(QString::fromLatin1(tips[k - 15]));
        setControlActionNS(b, "action:", owner);
        edgeButtons->addWidget(b);
    }
    edgeLayout->addLayout(edgeButtons);
    auto* pages = new QStackedWidget;
    pages->setObjectName(QStringLiteral("edgeDetectPages"));
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("emptyView"));
    pages->addWidget(empty);
    QWidget* sobel = buildEdgePage({{"dx", kFltSobelDx}, {"dy", kFltSobelDy}, {"kernel size", kFltSobelKsize}}, owner);
    sobel->setObjectName(QStringLiteral("sobelView"));
    pages->addWidget(sobel);
    QWidget* laplacian = buildEdgePage({{"aperture size", kFltLaplacian}}, owner);
    laplacian->setObjectName(QStringLiteral("laplacianView"));
    pages->addWidget(laplacian);
    QWidget* canny = buildEdgePage(
        {{"threshold 1", kFltCannyMin}, {"threshold 2", kFltCannyMax}, {"aperture size", kFltCannyAperture}}, owner);
    canny->setObjectName(QStringLiteral("cannyView"));
    pages->addWidget(canny);
    edgeLayout->addWidget(pages);
    right->addWidget(edge);
    columns->addLayout(right, 1);

    auto* frames = new QHBoxLayout;
    auto* fromCurrent = tagged(new QCheckBox(QStringLiteral("frames from the current one:")), kFltFromCurrent);
    setControlActionNS(fromCurrent, "action:", owner);
    frames->addWidget(fromCurrent);
    frames->addWidget(slideField(kFltFrameCount, owner));
    auto* all = tagged(new QCheckBox(QStringLiteral("all frames")), kFltAllFrames);
    setControlActionNS(all, "action:", owner);
    frames->addWidget(all);
    frames->addStretch(1);
    layout->addLayout(frames);
    addOkCancel(w, layout, owner);
    return w;
}

// The member titles of a wavelet family (their order is the member index).
QStringList waveletMemberTitles(int32_t mode)
{
    if (mode == 2 || mode == 3)
        return {QStringLiteral("2")};
    if (mode == 4 || mode == 5)
        return {"103", "105", "202", "204", "206", "208", "301", "303", "305", "307", "309"};
    return {"4", "6", "8", "10", "12", "14", "16", "18", "20"};
}

// The dialog object: the working copy of the settings, the preview image and the controls'
// behaviour between item hits.
class FilterDialog : public dialogT {
public:
    explicit FilterDialog(SeqImageOnDisk* image) : dialogT(kFilterNib, nullptr, kFilterHelp), image_(image) {}
    ~FilterDialog() override = default;

    // Fills the controls from the working copy and the preferences (opening steps 1-5).
    void fill();
    // One item of the modal loop: false when it ends the loop (OK or Cancel).
    bool handleItem(int64_t item);
    // Refreshes the controls and runs the preview.
    void update();
    // The member pop-up follows the wavelet family; filled again only when the family changed.
    void updateMenus(QMenu* menu) override;

    BioImageFilterParam param;
    SeqImageOnDisk* preview = nullptr;
    int formulaStatus = 0;

private:
    void refreshWaveletMembers();
    void adjustBoxes();
    void parseFormula();
    QComboBox* combo(int64_t tag) { return qobject_cast<QComboBox*>(viewWithTag(tag)); }
    QWidget* named(const char* name)
    {
        QWidget* root = controlRoot();
        return root ? root->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
    }
    void setSlideRange(int64_t tag, double lo, double hi, const char* format = nullptr);

    SeqImageOnDisk* image_;
    int32_t filledWaveletMode_ = -1;
};

void FilterDialog::setSlideRange(int64_t tag, double lo, double hi, const char* format)
{
    auto* f = qobject_cast<SlideTextEditNS*>(viewWithTag(tag));
    if (!f || !f->slideTextEdit())
        return;
    SlideTextEdit* te = f->slideTextEdit();
    te->minValue = lo;
    te->maxValue = hi;
    te->integerValues = format == nullptr;
    if (format) {
        te->format = cstring();
        te->format.append(format);
    }
}

void FilterDialog::parseFormula()
{
    formulaT f;
    std::memset(f.vars, 0, sizeof f.vars);
    std::memcpy(f.vars, "vxy", 3);
    f.cursor = param.formula;
    f.count = 0;
    formulaStatus = f.parse();
}

void FilterDialog::fill()
{
    // The frame the filter works on: the first stored sub-region (a camera sub-region's frame,
    // narrower than the sensor's), in binned pixels.
    const rectT<int> frame = image_->subregionRect(0);
    const int64_t frameW = std::abs(int64_t(frame.s.x)), frameH = std::abs(int64_t(frame.s.y));
    setInt(kFltSizeX, param.sizeX);
    setInt(kFltSizeY, param.sizeY);
    setInt(kFltAverage, std::clamp(param.averageFrames, 1, kAverageItems));
    setString(kFltFormula, QString::fromUtf8(param.formula));
    setSlideRange(kFltWaveSize, 1, double(std::max<int64_t>(1, std::max(frameW, frameH))));
    setSlideRange(kFltPassWidth, 1, double(std::max<int64_t>(1, std::max(frameW, frameH))));
    setSlideRange(kFltSizeX, 1, double(std::max<int64_t>(1, frameW)));
    setSlideRange(kFltSizeY, 1, double(std::max<int64_t>(1, frameH)));
    const int64_t remaining = std::max<int64_t>(1, image_->frameCount) - image_->currentFrame;
    if (remaining <= 1) {
        hiliteControl(kFltFromCurrent, false);
        hideControl(kFltFrameCount);
    }
    setInt(kFltFrameCount, remaining);
    setSlideRange(kFltFrameCount, 1, double(std::max<int64_t>(1, remaining)));

    // The preferences the fields edit, each written with its default when missing.
    for (const PrefField& p : kEdgeFields) {
        Pref pref(QString::fromLatin1(p.key));
        if (p.isDouble) {
            setSlideRange(p.tag, p.minValue, p.maxValue, "%.1f");
            setStringf(p.tag, "%.1f", pref.doubleValue(p.defaultValue));
        } else {
            setSlideRange(p.tag, p.minValue, p.maxValue);
            setInt(p.tag, pref.intValue(p.defaultValue));
        }
    }
    setInt(kFltWaveFamily, std::clamp(Pref(kWaveFamilyKey).intValue(0), 0, 5) + 1);
    setInt(kFltWaveLowHigh, std::clamp(Pref(kWaveLowHighKey).intValue(0), 0, 2) + 1);
    setInt(kFltWaveSize, Pref(kWaveSizeKey).intValue(0));
    setInt(kFltPassWidth, Pref(kWavePassKey).intValue(0));

    // Without OpenCV the edge detectors cannot be chosen.
    if (QWidget* edge = named("edgeDetectBox"); edge && !filterDialogOpenCvInstalled()) {
        edge->setEnabled(false);
        edge->setToolTip(QString::fromLatin1(kOpenCvMissing));
    }
    parseFormula();
}

void FilterDialog::refreshWaveletMembers()
{
    const int32_t mode = Pref(kWaveFamilyKey).intValue(0);
    QComboBox* members = combo(kFltWaveMember);
    if (!members || mode == filledWaveletMode_)
        return;
    members->clear();
    members->addItems(waveletMemberTitles(mode));
    filledWaveletMode_ = mode;
    const int k = Pref(kWaveMemberKey).intValue(0);
    members->setCurrentIndex(k >= 0 && k < members->count() ? k : members->count() - 1);
}

void FilterDialog::updateMenus(QMenu*)
{
    refreshWaveletMembers();
}

void FilterDialog::adjustBoxes()
{
    if (QWidget* wavelet = named("waveletBox"))
        wavelet->setEnabled(param.kind == 14);
    if (auto* pages = qobject_cast<QStackedWidget*>(named("edgeDetectPages"))) {
        const char* page = param.kind == 15 ? "sobelView"
                         : param.kind == 16 ? "laplacianView"
                         : param.kind == 17 ? "cannyView"
                                            : "emptyView";
        QWidget* shown = pages->findChild<QWidget*>(QString::fromLatin1(page));
        if (shown && pages->currentWidget() != shown)
            pages->setCurrentWidget(shown);
    }
}

bool FilterDialog::handleItem(int64_t item)
{
    if (item == 1 || item == 2)
        return false;
    if (item <= 0)
        return true;
    for (int k = 0; k < 18; ++k)
        if (kKindButtons[k] == item && (k < 15 || filterDialogOpenCvInstalled()))
            param.kind = k;
    switch (item) {
    case kFltTakeFormula: {
        // The formula keeps what fits in its field, cut between characters; the text field then
        // shows what was kept, so that the taken formula counts as taken and OK can follow.
        const QByteArray text = getString(kFltFormula).toUtf8();
        std::memset(param.formula, 0, sizeof param.formula);
        std::memcpy(param.formula, text.constData(), utf8PrefixBytes(text.constData(), sizeof param.formula - 1));
        setString(kFltFormula, QString::fromUtf8(param.formula));
        parseFormula();
        break;
    }
    case kFltFromCurrent: param.frameMode = param.frameMode == 1 ? 0 : 1; break;
    case kFltAllFrames: param.frameMode = param.frameMode == 2 ? 0 : 2; break;
    case kFltWaveFamily: Pref(kWaveFamilyKey).setValue(std::max(0, getInt(kFltWaveFamily) - 1)); break;
    case kFltWaveLowHigh: Pref(kWaveLowHighKey).setValue(std::max(0, getInt(kFltWaveLowHigh) - 1)); break;
    case kFltWaveMember: Pref(kWaveMemberKey).setValue(std::max(0, getInt(kFltWaveMember) - 1)); break;
    case kFltWaveSize: Pref(kWaveSizeKey).setValue(std::max(1, getInt(kFltWaveSize))); break;
    case kFltPassWidth: Pref(kWavePassKey).setValue(std::max(1, getInt(kFltPassWidth))); break;
    default:
        for (const PrefField& p : kEdgeFields)
            if (p.tag == item) {
                Pref pref(QString::fromLatin1(p.key));
                if (p.isDouble)
                    pref.setValue(std::clamp(getDouble(item), p.minValue, p.maxValue));
                else
                    pref.setValue(int(std::clamp<double>(getInt(item), p.minValue, p.maxValue)));
            }
        break;
    }
    update();
    return true;
}

void FilterDialog::update()
{
    refreshWaveletMembers();
    const bool band = Pref(kWaveLowHighKey).intValue(0) == 2;
    setString(kFltWaveSizeLabel, band ? QStringLiteral("center size [px]") : QStringLiteral("cutoff size [px]"));
    showControl(kFltPassWidthLabel, band);
    showControl(kFltPassWidth, band);
    for (int k = 0; k < 18; ++k)
        turnControl(kKindButtons[k], param.kind == k, k < 15 || filterDialogOpenCvInstalled());

    const bool function = param.kind == 11;
    const bool edited = getString(kFltFormula) != QString::fromUtf8(param.formula);
    hiliteControl(kFltTakeFormula, function && edited);
    showControl(kFltFormulaMark, function && formulaStatus != 0);
    hiliteControl(1, !(function && (edited || formulaStatus != 0)));
    QVControl::turn(viewWithTag(kFltFromCurrent), param.frameMode == 1);
    QVControl::turn(viewWithTag(kFltAllFrames), param.frameMode >= 2);

    if (param.kind == 1 || param.kind == 12) {
        // Within the frame the filter works on (see fill).
        const rectT<int> frame = image_->subregionRect(0);
        const int32_t w = std::abs(frame.s.x), h = std::abs(frame.s.y);
        param.sizeX = std::clamp(getInt(kFltSizeX), 1, std::max(1, w));
        param.sizeY = std::clamp(getInt(kFltSizeY), 1, std::max(1, h));
    }
    param.averageFrames = std::max<int32_t>(0, getInt(kFltAverage) - 1) + 1;
    param.frameCount = std::max(1, getInt(kFltFrameCount));

    // The preview filters the current frame only.
    const int32_t frameMode = param.frameMode;
    param.frameMode = 0;
    SeqImageOnDisk* made = preview;
    const int64_t st = runFilterOnFrames(image_, param, &made, preview);
    if (st == 0 || made == preview)
        preview = made;
    if (st != 0 && QGuiApplication::mouseButtons() == Qt::NoButton)
        alertErrorCode(statusT(st));
    param.frameMode = frameMode;
    adjustBoxes();
}

} // namespace

bool filterDialogOpenCvInstalled()
{
    if (gOpenCvState == 0)
        gOpenCvState = isLibInstalled("libopencv_core") ? 1 : 2;
    return gOpenCvState == 1;
}

void setFilterDialogOpenCvState(int state)
{
    gOpenCvState = state;
}

statusT bioImageFilterDialogWith(SeqImageOnDisk* image, const std::function<int64_t(dialogT&)>& pass,
                                 SeqImageOnDisk** previewOut)
{
    if (!image)
        return kErrGeneral;
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kFilterNib), buildFilterDialog);
    }
    FilterDialog dlg(image);
    if (!dlg.isOpen())
        return kErrGeneral;
    dlg.param = bioImageFilterSettings();
    if (!filterDialogOpenCvInstalled() && dlg.param.kind >= 15 && dlg.param.kind <= 17)
        dlg.param.kind = 0;
    // Beside the image window, 13 points further right.
    if (windowT* host = imageWindowObject(image); host && host->window()) {
        windowT::moveWindowSideBySide(&dlg, host, true, 0);
        if (WindowNS* win = dlg.window())
            win->setFrameOrigin(win->frame().topLeft() + QPointF(13, 0));
        // The image window and its side panel stay usable while the dialog runs (another frame
        // looked at, the display changed), whichever loop waits for the dialog's items.
        dlg.alsoTakingInput.push_back(host->window());
    }
    if (WindowNS* panel = BioImageUtilDlg::shared().window())
        dlg.alsoTakingInput.push_back(panel);
    dlg.fill();
    dlg.show();
    dlg.update();

    int64_t item = 0;
    do
        item = pass(dlg);
    while (dlg.handleItem(item));

    if (item != 1) {
        delete dlg.preview; // its window closes with it
        return kErrCancel;
    }
    bioImageFilterSettings() = dlg.param;
    SeqImageOnDisk* filled = dlg.preview;
    const int64_t st = runFilterOnFrames(image, dlg.param, nullptr, dlg.preview);
    if (previewOut)
        *previewOut = filled;
    else if (filled)
        filled->handToItsWindow();   // the result, shown in the preview's window, is a document of its own
    return statusT(st);
}

statusT bioImageFilterDialog(SeqImageOnDisk* image)
{
    return bioImageFilterDialogWith(image, [](dialogT& d) { return d.runModalLoop(false); });
}
