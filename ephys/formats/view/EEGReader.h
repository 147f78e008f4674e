#pragma once
// The EEG viewer: one window per recording with the channels as stacked traces under a
// scrolling time axis, the channel labels at the left, the annotations along the time axis, a
// time readout at the mouse and a still frame of the recording's video. The reader is chosen by
// the file's extension ("edf" and "bdf" EDF/BDF, "eeg" Nihon Kohden, "m00" Nihon Kohden text export).
// Main thread only.

#include "ephys/formats/EEGReaderSource.h"
#include "platform/gui/WindowNS.h"   // before WindowControllerNS.h, whose inline window() needs the full class
#include "platform/gui/WindowControllerNS.h"
#include "core/geometry.h"
#include "core/openSources.h"
#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/PasteboardNS.h"
#include "ui/wincNS.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QSlider>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class EEGPlotView;
class EEGPlotViewAxisX;
class EEGPlotViewAxisY;
class EEGVideoView;
class QCheckBox;
class QPagedPaintDevice;
class QScrollArea;

// A slider of real values (the platform's sliders hold doubles): a logarithmic scale between
// two positive ends.
class EEGSlider : public QSlider {
    Q_OBJECT
public:
    EEGSlider(double minValue, double maxValue, double value, QWidget* parent = nullptr);
    double doubleValue() const { return value_; }
    // Clamped into the range; emits nothing.
    void setDoubleValue(double v);
    double minValue() const { return min_; }
    double maxValue() const { return max_; }

signals:
    void doubleValueChanged(double value);

private:
    int positionOf(double v) const;
    double min_, max_, value_;
};

class EEGReader : public WindowControllerNS, public ControllerMessageReceiver, public PasteboardSourceNS {
    Q_OBJECT
public:
    // The File menu's Export item of the viewer.
    static constexpr int64_t kExportEdfTag = 4401;

    // Opens the file with the reader its extension chooses and shows the window. On failure the
    // status is shown with alertErrorCode (270 for another extension) and null is returned.
    // The controller lives while its window is open.
    static EEGReader* initWithURL(const QUrl& url);
    ~EEGReader() override;

    bool ready() const;
    int64_t chanN() const;
    // Null when the index is outside the channels.
    EEGChannelProtocol* chan(int32_t index) const;
    double totalDurationSec() const;
    // Seconds of recording per point of plot width.
    double xgain() const;
    // The range every channel is drawn with: (-A/g, A/g), A the larger magnitude of the
    // reader's range and g the vertical gain.
    vec2<double> yrange() const;
    // Height of one channel row in points, and the blank space above the first and below the
    // last row (half a row).
    double vInterval() const;
    double vMargin() const { return vInterval() / 2; }
    bool colorSw() const;
    // Palette entry (index modulo 10) with the switch on, the foreground colour with it off.
    QColor colorOfChan(int64_t index, const GraphicsContextNS* ctx = nullptr) const;
    // Sizes the plot to the current scales, keeping the visible area's left and top edges at
    // the same relative place.
    void adjustFrameSize();
    // The sliders and the switch: stores their values as preferences, resizes and redraws.
    void action(QObject* sender);
    // Export as EDF: a save panel on the window (type "edf", the name preset to the recording's
    // file name); confirming runs exportEDF with its URL and shows a failure.
    void actionExportEDF(QObject* sender);
    // Writes the recording to the URL as an EDF file (exportEEGToEDF); 0 or its status.
    statusT exportEDF(const QUrl& url);
    // The File menu's records: 30013 puts "Export as EDF" into the Export submenu (enabled while
    // the recording is open), 30014 with its tag runs it; 270 for every other record.
    int64_t receiveMessage(messageT* msg) override;
    // Edit › Copy: one item of the print's picture of the traces in view and their values as
    // tab-separated text (shownValuesText).
    PasteboardWritersNS pasteboardWriters() override;
    // The channels whose rows are in view (their centre lines), top to bottom.
    std::vector<int64_t> shownChannels() const;
    // The shown channels' values over the time in view: a header line "time (s)", then each
    // channel's label with its unit in brackets, then a line per sample of the first shown channel
    // (its time in seconds, then each channel's physical value at that time), tabs between; at
    // most two million values, the first ones of the view. Empty when nothing is shown.
    QString shownValuesText() const;
    // n physical values of a channel from startSec on, stepSec apart (each the sample at that
    // time), through its digital and physical ranges.
    static std::vector<double> physicalValues(const EEGChannelProtocol& c, double startSec, double stepSec, int64_t n);

    bool mouseMoved(const EventNS& event) override;
    void awakeFromNib() override;
    // A recording is a document: the Window menu lists it under its title.
    bool isAppearInWindowMenuByTitle(QString*, bool*, bool*) override { return true; }
    void windowDidLoad();
    void windowWillClose() override;
    // The File menu's Close and Print reach the viewer as they reach every document window:
    // Close closes it (which ends the controller), Print prints the traces in view.
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;
    // Draws the traces in view, with their labels and time axis, onto the printer's page.
    statusT printTraces(QPagedPaintDevice& device);
    // The picture printed: the time axis, the channel labels and the traces in view, as the
    // window shows them but without its sliders, switch, scroll bars and video still.
    QImage printPicture(GraphicsContextNS::Destination destination);

    EEGReaderSource* reader() const { return reader_.get(); }
    QUrl eegFile() const { return eegFile_; }
    QScrollArea* scrollView() const { return scrollView_; }
    EEGPlotView* eegPlotView() const { return eegPlotView_; }
    EEGPlotViewAxisX* xaxisView() const { return xaxisView_; }
    EEGPlotViewAxisY* yaxisView() const { return yaxisView_; }
    EEGVideoView* videoView() const { return videoView_; }
    EEGSlider* xRangeSlider() const { return xRangeSlider_; }
    EEGSlider* yRangeSlider() const { return yRangeSlider_; }
    EEGSlider* yIntervalSlider() const { return yIntervalSlider_; }
    QCheckBox* colorSwitch() const { return colorSw_; }

    // The trace view's visible rectangle in its own (y-up) coordinates, and scrolling it so
    // that the visible rectangle's origin is at a point.
    QRectF visibleRect() const;
    void scrollPlotTo(const QPointF& origin);

private:
    explicit EEGReader(const QUrl& url);
    friend WindowNS* buildEEGReaderWindow(WindowControllerNS* owner);

    QUrl eegFile_;
    // The recording is the file this window was read from: no export replaces it.
    OpenSourceT openSource_{[this] { return QStringList{eegFile_.toLocalFile()}; }};
    std::unique_ptr<EEGReaderSource> reader_;
    EEGPlotView* eegPlotView_ = nullptr;
    EEGPlotViewAxisX* xaxisView_ = nullptr;
    EEGPlotViewAxisY* yaxisView_ = nullptr;
    EEGSlider* xRangeSlider_ = nullptr;
    EEGSlider* yRangeSlider_ = nullptr;
    EEGSlider* yIntervalSlider_ = nullptr;
    QCheckBox* colorSw_ = nullptr;
    EEGVideoView* videoView_ = nullptr;
    QScrollArea* scrollView_ = nullptr;
    bool closing_ = false;
};
