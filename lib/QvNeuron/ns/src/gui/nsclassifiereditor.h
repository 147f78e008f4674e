#pragma once
// The spine classifier's sample editor: the training samples of a classifier one at a time, as a
// schematic spine over the dendrite with its measured values; stepping, class changes, deletion and
// zoom. The logic and the drawing's geometry are display-free: SampleEditor takes the item hits of
// the window and talks to its controls through SampleEditorControls; sampleEditorDrawing turns a
// sample into the shapes the view paints. Main thread only.

#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace nsEditorTag {
inline constexpr int View = 1141, Position = 1144;
inline constexpr int HeadDiameter = 1143, NeckDiameter = 1065, BaseWidth = 1068, Height = 1067, Angle = 1069;
inline constexpr int Classes = 1146, Zoom = 1147;
inline constexpr int First = 1084, Last = 1085, Previous = 1086, Next = 1087;
inline constexpr int ZoomOut = 1088, ZoomIn = 1089, Delete = 1142;
} // namespace nsEditorTag

inline constexpr uint64_t kSampleInputs = 7;

class SampleEditorControls {
public:
    virtual ~SampleEditorControls() = default;
    virtual void setText(int tag, const std::string& text) = 0;
    virtual void addClassName(const std::string& name) = 0;
    virtual bool hasClassName(const std::string& name) const = 0;
    virtual void selectClassName(const std::string& name) = 0;
    virtual std::string selectedClassName() const = 0;
    virtual void redraw() = 0;
    // Ends the editor's loop with the code.
    virtual void quit(int code) = 0;
};

class SampleEditor {
public:
    SampleEditor(NsSpinesClassifier* classifier, SampleEditorControls& controls);
    // False when there is nothing to edit (no sample, no class): the editor does not open.
    bool open();
    // An item hit; notification 1 on the class list is a selection change.
    void item(int tag, int notify = 0);

    uint64_t number() const { return number_; }
    uint64_t count() const { return count_; }
    float zoom() const { return zoom_; }
    NsSpinesClassifier* classifier() const { return classifier_; }
    // The current sample's inputs and its class name; false when it cannot be read.
    bool currentSample(float inputs[kSampleInputs], std::string* className);

private:
    void showSample();
    void showZoom();
    void changeClass();

    NsSpinesClassifier* classifier_;
    SampleEditorControls& controls_;
    uint64_t number_ = 1, count_ = 0;
    float zoom_ = 3.0f;
    std::vector<float> outputs_;
};

// The shapes of the drawing in view coordinates (y downwards), in painting order.
struct SampleShape {
    enum Kind { FillRect, StrokeRect, FillPolygon, FillStrokeRect, FillEllipse, StrokeEllipse, Line, Polyline, Text };
    enum Colour { DarkGrey, Background, Foreground, White };
    Kind kind;
    Colour colour;
    QRectF rect;                  // rectangles and the ellipse's bounding box
    std::vector<QPointF> points;  // polygons, lines (two points) and polylines
    QString text;                 // at points[0]
};
std::vector<SampleShape> sampleEditorDrawing(const float inputs[kSampleInputs], const std::string& className,
                                             int width, int height, float zoom);
