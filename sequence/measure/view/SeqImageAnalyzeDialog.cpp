#include "sequence/measure/view/SeqImageAnalyzeDialog.h"
#include "scripting/spreadsheet.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/measure/SeqImageParticles.h"
#include "image/core/displayModes.h"
#include "ui/CursorNS.h"
#include "ui/wincNS.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QVariant>

namespace {

struct AnalyzeBoxText {
    int tag;
    const char* text;
};
// The boxes by group, in the order shown.
const AnalyzeBoxText kAnalyzeHeadBoxes[] = {{22, "data ID"}, {23, "frame number"}, {60, "all z slices"}};
const AnalyzeBoxText kAnalyzeRoiBoxes[] = {
    {5, "ROI bounds"}, {6, "ROI size"}, {7, "ROI area"}, {8, "ROI center"}};
const AnalyzeBoxText kAnalyzeChannelBoxes[] = {{14, "F1"}, {15, "F2"}, {58, "F3"}, {59, "F4"}, {16, "ratio"}};
const AnalyzeBoxText kAnalyzeStatBoxes[] = {
    {18, "pixel number"}, {9, "mean"}, {10, "stdev"}, {101, "median"}, {11, "rms"},
    {21, "line regression"}, {24, "draw regression segment"}, {57, "max intensity and its position"}};
const AnalyzeBoxText kAnalyzeParticleBoxes[] = {
    {4, "particle analysis"}, {35, "list particle area"}, {25, "mean of particle area"},
    {41, "stdev of particle area"}, {43, "list pixel sum of each particle"}, {42, "mean of pixel sums"},
    {44, "stdev of pixel sums"}, {34, "list particle position"}, {47, "plot particle number"},
    {48, "plot mean particle area"}, {49, "plot mean pixel sum"}, {50, "plot mean particle intensity"},
    {56, "make particle image"}};

} // namespace

SeqImageAnalyzeDialog::SeqImageAnalyzeDialog(SeqImageOnDisk* seq, SeqImageAnalyzeParam* record,
                                             std::function<void()> backgroundDialog, QWidget* parent)
    : QDialog(parent), seq_(seq), record_(record), backgroundDialog_(std::move(backgroundDialog))
{
    setObjectName(QStringLiteral("DialogSeqImageAnalyze"));
    setWindowTitle(QStringLiteral("Analyze"));
    auto* layout = new QVBoxLayout(this);
    const auto group = [&](const char* title, const auto& boxes, int columns) {
        auto* g = new QGroupBox(QString::fromLatin1(title), this);
        auto* grid = new QGridLayout(g);
        int i = 0;
        for (const AnalyzeBoxText& b : boxes) {
            auto* box = new QCheckBox(QString::fromLatin1(b.text), g);
            box->setChecked(*record_->switchOfTag(b.tag));
            box->setProperty("tag", QVariant::fromValue<qlonglong>(b.tag));
            connect(box, &QCheckBox::toggled, this, [this] { refresh(); });
            boxes_[b.tag] = box;
            grid->addWidget(box, i / columns, i % columns);
            ++i;
        }
        layout->addWidget(g);
        return grid;
    };
    group("Heading", kAnalyzeHeadBoxes, 3);
    group("ROI", kAnalyzeRoiBoxes, 4);
    group("Channels", kAnalyzeChannelBoxes, 5);
    QGridLayout* stats = group("Intensity", kAnalyzeStatBoxes, 3);
    auto* statLabel = new QLabel(QStringLiteral("statistics of the chosen channels"), this);
    labels_[1021] = statLabel;
    statLabel->setProperty("tag", QVariant::fromValue<qlonglong>(1021));
    stats->addWidget(statLabel, 3, 0, 1, 3);
    QGridLayout* particles = group("Particles", kAnalyzeParticleBoxes, 3);
    auto* imageLabel = new QLabel(QStringLiteral("(with a particle plot)"), this);
    labels_[1056] = imageLabel;
    imageLabel->setProperty("tag", QVariant::fromValue<qlonglong>(1056));
    particles->addWidget(imageLabel, 5, 0, 1, 3);
    // The particle settings: every change goes to its preference at once.
    auto* settingsForm = new QFormLayout;
    particle_.build(this, settingsForm, SeqParticleSettings::fromPrefs());
    particles->addLayout(settingsForm, 6, 0, 1, 3);
    particleControls_ = {{26, particle_.method},       {28, particle_.thresFixval},   {29, particle_.clusterDiff},
                         {30, particle_.clusterAreaLimit}, {31, particle_.minPix},     {32, particle_.nLimit},
                         {33, particle_.labels[0]},    {51, particle_.labels[1]},     {54, particle_.labels[2]},
                         {55, particle_.labels[3]}};
    // Each control answers to its item number, as the switches do.
    for (const auto& [tag, w] : particleControls_)
        w->setProperty("tag", QVariant::fromValue<qlonglong>(tag));
    const auto storeParticle = [this] { storeParticleSettingsPrefs(particle_.settings()); };
    connect(particle_.method, &QComboBox::currentIndexChanged, this, storeParticle);
    for (QDoubleSpinBox* f : {particle_.thresFixval, particle_.clusterDiff})
        connect(f, &QDoubleSpinBox::valueChanged, this, storeParticle);
    for (QSpinBox* f : {particle_.clusterAreaLimit, particle_.minPix, particle_.nLimit})
        connect(f, &QSpinBox::valueChanged, this, storeParticle);

    for (int tag : {45, 19, 20}) {
        auto* l = new QLabel(this);
        l->setProperty("tag", QVariant::fromValue<qlonglong>(tag));
        labels_[tag] = l;
        layout->addWidget(l);
    }
    background_ = new QPushButton(QStringLiteral("Background and ignore settings..."), this);
    background_->setProperty("tag", QVariant::fromValue<qlonglong>(2000));
    connect(background_, &QPushButton::clicked, this, [this] {
        if (backgroundDialog_)
            backgroundDialog_();
        refresh();
    });
    layout->addWidget(background_);

    auto* out = new QGroupBox(QStringLiteral("Output"), this);
    auto* outRow = new QHBoxLayout(out);
    const SeqAnalyzeOutputs o = seqAnalyzeOutputPrefs(true);
    const char* outNames[3] = {"Log window", "Excel", "Clipboard"};
    const bool outOn[3] = {o.log, o.excel, o.clipboard};
    for (int i = 0; i < 3; ++i) {
        outputs_[i] = new QCheckBox(QString::fromLatin1(outNames[i]), out);
        outputs_[i]->setChecked(outOn[i]);
        connect(outputs_[i], &QCheckBox::toggled, this, [this] {
            setSeqAnalyzeOutputPrefs(SeqAnalyzeOutputs{outputs_[0]->isChecked(), outputs_[1]->isChecked(),
                                                       outputs_[2]->isChecked()});
            // Switching the last output off brings the Log back at once: a report then always
            // goes somewhere, also when OK follows straight away.
            refresh();
        });
        outRow->addWidget(outputs_[i]);
    }
    layout->addWidget(out);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setProperty("tag", QVariant::fromValue<qlonglong>(1));
    buttons->button(QDialogButtonBox::Cancel)->setProperty("tag", QVariant::fromValue<qlonglong>(2));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    refresh();
}

QCheckBox* SeqImageAnalyzeDialog::box(int tag) const
{
    const auto it = boxes_.find(tag);
    return it == boxes_.end() ? nullptr : it->second;
}

QWidget* SeqImageAnalyzeDialog::particleControl(int tag) const
{
    const auto it = particleControls_.find(tag);
    return it == particleControls_.end() ? nullptr : it->second;
}

QLabel* SeqImageAnalyzeDialog::label(int tag) const
{
    const auto it = labels_.find(tag);
    return it == labels_.end() ? nullptr : it->second;
}

SeqImageAnalyzeParam SeqImageAnalyzeDialog::shown() const
{
    SeqImageAnalyzeParam p = *record_;
    for (const auto& [tag, b] : boxes_)
        *p.switchOfTag(tag) = b->isChecked();
    return p;
}

SeqAnalyzeDialogContext SeqImageAnalyzeDialog::context() const
{
    SeqAnalyzeDialogContext c;
    if (!seq_)
        return c;
    c.channels = seq_->channelCountForMode(-1, dispModes::kRaw);
    c.zCount = seq_->zCount;
    c.ovalRois = seq_->ovalRois;
    c.ignoreDividingUnderThreshold = seq_->backgroundPrefs.ignoreDividingUnderThreshold;
    c.ignoreUnderDisplayRange = seq_->backgroundPrefs.ignoreUnderDisplayRange;
    c.ignoreMaskedPixels = seq_->ignoreMaskedPixels;
    return c;
}

void SeqImageAnalyzeDialog::refresh()
{
    const SeqImageAnalyzeParam p = shown();
    const SeqAnalyzeDialogContext c = context();
    for (const auto& [tag, b] : boxes_)
        b->setEnabled(seqAnalyzeDialogEnabled(p, tag, c));
    for (const auto& [tag, w] : particleControls_)
        w->setEnabled(seqAnalyzeDialogEnabled(p, tag, c));
    // The two rows without a tag of their own go with the particle controls.
    for (QLabel* l : {particle_.labels[4], particle_.labels[5]})
        l->setEnabled(seqAnalyzeDialogEnabled(p, 31, c));
    for (const auto& [tag, l] : labels_) {
        const QString text = seqAnalyzeDialogIgnoreText(tag, c);
        if (!text.isEmpty())
            l->setText(text);
        else
            l->setEnabled(seqAnalyzeDialogEnabled(p, tag, c));
    }
    // The report always goes somewhere.
    const SeqAnalyzeOutputs o = seqAnalyzeOutputPrefs(true);
    if (outputs_[0] && o.log && !outputs_[0]->isChecked()) {
        const QSignalBlocker block(outputs_[0]);
        outputs_[0]->setChecked(true);
    }
}

void SeqImageAnalyzeDialog::accept()
{
    *record_ = shown();
    QDialog::accept();
}

statusT runSeqImageAnalyzeDialog(SeqImageOnDisk* seq, std::function<void()> backgroundDialog, QWidget* parent)
{
    if (!seq || seq->roiList.count() == 0)
        return errorMessage("No ROI is defined. Analyze function works with ROIs.");
    // The particle settings get their defaults stored before the report reads them.
    (void)SeqParticleSettings::fromPrefs();
    SeqImageAnalyzeDialog dialog(seq, &seqImageAnalyzeParam(), std::move(backgroundDialog), parent);
    return dialog.exec() == QDialog::Accepted ? statusT(0) : kErrCancel;
}

statusT runSeqImageAnalyzeReport(SeqImageOnDisk* seq, SeqImageAnalyzeResult* result)
{
    SeqImageAnalyzeResult local;
    SeqImageAnalyzeResult* r = result ? result : &local;
    // A report of many ROIs, slices or particles takes a while: the wait cursor shows until the
    // text has gone to its outputs, however the run ends, and the cursor before comes back.
    const CursorPushedScope waitCursor(cursorForID(8000));
    const statusT st = seqImageAnalyzeRois(seq, seqImageAnalyzeParam(), r);
    r->analysisStatus = st;
    // The text gathered goes out also after a failure.
    const SeqAnalyzeOutputs o = seqAnalyzeOutputPrefs(false);
    // The report is read where it is written: the Log comes to the front (shown when hidden)
    // before it takes the text.
    if (o.log && !r->text.isEmpty()) {
        bringLogToFront();
        appendToLog(r->text);
    }
    if (o.clipboard && !r->text.isEmpty())
        QGuiApplication::clipboard()->setText(r->text);
    if (o.excel && !r->text.isEmpty()) {
        SpreadsheetWorkbook book;
        book.pasteText(book.newSheet(QStringLiteral("Analyze")), 1, 1, r->text);
        const statusT written = excelSaveAndOpen(book, QStringLiteral("Analyze"));
        return st != 0 ? st : written;
    }
    return st;
}
