#include "acquisition/view/MovieRecorderWindow.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/BioImageOnline.h"
#include "acquisition/VideoCaptureCamera.h"
#include "image/formats/view/MoviePlayerViewNS.h"
#include "core/qvStatus.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/chooseFilesPanel.h"
#include "ui/messageT.h"
#include "ui/wincNS.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Shows the newest frame of the recorder's camera, fitted into the view.
class MovieRecorderImageView : public QWidget {
public:
    explicit MovieRecorderImageView(MovieRecorder* rec, QWidget* parent) : QWidget(parent), rec_(rec) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        int w = 0, h = 0;
        if (!rec_->renderPicture(&picture_, &w, &h))
            return;
        const QImage img(picture_.data(), w, h, w * 4, QImage::Format_RGB32);
        p.drawImage(MovieRecorderWindow::fitFrame(w, h, QRectF(rect())), img);
    }

private:
    MovieRecorder* rec_;
    std::vector<uint8_t> picture_;
};

// The time label of a recorded frame: white text on a black band at the picture's bottom left,
// so that it reads over any colour table.
void paintMovieFrameLabel(uint8_t* bgra, int width, int height, const QString& text)
{
    QImage picture(bgra, width, height, width * 4, QImage::Format_RGB32);
    QPainter painter(&picture);
    GraphicsContextNS context(painter, GraphicsContextNS::Destination::Image, true);
    QFont font = painter.font();
    font.setPixelSize(std::clamp(height / 12, 8, 24));
    const QFontMetrics metrics(font);
    const QRectF band(0, height - metrics.height() - 2, std::min(width, metrics.horizontalAdvance(text) + 6),
                      metrics.height() + 2);
    painter.fillRect(band, Qt::black);
    context.drawText(QPointF(3, height - 2 - metrics.descent()), text, font, Qt::white);
}

} // namespace

void MovieRecorderWindow::installLabelPainter()
{
    MovieRecorder::labelPainter() = paintMovieFrameLabel;
}

std::function<QString(QWidget*, const QString&)>& MovieRecorderWindow::savePanel()
{
    static std::function<QString(QWidget*, const QString&)> f;
    return f;
}

std::function<QString(QWidget*)>& MovieRecorderWindow::folderPanel()
{
    static std::function<QString(QWidget*)> f;
    return f;
}

QRectF MovieRecorderWindow::fitFrame(double frameW, double frameH, const QRectF& view)
{
    const double w = std::abs(frameW), h = std::abs(frameH);
    const double W = view.width(), H = view.height();
    if (!(w > 0) || !(h > 0))
        return QRectF(view.center(), QSizeF(0, 0));
    QSizeF size = H * w / h > W ? QSizeF(W, W * h / w) : QSizeF(H * w / h, H);
    QRectF r(QPointF(0, 0), size);
    r.moveCenter(view.center());
    return r;
}

MovieRecorderWindow::MovieRecorderWindow(std::unique_ptr<BioImageOnline> camera, QWidget* parent)
    : QWidget(parent), rec_(std::make_unique<MovieRecorder>(std::move(camera)))
{
    installLabelPainter();
    rec_->loadSettings();
    // The camera's own settings of the last session; a record of another camera is left alone.
    rec_->applyStoredRecords();
    setWindowTitle(rec_->title());

    imageView_ = new MovieRecorderImageView(rec_.get(), this);
    // The program's movie player, with its own play, pause and position controls.
    player_ = new MoviePlayerViewNS(this);
    playerView_ = player_;
    imageView_->setMinimumSize(160, 120);
    playerView_->setMinimumSize(160, 120);
    playerView_->hide();

    auto button = [this](const QString& title, bool checkable) {
        auto* b = new QPushButton(title, this);
        b->setCheckable(checkable);
        return b;
    };
    monitorBn_ = button(QStringLiteral("Monitor"), true);
    recordBn_ = button(QStringLiteral("Record"), true);
    savingRecordBn_ = button(QStringLiteral("Saving record"), true);
    pauseBn_ = button(QStringLiteral("Pause"), true);
    configBn_ = button(QStringLiteral("Config"), false);
    saveBn_ = button(QStringLiteral("Save"), false);
    folderBn_ = button(QStringLiteral("Folder"), false);
    pauseBn_->setEnabled(false);
    saveBn_->setEnabled(false);
    // Only a camera with a configuration dialog offers the button.
    configBn_->setVisible(rec_->camera().hasConfigDialog());

    startTimeTE_ = new QLineEdit(this);
    totalSecTE_ = new QLineEdit(this);
    folderText_ = new QLineEdit(this);
    startTimeTE_->setReadOnly(true);
    totalSecTE_->setReadOnly(true);
    folderText_->setReadOnly(true);
    folderText_->setText(rec_->params.folderPath);
    timeSlider_ = new QSlider(Qt::Horizontal, this);
    timeSlider_->setEnabled(false);
    timeSlider_->setRange(0, 0);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {monitorBn_, recordBn_, savingRecordBn_, pauseBn_, configBn_, saveBn_})
        buttons->addWidget(b);
    auto* times = new QHBoxLayout;
    times->addWidget(startTimeTE_);
    times->addWidget(totalSecTE_);
    auto* folder = new QHBoxLayout;
    folder->addWidget(folderBn_);
    folder->addWidget(folderText_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(imageView_, 1);
    layout->addWidget(playerView_, 1);
    layout->addWidget(timeSlider_);
    layout->addLayout(times);
    layout->addLayout(buttons);
    layout->addLayout(folder);

    connect(monitorBn_, &QPushButton::clicked, this, [this](bool on) { monitorAction(on); });
    connect(recordBn_, &QPushButton::clicked, this, [this](bool on) { recordAction(on); });
    connect(savingRecordBn_, &QPushButton::clicked, this, [this](bool on) { savingRecordAction(on); });
    connect(pauseBn_, &QPushButton::clicked, this, [this](bool on) { pauseAction(on); });
    connect(saveBn_, &QPushButton::clicked, this, [this] { saveAsAction(); });
    connect(folderBn_, &QPushButton::clicked, this, [this] { folderAction(); });
    connect(configBn_, &QPushButton::clicked, this, [this] { rec_->config(); });
    connect(timeSlider_, &QSlider::valueChanged, this, [this](int ms) {
        if (timeSlider_->isEnabled())
            seek(ms / 1000.0);
    });
    // Played or moved in the player, the slider and the time field follow.
    connect(player_, &MoviePlayerViewNS::positionChanged, this, [this](double sec) { showPosition(sec); });

    timer_ = new QTimer(this);
    timer_->setInterval(33);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });

    const rectT<double> frame = rec_->storedWindowFrame();
    if (frame.s.x > 0 && frame.s.y > 0)
        setGeometry(int(frame.o.x), int(frame.o.y), int(frame.s.x), int(frame.s.y));
    rec_->setupCamera();
}

MovieRecorderWindow::~MovieRecorderWindow()
{
    timer_->stop();
    rec_->stop();
    rec_->waitForEnd(10000);
    rec_.reset();
}

QImage MovieRecorderWindow::playerPicture() const
{
    return player_->currentPicture();
}

void MovieRecorderWindow::storeSettings()
{
    // The frame of the window the recorder stands in (its own when it stands alone).
    const QRect g = window()->geometry();
    rec_->storeSettings(rectT<double>(g.x(), g.y(), g.width(), g.height()));
}

void MovieRecorderWindow::closeEvent(QCloseEvent* event)
{
    // The close box only hides: the recorder and its camera stay for the next run.
    storeSettings();
    hide();
    event->ignore();
}

int64_t MovieRecorderWindow::message(int64_t code)
{
    switch (code) {
    case 30004:
        storeSettings();
        rec_->stop();
        rec_->waitForEnd(10000);
        hide();
        return kNoErr;
    case 31001:
        if (!rec_->isRunning())
            startRun(false, false);
        return kNoErr;
    case 31005:
        rec_->stop();
        return kNoErr;
    case 31006:
        if (!rec_->isRunning())
            startRun(true, true);
        return kNoErr;
    case 31007:
        rec_->setPausing(true);
        pauseBn_->setChecked(true);
        return kNoErr;
    case 31008:
        if (!rec_->isRunning())
            startRun(true, false);
        return kNoErr;
    case 31067:
        imageView_->update();
        return kNoErr;
    default:
        return kErrNotSupported;
    }
}

void MovieRecorderWindow::runAction(bool on, bool record, bool saving)
{
    if (on)
        startRun(record, saving);
    else
        rec_->stop();
}

void MovieRecorderWindow::pauseAction(bool on)
{
    rec_->setPausing(on);
}

void MovieRecorderWindow::startRun(bool record, bool saving)
{
    if (rec_->isRunning())
        return;
    if (rec_->run(record, saving) != 0) {
        // No run: the buttons stay as they were.
        for (QPushButton* b : {monitorBn_, recordBn_, savingRecordBn_})
            b->setChecked(false);
        return;
    }
    runShown_ = true;
    runRecords_ = record;
    // The side panel shows the camera image, brought forward when it is open but hidden.
    rec_->camera().updateUtilPanel(true);
    if (BioImageUtilDlg& panel = BioImageUtilDlg::shared(); panel.currentImage() == &rec_->camera() && panel.window() &&
                                                             !panel.window()->isVisibleNS())
        panel.window()->orderFront();
    imageView_->show();
    playerView_->hide();
    monitorBn_->setEnabled(!record);
    monitorBn_->setChecked(!record);
    recordBn_->setEnabled(record && !saving);
    recordBn_->setChecked(record && !saving);
    savingRecordBn_->setEnabled(saving);
    savingRecordBn_->setChecked(saving);
    pauseBn_->setEnabled(record);
    pauseBn_->setChecked(false);
    saveBn_->setEnabled(false);
    configBn_->setEnabled(false);
    timeSlider_->setEnabled(false);
    timeSlider_->setValue(0);
    // The start time field keeps naming the last recording until a new one has its first frame.
    timer_->start();
}

void MovieRecorderWindow::tick()
{
    if (rec_->isRecording() && rec_->recordingStartSec() > 0) {
        const double start = rec_->recordingStartSec();
        showStartTime();
        totalSecTE_->setText(
            MovieRecorder::timeText(double(QDateTime::currentMSecsSinceEpoch()) * 1e-3 - start));
    }
    imageView_->update();
    if (!rec_->isRunning() && runShown_)
        runEnded();
}

void MovieRecorderWindow::showStartTime()
{
    const double start = rec_->recordingStartSec();
    if (start <= 0)
        return;
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(int64_t(std::floor(start * 1000.0)));
    startTimeTE_->setText(t.time().toString(QStringLiteral("HH:mm:ss")));
}

void MovieRecorderWindow::runEnded()
{
    timer_->stop();
    runShown_ = false;
    for (QPushButton* b : {monitorBn_, recordBn_, savingRecordBn_}) {
        b->setEnabled(true);
        b->setChecked(false);
    }
    pauseBn_->setEnabled(false);
    pauseBn_->setChecked(false);
    configBn_->setEnabled(true);
    // The movie is offered once its writer finished it.
    saveBn_->setEnabled(rec_->lastRunRecordedToTemp());
    if (!runRecords_ || rec_->lastMoviePath().isEmpty())
        return;
    // A recording shorter than a turn of the timer has its start shown too.
    showStartTime();
    imageView_->hide();
    playerView_->show();
    player_->pause();
    if (!player_->setMovie(QUrl::fromLocalFile(rec_->lastMoviePath())))
        return;
    const double length = rec_->lastLengthSec();
    timeSlider_->setRange(0, int(std::max(0.0, length) * 1000.0));
    timeSlider_->setEnabled(true);
    seek(length);
}

void MovieRecorderWindow::seek(double sec)
{
    // The player tells the new position back (showPosition).
    player_->seekTo(sec);
    showPosition(sec);
}

void MovieRecorderWindow::showPosition(double sec)
{
    const QSignalBlocker block(timeSlider_);
    timeSlider_->setValue(int(sec * 1000.0));
    totalSecTE_->setText(MovieRecorder::timeText(sec));
}

void MovieRecorderWindow::saveAsAction()
{
    if (rec_->isRunning() || !QFileInfo::exists(rec_->tempPath()))
        return;
    const QString proposed = MovieRecorder::fileName(rec_->recordingStartSec(), rec_->camera().cameraName());
    QString path = savePanel() ? savePanel()(this, proposed)
                               : QFileDialog::getSaveFileName(this, QStringLiteral("save a movie file"),
                                                              rec_->params.folderPath + QLatin1Char('/') + proposed,
                                                              QStringLiteral("Movies (*.mov)"));
    if (path.isEmpty())
        return;
    // The panel offers movies only: a name given without their ending gets it, as the save panels
    // of the movie windows do, so the file opens as the QuickTime movie it is.
    if (QFileInfo(path).suffix().compare(QLatin1String("mov"), Qt::CaseInsensitive) != 0)
        path += QStringLiteral(".mov");
    const statusT st = rec_->saveAs(path);
    // A file in the way keeps the only copy where it is, and is said.
    if (st != 0 && st != kErrNothingChanged)
        alertErrorCode(st);
    saveBn_->setEnabled(rec_->lastRunRecordedToTemp());
}

void MovieRecorderWindow::folderAction()
{
    QString dir;
    if (folderPanel()) {
        dir = folderPanel()(this);
    } else {
        // The program's open panel, folders only, confirmed with "Select".
        FileChooser chooser;
        if (chooseFilesPanel(chooser, nullptr, QUrl::fromLocalFile(rec_->params.folderPath), {},
                             QStringLiteral("movie file location?"), QString(), QStringLiteral("Select"), false,
                             true) == 0) {
            chooser.file.setupURL();
            dir = chooser.file.url.toLocalFile();
        }
    }
    if (dir.isEmpty())
        return;
    folderText_->setText(dir);
    rec_->params.folderPath = folderText_->text();
    storeSettings();
}

// ---- the recorder among the program's windows -------------------------------------------------

MovieRecorderWindowT::MovieRecorderWindowT(std::unique_ptr<BioImageOnline> camera)
{
    auto* w = new WindowNS(QRectF(QPointF(100, 100), QSizeF(269, 226)),
                           WindowNS::Titled | WindowNS::Closable | WindowNS::Resizable);
    auto* c = new wincNS;
    if (!c->initWithWindow(w, this)) {
        delete c;
        delete w;
        return;
    }
    auto* layout = new QVBoxLayout(w->contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new MovieRecorderWindow(std::move(camera));
    layout->addWidget(view_);
    w->setTitle(view_->recorder().title());
    // The stored frame is the window's, not the recorder view's inside it.
    const rectT<double> frame = view_->recorder().storedWindowFrame();
    if (frame.s.x > 0 && frame.s.y > 0)
        w->setGeometry(int(frame.o.x), int(frame.o.y), int(frame.s.x), int(frame.s.y));
    // The image side panel is there for the recorder's camera image.
    BioImageUtilDlg::shared().openPanel();
}

MovieRecorderWindowT::~MovieRecorderWindowT() = default;

bool MovieRecorderWindowT::isAppearInWindowMenu(QString* title, bool* bold, bool* hasSubmenu)
{
    if (title && view_)
        *title = view_->recorder().title();
    if (bold)
        *bold = false;
    if (hasSubmenu)
        *hasSubmenu = false;
    return true;
}

int64_t MovieRecorderWindowT::doCommand(messageT* msg)
{
    if (msg && view_) {
        const int64_t st = view_->message(msg->code);
        if (st != kErrNotSupported) {
            // At quit the recorder hides itself inside the window; the window goes instead.
            if (msg->code == 30004) {
                view_->show();
                hide();
            }
            return st;
        }
    }
    return windowT::doCommand(msg);
}

bool MovieRecorderWindowT::activate(bool becameMain)
{
    // The side panel follows the window in front, as it does for an image window: without this
    // it kept showing the image in front before, until a run's frames reached it.
    if (becameMain && view_)
        view_->recorder().camera().updateUtilPanel(false);
    return windowT::activate(becameMain);
}

void MovieRecorderWindowT::requestClose()
{
    // The recorder and its camera stay for the next run.
    if (view_)
        view_->storeSettings();
    hide();
}

// ---- the program's recorder --------------------------------------------------------------------

namespace {

// One recorder for the run: the temporary movie and the settings are those of its camera type, so
// a second window would write over the first one's movie.
MovieRecorderWindowT*& programRecorder()
{
    static MovieRecorderWindowT* w = nullptr;
    return w;
}

} // namespace

void installMovieRecorderWindow()
{
    BioImageDialog::movieRecorderWindow() = [](BioImageDialog& panel) {
        MovieRecorderWindowT*& w = programRecorder();
        if (!w) {
            // A camera image of its own: the first capture device, else the dummy camera laid
            // out as the panel's full frame.
            const BioImageDialog::FullImageT& full = panel.fullImage;
            w = new MovieRecorderWindowT(makeOwnCameraImage(full.width, full.height, full.pixelType));
        }
        windowT::select(w);
    };
}

MovieRecorderWindowT* programMovieRecorder() { return programRecorder(); }

void releaseProgramMovieRecorder()
{
    delete programRecorder();
    programRecorder() = nullptr;
}
