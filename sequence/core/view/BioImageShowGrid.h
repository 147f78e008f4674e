#pragma once
// BioImageShowGrid: a regular grid of dots (colN x rowN, optionally joined by lines) laid over an
// image, at a fixed interval, turned by an angle about its centre and moved anywhere. Dragging a
// dot or a line moves it; with Shift the drag changes the interval (the centre stays), with
// Option (Alt) it turns the grid. Positions are the view's pixel positions. Its settings come
// from the preferences and its own dialog ("BioImageShowGrid"); a stored image keeps the grid as
// a keyed archive.

#include "image/core/BioImageGrid.h"
#include "sequence/core/view/BioImageMouseHandling.h"
#include "sequence/core/view/ImageOptionDialogs.h"

#include <QColor>
#include <QCursor>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QObject;

class BioImageShowGrid : public BioImageMouseHandling, public BioImageMouseHandlingDelegate, public BioImageGridObject {
public:
    // Attached to `view` (none: a grid not shown yet); the first point at (25, 25); the rest of
    // the settings from the preferences.
    explicit BioImageShowGrid(BioImageView* view);
    ~BioImageShowGrid() override;

    // The archive of a stored image: the eight keyed values under the class name
    // "BioImageShowGrid". A grid read back has no view until it is attached.
    QVariantMap archive() const override;
    // Null when the value is no grid archive; missing keys keep the new grid's values.
    static std::unique_ptr<BioImageShowGrid> fromArchive(const QVariant& archived);
    // Shows the grid in another view (none: in no view).
    void attach(BioImageView* view);

    int32_t colN = 3;
    int32_t rowN = 3;
    bool withLine = false;
    double rotationRad = 0;
    double interval = 100;
    double markSize = 5;   // dot diameter in view points; 0.7 x markSize is the hit distance in pixels
    vec2<double> shift{25, 25};
    QColor color = QColor(Qt::red);

    // Reads the six preferences, storing the defaults of missing ones.
    void setupWithPref();
    // Writes the present settings into the six preferences.
    void storeToPref() const;

    // A local grid position as an image position: shift + c + R(rotation)(p - c), c the centre.
    vec2<double> transformTo(vec2<double> local) const;
    // The image positions of the points, point (i, j) at i + colN x j; empty when either count is
    // below 1.
    std::vector<vec2<double>> dots() const;
    // The cursor for the modifier keys: Shift resize up-down, else Alt the rotation cursor, else
    // the open hand.
    static QCursor cursorFor(Qt::KeyboardModifiers keys);
    // "interval: <text>, angle:<degrees>˚", the interval in µm when the image has a pixel size.
    QString intervalAndAngleString() const;
    // The help text shown as the view's tool tip while the mouse is over the grid.
    QString helpText() const;
    bool isDragging() const { return dragging_; }

    // 0 nothing, 1 a dot, 2 a line (lines count also when they are not drawn).
    int testMouse(vec2<double> pixel) override;
    void drawInImage(QPainter& painter, vec2<double> origin) override;
    bool mouseMovedInImage(vec2<double> pixel) override;
    bool mouseDownInImage(vec2<double> pixel) override;
    // `travel` since the mouse-down; the keys are the application's present modifiers.
    bool mouseDraggedInImage(vec2<double> travel) override;
    bool mouseUpInImage() override;
    // The drag to image position q with the keys given.
    bool dragTo(vec2<double> q, Qt::KeyboardModifiers keys);
    // The modifier keys changed: the cursor follows them at the mouse's present position.
    void flagsChanged(Qt::KeyboardModifiers keys) override;

    // Puts "Grid (<interval and angle>).." and a separator at the top of a contextual menu; its
    // action runs gridAction.
    void adjustContextualMenu(QMenu* menu) override;
    // The grid's dialog with Erase; false when the user erased it (the owner is told through
    // `released`, last of all).
    bool gridAction(const ImageDialogPass& pass);
    // Told when the grid's own menu erased it: the owner drops the grid (not while this call
    // runs: post the deletion).
    std::function<void()> released;

    bool mouseHandlingAvail(BioImageMouseHandling* tool) override { return tool == this; }

    // The dialog: fields 5 columns, 6 rows, 7 dot size, switch 8 lines, button 9 colour (each
    // into its preference as it changes), field 4 the interval in µm (px without a pixel size),
    // label 3 the unit; with `erase` button 2 reads "Erase". OK (true) reads the settings back and
    // centres the grid in the visible part of the view; item 2 answers false.
    bool doDialog(bool erase, const ImageDialogPass& pass);

private:
    double pixelSize() const;
    void redraw();
    void showCursor(const QCursor& c);
    // Rebinds the key and contextual-menu watcher to the present view.
    void watchView();

    bool dragging_ = false;
    double interval0_ = 0, rotationRad0_ = 0;
    vec2<double> dragPos0_{0, 0}, shift0_{0, 0};
    std::optional<QCursor> prevCursor_;
    std::unique_ptr<QObject> watcher_;
    BioImageView* watched_ = nullptr;
};

// The image option item "Grid...": shows the grid of `grid` (made for `view` when empty) and runs
// its dialog; when the dialog answers false the grid is dropped. 0, or 270 without a view.
statusT gridMenuCommandWith(std::unique_ptr<BioImageShowGrid>& grid, BioImageView* view, const ImageDialogPass& pass);
// The same on the grid an image document keeps: a grid the document read back from its stored
// settings (an archive only) becomes a grid shown in `view` with those settings; one that does
// not read as a grid is replaced by a new one.
statusT gridMenuCommandWith(std::unique_ptr<BioImageGridObject>& grid, BioImageView* view, const ImageDialogPass& pass);
// The grid the document keeps as the grid tool, or null (none, or only its archive).
BioImageShowGrid* shownGridOf(const std::unique_ptr<BioImageGridObject>& grid);
