#include "image/formats/view/ImageExportPanel.h"

#include "image/formats/BioImageMovieExport.h"
#include "image/formats/exportFile.h"
#include "ui/exportSavePanel.h"
#include "ui/wincNS.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <vector>

using namespace BioImageExportImageData;

namespace {

// The segment field's range.
constexpr int kSegmentLimit = 134217727;

QString exportPanelTargetName(const ExportDialogSetup& s)
{
    QString name = s.proposedName.isEmpty() ? QStringLiteral("untitled") : s.proposedName;
    if (!s.extension.isEmpty())
        name += QLatin1Char('.') + s.extension;
    return s.folder.isEmpty() ? name : QDir(s.folder).filePath(name);
}

int exportPanelSpinValue(int64_t v) { return int(std::clamp<int64_t>(v, 1, INT_MAX)); }

// The movie speed as "%g" shows it: 10, 2.5, 1e-06 (not 10.000000), in the field's own locale so
// that what it shows is what it reads back.
class SpeedSpinBox : public QDoubleSpinBox {
public:
    QString textFromValue(double value) const override
    {
        QString text = locale().toString(value, 'g', 6);
        text.remove(locale().groupSeparator());
        return text;
    }
};

} // namespace

ImageExportPreview::ImageExportPreview(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("imagePreview"));
    setFixedSize(160, 120);
}

void ImageExportPreview::refresh()
{
    shown_ = picture ? picture() : QImage();
    update();
}

QRect ImageExportPreview::fittedRect(const QSize& size, const QRect& bounds)
{
    if (size.isEmpty() || bounds.isEmpty())
        return QRect();
    const QSize fitted = size.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRect(bounds.x() + (bounds.width() - fitted.width()) / 2, bounds.y() + (bounds.height() - fitted.height()) / 2,
                 fitted.width(), fitted.height());
}

void ImageExportPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (shown_.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(fittedRect(shown_.size(), rect()), shown_);
}

ImageExportPanel::ImageExportPanel(const ExportDialogSetup& setup, QWidget* parent) : QDialog(parent), setup_(setup)
{
    setWindowTitle(setup.title);
    auto* top = new QVBoxLayout(this);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(setup.message));
    fileField = new QLineEdit(exportPanelTargetName(setup));
    fileField->setObjectName(QStringLiteral("exportFileName"));
    fileRow->addWidget(fileField, 1);
    browseButton = new QPushButton(tr("Browse..."));
    fileRow->addWidget(browseButton);
    top->addLayout(fileRow);

    auto* range = new QFormLayout;
    const int frameMax = exportPanelSpinValue(setup.frameMax);
    frFrom = new QSpinBox;
    frTo = new QSpinBox;
    frFrom->setObjectName(QStringLiteral("exportFrameFrom"));
    frTo->setObjectName(QStringLiteral("exportFrameTo"));
    for (QSpinBox* f : {frFrom, frTo})
        f->setRange(1, frameMax);
    frFrom->setValue(exportPanelSpinValue(setup.frameFrom));
    frTo->setValue(exportPanelSpinValue(setup.frameTo));
    auto* frames = new QHBoxLayout;
    frames->addWidget(frFrom);
    frames->addWidget(new QLabel(tr("to")));
    frames->addWidget(frTo);
    allFrames = new QPushButton(tr("All frames"));
    plotRangeButton = new QPushButton(tr("Plot range"));
    frames->addWidget(allFrames);
    frames->addWidget(plotRangeButton);
    range->addRow(tr("Frames"), frames);
    segOrFrame = new QCheckBox(tr("Export the frame range (else whole segments)"));
    segOrFrame->setChecked(setup.segOrFrame);
    range->addRow(segOrFrame);
    segmentNum = new QSpinBox;
    segmentNum->setRange(-kSegmentLimit, kSegmentLimit);
    segmentNum->setSingleStep(1);
    segmentNum->setValue(setup.segmentCount);
    range->addRow(tr("Segments"), segmentNum);
    top->addLayout(range);

    pixelFormatBox = new QGroupBox(tr("Pixel format"));
    auto* rows = new QVBoxLayout(pixelFormatBox);
    pixelFormat = new QButtonGroup(this);
    const char* rowTitles[5] = {"8 bit grey", "8 bit with colour table", "16 bit grey", "RGB colour", "32 bit float"};
    for (int r = 0; r < 5; ++r) {
        auto* b = new QRadioButton(tr(rowTitles[r]));
        b->setEnabled(setup.rowEnabled[r]);
        pixelFormat->addButton(b, r);
        rows->addWidget(b);
    }
    if (QAbstractButton* b = pixelFormat->button(setup.selectedRow))
        b->setChecked(true);
    pixelFormatBox->setVisible(setup.pixelFormatShown);
    // The preview beside the pixel forms, so that the panel grows no taller.
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(pixelFormatBox, 1);
    imagePreview = new ImageExportPreview;
    imagePreview->setVisible(false);
    formatRow->addWidget(imagePreview, 0, Qt::AlignTop);
    top->addLayout(formatRow);

    packToStack = new QCheckBox(tr("Pack into one file"));
    packToStack->setChecked(setup.packOn);
    packToStack->setVisible(setup.packShown);
    top->addWidget(packToStack, 0, Qt::AlignLeft);
    isOriginalDataInCaseOfRGB = new QCheckBox(tr("Original data of RGB channels"));
    isOriginalDataInCaseOfRGB->setChecked(setup.rgbFromChannelsOn);
    top->addWidget(isOriginalDataInCaseOfRGB, 0, Qt::AlignLeft);
    writtenNote = new QLabel;
    writtenNote->setObjectName(QStringLiteral("exportWrittenNote"));
    writtenNote->setWordWrap(true);
    top->addWidget(writtenNote);
    dataWithModification = new QCheckBox(tr("With shift, rotation and frame combination"));
    dataWithModification->setChecked(setup.withModificationOn);
    dataWithModification->setEnabled(setup.withModificationEnabled);
    top->addWidget(dataWithModification, 0, Qt::AlignLeft);
    pictOptionButton = new QPushButton(tr("Picture options..."));
    top->addWidget(pictOptionButton);

    movieBox = new QGroupBox(tr("Movie"));
    auto* movie = new QFormLayout(movieBox);
    movieSpeed = new SpeedSpinBox;
    movieSpeed->setDecimals(6);
    movieSpeed->setRange(1e-06, 1000000.0);
    movieSpeed->setValue(setup.movieSpeed);
    movie->addRow(tr("Speed"), movieSpeed);
    movieCodec = new QComboBox;
    for (const char* name : BioImageMovieExport::movieCodecNames())
        movieCodec->addItem(QString::fromLatin1(name));
    movieCodec->setCurrentIndex(setup.movieCodecIndex);
    movie->addRow(tr("Codec"), movieCodec);
    movieQuality = new QComboBox;
    for (const char* name : BioImageMovieExport::movieQualityNames())
        movieQuality->addItem(tr(name));
    movieQuality->setCurrentIndex(setup.movieQualityIndex);
    movie->addRow(tr("Quality"), movieQuality);
    movieBox->setVisible(setup.movieBoxShown);
    top->addWidget(movieBox);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    okButton = buttons->button(QDialogButtonBox::Ok);
    top->addWidget(buttons);
    // The file a window was read from is refused here, before anything is written.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (exportPanelAccepts(this, ExportFile::localPath(choice(true).file)))
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(fileField, &QLineEdit::textChanged, this,
            [this](const QString& t) { okButton->setEnabled(!t.trimmed().isEmpty()); });
    connect(browseButton, &QPushButton::clicked, this, [this] {
        auto* panel = new ExportSavePanel(this, setup_.title, QString(), setup_.extension);
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setLabelText(QFileDialog::FileName, setup_.message);
        panel->selectFile(fileField->text());
        connect(panel, &QFileDialog::fileSelected, this, [this](const QString& f) { fileField->setText(f); });
        panel->open();
    });
    connect(allFrames, &QPushButton::clicked, this, [this] {
        frFrom->setValue(1);
        frTo->setValue(exportPanelSpinValue(setup_.frameMax));
    });
    connect(plotRangeButton, &QPushButton::clicked, this, [this] {
        int64_t first = setup_.frameFrom - 1, last = setup_.frameTo - 1;
        if (plotRange)
            plotRange(&first, &last);
        frFrom->setValue(exportPanelSpinValue(first + 1));
        frTo->setValue(exportPanelSpinValue(last + 1));
    });
    connect(pictOptionButton, &QPushButton::clicked, this, [this] {
        if (pictureOptions)
            pictureOptions();
        // The options change the picture the export takes.
        imagePreview->refresh();
    });
    connect(pixelFormat, &QButtonGroup::idClicked, this, [this](int) { adjustButtons(); });
    // The note follows every choice that changes what is written.
    for (QCheckBox* b : {packToStack, segOrFrame})
        connect(b, &QCheckBox::toggled, this, [this](bool) { adjustButtons(); });
    for (QSpinBox* f : {frFrom, frTo, segmentNum})
        connect(f, &QSpinBox::valueChanged, this, [this](int) { adjustButtons(); });
    connect(fileField, &QLineEdit::textChanged, this, [this](const QString&) { adjustButtons(); });
    adjustButtons();
}

void ImageExportPanel::adjustButtons()
{
    const ExportButtons b = BioImageExportImageData::adjustButtons(setup_, pixelFormat->checkedId());
    pictOptionButton->setEnabled(b.pictOptionEnabled);
    isOriginalDataInCaseOfRGB->setVisible(b.rgbChoiceShown);
    isOriginalDataInCaseOfRGB->setEnabled(b.rgbChoiceEnabled);
    const QString note = exportWrittenNote(setup_, choice(true));
    writtenNote->setText(note);
    writtenNote->setVisible(!note.isEmpty());
}

ExportDialogChoice ImageExportPanel::choice(bool ok) const
{
    ExportDialogChoice c;
    c.ok = ok;
    QString path = fileField->text().trimmed();
    if (!path.isEmpty() && QFileInfo(path).isRelative() && !setup_.folder.isEmpty())
        path = QDir(setup_.folder).filePath(path);
    // A name typed without an extension takes the format's, as the Browse panel gives it one:
    // the note names the files so, and readers know a file by its extension.
    if (!path.isEmpty() && !setup_.extension.isEmpty() && !QFileInfo(path).fileName().contains(QLatin1Char('.')))
        path += QLatin1Char('.') + setup_.extension;
    c.file = path.isEmpty() ? fileT() : fileT(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    c.row = pixelFormat->checkedId();
    c.packToStack = packToStack->isChecked();
    c.frameFrom = frFrom->value();
    c.frameTo = frTo->value();
    c.segmentCount = segmentNum->value();
    c.segOrFrame = segOrFrame->isChecked();
    c.withModification = dataWithModification->isChecked();
    c.rgbFromChannels = isOriginalDataInCaseOfRGB->isChecked();
    c.movieCodecIndex = movieCodec->currentIndex();
    c.movieQualityIndex = movieQuality->currentIndex();
    c.movieSpeed = movieSpeed->value();
    return c;
}

ExportUi imageExportUi(QWidget* parent)
{
    ExportUi ui;
    ui.runPanel = [parent](const ExportDialogSetup& setup, ExportDialogChoice* choice) {
        ImageExportPanel panel(setup, parent);
        if (SeqImageOnDisk* image = setup.image) {
            panel.pictureOptions = [image] {
                if (const auto& dialog = SeqImage::hooks().pictureOptionsDialog)
                    dialog(image);
            };
            const auto& window = BioImageMovieExport::windowPictureSource();
            if (BioImageMovieExport::PictureSource source = window ? window(image) : BioImageMovieExport::PictureSource();
                source.available && source.picture) {
                panel.imagePreview->picture = [picture = source.picture]() -> QImage {
                    std::vector<uint8_t> bgra;
                    int w = 0, h = 0;
                    if (!picture(bgra, w, h) || w < 1 || h < 1 || bgra.size() < size_t(w) * size_t(h) * 4)
                        return QImage();
                    return QImage(bgra.data(), w, h, w * 4, QImage::Format_ARGB32).copy();
                };
                panel.imagePreview->setVisible(true);
                panel.imagePreview->refresh();
            }
        }
        const bool ok = panel.exec() == QDialog::Accepted;
        *choice = panel.choice(ok);
        return ok && !choice->file.url.isEmpty();
    };
    ui.confirmAppend = [parent](const QString& text) {
        return QMessageBox::question(parent, QString(), text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    ui.askChannelSwap = [parent] {
        QMessageBox box(QMessageBox::Question, QString(),
                        QObject::tr("Save the channels as they are, or with F1 and F3, F2 and F4 exchanged?"),
                        QMessageBox::NoButton, parent);
        box.addButton(QObject::tr("As they are"), QMessageBox::RejectRole);
        QPushButton* swap = box.addButton(QObject::tr("Exchange"), QMessageBox::AcceptRole);
        box.exec();
        return box.clickedButton() == swap ? 2 : 1;
    };
    ui.log = [](const QString& line) { appendToLog(line); };
    return ui;
}
