#pragma once
// The A/D print family as the print buffer needs it: a sheet of frames in a grid (two 16-bit
// counts whose product is the number of frames per sheet), the page state, the page start and
// the frame advance; the texts of a printed record; and the layout settings of the print
// dialog, kept in an 82-byte record (machine byte order):
//   0  four uint16 written as 20, 20, 100, 100 (ignored when read)
//   8  frameBorder        10 oneChannelPanel     12 columns    14 rows (int16)
//   16 detailedFrame      18 the dialog's further switch (tag 13)     20 zero (4 bytes)
//   24 gridInPanels       26 pageLabel           28 line width (float32; 1.0 when not positive)
//   32 zero (50 bytes)
// A switch is on when its 16-bit word is not zero.

#include "core/geometry.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

class AdConv;
class MacAdPrintDialog;

// Where a print object draws, in sheet units: the window layer supplies one on its painter for
// the time a sheet or frame is drawn. The print objects stay free of window-system code.
class PrintCanvas {
public:
    virtual ~PrintCanvas();
    // Text in "Geneva" of the size (else "Helvetica" 12), its right end at rightX and its
    // baseline at baselineY.
    virtual void drawRightAlignedText(const QString& text, double fontSize, double rightX, double baselineY) = 0;
    // The A/D window's grid over the rectangle.
    virtual void drawPanelGrid(const rectT<double>& plot) = 0;
    // One channel of the record over the rectangle in the colour (components 0..1).
    virtual void drawChannel(AdConv& record, int channel, const rectT<double>& plot, double red, double green,
                             double blue) = 0;
};

class FrameInSheet {
public:
    virtual ~FrameInSheet();

    int16_t gridCounts[2] = {1, 1};
    bool pageSetUp = false;
    int pageCount = 0;
    int framePosition = -1;   // frame slot on the sheet, -1 before the first
    int sheetsPrinted = 0;

    // Frame placement on the sheet (sheet units, 144 per inch): the sheet of 8 x 10 inches, the
    // grid switch, the cell index of the next frame, and the far corner of the frame as
    // fractions of the sheet when frames are not placed in a grid.
    rectT<double> sheet{0, 0, 1152, 1440};
    rectT<double> frame;
    bool frameGrid = true;
    int32_t frameCounter = 0;
    double frameFractions[2] = {1.0, 1.0};
    int32_t printState = 0;   // 2 while a frame is drawn, 1 after a page break
    int32_t pageNumber = 0;

    int framesPerSheet() const { return int(gridCounts[0]) * int(gridCounts[1]); }
    // The columns and rows frames are placed in; a count below 1 counts as 1 (the placement
    // divides by both).
    int gridColumns() const { return std::max(1, int(gridCounts[0])); }
    int gridRows() const { return std::max(1, int(gridCounts[1])); }
    // Sets the frame rectangle of the next frame: from the sheet's origin-free (0, 0) to the far
    // corner of its cell (a margin of 0.05 of the sheet, the cells filling 0.9 of it) less the
    // frame spacings, or to the frame fractions without a grid. Answers the rectangle.
    const rectT<double>& placeFrame();
    // The part of the placed frame that is the current cell of the grid: from the cell's near
    // corner (after the sheet's margin of 0.05) to the frame's far corner, in sheet units from
    // the sheet's origin. Without a grid the frame itself. Empty when the spacings leave
    // nothing of the cell.
    rectT<double> cellFrame() const;
    // The gaps left at the far edges of a frame.
    virtual double horizontalFrameSpacing() const { return 0.0; }
    virtual double verticalFrameSpacing() const { return 0.0; }
    // Prints the next frame: places and draws it; in a grid the counter advances by n and a full
    // sheet ends the page (its label drawn, the counter back at 0). Nothing for n < 0.
    virtual void printNextFrame(int n);
    virtual void drawFrame() {}
    virtual void endPage() {}
    // Millimetres in sheet units (300 per inch here).
    virtual double mm(double x) const { return x * 300.0 / 25.4; }
    // Draws the page label (nothing here) and counts the page.
    virtual void drawPageLabel() { ++pageNumber; }

    // In a grid, a counter that reached the last cell ends the page: its label is drawn and
    // the counter starts again at 0. A caller that advances the counter itself calls it after.
    void endPageWhenFull();

protected:
    // How far printing n frames moves the counter.
    virtual int frameAdvance(int n) const { return n; }

public:
    // Starts a page: draws its label and counts it.
    virtual void startPage();
    // Moves to the next frame position; a full sheet is printed and the next one begins.
    virtual void advanceFrame();
    // Prints the sheet (nothing to print without a printer set up here).
    virtual void printSheet();
};

class MacAdPrintDialog : public virtual FrameInSheet {
public:
    static constexpr int kPageSettingsSize = 82;

    MacAdPrintDialog();
    ~MacAdPrintDialog() override;

    // The record being printed (set by the A/D window before it prints; not owned).
    AdConv* record = nullptr;
    // The element spacing of layouts (taken from the layout settings by the window layer before
    // each frame is placed); frames keep half of it free.
    double layoutSpacing[2] = {20.0, 20.0};
    double horizontalFrameSpacing() const override { return float(layoutSpacing[0] / 2); }
    double verticalFrameSpacing() const override { return float(layoutSpacing[1] / 2); }

protected:
    // Printing a frame does not advance the counter: the caller that prints frames in a grid
    // does, and the page still ends once the counter reached the last cell.
    int frameAdvance(int) const override { return 0; }

public:

    // The layout settings besides the grid counts.
    bool frameBorder = false;
    bool oneChannelPanel = false;
    bool detailedFrame = false;
    bool furtherSwitch = false;   // stored and edited; nothing reads it
    bool gridInPanels = false;
    bool pageLabel = false;
    double lineWidth = 0.0;       // not positive: the default 1.0
    // A line width as the settings take it (typed or stored): at most 32,767, the widest the A/D
    // windows draw, since a far wider line took minutes to stroke one panel; not positive (or no
    // number) stays the default.
    static double takenLineWidth(double width);
    double fontSize = 0.0;        // of printed texts, set as a frame starts; not positive: 9
    double characterWidth = 0.0;  // 0.55 x font size
    double lineHeight = 0.0;      // 1.2 x font size
    double minimumFontSize = 1.5; // mm
    double labelSize = 6.0;       // mm, the page label's font size
    float resolution[2] = {144.0f, 144.0f};   // sheet units per inch
    // The panel being drawn and its rectangles; the caller that draws A/D panels sets them.
    int32_t currentPanel = 0;
    rectT<double> panelRect;
    rectT<double> plotRect;
    std::string title;            // the page label's text; drawing a panel sets it to the data file's name
    PrintCanvas* canvas = nullptr;   // where drawing goes; nothing is drawn without one

    double mm(double x) const override { return x * double(resolution[0]) / 25.4; }
    // Starts a frame: the font size follows the frame height (1/126 of it, at least the
    // minimum font size), and with it the character width and line height.
    void beginFrame();
    // Draws a frame: here only its fonts are set; the window layer captures the sweep view.
    void drawFrame() override { beginFrame(); }
    // The sheet: 8 x 10 inches at 144 units per inch, its origin that of the printable page.
    void setupSheet(vec2<double> pageOrigin = vec2<double>(0, 0));
    const rectT<double>& sheetRect() const { return sheet; }
    // With pageLabel on, the page label's text right-aligned 5 mm inside the sheet's far x edge,
    // its baseline one label size above the sheet's foot (its far y edge); every call counts
    // the page.
    void drawPageLabel() override;
    // The current panel's channel: its grid (with gridInPanels) and trace over the plot
    // rectangle; the title becomes the data file's name without extension. Nothing without a
    // shown channel for the panel.
    virtual void drawPanel();

    // The settings record (always 82 bytes), and taking one: 0, or 256 (nothing changes) when
    // it is shorter than 82 bytes.
    std::vector<uint8_t> fillPageSettings() const;
    int takePageSettings(const std::vector<uint8_t>& record);

    // The texts of the printed record; without a record, or when it holds no data, every count
    // is 0 (the title is still the data ID).
    // The record's data ID (at most 10 characters).
    virtual QString titleText() const;
    // The shown channels (those below the channel count whose display switch is set).
    virtual int panelCount() const;
    // The header lines of a frame: with detailedFrame 3, or 4 when the comment is not empty;
    // otherwise 1.
    virtual int headerLineCount() const;
    // Header line i: with detailedFrame "Data ID: ...   [date time]", "Time range ... [sec]",
    // "interval: ...[msec]" and "Comment: ..."; otherwise the one line of all of them. Empty
    // beyond the count or without data.
    virtual QString headerLine(int i) const;
    // The channel line of panel i (the i-th shown channel, from 0): its number, gain (three
    // significant digits), unit and physical display range. Empty without such a channel.
    virtual QString panelLine(int panel) const;
    // The page label's text: the title.
    virtual QString pageLabelText() const;

protected:
    bool recordHasData() const;
    // The channel shown in the panel (counted from 0 among the shown channels), or -1.
    int shownChannel(int panel) const;
};
