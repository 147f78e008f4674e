#pragma once
// The window of an extracted correlation: the curves G(tau) in one plot (logarithmic lag axis
// in ms, linear G axis, the fit range shaded) above an outline browser that lists the curves:
// the document's own correlation, then its groups of means, whose means and members open below
// them. The browser's chosen rows (the selection, or every top-level row) are what the plot
// draws. The window owns its document; closing the window destroys both at once.

#include "fcs/ExtractedCorrelation.h"
#include "ui/MyDataBrowser.h"
#include "core/qvStatus.h"
#include "ui/windowT.h"

#include <QColor>
#include <QWidget>

#include <memory>
#include <vector>

class QPainter;

namespace qv {

class ExtractedCorrelationWindow;

// One browser row: indices into the window's correlations; -1 means none.
struct BrowserIDcore {
    int64_t groupIndex = -1;
    int64_t meanIndex = -1;
    int64_t corrIndex = -1;
    int64_t pairIndex = -1;
    int64_t pointIndex = 0;
    int64_t unitIndex = 0;
    bool useOwnMean = false;
};

// A row resolved into the objects it stands for.
struct ResolvedRow : BrowserIDcore {
    ExtractedCorrelationWindow* window = nullptr;
    CorrelationMulti* group = nullptr;
    CorrelationMean* mean = nullptr;
    Correlation* target = nullptr;
    bool several = false;
};

// Column identifiers of the browser.
enum : uint32_t { kColumnColor = 2000, kColumnName = 2001, kColumnFit = 2002, kColumnCountRate = 2003 };

class CorrelationBrowserT : public MyDataBrowser {
public:
    ExtractedCorrelationWindow* owner = nullptr;
    std::vector<BrowserIDcore> browserIDs;   // row n has item ID n + 1

    int64_t itemData(uint64_t itemID, uint32_t property, QVariant* value, bool set) override;
    bool drawItem(bool askOnly, uint64_t itemID, uint32_t property, uint32_t itemState, rectT<double>* frame) override;
    void containerOpened(uint64_t itemID) override;
    void containerClosed(uint64_t itemID) override;
    void selectionChanged() override;
    bool canSelectAll(int64_t, int64_t) override { return true; }

    // Rebuilds every row: the own correlation's rows, then one row per group; groups and means
    // whose expanded flag is set are opened again.
    void reloadRows();
    // The selected rows, or every top-level row when none is selected.
    std::vector<uint64_t> chosenRows();

private:
    uint64_t addRow(const BrowserIDcore& id, uint64_t parent);
    void addCorrelationRows(Correlation& c, BrowserIDcore base, uint64_t parent);
};

// The plot view: draws the window's curves.
class CorrelationPlotView : public QWidget {
public:
    ExtractedCorrelationWindow* ui = nullptr;
    explicit CorrelationPlotView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ExtractedCorrelationWindow : public windowT {
public:
    // Controls of the window, by tag.
    enum : int64_t { kTagYScale = 1030, kTagPlot = 1040, kTagBrowser = 1041 };

    std::unique_ptr<ExtractedCorrelation> doc;
    CorrelationBrowserT browser;
    double tauMin = 0;   // ms, the lag range of the plot
    double tauMax = 0;
    double gMin = 0;

    ~ExtractedCorrelationWindow() override;

    // Reads a correlation file and shows its window titled with the file's name. The read's
    // status on failure (no window then); the window on success through `out` when given.
    static statusT openFile(const fileT& file, ExtractedCorrelationWindow** out = nullptr);
    // Shows a document that holds its curves already.
    static ExtractedCorrelationWindow* showDocument(std::unique_ptr<ExtractedCorrelation> doc,
                                                    const QString& title);
    // The correlation windows that are open now.
    static std::vector<ExtractedCorrelationWindow*> openWindows();

    // 0 (also for row 0, which resolves to nothing), or 256 when an index does not fit.
    statusT resolveBrowserID(ResolvedRow* out, uint64_t row);
    // The unit a row stands for (or null); with a list, every unit the row covers.
    corr::FcsUnit* rowUnits(uint64_t row, std::vector<corr::FcsUnit*>* list);
    QString rowName(const ResolvedRow& r);

    // The plot's lag range and G scale from the chosen curves, then a redraw.
    void recalcSelected();
    void rebuildCorrelationPlots();
    void drawCorrelationPlot(QPainter& painter, const QRectF& bounds);
    CorrelationPlotView* plotView() const;

    // Save (30006) writes back to the file when it has one, else asks like Save As (30008);
    // 30005 and 30007 enable them; 31011 hands out the file's URL.
    // 30018 copies the first chosen curve's name and lag/G table as text; 30025 exports every
    // chosen curve's table with a chart to a spreadsheet (opened afterwards; its path in `path`).
    int64_t doCommand(messageT* msg) override;
    int64_t copyGValues();
    // 30020: every chosen curve to Igor Pro, each in its graph with its fit and results.
    int64_t exportToIgor();
    int64_t exportGValuesToExcel(QString* path = nullptr);
    // The chosen rows that stand for one curve, with their names.
    std::vector<std::pair<QString, corr::FcsUnit*>> rowsWithUnits();
    void requestClose() override;
    bool hasOwnClose() override { return true; }

    // The save panel of Save As: the chosen path, or empty when cancelled. Tests replace it.
    using SavePanel = std::function<QString(const QString& proposedName)>;
    static void setSavePanel(SavePanel panel);

private:
    ExtractedCorrelationWindow();
    statusT save(bool askForPlace);
    void drawUnit(QPainter& p, corr::FcsUnit& u, const QRectF& plot);
    // One curve over the unit's lags, with its deviation band when given.
    void drawCurve(QPainter& p, const corr::FcsUnit& u, const std::vector<double>& values, const QColor& color,
                   const QRectF& plot, const std::vector<double>* sd);
};

} // namespace qv
