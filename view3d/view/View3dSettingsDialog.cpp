#include "view3d/view/View3dSettingsDialog.h"

#include "view3d/view/BioImageOpenGL.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqPictureGeometry.h"
#include "view3d/view/taggedControls.h"
#include "core/appleScript.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QRadioButton>
#include <QVariant>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <tuple>

using namespace view3d;

namespace {

double fieldValue(const QLineEdit* f, double otherwise)
{
    bool ok = false;
    const double v = f->text().trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : otherwise;
}

// The planes the view can take: z slices, else frames.
int64_t planeCountOf(const SeqImageOnDisk* image)
{
    if (!image)
        return 1;
    return std::max<int64_t>(1, image->zCount > 1 ? image->zCount : image->frameCount);
}

// Radio buttons side by side in a group of their own: siblings would otherwise exclude each
// other across the whole dialog.
void addRadioGroup(QWidget* owner, QHBoxLayout* row, std::initializer_list<QRadioButton*> radios)
{
    auto* group = new QButtonGroup(owner);
    for (QRadioButton* r : radios) {
        row->addWidget(r);
        group->addButton(r);
    }
}

} // namespace

View3dSettingsDialog::View3dSettingsDialog(BioImageOpenGL* gl, QWidget* parent, int viewMode)
    : QDialog(parent), gl_(gl)
{
    setWindowTitle(QStringLiteral("3D view settings"));
    // Thresholds not yet set start from the channels' display minima.
    if (gl->image && !std::isfinite(gl->thresholds[0]))
        for (int c = 0; c < 5; ++c)
            gl->thresholds[c] = gl->image->channelDisplayMin(c);
    // The undo copy: every setting as the dialog found it.
    undo_ = factoryDefaultRecord();
    gl->fillRecord(undo_.data());
    // The mode asked for comes after the undo copy: Cancel gives the view back the mode it had
    // (an open window keeps showing what it showed).
    undoMode_ = gl->viewMode;
    if (viewMode >= 0)
        gl->viewMode = uint32_t(viewMode);

    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    top->addLayout(form);
    const auto field = [this, form](int tag, const QString& text) {
        auto* f = new QLineEdit(this);
        f->setObjectName(QStringLiteral("setting%1").arg(tag));
        auto* l = new QLabel(text, this);
        form->addRow(l, f);
        fields_[tag] = f;
        labels_[-tag] = l;   // the field's own label
    };
    const auto box = [this, form](int tag, const QString& text) {
        auto* b = new QCheckBox(text, this);
        form->addRow(b);
        checks_[tag] = b;
    };
    struct Control {
        int tag;
        bool isBox;
        const char* text;
    };
    static const Control controls[] = {
        {10, false, "step x"}, {11, false, "step y"}, {18, false, "height scale"}, {103, false, "first plane"},
        {104, false, "last plane"}, {40, false, "plane spacing"}, {41, false, nullptr}, {102, false, "opacity"},
        {12, true, "outline"}, {32, true, "scale bars"}, {33, true, "frame range of the image"},
        {23, false, "threshold 1"}, {25, false, "threshold 2"}, {106, false, "threshold 3"},
        {26, true, "limit particles"}, {27, false, "maximum particles"}, {30, false, "minimum particle pixels"},
        {31, true, "fit a plane"},
    };
    for (const Control& c : controls) {
        if (!c.text) {   // the unit of the spacing
            auto* unit = new QLabel(this);
            labels_[c.tag] = unit;
            form->addRow(QString(), unit);
        } else if (c.isBox) {
            box(c.tag, QString::fromUtf8(c.text));
        } else {
            field(c.tag, QString::fromUtf8(c.text));
        }
    }

    // Where the region comes from: the whole image, the selected ROI or what the window shows.
    auto* sources = new QHBoxLayout;
    for (const auto& [tag, text] : {std::pair{4, "whole image"}, std::pair{5, "ROI"}, std::pair{6, "visible"}}) {
        auto* r = new QRadioButton(QString::fromUtf8(text), this);
        regionSources_[tag] = r;
        connect(r, &QRadioButton::clicked, this, [this, t = tag] { chooseRegionSource(t); });
    }
    addRadioGroup(this, sources, {regionSources_[4], regionSources_[5], regionSources_[6]});
    form->addRow(QStringLiteral("region"), sources);
    box(15, QStringLiteral("reserved 1"));
    box(16, QStringLiteral("reserved 2"));
    // The display minimum of channel 1 or 2 as its threshold.
    for (const auto& [tag, field, text] : {std::tuple{100, 23, "threshold 1 from the display minimum"},
                                          std::tuple{101, 25, "threshold 2 from the display minimum"}}) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setAutoDefault(false);
        buttons_[tag] = b;
        form->addRow(b);
        const int channel = tag - 100, target = field;
        connect(b, &QPushButton::clicked, this, [this, channel, target] {
            if (gl_->image)
                fields_[target]->setText(
                    QString::number(qlonglong(std::trunc(gl_->image->channelDisplayMin(channel)))));
        });
    }
    // The colours: the background well; material colours or one surface colour with its well.
    auto* colours = new QHBoxLayout;
    const auto well = [this, colours](int tag, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setAutoDefault(false);
        buttons_[tag] = b;
        colours->addWidget(b);
        return b;
    };
    QPushButton* background = well(13, QStringLiteral("background"));
    materialColours_ = new QRadioButton(QStringLiteral("material colours"), this);
    singleColour_ = new QRadioButton(QStringLiteral("single colour"), this);
    addRadioGroup(this, colours, {materialColours_, singleColour_});
    QPushButton* surface = well(44, QStringLiteral("surface"));
    form->addRow(colours);
    connect(background, &QPushButton::clicked, this, [this] {
        pickColour(gl_->backgroundColor);
        showColours();
    });
    connect(materialColours_, &QRadioButton::clicked, this, [this] {
        gl_->singleColor = false;
        showColours();
    });
    connect(singleColour_, &QRadioButton::clicked, this, [this] {
        gl_->singleColor = true;
        pickColour(gl_->surfaceColor);
        showColours();
    });
    connect(surface, &QPushButton::clicked, this, [this] {
        pickColour(gl_->surfaceColor);
        showColours();
    });
    // The image's picture options (what its pictures and movies show).
    auto* picture = new QPushButton(QStringLiteral("picture options..."), this);
    picture->setAutoDefault(false);
    buttons_[21] = picture;
    form->addRow(picture);
    picture->setEnabled(gl->image && SeqImage::hooks().pictureOptionsDialog);
    connect(picture, &QPushButton::clicked, this, [this] {
        if (gl_->image && SeqImage::hooks().pictureOptionsDialog)
            SeqImage::hooks().pictureOptionsDialog(gl_->image);
    });

    // The image stack.
    auto* modes = new QHBoxLayout;
    zStack_ = new QRadioButton(QStringLiteral("z stack"), this);
    imageStack_ = new QRadioButton(QStringLiteral("image stack"), this);
    addRadioGroup(this, modes, {zStack_, imageStack_});
    form->addRow(modes);
    popup_ = new QComboBox(this);
    popup_->addItem(QStringLiteral("stack an image..."));
    if (stackableImages())
        for (const auto& [title, image] : stackableImages()(gl->image))
            popup_->addItem(title, QVariant::fromValue(static_cast<void*>(image)));
    auto* count = new QLabel(this);
    labels_[36] = count;
    emptyStack_ = new QPushButton(QStringLiteral("no stacks"), this);
    emptyStack_->setAutoDefault(false);
    buttons_[38] = emptyStack_;
    form->addRow(count, popup_);
    form->addRow(emptyStack_);
    // The image stack belongs to the stack views.
    for (QWidget* wdg : std::initializer_list<QWidget*>{zStack_, imageStack_, popup_, count, emptyStack_})
        wdg->setVisible(gl->viewMode == 1 || gl->viewMode == 2);
    undoStacks_ = gl->otherStacks;
    connect(zStack_, &QRadioButton::clicked, this, [this] { gl_->viewMode = 2; });
    connect(imageStack_, &QRadioButton::clicked, this, [this] { gl_->viewMode = 1; });
    connect(popup_, &QComboBox::activated, this, [this](int index) {
        auto* image = static_cast<SeqImageOnDisk*>(popup_->itemData(index).value<void*>());
        if (image)
            gl_->otherStacks.push_back({image, image->lifeToken()});
        popup_->setCurrentIndex(0);
        showStack();
    });
    connect(emptyStack_, &QPushButton::clicked, this, [this] {
        gl_->otherStacks.clear();
        showStack();
    });

    auto* row = new QHBoxLayout;
    const auto button = [this, row](int tag, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setAutoDefault(false);
        row->addWidget(b);
        buttons_[tag] = b;
        return b;
    };
    // The manual's section of the kind of view the dialog opened for.
    auto* help = new QPushButton(QStringLiteral("Help"), this);
    help->setObjectName(QStringLiteral("help"));
    help->setAutoDefault(false);
    row->addWidget(help);
    const QString helpAnchor = view3dHelpAnchor(gl_->viewMode);
    connect(help, &QPushButton::clicked, this, [helpAnchor] { (void)openManualPage(helpAnchor); });
    QPushButton* setDefault = button(19, QStringLiteral("set as default"));
    QPushButton* reset = button(20, QStringLiteral("default"));
    row->addStretch(1);
    QPushButton* cancel = button(2, QStringLiteral("Cancel"));
    QPushButton* ok = button(1, QStringLiteral("OK"));
    ok->setDefault(true);
    top->addLayout(row);

    connect(setDefault, &QPushButton::clicked, this, [this] {
        store();
        Record r = factoryDefaultRecord();
        gl_->fillRecord(r.data());
        sharedDefaultRecord() = r;
    });
    connect(reset, &QPushButton::clicked, this, [this] {
        // The default settings, in the view mode the dialog is for.
        const uint32_t mode = gl_->viewMode;
        Record r = sharedDefaultRecord();
        gl_->applyRecord(r.data(), true);
        gl_->viewMode = mode;
        fill();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, [this] {
        store();
        accept();
    });
    connect(this, &QDialog::rejected, this, [this] {
        Record r = undo_;
        gl_->applyRecord(r.data(), true);
        gl_->otherStacks = undoStacks_;
        gl_->viewMode = undoMode_;
    });
    fill();
}

QString view3dHelpAnchor(uint32_t viewMode)
{
    switch (viewMode) {
    case 0: return QStringLiteral("imaging.html#3DviewOf2Dimage");
    case 3: return QStringLiteral("imaging.html#3DviewOfTimeStack");
    case 4: return QStringLiteral("imaging.html#3DviewOfZreconstruct");
    default: return QStringLiteral("imaging.html#3DviewOfImageStack");
    }
}

std::function<std::vector<std::pair<QString, SeqImageOnDisk*>>(SeqImageOnDisk*)>& View3dSettingsDialog::stackableImages()
{
    static std::function<std::vector<std::pair<QString, SeqImageOnDisk*>>(SeqImageOnDisk*)> f;
    return f;
}

std::function<bool(uint16_t colour[3], QWidget* parent)>& View3dSettingsDialog::colourPicker()
{
    static std::function<bool(uint16_t colour[3], QWidget* parent)> f = [](uint16_t colour[3], QWidget* parent) {
        const QColor chosen = QColorDialog::getColor(QColor::fromRgba64(colour[0], colour[1], colour[2]), parent);
        if (!chosen.isValid())
            return false;
        const QRgba64 c = chosen.rgba64();
        colour[0] = c.red();
        colour[1] = c.green();
        colour[2] = c.blue();
        return true;
    };
    return f;
}

void View3dSettingsDialog::pickColour(uint16_t colour[3])
{
    uint16_t chosen[3] = {colour[0], colour[1], colour[2]};
    if (colourPicker() && colourPicker()(chosen, this))
        std::copy(chosen, chosen + 3, colour);
}

QString View3dSettingsDialog::wellStyle(const uint16_t colour[3])
{
    return QStringLiteral("background-color: rgb(%1, %2, %3)").arg(colour[0] >> 8).arg(colour[1] >> 8).arg(colour[2] >> 8);
}

std::function<rectT<double>(SeqImageOnDisk*)>& View3dSettingsDialog::visibleRect()
{
    static std::function<rectT<double>(SeqImageOnDisk*)> f;
    return f;
}

rectT<int> View3dSettingsDialog::regionFor(const BioImageOpenGL& v)
{
    SeqImageOnDisk* image = v.image;
    if (!image)
        return rectT<int>(0, 0, 0, 0);
    // The sequence's own rule, as its picture has it: in binned pixels, within the first
    // sub-region, and sub-region 0 when nothing is chosen or left.
    const rectT<double> visible =
        v.regionFromVisible && visibleRect() ? visibleRect()(image) : rectT<double>(0, 0, 0, 0);
    return seqPictureRegion(*image, v.regionFromRoi, v.regionFromVisible, visible);
}

void View3dSettingsDialog::chooseRegionSource(int tag)
{
    BioImageOpenGL& v = *gl_;
    v.regionFromRoi = tag == 5;
    v.regionFromVisible = tag == 6;
    v.region = regionFor(v);
    showRegionSource();
}

void View3dSettingsDialog::showRegionSource()
{
    BioImageOpenGL& v = *gl_;
    // Without a selected ROI the ROI is no source.
    const bool roi = v.image && v.image->selectedRoiIndex() >= 0;
    regionSources_[5]->setEnabled(roi);
    if (!roi)
        v.regionFromRoi = false;
    if (v.regionFromRoi)
        v.regionFromVisible = false;
    regionSources_[4]->setChecked(!v.regionFromRoi && !v.regionFromVisible);
    regionSources_[5]->setChecked(v.regionFromRoi);
    regionSources_[6]->setChecked(v.regionFromVisible);
}

void View3dSettingsDialog::showColours()
{
    buttons_[13]->setStyleSheet(wellStyle(gl_->backgroundColor));
    buttons_[44]->setStyleSheet(wellStyle(gl_->surfaceColor));
    buttons_[44]->setVisible(gl_->singleColor);
    materialColours_->setChecked(!gl_->singleColor);
    singleColour_->setChecked(gl_->singleColor);
}

void View3dSettingsDialog::showStack()
{
    const bool any = !gl_->otherStacks.empty();
    labels_[36]->setText(any ? QString::asprintf("%d stacks", int(gl_->otherStacks.size()) + 1) : QString());
    labels_[36]->setEnabled(any);
    emptyStack_->setEnabled(any);
    popup_->setEnabled(popup_->count() > 1);
    zStack_->setChecked(gl_->viewMode != 1);
    imageStack_->setChecked(gl_->viewMode == 1);
}

QLineEdit* View3dSettingsDialog::field(int tag) const { return taggedControl(fields_, tag); }

QCheckBox* View3dSettingsDialog::checkBox(int tag) const { return taggedControl(checks_, tag); }

QPushButton* View3dSettingsDialog::button(int tag) const { return taggedControl(buttons_, tag); }

QLabel* View3dSettingsDialog::label(int tag) const { return taggedControl(labels_, tag); }

void View3dSettingsDialog::fill()
{
    BioImageOpenGL& v = *gl_;
    const SeqImageOnDisk* image = v.image;
    // The same first and last plane mean all planes.
    const int64_t n = planeCountOf(image);
    if (v.firstPlane == v.lastPlane) {
        v.firstPlane = 0;
        v.lastPlane = n - 1;
    } else {
        v.firstPlane = std::clamp<int64_t>(v.firstPlane, 0, n - 1);
        v.lastPlane = std::clamp<int64_t>(v.lastPlane, 0, n - 1);
    }
    fields_[103]->setText(QString::number(v.firstPlane + 1));
    fields_[104]->setText(QString::number(v.lastPlane + 1));
    fields_[10]->setText(QString::number(v.step[0]));
    fields_[11]->setText(QString::number(v.step[1]));
    fields_[18]->setText(QString::asprintf("%.1f", double(v.heightScale)));
    fields_[102]->setText(QString::asprintf("%.1f", double(v.surfaceAlpha)));
    const double p = image ? image->pixelSizeUm : 0;
    labels_[41]->setText(p > 0 ? QStringLiteral("[µm]") : QString());
    double spacing = v.planeSpacing;
    if (p > 0) {
        const double zStep = image->stored.zIntervalUm;
        spacing = v.viewMode == 2 && n >= 2 && zStep > 0 ? zStep : p * v.planeSpacing;
    }
    fields_[40]->setText(QString::asprintf("%.2f", spacing));
    // Thresholds: to three decimals for float pixels; one field per channel of the image.
    const bool floats = image && image->pixelType == BioImage::kPixelFloat;
    const int channels = image ? int(image->channelCount()) : 1;
    const int tags[3] = {23, 25, 106};
    for (int k = 0; k < 3; ++k) {
        const bool shown = k < std::max(channels, 1);
        fields_[tags[k]]->setVisible(shown);
        labels_[-tags[k]]->setVisible(shown);
        const double t = v.thresholds[k];
        fields_[tags[k]]->setText(std::isfinite(t) ? QString::asprintf(floats ? "%.3f" : "%.0f", t) : QString());
    }
    fields_[27]->setText(QString::number(v.maxParticles));
    fields_[30]->setText(QString::number(v.minParticlePixels));
    checks_[12]->setChecked(v.wireframe);
    checks_[26]->setChecked(v.limitParticles);
    checks_[31]->setChecked(v.fitPlane);
    checks_[32]->setChecked(v.scaleBars);
    checks_[33]->setChecked(v.useImageFrameRange);
    checks_[15]->setChecked(v.reservedFlag1);
    checks_[16]->setChecked(v.reservedFlag2);
    // One surface colour is for the time stack's particles only.
    if (v.viewMode != 3)
        v.singleColor = false;
    materialColours_->setVisible(v.viewMode == 3);
    singleColour_->setVisible(v.viewMode == 3);
    buttons_[101]->setVisible(fields_[25]->isVisibleTo(this));
    showRegionSource();
    showColours();
    showStack();
}

void View3dSettingsDialog::store()
{
    BioImageOpenGL& v = *gl_;
    v.heightScale = float(std::max(fieldValue(fields_[18], v.heightScale), 0.1));
    for (int k = 0; k < 2; ++k) {
        const double s = fieldValue(fields_[10 + k], v.step[k]);
        v.step[k] = s < 2 ? 1 : int32_t(std::min(s, 1e6));
    }
    v.surfaceAlpha = float(std::clamp(fieldValue(fields_[102], v.surfaceAlpha), 0.0, 1.0));
    v.wireframe = checks_[12]->isChecked();
    v.reservedFlag1 = checks_[15]->isChecked();
    v.reservedFlag2 = checks_[16]->isChecked();
    v.scaleBars = checks_[32]->isChecked();
    const int64_t n = planeCountOf(v.image);
    v.firstPlane = std::clamp<int64_t>(int64_t(fieldValue(fields_[103], double(v.firstPlane + 1))) - 1, 0, n - 1);
    v.lastPlane = std::clamp<int64_t>(int64_t(fieldValue(fields_[104], double(v.lastPlane + 1))) - 1, 0, n - 1);
    const int tags[3] = {23, 25, 106};
    for (int k = 0; k < 3; ++k)
        if (fields_[tags[k]]->isVisibleTo(this))
            v.thresholds[k] = fieldValue(fields_[tags[k]], v.thresholds[k]);
    const double p = v.image ? v.image->pixelSizeUm : 0;
    const double spacing = fieldValue(fields_[40], p > 0 ? p * v.planeSpacing : v.planeSpacing);
    // A spacing of 0 or less would stack every plane on the first: kept as it was.
    if (spacing > 0)
        v.planeSpacing = float(p > 0 ? spacing / p : spacing);
    v.useImageFrameRange = checks_[33]->isChecked();
    v.fitPlane = checks_[31]->isChecked();
    v.maxParticles = int32_t(std::clamp(fieldValue(fields_[27], v.maxParticles), 0.0, 2147483647.0));
    v.minParticlePixels = int32_t(std::clamp(fieldValue(fields_[30], v.minParticlePixels), 0.0, 2147483647.0));
    v.limitParticles = checks_[26]->isChecked();
}
