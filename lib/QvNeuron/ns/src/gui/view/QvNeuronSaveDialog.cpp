#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSaveDialog.h"

#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspacefiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

namespace {

constexpr uint32_t kTextChanged = 0x400u << 16;
constexpr uint32_t kSelectionChanged = 1u << 16;

void setText(char* out, const QString& text)
{
    const QByteArray bytes = text.toUtf8().left(SAVE_TEXT_SIZE - 1);
    std::memcpy(out, bytes.constData(), size_t(bytes.size()));
    out[bytes.size()] = '\0';
}

bool existsPath(const char* path) { return savePathExists(path); }

}   // namespace

QvNeuronSaveDialog::QvNeuronSaveDialog(QWidget* parent, int projectionsMode, const QString& imageFolder,
                                       const QString& imageName, uint32_t sliceCount, int volumePixelType)
    : QDialog(parent)
{
    setObjectName(projectionsMode ? QStringLiteral("SAVE_PROJECTIONS") : QStringLiteral("DLG_INTEGRATION"));
    setWindowTitle(projectionsMode ? QStringLiteral("Save Projections") : QStringLiteral("Save Image"));
    setModal(true);
    ImageSavingState& s = imageSavingState();
    imageSavingBegin(s, projectionsMode, imageFolder.toUtf8().constData(), imageName.toUtf8().constData(), sliceCount,
                     volumePixelType);
    auto* grid = new QGridLayout(this);
    folder_ = new QLineEdit(this);
    folder_->setObjectName("1022");
    auto* choose = new QPushButton(QStringLiteral("Choose..."), this);
    choose->setObjectName("1023");
    name_ = new QLineEdit(this);
    name_->setObjectName("1024");
    fileType_ = new QComboBox(this);
    fileType_->setObjectName("1025");
    fileType_->addItem(QString::fromLatin1(saveFileTypeLabel(0)));
    fileType_->addItem(QString::fromLatin1(saveFileTypeLabel(1)));
    zeroPad_ = new QCheckBox(QStringLiteral("Leading zeros"), this);
    zeroPad_->setObjectName("1026");
    series_ = new QCheckBox(QStringLiteral("Series of 2D files"), this);
    series_->setObjectName("1027");
    bits_ = new QComboBox(this);
    bits_->setObjectName("1028");
    for (int i = 0; i < 3; ++i)
        bits_->addItem(QString::fromLatin1(saveBitsLabel(i)));
    preview_ = new QLabel(this);
    preview_->setObjectName("1030");
    grid->addWidget(new QLabel(QStringLiteral("Folder:"), this), 0, 0);
    grid->addWidget(folder_, 0, 1);
    grid->addWidget(choose, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Name:"), this), 1, 0);
    grid->addWidget(name_, 1, 1, 1, 2);
    grid->addWidget(fileType_, 2, 1, 1, 2);
    grid->addWidget(series_, 3, 1);
    grid->addWidget(zeroPad_, 4, 1);
    grid->addWidget(bits_, 5, 1);
    grid->addWidget(preview_, 6, 0, 1, 3);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setObjectName("1");
    box->button(QDialogButtonBox::Cancel)->setObjectName("2");
    grid->addWidget(box, 7, 0, 1, 3);
    for (QWidget* w : {static_cast<QWidget*>(zeroPad_), static_cast<QWidget*>(series_), static_cast<QWidget*>(bits_)})
        w->setVisible(!projectionsMode);

    fileType_->setCurrentIndex(s.fileType);
    bits_->setCurrentIndex(s.bitsIndex);
    folder_->setText(QString::fromUtf8(s.folder));
    name_->setText(QString::fromUtf8(s.prefix));
    zeroPad_->setChecked(s.zeroPad);
    series_->setChecked(s.asSeries);
    zeroPad_->setEnabled(s.asSeries);
    showNames();

    connect(folder_, &QLineEdit::textEdited, this, [this] { command(kTextChanged | 1022); });
    connect(name_, &QLineEdit::textEdited, this, [this] { command(kTextChanged | 1024); });
    connect(fileType_, &QComboBox::activated, this, [this] { command(kSelectionChanged | 1025); });
    connect(bits_, &QComboBox::activated, this, [this] { command(kSelectionChanged | 1028); });
    connect(zeroPad_, &QCheckBox::clicked, this, [this] { command(1026); });
    connect(series_, &QCheckBox::clicked, this, [this] { command(1027); });
    connect(choose, &QPushButton::clicked, this, [this] { command(1023); });
    connect(box, &QDialogButtonBox::accepted, this, [this] { command(1); });
    connect(box, &QDialogButtonBox::rejected, this, [this] { command(2); });
}

void QvNeuronSaveDialog::showNames()
{
    if (imageSavingUpdateNames(imageSavingState()))
        preview_->setText(QString::fromUtf8(imageSavingState().preview));
}

void QvNeuronSaveDialog::command(uint32_t command)
{
    ImageSavingState& s = imageSavingState();
    switch (command & 0xFFFF) {
    case 1022: setText(s.folder, folder_->text()); break;
    case 1023: {
        const QString chosen = QFileDialog::getExistingDirectory(this, QString(), folder_->text());
        if (!chosen.isEmpty()) {
            setText(s.folder, chosen);
            folder_->setText(chosen);
        }
        break;
    }
    case 1024:
        setText(s.prefix, name_->text());
        showNames();
        break;
    case 1025:
        s.fileType = fileType_->currentIndex();
        showNames();
        break;
    case 1026:
        s.zeroPad = !s.zeroPad;
        zeroPad_->setChecked(s.zeroPad);
        showNames();
        break;
    case 1027:
        s.asSeries = !s.asSeries;
        series_->setChecked(s.asSeries);
        zeroPad_->setEnabled(s.asSeries);
        showNames();
        break;
    case 1028: s.bitsIndex = bits_->currentIndex(); break;
    case 1: {
        // Remembered before the questions: a refused question keeps them.
        imageSavingRemember(s);
        showNames();
        const std::string replace = imageSavingReplaceQuestion(s, existsPath);
        if (!replace.empty() &&
            guiMessageBox(guiWindowOf(this), replace.c_str(), "QvNeuron", nsMb::YesNo | nsMb::IconWarning) == nsMb::IdNo)
            break;
        const std::string depth = imageSavingBitDepthQuestion(s);
        if (!depth.empty() && guiMessageBox(guiWindowOf(this), depth.c_str(), "QvNeuron", nsMb::YesNo) != nsMb::IdYes)
            break;
        accept();
        break;
    }
    case 2: reject(); break;
    default: break;
    }
}

int runImageSavingDialog(QWidget* parent, const _WorkspaceResource* ws, const QString& imageFolder, const QString& imageName)
{
    const uint32_t slices = uint32_t(std::max(workspaceProjectedSliceCount(ws), 0));
    QvNeuronSaveDialog dialog(parent, 0, imageFolder, imageName, slices, int(workspaceVolumePixelType(ws)));
    return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

int runProjectionSavingDialog(QWidget* parent, const QString& imageFolder, const QString& imageName)
{
    QvNeuronSaveDialog dialog(parent, 1, imageFolder, imageName, 0, 0);
    return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

uint32_t tracerSaveImage(QWidget* parent, GuiWindow window, _WorkspaceResource* ws, const QString& imageFolder,
                         const QString& imageName)
{
    if (!ws || !runImageSavingDialog(parent, ws, imageFolder, imageName))
        return 0;
    const ImageSavingState& s = imageSavingState();
    return workspaceSaveVolume(ws, window, imageSavingWritePrefix(s).c_str(), saveFileTypeExtension(s.fileType), s.zeroPad, s.asSeries,
                               saveBits(s.bitsIndex));
}

uint32_t tracerSaveProjections(QWidget* parent, _WorkspaceResource* ws, const QString& imageFolder, const QString& imageName)
{
    if (!ws || !runProjectionSavingDialog(parent, imageFolder, imageName))
        return 0;
    const ImageSavingState& s = imageSavingState();
    return workspaceSaveProjections(ws, imageSavingWritePrefix(s).c_str(), saveFileTypeExtension(s.fileType), 0);
}
