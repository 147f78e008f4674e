#pragma once
// The document window of an event ensemble: an outline of the experiments with their channels
// and detection sets and the event counts per period, the names and switches of the periods,
// the names and amplitude thresholds of the detection sets, the frequency filter and a summary
// line of the event counts. It opens and saves ".events" files and asks to save unsaved work
// when it closes and when the program quits. The controller owns itself: it lives while its
// window is open. Main thread only.

#include "platform/gui/WindowNS.h"   // before WindowControllerNS.h, whose inline window() needs the full class
#include "platform/gui/WindowControllerNS.h"
#include "events/eventEnsemble.h"
#include "core/qvStatus.h"
#include "platform/gui/PasteboardNS.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class EventDetect;
class EventEnsembleBrowser;
class EventEnsemblePlotController;
class MyOutlineView;
class QCheckBox;
class QColor;
class QComboBox;
class QToolButton;
class QLabel;
class QMimeData;
class SlideTextEditNS;
class TextFieldNS;

class EventEnsembleController : public WindowControllerNS {
    Q_OBJECT
public:
    // Reads the ensemble from the file and shows its window (sized as when it was saved). On
    // failure the status is shown with alertErrorCode (the file layer's code, or 270 for a file
    // that is no ensemble archive) and null is returned.
    static EventEnsembleController* initWithURL(const QUrl& url);
    // A new, unsaved ensemble holding the experiment (a detector's recording, an image's ROIs),
    // its window shown; null when the window cannot be made. A null experiment adds nothing.
    static EventEnsembleController* initWithExp(std::shared_ptr<EventEnsembleExp> exp);
    // A new ensemble of the detector's recording and events (EventDetect::ensembleExp); null
    // without a detector or when the window cannot be made.
    static EventEnsembleController* initWithEventDetect(EventDetect* detector);
    ~EventEnsembleController() override;

    EventEnsemble* ensemble() const { return ensemble_.get(); }
    QUrl url() const { return url_; }

    // Archives the ensemble into the file: on success the URL is kept, the title becomes the
    // file name with its extension and the ensemble is clean; a failure is shown with its
    // status and changes nothing.
    bool saveToURL(const QUrl& url);
    // Saves to the file, or asks for one (the save panel) when there is none.
    void save();
    void saveAs();

    // The colour of period i (from 0): the preference "EventsEnsembleHistPeriod%dColor" of
    // i + 1 (a number 0xRRGGBB or a colour name), else the text colour.
    static uint32_t periodColorRgb(int i);
    EventEnsemblePlotController* plotController() const { return plotController_.get(); }
    // The colour well of period i: asks for a colour (the colour panel), keeps it in the
    // preferences and redraws. Tests replace the asker; it answers an invalid colour when
    // cancelled.
    void choosePeriodColor(int i);
    using ColorAsker = std::function<QColor(const QColor& current)>;
    static void setColorAsker(ColorAsker asker);
    QToolButton* periodColorWell(int i) const { return periodColorWell_[i]; }

    // Refreshes everything that depends on the ensemble; `sender` is the control that changed.
    void updatePlots(QObject* sender = nullptr);
    // Reloads the outline and refreshes.
    void finishAdd();
    // Event counts per detection set and period: "[12, 3] [4, 0]"; empty without sets.
    static QString eventString(const EventEnsemble* ensemble);
    void periodNameChanged(TextFieldNS* field);
    void detectSetNameChanged(TextFieldNS* field);

    // The selected experiments (last selected row first), or all when none is selected.
    std::vector<std::shared_ptr<EventEnsembleExp>> selectedExps() const;
    // Delete: removes the selected experiments (all of them when none is selected).
    void deleteSelectedExps();

    // The unsaved-changes question: 1 Save, 0 Don't Save, 257 cancelled. The default message is
    // "Content is not saved. Save?".
    statusT askSaveBeforeClose(const QString& message, bool cancelAllowed);

    bool windowShouldClose() override;
    void windowWillClose() override;
    void awakeFromNib() override;
    // When the program quits with unsaved work: the question without Cancel; when saving to
    // the ensemble's file fails, the save panel offers another place.
    void appWillTerminate();

    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;

    // What tests and the window reach.
    EventEnsembleBrowser* browser() const { return browser_.get(); }
    MyOutlineView* outlineView() const { return outlineView_; }
    QLabel* totalEventN() const { return totalEventN_; }
    TextFieldNS* periodNameField(int i) const { return periodName_[i]; }
    QCheckBox* periodCheckbox(int i) const { return periodCheckbox_[i]; }
    TextFieldNS* eventSetNameField(int i) const { return teEventSetName_[i]; }
    QLabel* eventSetLabel(int i) const { return eventSetLabel_[i]; }
    SlideTextEditNS* maxAmpThresField(int i) const { return teMaxAmpThres_[i]; }
    SlideTextEditNS* freqFilterHzField() const { return freqFilterHz_; }
    QComboBox* freqFilterEventSetPopup() const { return freqFilterEventSetPopup_; }
    QComboBox* freqFilterPeriodPopup() const { return freqFilterPeriodPopup_; }
    QLabel* freqFilterEventSetTitle() const { return freqFilterEventSetTitle_; }

    // The question and the save panel; tests replace them. The panel answers an empty URL when
    // cancelled.
    using SaveQuestion = std::function<statusT(const QString& message, bool cancelAllowed)>;
    static void setSaveQuestion(SaveQuestion question);
    using SavePanel = std::function<QUrl(QWidget* window, const QString& suggestedName)>;
    static void setSavePanel(SavePanel panel);

    // The pasteboard types the outline takes drops of: the program's A/D windows (".adDialog")
    // and time-course plots (".seqplot").
    static QStringList draggedTypes();
    // What an A/D window's pasteboard data gives: the experiment of its event detector, or null
    // when the data names no window of this process or the window has no detector. The A/D
    // windows install it; without it such drops add nothing.
    using AdWindowDrop = std::function<std::shared_ptr<EventEnsembleExp>(const QByteArray& data)>;
    static void setAdWindowDrop(AdWindowDrop resolve);
    // The same for a time-course plot's data: the experiment of its image, or null when the
    // data names no live plot of this process. The plot windows install it.
    static void setSeqPlotDrop(AdWindowDrop resolve);
    // The drag item of an experiment: its keyed archive (type ".eventEnsemble.exp" after the
    // program's identifier) and, beside it, this process's id and a key naming the experiment.
    static PasteboardItemNS pasteboardItemForExp(const std::shared_ptr<EventEnsembleExp>& exp);
    // The experiment an item names when it comes from this process and the experiment lives.
    static std::shared_ptr<EventEnsembleExp> draggedExpOfItem(const PasteboardItemNS& item);
    // Whether the outline shows a drag as one it takes: one carrying an experiment of an
    // ensemble from anywhere, or a time-course plot or an A/D window from this program (their
    // data are addresses of its own objects); a drop of anything else would add nothing.
    static bool takesDrag(const QMimeData* data, bool fromThisProcess);
    // A drop on the outline: each item of a dragged type that yields an experiment adds it; an
    // experiment dragged from this outline only refreshes it.
    // Whether anything was added.
    bool acceptDrop(class PasteboardNS* pasteboard);

private:
    explicit EventEnsembleController(std::unique_ptr<EventEnsemble> ensemble, const QUrl& url);
    // Shows the window made from the nib; false (and the controller deleted) when it cannot be.
    static EventEnsembleController* openWindowFor(std::unique_ptr<EventEnsemble> ensemble, const QUrl& url);
    friend WindowNS* buildEventEnsembleWindow(WindowControllerNS* owner);
    void windowDidLoad();
    void showValues();
    void fillPopups();
    void controlChanged(QObject* sender);

    std::unique_ptr<EventEnsemble> ensemble_;
    QUrl url_;
    std::unique_ptr<EventEnsembleBrowser> browser_;
    std::unique_ptr<EventEnsemblePlotController> plotController_;
    MyOutlineView* outlineView_ = nullptr;
    TextFieldNS* periodName_[4] = {};
    QCheckBox* periodCheckbox_[4] = {};
    TextFieldNS* teEventSetName_[4] = {};
    QLabel* eventSetLabel_[4] = {};
    SlideTextEditNS* teMaxAmpThres_[4] = {};
    QToolButton* periodColorWell_[4] = {};
    SlideTextEditNS* freqFilterHz_ = nullptr;
    QComboBox* freqFilterEventSetPopup_ = nullptr;
    QComboBox* freqFilterPeriodPopup_ = nullptr;
    QLabel* freqFilterEventSetTitle_ = nullptr;
    QLabel* totalEventN_ = nullptr;
    bool closing_ = false;
    bool filling_ = false;
};
