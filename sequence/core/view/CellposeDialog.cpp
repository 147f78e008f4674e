#include "sequence/core/view/CellposeDialog.h"

#include "image/formats/BioImageTiffWriter.h"
#include "ui/QVControl.h"
#include "sequence/core/SeqImageCellpose.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/gui/WindowPlacementNS.h"
#include "ui/formBuilding.h"
#include "core/pref.h"
#include "platform/files/privateFolder.h"
#include "ui/wincNS.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include <unistd.h>

QString cellposeTempFolder()
{
    // A shared temporary folder: the frames go into a folder of this user's own, closed to others.
    return QFile::decodeName(QByteArray::fromStdString(privateFolderIn(
        QFile::encodeName(QDir::tempPath()).toStdString(), "qorvane-cellpose-" + std::to_string(::getuid()))));
}

QString cellposeWriteFrame(SeqImageOnDisk* image, int64_t frame, QStringList* written)
{
    const QString folder = cellposeTempFolder();
    if (!image || folder.isEmpty())
        return QString();
    const QString name = QStringLiteral("%1.%2").arg(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("tif"));
    constexpr uint32_t kCreator = 0x7176526e;  // the program's own creator code
    const std::vector<QUrl> urls = BioImageTiffWriter::saveAsTiffFiles(
        image, fileT(QUrl::fromLocalFile(QDir(folder).filePath(name))), 0, long(frame), long(frame), 0, kCreator, false,
        false, BioImageTiffWriter::Slices::shown);
    // Cellpose segments the plane in view: of a z-stack only the slice shown goes. The channel
    // panel 0 shows goes to Cellpose (the run removes it after the frame); the
    // files of the other channels are not needed.
    const int channel = std::max(0, image->dispModeChannels(image->getDispMode(), 0).first);
    QString chosen;
    for (size_t k = 0; k < urls.size(); ++k) {
        const QString path = urls[k].toLocalFile();
        if (written)
            *written << path;
        if (k == size_t(channel))
            chosen = path;
        else
            QFile::remove(path);
    }
    return chosen;
}

QPlainTextEdit* cellposeOpenTerminal(QWidget* parent)
{
    auto* t = new QPlainTextEdit(parent);
    t->setWindowFlag(Qt::Window);
    t->setAttribute(Qt::WA_DeleteOnClose);
    t->setReadOnly(true);
    t->setWindowTitle(QStringLiteral("cellpose output"));
    t->resize(640, 320);
    t->show();
    return t;
}

statusT cellposeDialog(SeqImageOnDisk* image, QWidget* parent, const std::function<void(QDialog&)>& shown)
{
    if (!image)
        return kErrGeneral;
    // Cellpose takes one channel on display, or the Merge display.
    if (image->getDispMode() != 5 && image->channelCountForMode(image->currentFrame, image->getDispMode()) > 1)
        return 0;
    // The defaults of the settings are written when the dialog opens.
    (void)loadCellposeSettings();
    // Cellpose's own output goes to the Log window.
    if (!cellposeOutput())
        cellposeOutput() = [](const QString& text) { appendToLog(text); };
    Pref(QStringLiteral("cellposeLeaveTerminalOpen")).getBool(false);
    const int64_t frames = std::max<int64_t>(1, image->frameCount);

    QDialog d(parent);
    d.setWindowTitle(QStringLiteral("cellpose"));
    auto* layout = new QVBoxLayout(&d);
    auto* range = new QHBoxLayout;
    auto* first = tagged(new QSpinBox, 5);
    auto* last = tagged(new QSpinBox, 6);
    for (QSpinBox* b : {first, last})
        b->setRange(1, int(std::min<int64_t>(frames, 1 << 30)));
    first->setValue(int(std::clamp<int64_t>(image->currentFrame + 1, 1, frames)));
    last->setValue(int(std::min<int64_t>(frames, 1 << 30)));
    range->addWidget(new QLabel(QStringLiteral("frames")));
    range->addWidget(first);
    range->addWidget(new QLabel(QStringLiteral("-")));
    range->addWidget(last);
    layout->addLayout(range);
    // Cellpose's settings, each stored in its preference as it is changed.
    auto* options = new QFormLayout;
    auto* diameter = tagged(new QSpinBox, 10);
    diameter->setObjectName(QStringLiteral("cellposeDiameter"));
    diameter->setRange(0, 100000);  // 0: Cellpose estimates the diameter itself
    diameter->setValue(Pref(QStringLiteral("cellposeDiameter")).intValue(30));
    options->addRow(QStringLiteral("diameter (pixels)"), diameter);
    auto* model = tagged(new QLineEdit(Pref(QStringLiteral("cellposePretrainedModel")).value().toString()), 11);
    model->setObjectName(QStringLiteral("cellposePretrainedModel"));
    model->setPlaceholderText(QStringLiteral("none"));
    options->addRow(QStringLiteral("pretrained model"), model);
    auto* timeout = tagged(new QDoubleSpinBox, 12);
    timeout->setObjectName(QStringLiteral("cellposeTimeoutSec"));
    timeout->setRange(0, 43200);
    timeout->setDecimals(1);
    timeout->setValue(Pref(QStringLiteral("cellposeTimeoutSec")).floatValue(20.0f));
    options->addRow(QStringLiteral("time-out (s)"), timeout);
    auto* distance = tagged(new QSpinBox, 13);
    distance->setObjectName(QStringLiteral("cellposeMaxDistanceInTrack"));
    distance->setRange(0, 100000);
    distance->setValue(Pref(QStringLiteral("cellposeMaxDistanceInTrack")).intValue(20));
    options->addRow(QStringLiteral("max distance in track (pixels)"), distance);
    auto* verbose = tagged(new QCheckBox(QStringLiteral("verbose")), 14);
    verbose->setObjectName(QStringLiteral("cellposeVerbose"));
    verbose->setChecked(Pref(QStringLiteral("cellposeVerbose")).getBool(false));
    options->addRow(verbose);
    auto* leaveOpen = tagged(new QCheckBox(QStringLiteral("leave the output window open")), 15);
    leaveOpen->setObjectName(QStringLiteral("cellposeLeaveTerminalOpen"));
    leaveOpen->setChecked(Pref(QStringLiteral("cellposeLeaveTerminalOpen")).getBool(false));
    options->addRow(leaveOpen);
    layout->addLayout(options);
    QObject::connect(diameter, qOverload<int>(&QSpinBox::valueChanged),
                     [](int v) { Pref(QStringLiteral("cellposeDiameter")).setValue(v); });
    QObject::connect(model, &QLineEdit::textChanged,
                     [](const QString& v) { Pref(QStringLiteral("cellposePretrainedModel")).setValue(v.trimmed()); });
    QObject::connect(timeout, qOverload<double>(&QDoubleSpinBox::valueChanged),
                     [](double v) { Pref(QStringLiteral("cellposeTimeoutSec")).setValue(float(v)); });
    QObject::connect(distance, qOverload<int>(&QSpinBox::valueChanged),
                     [](int v) { Pref(QStringLiteral("cellposeMaxDistanceInTrack")).setValue(v); });
    QObject::connect(verbose, &QCheckBox::toggled,
                     [](bool v) { Pref(QStringLiteral("cellposeVerbose")).setValue(v); });
    QObject::connect(leaveOpen, &QCheckBox::toggled,
                     [](bool v) { Pref(QStringLiteral("cellposeLeaveTerminalOpen")).setValue(v); });
    // A run takes Cellpose's settings when it starts: they stay as they are until it ends.
    const auto settingsEnabled = [=](bool on) {
        for (QWidget* w : std::initializer_list<QWidget*>{diameter, model, timeout, distance, verbose})
            w->setEnabled(on);
    };
    auto* progress = new QProgressBar;
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->hide();
    layout->addWidget(progress);
    auto* buttons = new QHBoxLayout;
    auto* close = tagged(new QPushButton(QStringLiteral("Close")), 2);
    auto* run = tagged(new QPushButton(QStringLiteral("Run")), 1);
    buttons->addStretch(1);
    buttons->addWidget(close);
    buttons->addWidget(run);
    layout->addLayout(buttons);

    bool running = false;
    std::atomic<bool> stop{false};
    // The frame in view when the dialog opened comes back when it closes; after a stopped run the
    // last frame done stays in view meanwhile.
    const int64_t openedFrame = image->currentFrame;
    // The image's window may be closed while a run goes on (the run itself stops then).
    const std::weak_ptr<const void> alive = image->lifeToken();
    QObject::connect(close, &QPushButton::clicked, &d, &QDialog::reject);
    QObject::connect(run, &QPushButton::clicked, &d, [&] {
        if (running) {
            stop = true;
            run->setText(QStringLiteral("Stopping"));
            return;
        }
        stop = false;
        running = true;
        run->setText(QStringLiteral("Stop"));
        settingsEnabled(false);
        const int64_t f0 = std::clamp<int64_t>(first->value() - 1, 0, frames - 1);
        const int64_t f1 = std::clamp<int64_t>(last->value() - 1, f0, frames - 1);
        const int64_t count = f1 - f0 + 1;
        progress->setValue(0);
        progress->show();
        const CellposeSettings settings = cellposeRunSettings();
        // Without Cellpose nothing runs, and no output window opens.
        const statusT available = cellposeAvailable(settings);
        if (alive.expired()) {
            d.reject();
            return;
        }
        if (available != 0) {
            progress->hide();
            settingsEnabled(true);
            running = false;
            run->setText(QStringLiteral("Run"));
            alertErrorCode(available);
            return;
        }
        QPointer<QPlainTextEdit> terminal = cellposeOpenTerminal(parent);
        const statusT st = seqImageCellposeRun(
            image, f0, f1, settings,
            [image](int64_t frame) { return cellposeWriteFrame(image, frame, nullptr); }, &stop,
            [image, progress, f0, count](int64_t frame) {
                // The frame just done is shown with its outlines while the next one is segmented.
                image->setFrame(frame, true);
                progress->setValue(std::max<int>(progress->value(), int((frame - f0 + 1) * 100 / count)));
            },
            [terminal](const QString& text) {
                if (terminal)
                    terminal->appendPlainText(text.trimmed());
            });
        progress->hide();
        if (terminal && !Pref(QStringLiteral("cellposeLeaveTerminalOpen")).getBool(false))
            terminal->close();
        if (alive.expired()) {
            d.reject();
            return;
        }
        running = false;
        run->setText(QStringLiteral("Run"));
        settingsEnabled(true);
        if (st != 0) {
            alertErrorCode(st);
            return;
        }
        // A complete run closes the dialog; a stopped one leaves it open.
        if (!stop)
            d.accept();
    });
    if (parent)
        placementNS::placeDialogBeside(&d, parent->window(), 0);
    if (shown)
        QTimer::singleShot(0, &d, [&d, &shown] { shown(d); });
    d.exec();
    if (!alive.expired())
        image->setFrame(openedFrame, true);
    return 0;
}
