// The sample editor's drawing worked out by hand: neck, base, head and the angle key of a sample
// in a 256 x 200 view at a zoom of 2 micrometres (1/128 micrometre a pixel, so that the figures
// are exact); and the editor's reading and writing of samples from classifier files.
#include "lib/QvNeuron/ns/src/gui/nsclassifiereditor.h"

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <map>

namespace {

std::vector<SampleShape> shapesOf(const std::vector<SampleShape>& all, SampleShape::Kind kind)
{
    std::vector<SampleShape> out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), [kind](const SampleShape& s) { return s.kind == kind; });
    return out;
}

TEST(SampleEditorDrawing, ANarrowNeckIsARectangleFromTheHeadDownToTheDendrite)
{
    // head 0.5, neck 0.25, with a neck, height 0.75, base 0.625, angle 0.
    const float in[7] = {0.5f, 0.25f, 1, 0.75f, 0, 0.625f, 0};
    const auto shapes = sampleEditorDrawing(in, "thin", 256, 200, 2.0f);
    // cx = 128, base = 180, top = 180 - 96 = 84, neckTop = int(180 - 32 / 3) = 169.
    const auto necks = shapesOf(shapes, SampleShape::FillStrokeRect);
    ASSERT_EQ(necks.size(), 1u);
    EXPECT_EQ(necks[0].rect, QRectF(QPointF(112, 116), QPointF(144, 180)));
    // The widening base from the neck's top to the dendrite.
    const auto polygons = shapesOf(shapes, SampleShape::FillPolygon);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].points, (std::vector<QPointF>{{112, 169}, {143, 169}, {168, 180}, {88, 180}}));
    const auto heads = shapesOf(shapes, SampleShape::FillEllipse);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].rect, QRectF(96, 84, 64, 64));
    const auto texts = shapesOf(shapes, SampleShape::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, QStringLiteral("thin"));
    EXPECT_EQ(texts[0].points[0], QPointF(128, 190));
    // Painted first: the grey view, the dendrite band, the outline; the outline last again.
    EXPECT_EQ(shapes[0].colour, SampleShape::DarkGrey);
    EXPECT_EQ(shapes[1].rect, QRectF(0, 180, 256, 20));
    EXPECT_EQ(shapes.back().kind, SampleShape::StrokeRect);
}

TEST(SampleEditorDrawing, ANeckWiderThanTheHeadTapersFromTheHeadsCentreLine)
{
    const float in[7] = {0.25f, 0.5f, -1, 0.75f, 0, 0.625f, 0};
    const auto shapes = sampleEditorDrawing(in, "stubby", 256, 200, 2.0f);
    EXPECT_TRUE(shapesOf(shapes, SampleShape::FillStrokeRect).empty());
    const auto polygons = shapesOf(shapes, SampleShape::FillPolygon);
    ASSERT_EQ(polygons.size(), 2u);
    // r = 16, yc = int(84 + 16) = 100, neckTop = int(180 - 64 / 3) = 158.
    EXPECT_EQ(polygons[0].points, (std::vector<QPointF>{{112, 100}, {143, 100}, {160, 158}, {96, 158}}));
}

TEST(SampleEditorDrawing, TheAngleKeyPointsAlongTheSpinesAngle)
{
    struct Case {
        float angle;
        QPointF tip;
    };
    // O = (8, 33), L = 25; 25 cos 45 = 17.7 rounds to 18; -25 + 0.5 is cut to -24.
    for (const Case& c : {Case{0, {33, 33}}, Case{90, {8, 8}}, Case{-90, {8, 57}}, Case{45, {26, 15}}}) {
        const float in[7] = {0.5f, 0.25f, 1, 0.75f, 0, 0.625f, c.angle};
        const auto lines = shapesOf(sampleEditorDrawing(in, "", 256, 200, 2.0f), SampleShape::Line);
        const auto white = std::find_if(lines.begin(), lines.end(), [](const SampleShape& s) { return s.colour == SampleShape::White; });
        ASSERT_NE(white, lines.end());
        EXPECT_EQ(white->points[0], QPointF(8, 33));
        EXPECT_EQ(white->points[1], c.tip) << c.angle;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const SampleShape& s) { return s.colour == SampleShape::White; }), 3);
    }
}

TEST(SampleEditorDrawing, AnEmptyViewDrawsNothing)
{
    const float in[7] = {0.4f, 0.2f, 1, 0.6f, 0, 0.5f, 0};
    EXPECT_TRUE(sampleEditorDrawing(in, "", 0, 100, 3.0f).empty());
    EXPECT_TRUE(sampleEditorDrawing(in, "", 100, -4, 3.0f).empty());
}

// The editor's controls as a table.
struct EditorControls : SampleEditorControls {
    std::map<int, std::string> texts;
    std::vector<std::string> names;
    std::string selected;
    void setText(int tag, const std::string& text) override { texts[tag] = text; }
    void addClassName(const std::string& name) override { names.push_back(name); }
    bool hasClassName(const std::string& name) const override
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    void selectClassName(const std::string& name) override { selected = name; }
    std::string selectedClassName() const override { return selected; }
    void redraw() override {}
    void quit(int) override {}
};

// Regression: the editor read a sample's outputs into a buffer of one float per class, so a
// classifier file whose samples hold more outputs than it has classes was read past the
// buffer's end, and one whose samples hold fewer had a class chosen for the sample stored as the
// first class. The samples' own outputs are what the editor reads and writes.
TEST(SampleEditor, SamplesWithAnotherNumberOfOutputsThanClassesAreShownAndRelabelledSafely)
{
    ASSERT_EQ(ns_library_init(), 0u);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const char* const inputs = "i0=0.4\ni1=0.2\ni2=1\ni3=0.8\ni4=0\ni5=0.5\ni6=10\n";
    const struct {
        const char* name;
        std::string classes;
        std::string outputs;
        std::string shownClass;      // of the sample as read
        std::string chosen;          // the class chosen in the list
        std::vector<float> stored;   // the sample's outputs afterwards
    } cases[] = {
        // Three outputs, two classes: the largest output names no class.
        {"more outputs", "A=1\nB=2\n", "o0=0\no1=0\no2=1\n", "", "B", {0, 1, 0}},
        // Two outputs, three classes: class C has no output to carry it; the sample stays B.
        {"fewer outputs", "A=1\nB=2\nC=3\n", "o0=0\no1=1\n", "B", "C", {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".nssc");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("[name]\nvalue=x\n[classes]\n" + c.classes + "[training]\nmethod=0\n[data0]\n" + inputs + c.outputs)
                    .c_str());
        f.close();
        NsSpinesClassifier* sc = nullptr;
        ASSERT_EQ(ns_spines_classifier_new_from_file(&sc, QFile::encodeName(path).constData()), 0u);
        ns_spines_classifier_set_file(sc, "");
        EditorControls controls;
        SampleEditor editor(sc, controls);
        ASSERT_TRUE(editor.open());
        EXPECT_EQ(controls.texts[nsEditorTag::Position], "1 of 1");
        EXPECT_EQ(controls.texts[nsEditorTag::HeadDiameter], "0.400000 \u00b5m");
        EXPECT_EQ(controls.selected, c.shownClass);
        controls.selected = c.chosen;
        editor.item(nsEditorTag::Classes, 1);
        std::vector<float> in(7), out(c.stored.size() + 4, -1.0f);
        ASSERT_EQ(ns_spines_classifier_get_sample(sc, 0, in.data(), 7, out.data()), 0u);
        out.resize(c.stored.size());
        EXPECT_EQ(out, c.stored);
        ns_spines_classifier_delete(&sc);
    }
}

} // namespace
