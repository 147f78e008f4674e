#pragma once
// qvrn_cocoa: the application delegate. It makes the long-lived objects of the run in a fixed
// order when launching has finished (menus, singletons, the Log, the preference file, ...),
// opens files the system hands the program, answers the application's own actions (open,
// preference commands, about box, segment list, menu routing) and takes everything down in a
// fixed order when the user quits. Its two dictionaries (`pref`, `volatileGlobal`) are the roots
// of the preference key paths "self.delegate.pref." and "self.delegate.volatileGlobal.".

#include "ephys/data/PacketLocation.h"
#include "platform/gui/ResponderNS.h"
#include "core/keyValueCoding.h"
#include "core/qvStatus.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AdModel;
class BioImageModel;
class DocumentModel;
class QAction;
class QMenu;
class dialogT;

class qvrn_cocoa : public QObject, public QVAppController, public ResponderNS, public MenuDelegateNS {
    Q_OBJECT
public:
    qvrn_cocoa();
    ~qvrn_cocoa() override;

    // The delegate of the run (null before one is made).
    static qvrn_cocoa* shared();

    DocumentModel* documentModel() const { return documentModel_.get(); }
    BioImageModel* imageModel() const { return imageModel_.get(); }
    AdModel* adModel() const { return adModel_.get(); }

    // ---- launching and quitting -------------------------------------------------------------
    void applicationDidFinishLaunching();
    // True: terminate now; false: a window refused.
    bool applicationShouldTerminate();
    void applicationWillTerminate();
    // The last step of quitting: every document and window closes while the program is whole.
    static void closeEveryDocumentAndWindow();
    // The Quit item (and the window system's request to end): asks, then runs the quit
    // sequence and ends the event loop. True when the program quits.
    bool terminate();
    // The end of a quit the questions let through: at once, or once the nested loops running
    // when it was chosen have returned.
    void endWhenNoNestedLoopRuns(bool cancelled);
    // The end of the session (a logout, a service stop, a termination signal): nothing is
    // asked and no window refuses. Each window keeps what is unsaved where it is found again
    // (named in the Log), then the quit sequence runs and the event loop ends with 0.
    void endSession();

    // ---- open requests -------------------------------------------------------------------
    // A file handed over by the system (command line, second start, desktop): queued while
    // launching, else opened at once with failures alerted. Always true.
    bool applicationOpenFile(const QString& path);
    // File > Open: the open panel on a later turn of the main queue.
    void openFile();
    // The requests queued while launching.
    const std::vector<std::unique_ptr<PacketLocation>>& launchQueue() const { return queue_; }

    // ---- about box ---------------------------------------------------------------------------
    void startAboutDialog(bool showHint);
    void stopAboutDialog();
    void showAboutDialog(double seconds);
    void openAboutPanel();
    dialogT* aboutBox() const { return about_; }

    // ---- preference commands -------------------------------------------------------------
    const fileT& preferenceFile() const { return prefFile_; }
    void updatePrefFile();
    void savePrefAs();
    void listSegmentsInfo();

    // ---- menus and speech ---------------------------------------------------------------
    void actionMenu(QAction* item);
    void menuNeedsUpdate(QMenu* menu) override;
    void speechRecognizerDidRecognizeCommand(const QString& word);

    // ---- ResponderNS ---------------------------------------------------------------------
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;

    // Free space of the volume holding the home folder's parent (bytes, -1 when unknown);
    // replaceable for tests.
    static void setFreeSpaceProbe(std::function<int64_t()> probe);
    // The local time "now" of the start and quit lines; replaceable for tests.
    static void setClock(std::function<QDateTime()> clock);

    // Steps of the launch, each also run alone by tests.
    // Step 8: the first queued request of a preference file (type 'qvPf' or extension "qvpref")
    // becomes the preference file and leaves the queue; else the default file. Then the full load.
    void loadPreferenceFileAtLaunch();
    // Step 16: the critical alert when the volume has 999,999,999 bytes free or less.
    void checkFreeSpace();
    // Step 17: the queued requests, in order, each failure alerted.
    void openQueuedRequests();

signals:
    // Launching has finished (the launching flag is clear).
    void launched();

private:
    std::unique_ptr<DocumentModel> documentModel_;
    std::unique_ptr<BioImageModel> imageModel_;
    std::unique_ptr<AdModel> adModel_;
    std::vector<std::unique_ptr<PacketLocation>> queue_;
    fileT prefFile_;
    dialogT* about_ = nullptr;
    bool terminating_ = false;
    // A Quit is asking its questions (a save question runs a loop of its own): a second Quit
    // chosen meanwhile is the same quit, not a second round of questions.
    bool askingToQuit_ = false;
};

// The process-wide objects of the run (null outside it).
class FilterDrive;
class BioImageDialog;
class AdOnline;
extern FilterDrive* gFilterDrive;
extern BioImageDialog* gCameraPanel[2];
extern AdOnline* gAdOnline;
