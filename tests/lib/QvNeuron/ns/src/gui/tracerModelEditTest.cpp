// The Edit and Run commands on the model by command number: deleting with and without a question,
// selecting by mouse mode, hiding, joining, orders, radii, the Sholl analysis' origin check and
// "Convert Measurements" joining a traced path to the one selected vertex.
#include "tests/lib/QvNeuron/ns/src/gui/tracerFileCommandsTest.h"

#include "lib/QvNeuron/ns/src/gui/nsmodeledit.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "tests/lib/QvNeuron/ns/src/gui/tracingPhantom.h"

namespace {

using tfix::TracerRecordTest;

class ModelEditTest : public TracerRecordTest {
protected:
    NsModelVertex* vertexAt(float x, float y)
    {
        for (const auto& v : model()->vertices)
            if (v->position[0] == x && v->position[1] == y)
                return v.get();
        return nullptr;
    }
    void select(std::initializer_list<NsModelVertex*> vertices)
    {
        ns_model_select_all(model(), false);
        for (NsModelVertex* v : vertices)
            ns_model_vertex_set_selected(v, true);
    }
    uint64_t selectedCount()
    {
        uint64_t n = 0;
        for (const auto& v : model()->vertices)
            n += ns_model_vertex_is_selected(v.get()) ? 1 : 0;
        return n;
    }
    void addSample(float x, float y, float radius)
    {
        nssamplertype node = nullptr;
        ASSERT_FALSE(ns_error_is_failure(ns_sampler_add(workspaceSampler(ws_), &node)));
        NsSample* s = ns_sample(node);
        s->center = NsPoint3f{x, y, 0};
        s->radius = radius;
    }
    void addSpine(bool hidden)
    {
        NsSpinePos s;
        ASSERT_FALSE(ns_error_is_failure(ns_model_append_spine(model(), &s)));
        (*s)->is_hidden = hidden ? 1 : 0;
    }
};

TEST_F(ModelEditTest, TheDeleteCommandsAskTheirQuestionAndNoKeepsEverything)
{
    struct Case {
        int32_t command;
        const char* question;   // null: none
        bool neurites, spines, samples;   // what Yes removes
    };
    const Case cases[] = {
        {40120, "Are you sure you want to delete the neurites?", true, false, false},
        {40121, "Are you sure you want to delete the spines?", false, true, false},
        {40198, "Are you sure you want to delete the model?", true, true, false},
        {40197, "Are you sure you want to delete everything?", true, true, true},
        {40127, nullptr, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        for (int answer : {7, 6}) {
            workspaceClearModels(ws_);
            ns_model_clear_spines(model(), nullptr, nullptr);
            ns_sampler_clear(workspaceSampler(ws_));
            loadFork();
            addSpine(false);
            addSample(1, 1, 1);
            messages_.clear();
            answer_ = answer;
            ASSERT_TRUE(run(c.command));
            if (c.question) {
                ASSERT_EQ(messages_.size(), 1u);
                EXPECT_EQ(messages_[0], c.question);
                EXPECT_EQ(types_.back(), 4u | 64u);
            } else {
                EXPECT_TRUE(messages_.empty());
            }
            const bool yes = answer == 6 || !c.question;
            EXPECT_EQ(ns_model_num_vertices(model()) == 0, yes && c.neurites);
            EXPECT_EQ(ns_model_num_spines(model()) == 0, yes && c.spines);
            EXPECT_EQ(ns_sampler_size(workspaceSampler(ws_)) == 0, yes && c.samples);
        }
    }
}

TEST_F(ModelEditTest, SelectAllFollowsTheMouseModeAndDeselectAllTakesEverything)
{
    loadFork();
    addSpine(false);
    addSpine(true);
    addSample(1, 1, 1);
    ns_model_hide_selected(model(), false);
    NsModelVertex* hidden = vertexAt(4, 9);
    ns_model_vertex_set_selected(hidden, true);
    ns_model_hide_selected(model(), true);

    record_.tool = kToolZoom;
    ASSERT_TRUE(run(40248));
    EXPECT_EQ(selectedCount(), 0u);
    EXPECT_EQ(displayRedraws_, 0);

    record_.tool = kToolNeurite;
    ASSERT_TRUE(run(40248));
    EXPECT_EQ(selectedCount(), 4u);   // not the hidden tip
    EXPECT_FALSE(ns_model_vertex_is_selected(hidden));
    EXPECT_EQ(displayRedraws_, 1);

    record_.tool = kToolSpine;
    ASSERT_TRUE(run(40248));
    EXPECT_EQ(ns_model_count_selected_spines(model(), nullptr), 1u);
    record_.tool = kToolMeasure;
    ASSERT_TRUE(run(40248));
    EXPECT_TRUE(ns_sample(ns_sampler_begin(workspaceSampler(ws_)))->is_selected);

    record_.tool = kToolSpine;
    ASSERT_TRUE(run(40247));
    EXPECT_EQ(selectedCount(), 0u);
    EXPECT_EQ(ns_model_count_selected_spines(model(), nullptr), 0u);
    EXPECT_FALSE(ns_sample(ns_sampler_begin(workspaceSampler(ws_)))->is_selected);
}

TEST_F(ModelEditTest, DeleteSelectedRemovesTheModesKindOnly)
{
    loadFork();
    addSpine(false);
    addSample(1, 1, 1);
    select({vertexAt(4, 9)});
    ns_model_select_all_spines(model(), 1);
    ns_sampler_select_all(workspaceSampler(ws_), true);

    record_.tool = kToolZoom;
    ASSERT_TRUE(run(40239));
    EXPECT_EQ(ns_model_num_vertices(model()), 5u);
    record_.tool = kToolNeurite;
    ASSERT_TRUE(run(40239));
    EXPECT_EQ(ns_model_num_vertices(model()), 4u);
    EXPECT_EQ(ns_model_num_spines(model()), 1u);
    record_.tool = kToolSpine;
    ASSERT_TRUE(run(40239));
    EXPECT_EQ(ns_model_num_spines(model()), 0u);
    EXPECT_EQ(ns_sampler_size(workspaceSampler(ws_)), 1u);
    record_.tool = kToolMeasure;
    ASSERT_TRUE(run(40239));
    EXPECT_EQ(ns_sampler_size(workspaceSampler(ws_)), 0u);
}

TEST_F(ModelEditTest, SelectingByTypeOrFunctionTakesExactlyTheMatchingVisibleVertices)
{
    loadFork();
    // A third branch at the soma: the origin has three edges and still counts as origin.
    NsModelVertex* extra = ns_model_new_vertex(model());
    extra->position[0] = -3;
    extra->radius = 0.5f;
    extra->function_type = NS_MODEL_FUNCTION_AXON;
    ns_model_vertex_add_edge(extra, vertexAt(0, 0), nullptr, nullptr);
    NsModelVertex* extra2 = ns_model_new_vertex(model());
    extra2->position[0] = 3;
    extra2->radius = 0.5f;
    extra2->function_type = NS_MODEL_FUNCTION_AXON;
    ns_model_vertex_add_edge(extra2, vertexAt(0, 0), nullptr, nullptr);
    struct Case {
        int32_t command;
        std::vector<std::pair<float, float>> selected;
    };
    const Case cases[] = {
        {40303, {{0, 0}}},                               // origin
        {40305, {{4, 9}, {-4, 9}, {-3, 0}, {3, 0}}},     // external: one edge
        {40306, {{0, 6}}},                               // junction
        {40304, {{0, 3}}},                               // line
        {40314, {{-3, 0}, {3, 0}}},                      // axon
        {40312, {{0, 3}, {0, 6}, {4, 9}, {-4, 9}}},      // basal dendrite
        {40311, {{0, 0}}},                               // soma
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ns_model_select_all(model(), true);   // every visible vertex that does not match goes
        ASSERT_TRUE(run(c.command));
        EXPECT_EQ(selectedCount(), c.selected.size());
        for (const auto& [x, y] : c.selected)
            EXPECT_TRUE(ns_model_vertex_is_selected(vertexAt(x, y))) << x << "," << y;
    }
}

TEST_F(ModelEditTest, HideSelectedInZoomModeChangesNothingButRedraws)
{
    loadFork();
    select({vertexAt(0, 3)});
    record_.tool = kToolZoom;
    ASSERT_TRUE(run(40284));
    EXPECT_FALSE(ns_model_vertex_is_hidden(vertexAt(0, 3)));
    EXPECT_EQ(displayRedraws_, 1);
    record_.tool = kToolNeurite;
    ASSERT_TRUE(run(40284));
    EXPECT_TRUE(ns_model_vertex_is_hidden(vertexAt(0, 3)));
    ASSERT_TRUE(run(40285));
    EXPECT_FALSE(ns_model_vertex_is_hidden(vertexAt(0, 3)));
}

TEST_F(ModelEditTest, JoinUnjoinChangesNothingWithThreeSelectedAndSplitsTwoNeighbours)
{
    loadFork();
    const uint64_t edges = ns_model_num_edges(model());
    select({vertexAt(0, 3), vertexAt(0, 6), vertexAt(4, 9)});
    ASSERT_TRUE(run(40257));
    EXPECT_EQ(ns_model_num_edges(model()), edges);
    EXPECT_EQ(displayRedraws_, 1);
    select({vertexAt(0, 6), vertexAt(4, 9)});
    record_.tool = kToolZoom;   // only in neurite and magnet mode
    ASSERT_TRUE(run(40257));
    EXPECT_EQ(ns_model_num_edges(model()), edges);
    record_.tool = kToolMagnet;
    ASSERT_TRUE(run(40257));
    EXPECT_EQ(ns_model_num_edges(model()), edges - 1);
}

TEST_F(ModelEditTest, TheOrderDialogHoldsEntriesAt65535AndCancelKeepsTheOrders)
{
    struct Case {
        const char* text;
        uint16_t order;
    };
    for (Case c : {Case{"70000", 65535}, Case{"-1", 65535}, Case{"65535", 65535}, Case{"65536", 65535}, Case{"3", 3},
                   Case{"  12abc", 12}, Case{"abc", 0}, Case{"99999999999999999999", 65535},
                   // Past the whole-number range the C library would keep the low bits (0 here).
                   Case{"4294967296", 65535}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(setOrderValueOf(QString::fromLatin1(c.text)), c.order);
    }
    loadFork();
    select({vertexAt(0, 6), vertexAt(4, 9)});
    QString entry = QStringLiteral("70000");
    bool accept = false;
    std::vector<std::string> shown;
    nsSetOrderDialog([&](GuiWindow, bool* box, QString* order) {
        shown.push_back(order->toStdString());
        EXPECT_TRUE(*box);
        *order = entry;
        return accept;
    });
    ASSERT_TRUE(run(40342));
    EXPECT_EQ(displayRedraws_, 0);
    NsModelEdgeLink* edge = ns_model_vertex_find_edge(vertexAt(0, 6), vertexAt(4, 9));
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->data.order, 0);
    accept = true;
    ASSERT_TRUE(run(40342));
    EXPECT_EQ(edge->data.order, 65535);
    EXPECT_EQ(displayRedraws_, 1);
    // The next opening shows the highest order among the selected edges.
    ASSERT_TRUE(run(40342));
    EXPECT_EQ(shown, (std::vector<std::string>{"0", "0", "65535"}));
    nsSetOrderDialog({});
}

TEST_F(ModelEditTest, DownKeepsARadiusAtTheMinimumAndUpGrowsIt)
{
    loadFork();
    const float minimum = workspaceVoxelInfo(ws_)->one_hundredth_min_size;
    NsModelVertex* v = vertexAt(0, 3);
    v->radius = minimum;
    select({v});
    cmdScaleSelectedRadii(record_, false);
    EXPECT_FLOAT_EQ(v->radius, minimum);
    EXPECT_TRUE(ns_model_vertex_is_edited(v));
    cmdScaleSelectedRadii(record_, true);
    EXPECT_FLOAT_EQ(v->radius, minimum * 1.05f);
}

TEST_F(ModelEditTest, TheShollAnalysisNeedsExactlyOneOrigin)
{
    answer_ = 1;
    ASSERT_TRUE(run(40368));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "No model origin detected. You must create a\nmodel before running Sholl Analysis.");
    loadFork();
    loadFork();   // a second copy: two origins
    ASSERT_TRUE(run(40368));
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1], "Multiple origins detected. There must be only\none model origin to run a Sholl Analysis.");
    EXPECT_EQ(types_[1], 16u);
}

TEST_F(ModelEditTest, ConvertingAPathWithOneSelectedVertexJoinsItThereAndTheThickerOriginStays)
{
    loadFork();
    ASSERT_EQ(ns_model_number_components(model()), 1u);
    // A path far from the fork (nothing overlaps it), thinner than the soma.
    for (int i = 0; i <= 5; ++i)
        addSample(10.0f + float(i), 0.0f, 0.3f);
    select({vertexAt(4, 9)});
    ASSERT_TRUE(run(40236));
    EXPECT_EQ(ns_sampler_size(workspaceSampler(ws_)), 0u);
    EXPECT_EQ(ns_model_number_components(model()), 1u);
    ASSERT_EQ(model()->origins.size(), 1u);
    EXPECT_EQ(model()->origins.front()->position[0], 0.0f);
    EXPECT_EQ(model()->origins.front()->position[1], 0.0f);
    EXPECT_EQ(status_[5], "");
}

TEST_F(ModelEditTest, ConvertingAPathThickerThanTheSomaKeepsThePathsOriginForTheJoinedTree)
{
    loadFork();
    // The same far path as above, but twice as thick as the soma (radius 1): of the two origins
    // the joined tree keeps the thicker one, here the path's first sample.
    for (int i = 0; i <= 5; ++i)
        addSample(10.0f + float(i), 0.0f, 2.0f);
    select({vertexAt(-4, 9)});
    ASSERT_TRUE(run(40236));
    EXPECT_EQ(ns_model_number_components(model()), 1u);
    ASSERT_EQ(model()->origins.size(), 1u);
    EXPECT_EQ(model()->origins.front()->position[0], 10.0f);
    EXPECT_EQ(model()->origins.front()->position[1], 0.0f);
    EXPECT_EQ(model()->origins.front()->radius, 2.0f);
}

TEST_F(ModelEditTest, ConvertingWithTwoSelectedVerticesJoinsNothingAndWithoutSamplesDoesNothing)
{
    loadFork();
    ASSERT_TRUE(run(40236));
    EXPECT_EQ(displayRedraws_, 0);
    for (int i = 0; i <= 5; ++i)
        addSample(10.0f + float(i), 0.0f, 0.3f);
    select({vertexAt(4, 9), vertexAt(-4, 9)});
    ASSERT_TRUE(run(40236));
    EXPECT_EQ(ns_model_number_components(model()), 2u);
    EXPECT_EQ(displayRedraws_, 1);
    // The converted path is manually traced and selected; the fork's selection is gone.
    EXPECT_FALSE(ns_model_vertex_is_selected(vertexAt(4, 9)));
}

} // namespace

namespace {

class ClassifierExamplesTest : public ModelEditTest {
protected:
    // A new classifier "two" of the classes "stubby" (1) and "thin" (2), not yet current.
    static void makeTwoClassClassifier(NsSpinesClassifier** classifier)
    {
        ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_new(classifier, "two")));
        ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_add_class(*classifier, "stubby", 1)));
        ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_add_class(*classifier, "thin", 2)));
    }
    // A spine of the class `type` appended to the model, automatic and selected as given.
    void appendSpine(uint32_t type, int32_t isAuto, int32_t selected)
    {
        NsSpinePos p;
        ASSERT_FALSE(ns_error_is_failure(ns_model_append_spine(model(), &p)));
        (*p)->type = type;
        (*p)->is_auto = isAuto;
        (*p)->is_selected = selected;
    }
};

TEST_F(ClassifierExamplesTest, SelectedAutomaticSpinesBecomeExamplesOnlyWhenEveryOneHasAClass)
{
    loadFork();
    NsSpinesClassifier* before = ns_spines_classifier_current();
    NsSpinesClassifier* classifier = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeTwoClassClassifier(&classifier));
    ns_spines_classifier_set_current(classifier);
    struct Spine {
        uint32_t type;
        int32_t isAuto, selected;
    };
    for (Spine s : {Spine{1, 1, 1}, Spine{2, 1, 1}, Spine{0, 1, 1}, Spine{5, 1, 1}, Spine{1, 0, 1}, Spine{2, 1, 0}})
        ASSERT_NO_FATAL_FAILURE(appendSpine(s.type, s.isAuto, s.selected));
    ASSERT_TRUE(run(40359));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "You must set the class for all selected spines before\nadding them as examples in the current "
                            "classifier.");
    EXPECT_EQ(ns_spines_classifier_num_samples(classifier), 0u);
    EXPECT_EQ(displayRedraws_, 0);
    // With the unclassified one given a class: the automatic, selected spines of classes 1..2.
    (*std::next(ns_model_begin_spines(model()), 2))->type = 2;
    ASSERT_TRUE(run(40359));
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_EQ(ns_spines_classifier_num_samples(classifier), 3u);
    ns_spines_classifier_set_current(before);
    ns_spines_classifier_delete(&classifier);
}

// A classifier whose held sample wants three outputs for its two classes refuses the spines'
// samples of two: the command went quiet, as if they had been added.
TEST_F(ClassifierExamplesTest, RegressionARefusedAddIsToldAndAddsNothing)
{
    loadFork();
    NsSpinesClassifier* before = ns_spines_classifier_current();
    NsSpinesClassifier* classifier = nullptr;
    ASSERT_NO_FATAL_FAILURE(makeTwoClassClassifier(&classifier));
    const float held[7] = {1, 2, 3, 4, 5, 6, 7}, heldOut[3] = {0, 0, 1};
    ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_add_sample(classifier, held, 7, heldOut, 3)));
    ns_spines_classifier_set_current(classifier);
    for (uint32_t type : {1u, 2u})
        ASSERT_NO_FATAL_FAILURE(appendSpine(type, 1, 1));
    ASSERT_TRUE(run(40359));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "Invalid argument.");
    EXPECT_EQ(captions_[0], "QvNeuron");
    EXPECT_EQ(types_[0], nsMb::Ok | nsMb::IconCritical);
    EXPECT_EQ(ns_spines_classifier_num_samples(classifier), 1u);
    EXPECT_EQ(displayRedraws_, 0);
    float in[7] = {}, out[3] = {};
    ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_get_sample(classifier, 0, in, 7, out)));
    EXPECT_EQ(in[6], 7.0f);
    EXPECT_EQ(out[2], 1.0f);
    ns_spines_classifier_set_current(before);
    ns_spines_classifier_delete(&classifier);
}

// The neurite tool's tracer traced its path as samples and left it there: the model got no
// neurites from a drag until "Convert Measurements" was chosen by hand.
TEST_F(ModelEditTest, RegressionTheNeuriteTracersPathBecomesNeuritesOfTheModel)
{
    const WorkspaceHooks savedHooks = workspaceHooks();
    installModelFileCommands();
    makeRodPhantom(ws_);
    tagMainWindow* previous = mainWindowRecord();
    setMainWindowRecord(&record_);
    // The press's sample on the rod's axis (y = z = 12), as the tool takes it first.
    const NsPoint3f press{10, 12, 12}, release{40, 12, 12};
    const NsSamplerJitter jitter{0, 0, 0};
    float radius = 0, length = 0;
    int32_t valid = 0;
    ASSERT_FALSE(ns_error_is_failure(ns_sampler_run(workspaceSampler(ws_), workspaceVolume(ws_), &press, &press, 0,
                                                    workspaceVoxelInfo(ws_), 20.0, &jitter, 0, 3.0f, 7, 0, 0.0f, &radius,
                                                    &length, &valid)));
    ASSERT_TRUE(valid);
    std::atomic<bool> pending{true};
    EXPECT_EQ(mainRunNeuriteTracer(record_, nullptr, press, release, &pending), 0u);
    setMainWindowRecord(previous);
    workspaceSetHooks(&savedHooks);
    EXPECT_FALSE(pending.load());
    EXPECT_EQ(ns_sampler_size(workspaceSampler(ws_)), 0u);
    ASSERT_GT(ns_model_num_vertices(model()), 1u);
    float minX = 1e9f, maxX = -1e9f;
    for (const auto& v : model()->vertices) {
        minX = std::min(minX, v->position[0]);
        maxX = std::max(maxX, v->position[0]);
        // On the rod (y and z 10 ... 14).
        EXPECT_NEAR(v->position[1], 12.0f, 2.5f);
        EXPECT_NEAR(v->position[2], 12.0f, 2.5f);
    }
    EXPECT_LE(minX, press.x + 2);
    EXPECT_GE(maxX, release.x - 2);
}

} // namespace
