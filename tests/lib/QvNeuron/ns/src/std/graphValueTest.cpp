// The graph, typed values and the procedure registry.

#include "lib/QvNeuron/ns/src/std/nsclosure.h"
#include "lib/QvNeuron/ns/src/std/nsgraph.h"
#include "lib/QvNeuron/ns/src/std/nsvalue.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

int graphEdgeFinalized = 0;
int graphVertexFinalized = 0;
void graphCountEdge(void*) { ++graphEdgeFinalized; }
void graphCountVertex(void*) { ++graphVertexFinalized; }

struct ValueRegistry : ::testing::Test {
    void SetUp() override
    {
        ns_mutex_zero(ns_value_db_mutex());
        ASSERT_EQ(ns_mutex_construct(ns_value_db_mutex()), 0u);
        ASSERT_EQ(ns_value_db_init(), 0u);
        ASSERT_EQ(ns_value_register_builtins(), 0u);
        ASSERT_EQ(ns_progress_register_value(), 0u);
    }
    void TearDown() override
    {
        ns_value_db_finalize();
        ns_mutex_destruct(ns_value_db_mutex());
    }
};

void setFromArgs(NsValue* v, const char* type, ...)
{
    va_list args;
    va_start(args, type);
    ns_value_set_va(v, type, &args);
    va_end(args);
}

struct ProcCall {
    int width = 0;
    double gain = 0;
    std::string label;
    uint64_t count = 0;
};
ProcCall lastProcCall;

NsError marshalThree(NsClosure*, NsValue* values, uint64_t count, NsValue*)
{
    lastProcCall.count = count;
    if (count < 3)
        return ns_error_make(7, 1);
    lastProcCall.width = ns_value_get_int(&values[0]);
    lastProcCall.gain = ns_value_get_double(&values[1]);
    lastProcCall.label = ns_value_get_string(&values[2]) ? ns_value_get_string(&values[2]) : "";
    return ns_error_make(7, 1);
}

const NsClosureParam kThreeParams[] = {{"width", "nsint"}, {"gain", "nsdouble"}, {"label", "nschar[]"}};
const NsProc kThreeProc = {"_test_proc_three", "Three", "1.0", nullptr, nullptr, nullptr, 0, kThreeParams, 3,
                           {nullptr, nullptr}, marshalThree};

} // namespace

TEST(NsGraph, edgesAreMirroredAndErasedTogether)
{
    graphEdgeFinalized = 0;
    NsGraph g;
    ns_graph_construct(&g, false, nullptr, graphCountEdge);
    nsgraphvertex a, b;
    ASSERT_EQ(ns_graph_add_vertex(&g, nullptr, &a), 0u);
    ASSERT_EQ(ns_graph_add_vertex(&g, nullptr, &b), 0u);
    nsgraphedge ab, ba;
    ASSERT_EQ(ns_graph_add_edge(a, b, nullptr, nullptr, &ab, &ba), 0u);
    EXPECT_EQ(ns_graph_edge(ab)->mirror, ba);
    EXPECT_EQ(ns_graph_edge(ba)->mirror, ab);
    EXPECT_EQ(ns_graph_num_edges(&g), 1u);
    g.is_directed = 1;
    EXPECT_EQ(ns_graph_num_edges(&g), 2u);
    g.is_directed = 0;
    ns_graph_erase_edge(ba);
    EXPECT_EQ(ns_graph_vertex_num_edges(a), 0u);
    EXPECT_EQ(ns_graph_vertex_num_edges(b), 0u);
    EXPECT_EQ(graphEdgeFinalized, 2);
    ns_graph_destruct(&g);
}

TEST(NsGraph, removingAVertexFinalizesItsEdgesOnBothEnds)
{
    graphEdgeFinalized = graphVertexFinalized = 0;
    NsGraph g;
    ns_graph_construct(&g, false, graphCountVertex, graphCountEdge);
    nsgraphvertex hub, v[3];
    ASSERT_EQ(ns_graph_add_vertex(&g, nullptr, &hub), 0u);
    for (auto& x : v) {
        ASSERT_EQ(ns_graph_add_vertex(&g, nullptr, &x), 0u);
        ASSERT_EQ(ns_graph_add_edge(hub, x, nullptr, nullptr, nullptr, nullptr), 0u);
    }
    ns_graph_remove_vertex(&g, hub, false);
    EXPECT_EQ(graphEdgeFinalized, 6);
    EXPECT_EQ(graphVertexFinalized, 1);
    for (auto& x : v)
        EXPECT_EQ(ns_graph_vertex_num_edges(x), 0u);
    ns_graph_destruct(&g);
    EXPECT_EQ(graphVertexFinalized, 4);
}

TEST(NsGraph, copyKeepsTrianglesAndSelfLoopsOnce)
{
    NsGraph src, dst;
    ns_graph_construct(&src, false, nullptr, nullptr);
    ns_graph_construct(&dst, false, nullptr, nullptr);
    nsgraphvertex t[3];
    for (auto& x : t)
        ASSERT_EQ(ns_graph_add_vertex(&src, nullptr, &x), 0u);
    ASSERT_EQ(ns_graph_add_edge(t[0], t[1], nullptr, nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_graph_add_edge(t[1], t[2], nullptr, nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_graph_add_edge(t[2], t[0], nullptr, nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_graph_add_edge(t[0], t[0], nullptr, nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_graph_copy(&dst, &src, nullptr, nullptr), 0u);
    EXPECT_EQ(ns_graph_num_vertices(&dst), 3u);
    EXPECT_EQ(ns_graph_num_edges(&dst), 4u);
    nsgraphvertex first = ns_graph_begin_vertices(&dst);
    EXPECT_EQ(ns_graph_vertex_num_edges(first), 4u); // two triangle sides and both halves of the loop
    ns_graph_destruct(&src);
    ns_graph_destruct(&dst);
}

TEST(NsGraph, recursiveColouringStopsOnACycle)
{
    NsGraph g;
    ns_graph_construct(&g, false, nullptr, nullptr);
    nsgraphvertex v[5];
    for (auto& x : v)
        ASSERT_EQ(ns_graph_add_vertex(&g, nullptr, &x), 0u);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(ns_graph_add_edge(v[i], v[(i + 1) % 4], nullptr, nullptr, nullptr, nullptr), 0u);
    ns_graph_color_vertices(&g, 0);
    ns_graph_vertex_color_recursive(v[2], 9);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ns_graph_vertex(v[i])->color, 9u);
    EXPECT_EQ(ns_graph_vertex(v[4])->color, 0u);
    ns_graph_destruct(&g);
}

std::string graphWarnings;
void graphCollectWarning(const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    graphWarnings += text;
    graphWarnings += '\n';
}

// A directed copy turns every half-edge into one without a mirror, and removing a vertex with its
// incoming edges leaves no half-edge pointing at it. Copying into a graph of other finalize
// functions warns about each and still copies.
TEST(NsGraph, directedCopiesHaveNoMirrorsAndRemovalTakesIncomingEdges)
{
    graphEdgeFinalized = 0;
    NsGraph src, dst;
    ns_graph_construct(&src, true, nullptr, nullptr);
    ns_graph_construct(&dst, true, graphCountVertex, graphCountEdge);
    nsgraphvertex a, b, c;
    ASSERT_EQ(ns_graph_add_vertex(&src, nullptr, &a), 0u);
    ASSERT_EQ(ns_graph_add_vertex(&src, nullptr, &b), 0u);
    ASSERT_EQ(ns_graph_add_vertex(&src, nullptr, &c), 0u);
    ASSERT_EQ(ns_graph_add_edge(a, b, nullptr, nullptr, nullptr, nullptr), 0u);
    ASSERT_EQ(ns_graph_add_edge(c, b, nullptr, nullptr, nullptr, nullptr), 0u);
    graphWarnings.clear();
    ns_set_warning_func(graphCollectWarning);
    ASSERT_EQ(ns_graph_copy(&dst, &src, nullptr, nullptr), 0u);
    ns_set_warning_func(ns_warning_default);
    EXPECT_NE(graphWarnings.find("The destination graphs vertex finalize function may not be valid for the source "
                                 "graphs vertices."),
              std::string::npos);
    EXPECT_NE(graphWarnings.find("The destination graphs edge finalize function may not be valid for the source "
                                 "graphs edges."),
              std::string::npos);
    EXPECT_EQ(graphWarnings.rfind("<1>", 0), 0u);
    EXPECT_EQ(ns_graph_num_edges(&dst), 4u);
    for (nsgraphvertex v = ns_graph_begin_vertices(&dst); v != ns_graph_end_vertices(&dst); v = v->next)
        for (nsgraphedge e = ns_graph_vertex_begin_edges(v); e != ns_graph_vertex_end_edges(v); e = e->next)
            EXPECT_EQ(ns_graph_edge(e)->mirror, nullptr);
    // The copy's second vertex (b) has two edges in and one out to each of a and c.
    nsgraphvertex db = ns_graph_begin_vertices(&dst)->next;
    ns_graph_remove_vertex(&dst, db, true);
    EXPECT_EQ(ns_graph_num_vertices(&dst), 2u);
    EXPECT_EQ(ns_graph_num_edges(&dst), 0u);
    EXPECT_EQ(graphEdgeFinalized, 4);
    ns_graph_destruct(&src);
    graphVertexFinalized = 0;
    ns_graph_destruct(&dst);
    EXPECT_EQ(graphVertexFinalized, 2);
}

TEST_F(ValueRegistry, registeringAgainKeepsTheFirstType)
{
    EXPECT_EQ(ns_value_register("nsint", 8, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(ns_value_type_size("nsint"), 4u);
    EXPECT_TRUE(ns_value_is_registered("NsProgress*"));
    EXPECT_FALSE(ns_value_is_registered("nsnothing"));
    EXPECT_EQ(ns_hash_table_size(ns_value_db()), 57u);
}

TEST_F(ValueRegistry, typedSettersAndOwnedText)
{
    NsValue v;
    ns_value_construct(&v);
    EXPECT_TRUE(ns_value_is(&v, "<unknown>"));
    ns_value_set_int(&v, 7);
    EXPECT_TRUE(ns_value_is(&v, "nsint"));
    EXPECT_EQ(ns_value_get_int(&v), 7);
    ns_value_set_string(&v, "abc");
    EXPECT_STREQ(ns_value_get_string(&v), "abc");
    ns_value_set_double(&v, 2.5); // releases the text (the sanitizer run sees a leak otherwise)
    EXPECT_DOUBLE_EQ(ns_value_get_double(&v), 2.5);
    ns_value_set_string(&v, nullptr);
    EXPECT_TRUE(ns_value_is(&v, "nschar[]"));
    EXPECT_EQ(ns_value_get_string(&v), nullptr);
    ns_value_destruct(&v);
}

TEST_F(ValueRegistry, argumentReadersFollowThePromotions)
{
    NsValue v;
    ns_value_construct(&v);
    setFromArgs(&v, "nsshort", 70000);
    EXPECT_EQ(*static_cast<uint16_t*>(ns_value_arg(&v)), 4464u);
    setFromArgs(&v, "nsfloat", 1.25);
    EXPECT_FLOAT_EQ(ns_value_get_float(&v), 1.25f);
    setFromArgs(&v, "nschar[]", "copied");
    EXPECT_STREQ(ns_value_get_string(&v), "copied");
    ns_value_destruct(&v);
}

TEST_F(ValueRegistry, oversizedTypeIsRefusedThroughTheVerifyHandler)
{
    NsPrintCapture out;
    EXPECT_TRUE(ns_error_is_failure(ns_value_register("toolarge", 32, nullptr, nullptr, nullptr)));
    EXPECT_NE(out.text.find("ns_verify( 'size <= 16' ) failed"), std::string::npos);
    EXPECT_FALSE(ns_value_is_registered("toolarge"));
}

// Regression: a value whose type is not in the registry was reported as "type != nullptr", which
// tells the console reader nothing of the table lookup that failed.
TEST_F(ValueRegistry, misuseIsReportedWithTheFailedCheck)
{
    struct Case {
        const char* what;
        void (*misuse)();
        const char* expression;
        const char* details;
    } cases[] = {
        {"second initialisation", [] { EXPECT_EQ(ns_value_db_init(), 0u); }, "! _ns_value_db_did_init", nullptr},
        {"current type not registered",
         [] {
             NsValue v;
             ns_value_construct(&v);
             v.type = "nsnothing";
             ns_value_set_int(&v, 3);
             EXPECT_EQ(ns_value_get_int(&v), 3);
             ns_value_destruct(&v);
         },
         "ns_hash_table_lookup( ns_value_db(), ( nschar* )name, &type )", nullptr},
        {"new type not registered",
         [] {
             NsValue v;
             ns_value_construct(&v);
             const int32_t n = 5;
             ns_value_set(&v, "nsnothing", &n);
             EXPECT_TRUE(ns_value_is(&v, "<unknown>"));
             ns_value_destruct(&v);
         },
         "ns_value_is_registered( name )", "details: nsnothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NsPrintCapture out;
        c.misuse();
        EXPECT_NE(out.text.find(std::string("ns_verify( '") + c.expression + "' ) failed"), std::string::npos) << out.text;
        if (c.details) {
            EXPECT_NE(out.text.find(c.details), std::string::npos) << out.text;
        }
    }
    EXPECT_TRUE(ns_value_is_registered("nsint")); // the second initialisation left the table alone
}

TEST_F(ValueRegistry, procedureRunsByNameAndFillsItsRecord)
{
    NsProcDb db;
    ASSERT_EQ(ns_proc_db_construct(&db), 0u);
    EXPECT_FALSE(ns_proc_db_is_registered(&db, "_test_proc_three"));
    ASSERT_EQ(ns_proc_db_register(&db, &kThreeProc), 0u);
    EXPECT_TRUE(ns_proc_db_is_registered(&db, "_test_proc_three"));
    NsClosureRecord record;
    ASSERT_EQ(ns_closure_record_construct(&record, "run", nullptr), 0u);
    const NsError e = ns_proc_db_run(&db, "_test_proc_three", nullptr, &record, 640, 1.5, "gfp");
    EXPECT_EQ(e, ns_error_make(7, 1));
    EXPECT_EQ(lastProcCall.count, 3u);
    EXPECT_EQ(lastProcCall.width, 640);
    EXPECT_DOUBLE_EQ(lastProcCall.gain, 1.5);
    EXPECT_EQ(lastProcCall.label, "gfp");
    ASSERT_EQ(ns_closure_record_size(&record), 3u);
    const NsValue* width = ns_closure_record_value(&record, "width");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(ns_value_get_int(width), 640);
    EXPECT_EQ(ns_closure_record_value(&record, "nothing"), nullptr);
    EXPECT_TRUE(ns_value_is(&record.ret_value, "void"));
    EXPECT_STREQ(record.ret.type, "void");
    EXPECT_TRUE(ns_error_is_failure(ns_proc_db_run(&db, "_not_there", nullptr, nullptr)));
    ns_closure_record_destruct(&record);
    ns_proc_db_destruct(&db);
}

TEST_F(ValueRegistry, wrongArgumentTypesWarnButStillRun)
{
    NsPrintCapture out;
    NsClosure c;
    ASSERT_EQ(ns_closure_construct(&c, marshalThree, kThreeParams, 3, nullptr), 0u);
    NsValue values[2];
    ns_value_construct(&values[0]);
    ns_value_construct(&values[1]);
    ns_value_set_double(&values[0], 1.0);
    ns_value_set_double(&values[1], 1.0);
    lastProcCall = {};
    EXPECT_EQ(ns_closure_invoke(&c, values, 2, nullptr, nullptr), ns_error_make(7, 1));
    EXPECT_NE(out.text.find("Invalid number of parameters(2 instead of 3) passed to closure."), std::string::npos);
    EXPECT_NE(out.text.find("Invalid type passed to closure parameter 'width'."), std::string::npos);
    EXPECT_NE(out.text.find("**warning(level::critical)**"), std::string::npos);
    EXPECT_EQ(lastProcCall.count, 2u);
    ns_closure_destruct(&c);
}

namespace {

uint64_t noParamCalls = 0;
NsError marshalNone(NsClosure*, NsValue*, uint64_t count, NsValue*)
{
    ++noParamCalls;
    return count == 0 ? 0 : ns_error_make(7, 1);
}

const NsProc kNoParamProc = {"_test_proc_none", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0,
                             {nullptr, nullptr}, marshalNone};

NsError marshalIntResult(NsClosure*, NsValue*, uint64_t, NsValue* ret)
{
    if (ret)
        ns_value_set_int(ret, 42);
    return 0;
}

const NsClosureParam kWidthOnly[] = {{"width", "nsint"}};

} // namespace

// A procedure without parameters or return descriptor: it runs with count 0, returns "void", and
// a record it fills (even one that held an earlier run) keeps no arrays.
TEST_F(ValueRegistry, procedureWithoutParametersFillsAnEmptyRecord)
{
    NsProcDb db;
    ASSERT_EQ(ns_proc_db_construct(&db), 0u);
    ASSERT_EQ(ns_proc_db_register(&db, &kThreeProc), 0u);
    ASSERT_EQ(ns_proc_db_register(&db, &kNoParamProc), 0u);
    NsClosureRecord record;
    ASSERT_EQ(ns_closure_record_construct(&record, nullptr, &db), 0u);
    EXPECT_EQ(ns_closure_record_name(&record), nullptr);
    EXPECT_EQ(record.user, &db);
    EXPECT_STREQ(record.ret.type, "<unknown>");
    EXPECT_TRUE(ns_value_is(&record.ret_value, "<unknown>"));
    ns_proc_db_run(&db, "_test_proc_three", nullptr, &record, 7, 2.0, "dapi");
    ASSERT_EQ(ns_closure_record_size(&record), 3u);

    NsPrintCapture out;
    noParamCalls = 0;
    EXPECT_EQ(ns_proc_db_run(&db, "_test_proc_none", nullptr, &record), 0u);
    EXPECT_EQ(noParamCalls, 1u);
    EXPECT_EQ(out.text.find("Invalid"), std::string::npos) << out.text;
    EXPECT_EQ(ns_closure_record_size(&record), 0u);
    EXPECT_EQ(record.params, nullptr);
    EXPECT_EQ(record.values, nullptr);
    EXPECT_EQ(ns_closure_record_param(&record, 0), nullptr);
    EXPECT_EQ(ns_closure_record_value(&record, "width"), nullptr);
    EXPECT_STREQ(record.ret.type, "void");
    EXPECT_EQ(record.ret.name, nullptr);
    EXPECT_TRUE(ns_value_is(&record.ret_value, "void"));
    ns_closure_record_destruct(&record);
    ns_proc_db_destruct(&db);
}

// A closure with a typed result warns about a return value of another type, still runs, and its
// record keeps the value the marshal gave back.
TEST_F(ValueRegistry, returnValueOfAnotherTypeWarnsAndIsRecorded)
{
    const NsClosureParam result = {"result", "nsint"};
    NsClosure c;
    ASSERT_EQ(ns_closure_construct(&c, marshalIntResult, kWidthOnly, 1, &result), 0u);
    NsValue arg;
    ns_value_construct(&arg);
    ns_value_set_int(&arg, 5);
    struct Case {
        const char* what;
        bool preset;   // the return value already holds an int
        bool warns;
    } cases[] = {{"return value of no type", false, true}, {"return value of the right type", true, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        NsValue ret;
        ns_value_construct(&ret);
        if (k.preset)
            ns_value_set_int(&ret, 1);
        NsClosureRecord record;
        ASSERT_EQ(ns_closure_record_construct(&record, "typed", nullptr), 0u);
        NsPrintCapture out;
        EXPECT_EQ(ns_closure_invoke(&c, &arg, 1, &ret, &record), 0u);
        EXPECT_EQ(out.text.find("Invalid type passed to closure return value 'result'.") != std::string::npos, k.warns)
            << out.text;
        EXPECT_EQ(ns_value_get_int(&ret), 42);
        EXPECT_STREQ(record.ret.type, "nsint");
        EXPECT_STREQ(record.ret.name, "result");
        EXPECT_TRUE(ns_value_is(&record.ret_value, "nsint"));
        EXPECT_EQ(ns_value_get_int(&record.ret_value), 42);
        ASSERT_NE(ns_closure_record_param(&record, 0), nullptr);
        EXPECT_STREQ(ns_closure_record_param(&record, 0)->name, "width");
        EXPECT_EQ(ns_value_get_int(ns_closure_record_value(&record, "width")), 5);
        ns_closure_record_destruct(&record);
        ns_value_destruct(&ret);
    }
    ns_value_destruct(&arg);
    ns_closure_destruct(&c);
}
