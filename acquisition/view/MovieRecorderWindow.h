#pragma once
// The movie recorder's window: the live picture of its camera image while a run goes on, the
// recorded movie with a time slider afterwards, the run buttons (monitor, record, saving record,
// pause), save, the folder of saving runs, and the start and elapsed time fields.

#include "acquisition/MovieRecorder.h"
#include "ui/windowT.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>

class BioImageOnline;
class MoviePlayerViewNS;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;

class MovieRecorderWindow : public QWidget {
    Q_OBJECT
public:
    // Takes the camera image (deleted with the window), reads the settings of its camera type and
    // prepares the camera.
    explicit MovieRecorderWindow(std::unique_ptr<BioImageOnline> camera, QWidget* parent = nullptr);
    ~MovieRecorderWindow() override;

    MovieRecorder& recorder() { return *rec_; }

    // Commands: 30004 quit (settings stored, window closed), 31001 monitor, 31006 saving record
    // and 31008 record (each only while idle), 31005 stop, 31007 pause, 31067 redraw. 0 when
    // handled, 270 for any other code.
    int64_t message(int64_t code);

    // The run buttons: on starts their run, off stops it.
    void monitorAction(bool on) { runAction(on, false, false); }
    void recordAction(bool on) { runAction(on, true, false); }
    void savingRecordAction(bool on) { runAction(on, true, true); }
    void pauseAction(bool on);
    // Save: moves the temporary movie to the file the save panel gives; nothing without one.
    void saveAsAction();
    // Folder: the chosen folder becomes the folder of saving runs.
    void folderAction();
    // The player shows the movie at `sec` seconds; the slider and the time field follow (as they
    // do when the player's own controls play or move it).
    void seek(double sec);

    // The save panel (proposed name) and the folder panel; an empty answer is a cancel. Unset:
    // the platform's file dialogs.
    static std::function<QString(QWidget*, const QString& proposedName)>& savePanel();
    static std::function<QString(QWidget*)>& folderPanel();

    // Stores the settings, the window frame and the camera's records.
    void storeSettings();

    // Recordings draw each frame's time label with the program's text drawing (done by every
    // recorder window as it is made).
    static void installLabelPainter();

    // The frame fitted into a view keeping its aspect ratio, centred.
    static QRectF fitFrame(double frameW, double frameH, const QRectF& view);

    QPushButton* monitorButton() const { return monitorBn_; }
    QPushButton* recordButton() const { return recordBn_; }
    QPushButton* savingRecordButton() const { return savingRecordBn_; }
    QPushButton* pauseButton() const { return pauseBn_; }
    QPushButton* saveButton() const { return saveBn_; }
    QPushButton* configButton() const { return configBn_; }
    QLineEdit* startTimeField() const { return startTimeTE_; }
    QLineEdit* totalTimeField() const { return totalSecTE_; }
    QLineEdit* folderField() const { return folderText_; }
    QSlider* timeSlider() const { return timeSlider_; }
    QWidget* imageView() const { return imageView_; }
    QWidget* playerView() const { return playerView_; }
    // The picture the player shows (null before a recording was played).
    QImage playerPicture() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void runAction(bool on, bool record, bool saving);
    void startRun(bool record, bool saving);
    void tick();
    void runEnded();
    // The start of the recording under way or last made, as hh:mm:ss.
    void showStartTime();
    // The slider and the time field at the player's position.
    void showPosition(double sec);

    std::unique_ptr<MovieRecorder> rec_;
    MoviePlayerViewNS* player_ = nullptr;
    QWidget* imageView_ = nullptr;
    QWidget* playerView_ = nullptr;
    QPushButton *monitorBn_ = nullptr, *recordBn_ = nullptr, *savingRecordBn_ = nullptr, *pauseBn_ = nullptr;
    QPushButton *configBn_ = nullptr, *saveBn_ = nullptr, *folderBn_ = nullptr;
    QLineEdit *startTimeTE_ = nullptr, *totalSecTE_ = nullptr, *folderText_ = nullptr;
    QSlider* timeSlider_ = nullptr;
    QTimer* timer_ = nullptr;
    bool runShown_ = false;
    bool runRecords_ = false;
};

// The recorder as a window of the program: listed in the Window menu under its title, its
// command records (quit, monitor, record, stop, pause) passed to the recorder window, and its
// close box only hiding it.
class MovieRecorderWindowT : public windowT {
public:
    explicit MovieRecorderWindowT(std::unique_ptr<BioImageOnline> camera);
    ~MovieRecorderWindowT() override;
    bool isAppearInWindowMenu(QString* title, bool* bold, bool* hasSubmenu) override;
    int64_t doCommand(messageT* msg) override;
    // Brought to the front, the recorder's camera image is the one the image side panel shows.
    bool activate(bool becameMain) override;
    void requestClose() override;
    bool hasOwnClose() override { return true; }
    MovieRecorderWindow* recorderWindow() const { return view_; }

private:
    MovieRecorderWindow* view_ = nullptr;
};

// The options item "Movie recorder..." of the camera panels (BioImageDialog::movieRecorderWindow):
// shows the program's recorder, made the first time with a camera image of its own, and kept for
// the run (its close box only hides it).
void installMovieRecorderWindow();
// The program's recorder; null before the item was first chosen.
MovieRecorderWindowT* programMovieRecorder();
// Lets the program's recorder go, its camera image and temporary movie with it; the item then
// makes a new one.
void releaseProgramMovieRecorder();
