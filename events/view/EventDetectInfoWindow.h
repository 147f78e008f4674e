#pragma once
// The program's one event-information window: the attached detector's selected event (its
// number, start, peak and end as points and times, peak value, slope, baseline and noise), the
// buttons that step, delete, insert and revert, the fields that correct the event, the set
// pop-up and the action menu (the settings dialog, the event ensemble). The texts and actions
// are the model's (eventDetectInfoModel.h); the window shows them by tag. It shows itself when a
// detector with valid results is attached and hides otherwise, after the attaching call has
// returned (through the event loop). Main thread only.

#include "ui/windowT.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

class EventDetect;
class GraphViewNS;
class PasteboardItemNS;
class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
struct EventPeakPass;

class EventDetectInfoWindow : public QWidget {
public:
    // The one window, made on first use inside its window of the window layer
    // (EventDetectInfoWindowT); `install` makes it the event information's window.
    static EventDetectInfoWindow* shared();
    static void install();

    // Rewrites every control from the attached detector.
    void refresh();
    // The action of a control by tag, with the value its field holds; what the window's own
    // controls call. False without a detector or for a tag it does not have.
    bool action(int tag);
    // Before a number field is dragged (or its wheel turned): its steps and limits from the
    // selected event (eventInfoDragRule); each step then changes the event, without an undo
    // copy, and the detector's owner draws at once (EventDetect::displayNow). Other fields are
    // left alone.
    void prepareDrag(QWidget* field);
    // One step of a drag of the field with the tag to `value`.
    void dragStep(int tag, double value);
    bool isDragging() const { return dragging_; }
    // Undo (the Edit menu's, Ctrl+Z here): 0, or the read's status.
    int undo();
    // The window's command records (eventInfoCommand); besides, with a detector, Export to
    // Igor (30020) runs exportToIgor() and Copy (30031) puts the peak graph on the pasteboard (0). *handled
    // false for records that are not the window's.
    int64_t doCommand(int64_t code, int64_t value1, int64_t value2, bool* handled);

    // Controls by tag (1, 2, 3, 4, 20 buttons; 6, 8, 10, 11, 12, 17, 19, 200 fields; 9, 22, 23,
    // 25, 32, 112, 201 texts; 24 the set pop-up; 120 the action menu); null for other tags.
    QWidget* control(int tag) const;
    // The action menu's items: 100 "Export to Igor...", 101 "Copy peak graph", 102 "Export to a
    // binary file...", 103 "Export to text files...", 104 "Export to Excel", 110 "Event detection
    // settings...", 113 "Create event ensemble".
    QToolButton* actionMenuButton() const { return actions_; }
    // The peak graph (its choices are the check boxes "peakDispAverage", "peakDispAllPeaks",
    // "peakDispRawData", "peakDispBaselineCorrection" below it): the selected event's trace around its peak, its time relative to the peak
    // in the detector's unit over 10^"DialogEventDetectInfoPeakDispScaleX" ms on each side, the
    // values over the lowest to highest of that window (zoomed by 2^-"...ScaleY"); a detector of
    // a time-course plot may overlay the same ROI of another plot of its image on a second axis
    // ("DialogEventDetectInfoPeakDispOverlayChan", chosen in the graph's menu).
    GraphViewNS* peakGraph() const { return peakGraph_; }
    // The overlay menu items ("overlay: <name>", the chosen one ticked) and their choice.
    QStringList overlayItems(int* chosen) const;
    void chooseOverlay(int item);
    // The item a copy of the peak graph carries besides the picture: the detector's data record
    // (and, for an event of a time-course plot, the text a figure layout shows with it). The
    // detectors' owners install how theirs is made; none without.
    using ItemMaker = std::function<bool(EventDetect&, PasteboardItemNS*)>;
    static void addItemMaker(ItemMaker make);
    bool peakGraphItem(PasteboardItemNS* item) const;

    // ---- exports of the detected events (the action menu's 100 to 104) ----
    // The save panel: title, message and suggested name; the chosen path, empty after Cancel.
    // Tests replace it; by default a file dialog.
    using SavePanel = std::function<QString(QWidget* parent, const QString& title, const QString& message,
                                            const QString& suggestedName)>;
    static void setSavePanel(SavePanel panel);
    // One text file per set with events, "<chosen>.<k>.txt": 0, 257 after Cancel, 1 when a file
    // could not be written; 270 without a detector.
    int exportText();
    // The detected-events block as a binary file: 0, 257 after Cancel, else the write's status.
    int exportBinary();
    // Each set with events on its own sheet of a new workbook, written into the workbook folder
    // and opened. 0, or the spreadsheet bridge's failure.
    int exportToExcel();
    // The detection results to Igor Pro through its dialog (EventDetectIgorDialog), every set with
    // events in one Igor Text hand-over file: 257 after Cancel, else 0 or the status of the first
    // set or of the write that failed; 270 without a detector.
    int exportToIgor();

    // ---- the peak graph's traces (preferences "DialogEventDetectInfoPeakDisp…": Average,
    // AllPeaks, RawData, BaselineCorrection) ----
    // The traces as the graph draws them (eventPeakTraces), with the graph's range; 256 without
    // an event.
    int peakTraces(std::vector<EventPeakPass>* passes, QString* averageText) const;
    // The graph's context-menu items: "copy average as text" and "save average as a text file"
    // (enabled with the average shown), "export all displayed plots to Igor".
    bool copyAverageAsText();
    int saveAverageAsTextFile();
    // The Igor Pro commands that would show the displayed traces; the export answers 266.
    QStringList peakGraphIgorCommands() const;
    int exportPeakGraphToIgor();

    ~EventDetectInfoWindow() override;

private:
    friend class EventDetectInfoWindowT;
    EventDetectInfoWindow();
    void present();
    void addField(int tag, const QString& label, int row, int column);
    bool apply(int tag, double value);
    void fillPeakGraph();
    // The time range around the peak the traces cover: the graph's time axis while it shows the
    // range set up from the scale preference (or one the user zoomed to from it), else that
    // range, ±10^"DialogEventDetectInfoPeakDispScaleX" ms in the detector's unit.
    std::pair<double, double> shownPeakRange(const EventDetect& d) const;
    void setupPeakTimeAxis(const EventDetect& d);
    // The traces of the shown range into the graph (the time axis's range is kept as the one
    // loaded); false without an event.
    bool loadPeakTraces();
    friend class EventInfoGraphMenu;

    QWidget* controls_[202] = {};
    QToolButton* actions_ = nullptr;
    QAbstractButton* rawBox_ = nullptr;   // "raw data" of the peak graph
    GraphViewNS* peakGraph_ = nullptr;
    std::unique_ptr<class EventInfoGraphMenu> graphMenu_;
    bool filling_ = false;
    bool dragging_ = false;
    double appliedHalfRange_ = 0;   // the scale's range last set on the time axis
    double loadedRange_[2] = {0, 0};   // start and length of the time axis the traces were made for
    // The detectors whose results the window has opened for, taking the keys: opened again for
    // one of them (its A/D window made key again), it leaves the keys where the user put them.
    std::unordered_set<const EventDetect*> openedFor_;
};

// The event information as a window of the program: it takes part in the command chain like
// the other tool windows, so the File menu's records (sent to the main window), the Edit menu's
// Copy and Undo and the broadcasts to every window reach the information's own records
// (EventDetectInfoWindow::doCommand); what it does not answer goes to windowT. Its close box
// only hides it (the window lasts the whole run); it is listed in the Window menu.
class EventDetectInfoWindowT : public windowT {
public:
    // The one host, made on first use (with its information window).
    static EventDetectInfoWindowT* shared();

    int64_t doCommand(messageT* msg) override;
    void requestClose() override;
    bool hasOwnClose() override { return true; }
    bool isAppearInWindowMenu(QString* title, bool* bold, bool* hasSubmenu) override;
    // A number field is about to be dragged: its steps and limits are set up.
    void valueChanged(QWidget* sender) override;
    // A control's action by tag (a dragged field's last value).
    bool action(int64_t tag) override;

    EventDetectInfoWindow* infoWindow() const { return view_; }

private:
    EventDetectInfoWindowT();
    EventDetectInfoWindow* view_ = nullptr;
};
