#pragma once
// The layout window objects, on the tool-panel window: LayoutWindowT, the general layout window
// to which other windows append their figures; QVLayoutFile, a window bound to a saved layout or
// lab notebook, which asks before unsaved changes are lost; QVLayoutCollection, the one
// collection window, kept in the user's preferences folder and saved silently. The document
// lives in the window controller (LayoutWindowController::layout).
//
// A layout window object deletes itself after its window has closed (later, on the main loop).
//
// Status codes: 0; 257 cancelled by the user.

#include "core/qvStatus.h"
#include "ui/windowT.h"

#include <QString>
#include <QUrl>

class LayoutController;
class LayoutView;
class LayoutWindowController;

class LayoutWindowT : public windowToolPanelT {
public:
    // Builds the window ("QVLayout") with its controller, then updateTitle.
    LayoutWindowT();
    ~LayoutWindowT() override;

    LayoutWindowController* layoutController() const;
    LayoutController* layout() const;
    LayoutView* layoutView() const;

    // Whether the window stays bound to its document when its last element goes.
    virtual bool keepsFileWhenEmpty() { return false; }
    // "Layout", or "Layout(<file name>)" when the document is bound to a file.
    virtual void updateTitle();
    // Asks whether unsaved changes are to be saved (file windows); 0 goes on, 257 cancels.
    virtual statusT confirmSaveChanges() { return 0; }
    // Opens a document in this window: confirmSaveChanges, then the load, fileWasSet and
    // updateTitle. The load's status (257 when the question was cancelled).
    statusT openDocument(const QUrl& url, bool dontChangeWindowShape);

    // ---- windowT --------------------------------------------------------------------------
    QWidget* mainView() override;
    // With elements, asks "Content of Layout is discarded." (Ok, Cancel); Cancel keeps the window.
    void requestClose() override;
    bool hasOwnClose() override { return true; }
    rectT<double> contentBounds() override;
    // The pages as PDF at the URL.
    int64_t writeToURL(const QUrl& url) override;
    bool canExportPDF() override { return true; }
    // A layout is a document: the Window menu lists it under its title.
    bool isAppearInWindowMenu(QString*, bool*, bool*) override { return true; }

protected:
    // Closes the window and deletes this object once the current event has ended.
    void closeAndDelete();
    void closeAtQuit() override { closeAndDelete(); }
};

class QVLayoutFile : public LayoutWindowT {
public:
    QVLayoutFile();
    ~QVLayoutFile() override;

    bool keepsFileWhenEmpty() override { return true; }
    // The last path component of the document's location (empty without one).
    void updateTitle() override;
    // Not modified: 0. Otherwise "This layout has been modified." / "Save it?" with Save,
    // Cancel and Don't Save: Cancel 257; Don't Save 0; Save saves (to the bound file, else
    // through the save panel) and answers 0, or, when that fails, asks "Save failed. Abandon
    // changes?" (Ok 0, Cancel 257).
    statusT confirmSaveChanges() override;
    statusT askSaveIfModified() { return confirmSaveChanges(); }
    void setTitleFromURL() { QVLayoutFile::updateTitle(); }

    void requestClose() override;
    // Quitting asks the question first: Cancel keeps the program running (the quit broadcast
    // that follows would otherwise drop the changes whatever the answer).
    bool refuseQuit() override;
    // The session ends: a modified layout is saved, without asking, as a new package in the
    // folder where the program keeps its backups (the desktop folder), its own file left as it
    // was; the Log names the package.
    void keepAtSessionEnd() override;
    // Where keepAtSessionEnd puts the layout titled `title` ("untitled" when empty): "layout
    // backup (<title>).<suffix>" in `folder`, with " 2", " 3" ... before the suffix when the
    // name is taken.
    static QString sessionBackupPath(const QString& folder, const QString& title, const QString& suffix);
    // Window will close (30054) and quit (30004): the question, then the document counts as
    // saved; 0 whatever the answer.
    int64_t doCommand(messageT* msg) override;

    // The question's window layout: message tag 100, informative text tag 101, Save (item 1),
    // Cancel (item 2), Don't Save (item 3).
    static constexpr const char* kSaveQuestionNib = "DialogLayoutSaveChanges";
    static void registerNibs();
};

class QVLayoutCollection : public QVLayoutFile {
public:
    // Brings the window to the front and loads the collection (a missing one leaves it empty).
    QVLayoutCollection();
    ~QVLayoutCollection() override;

    // Library/Preferences/qvrn_layoutcollection.layout in the user's home folder.
    static QUrl collectionURL();
    // The one collection window of the run, made on first use.
    static QVLayoutCollection* shared();
    // The collection window when it has been made (and not deleted since), else null.
    static QVLayoutCollection* existing();

    void updateTitle() override;
    statusT confirmSaveChanges() override { return 0; }
    // Hides the window (it is never closed).
    void requestClose() override;
    // The collection is saved in its own place by the quit broadcast: quitting asks nothing and
    // leaves its changes for that save. A damaged collection (its file could not be read whole)
    // is never saved over, so quitting with changes to it asks the file window's question,
    // whose Save goes through the save panel: Cancel keeps the program running.
    bool refuseQuit() override;
    // The session ends: a damaged collection with changes is kept as the file windows keep
    // theirs (a backup package in the desktop folder, named in the Log); any other is saved in
    // its own place by the quit broadcast.
    void keepAtSessionEnd() override;
    // Before the preference file is written (30003) and at quit (30004) a dirty collection is
    // saved silently, unless it is damaged; 30054 marks it saved. 0.
    int64_t doCommand(messageT* msg) override;
};
