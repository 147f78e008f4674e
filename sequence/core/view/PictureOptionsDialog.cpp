#include "sequence/core/view/PictureOptionsDialog.h"
#include "ui/manualHelp.h"
#include "core/pref.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

struct PictControlTitle {
    int32_t tag;
    const char* title;
};

const PictControlTitle kPictControls[] = {
    {5, "Image at window size"},  {6, "Image without ROIs"},       {17, "Image as displayed"},
    {7, "ROIs"},                   {8, "At 100% zoom"},             {9, "First channel plane"},
    {11, "Second channel plane"},  {24, "Plots by their data"},     {13, "raw1"},
    {14, "raw2"},                  {21, "raw3"},                    {25, "raw4"},
    {15, "ratio"},                 {16, "ratioF2"},                 {22, "ratioF3"},
    {26, "ratioF4"},               {27, "ratioF3F4"},               {3, "3-D view"},
    {23, "Linked window"},            {20, "Ignore the display choices"},
};

} // namespace

PictureOptionsPreview::PictureOptionsPreview(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(200, 160);
}

QRect PictureOptionsPreview::fittedRect(const QSize& picture, const QRect& bounds)
{
    if (picture.width() <= 0 || picture.height() <= 0 || bounds.isEmpty())
        return QRect();
    const QSize s = picture.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRect(bounds.x() + (bounds.width() - s.width()) / 2, bounds.y() + (bounds.height() - s.height()) / 2,
                 s.width(), s.height());
}

void PictureOptionsPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor grey = QColor::fromRgbF(0.75f, 0.75f, 0.75f, 1.0f);
    for (int y = 0, row = 0; y < height(); y += 8, ++row)
        for (int x = (row % 2) * 8; x < width(); x += 16)
            p.fillRect(x, y, 8, 8, grey);
    if (!picture)
        return;
    const QImage img = picture();
    const QRect r = fittedRect(img.size(), rect());
    if (!r.isEmpty())
        p.drawImage(r, img);
}

PictureOptionsDialog::PictureOptionsDialog(SeqPictureOptions* record, const SeqPictureImageFacts& facts,
                                           std::function<QImage()> picture, QWidget* parent)
    : QDialog(parent), model_(std::make_unique<SeqPictureOptionsDialog>(record, facts))
{
    setWindowTitle(tr("Picture options"));
    setObjectName("DialogSeqImagePictPref");
    auto* top = new QHBoxLayout;
    box_ = new QGroupBox(tr("Picture"));
    auto* grid = new QGridLayout(box_);
    int n = 0;
    for (const PictControlTitle& c : kPictControls) {
        auto* b = new QCheckBox(tr(c.title));
        b->setProperty("tag", c.tag);
        boxes_[c.tag] = b;
        grid->addWidget(b, n % 10, n / 10);
        ++n;
        connect(b, &QCheckBox::clicked, this, [this, tag = c.tag](bool on) {
            model_->click(tag, on);
            sync();
        });
    }
    preview_ = new PictureOptionsPreview;
    preview_->picture = std::move(picture);
    top->addWidget(box_);
    top->addWidget(preview_, 1);
    // The picture as the window shows it, whatever the options say; Cancel puts the preference
    // back as it puts back the options.
    simplyAtOpen_ = !model_->boxEnabled();
    simply_ = new QCheckBox(tr("Simply as in window"));
    connect(simply_, &QCheckBox::clicked, this, [this](bool on) {
        Pref(kSeqPictureSimplyAsInWindowKey).setValue(on);
        sync();
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    addManualHelpButton(buttons, QStringLiteral("imaging.html#imageoptionPict"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(simply_);
    v->addWidget(buttons);
    sync();
}

PictureOptionsDialog::~PictureOptionsDialog() = default;

QCheckBox* PictureOptionsDialog::box(int32_t tag) const
{
    const auto it = boxes_.find(tag);
    return it == boxes_.end() ? nullptr : it->second;
}

void PictureOptionsDialog::sync()
{
    model_->refresh();
    box_->setEnabled(model_->boxEnabled());
    simply_->setChecked(!model_->boxEnabled());
    if (model_->boxEnabled()) {
        for (const auto& [tag, b] : boxes_) {
            b->setChecked(model_->controlState(tag));
            b->setEnabled(model_->controlEnabled(tag));
        }
    }
    preview_->update();
}

void PictureOptionsDialog::done(int r)
{
    status_ = r == QDialog::Accepted ? model_->ok() : model_->cancel();
    if (r != QDialog::Accepted)
        Pref(kSeqPictureSimplyAsInWindowKey).setValue(simplyAtOpen_);
    QDialog::done(r);
}

statusT runPictureOptionsDialog(BioImage* image, std::function<QImage()> picture, QWidget* parent)
{
    return runPictureOptionsDialog(seqPictureImageFacts(image), std::move(picture), parent);
}

statusT runPictureOptionsDialog(const SeqPictureImageFacts& facts, std::function<QImage()> picture, QWidget* parent)
{
    PictureOptionsDialog d(&seqPictureOptions(), facts, std::move(picture), parent);
    d.exec();
    return d.status();
}
