// "Save Labeling...", "Save Measurements..." and the classifier save by command number; the
// statistics are recomputed in Python from the SWC file saved of the same model.
#include "tests/lib/QvNeuron/ns/src/gui/tracerFileCommandsTest.h"

#include "lib/QvNeuron/ns/src/gui/nsmodeledit.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "tests/support/pythonPeer.h"

namespace {

using tfix::TracerRecordTest;

QStringList tableRows(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList cellsOf(const QString& row)
{
    QStringList cells;
    for (const QString& c : row.split(QLatin1Char('\t'), Qt::SkipEmptyParts))
        cells << c.trimmed();
    return cells;
}

// Branches of the saved SWC between the soma, branch points and tips, with their centrifugal
// order (1 at the soma) and length (a branch ending at a tip reaches over the tip's radius, as
// the table measures it): "order count mean_length" per order.
const char* const kBranchesPy = R"PY(
import sys, math, collections
rows = [l.split() for l in open(sys.argv[1]) if l.strip() and not l.startswith('#')]
pos = {int(r[0]): tuple(map(float, r[2:5])) for r in rows}
radius = {int(r[0]): float(r[5]) for r in rows}
parent = {int(r[0]): int(r[6]) for r in rows}
kids = collections.defaultdict(list)
for n, p in parent.items():
    if p != -1:
        kids[p].append(n)
root = next(n for n, p in parent.items() if p == -1)
found = collections.defaultdict(list)
def walk(start, first, order):
    length, prev, node = 0.0, start, first
    while True:
        length += math.dist(pos[prev], pos[node])
        if len(kids[node]) != 1:
            if not kids[node]:
                length += radius[node]
            break
        prev, node = node, kids[node][0]
    found[order].append(length)
    for k in kids[node]:
        walk(node, k, order + 1)
for k in kids[root]:
    walk(root, k, 1)
for order in sorted(found):
    print(order, len(found[order]), '%.4f' % (sum(found[order]) / len(found[order])))
)PY";

class SavesTest : public TracerRecordTest {};

TEST_F(SavesTest, TheLabelingTableAgreesWithTheBranchesOfTheSavedSwc)
{
    loadFork();
    ASSERT_TRUE(run(40291));   // centrifugal orders
    savePath_ = path("fork.swc");
    ASSERT_TRUE(run(40256));
    savePath_ = path("labeling.txt");
    ASSERT_TRUE(run(40073));
    EXPECT_EQ(panelTitles_.back(), "Save Labeling");
    EXPECT_EQ(panelTypes_.back(), "txt");
    EXPECT_TRUE(messages_.empty());
    QStringList rows = tableRows(savePath_);
    ASSERT_GE(rows.size(), 2);
    // The summary block; the list of every branch follows under a header of its own.
    qsizetype list = -1;
    for (qsizetype i = 1; i < rows.size() && list < 0; ++i)
        if (cellsOf(rows[i]).value(2) == QStringLiteral("LENGTH"))
            list = i;
    ASSERT_GT(list, 0);
    rows = rows.mid(0, list);
    EXPECT_EQ(cellsOf(rows[0]), (QStringList{"CONCOM", "ORDER", "COUNT", "AVGLEN", "STDDEVLEN", "AVGDIAM", "STDDEVDIAM"}));

    const QString out = pypeer::run(QString::fromUtf8(kBranchesPy), {path("fork.swc")});
    ASSERT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
    const QStringList expected = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size() - 1, expected.size()) << out.toStdString() << rows.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(rows[i + 1].toStdString());
        const QStringList ours = cellsOf(rows[i + 1]), theirs = expected[i].split(QLatin1Char(' '));
        ASSERT_EQ(ours.size(), 7);
        EXPECT_EQ(ours[1].toInt(), theirs[0].toInt());
        EXPECT_EQ(ours[2].toInt(), theirs[1].toInt());
        EXPECT_NEAR(ours[3].toDouble(), theirs[2].toDouble(), 1e-3);
    }
}

TEST_F(SavesTest, AFailedStatisticsWriteIsTold)
{
    loadFork();
    savePath_ = path("no-folder/labeling.txt");
    ASSERT_TRUE(run(40073));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "There was an error saving stats to file. Try again.");
    EXPECT_EQ(types_[0], 16u);
}

TEST_F(SavesTest, MeasurementsWithoutSamplesHoldTheHeaderOnlyAndSamplesTheirLines)
{
    savePath_ = path("none.txt");
    ASSERT_TRUE(run(40135));
    EXPECT_EQ(panelTitles_.back(), "Save Measurements");
    QStringList rows = tableRows(savePath_);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(cellsOf(rows[0]), (QStringList{"ID", "WIDTH", "X", "Y", "Z", "LENGTH"}));

    nssamplertype node = nullptr;
    ASSERT_FALSE(ns_error_is_failure(ns_sampler_add(workspaceSampler(ws_), &node)));
    ns_sample(node)->center = NsPoint3f{1.5f, 2.5f, 3.5f};
    ns_sample(node)->radius = 0.75f;
    savePath_ = path("one.txt");
    ASSERT_TRUE(run(40135));
    rows = tableRows(savePath_);
    ASSERT_EQ(rows.size(), 2);
    const QStringList cells = cellsOf(rows[1]);
    ASSERT_EQ(cells.size(), 6);
    EXPECT_DOUBLE_EQ(cells[1].toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(cells[2].toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(cells[4].toDouble(), 3.5);

    savePath_ = path("no-folder/m.txt");
    ASSERT_TRUE(run(40135));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "An error occurred while saving the measurements to file. Please try again.");
}

TEST_F(SavesTest, TheClassifierSaveAsksNothingWithoutAClassifierAndWritesTheCurrentOne)
{
    NsSpinesClassifier* before = ns_spines_classifier_current();
    ns_spines_classifier_set_current(nullptr);
    savePath_ = path("c.nssc");
    ASSERT_TRUE(run(40358));
    EXPECT_TRUE(panelTitles_.empty());

    NsSpinesClassifier* classifier = nullptr;
    ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_new(&classifier, "lab scheme")));
    ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_add_class(classifier, "stubby", 1)));
    ASSERT_FALSE(ns_error_is_failure(ns_spines_classifier_add_class(classifier, "thin", 2)));
    ns_spines_classifier_set_current(classifier);
    ASSERT_TRUE(run(40358));
    ns_spines_classifier_set_current(before);
    EXPECT_EQ(panelTitles_, (std::vector<std::string>{"Save Spine Classifier"}));
    EXPECT_EQ(panelTypes_[0], "nssc");
    const QString text = tableRows(savePath_).join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("[name]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("lab scheme"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("thin=2"))) << text.toStdString();
    ns_spines_classifier_delete(&classifier);
}

TEST_F(SavesTest, TheArrowKeysFollowTheMouseModeAndTheThreeDToolsConvertThroughTheHook)
{
    loadFork();
    NsModelVertex* v = model()->vertices.back().get();
    ns_model_vertex_set_selected(v, true);
    const float radius = v->radius;
    record_.tool = kToolZoom;
    EXPECT_FALSE(cmdArrowKey(record_, true));
    EXPECT_FLOAT_EQ(v->radius, radius);
    record_.tool = kToolMagnet;
    EXPECT_TRUE(cmdArrowKey(record_, false));
    EXPECT_FLOAT_EQ(v->radius, radius * 0.95f);

    // The 3-D view's measuring tools reach "Convert Measurements" of the record with control.
    ASSERT_NE(nsThreeDTracerHooks().tracerPathToModel, nullptr);
    tagMainWindow* previous = mainWindowRecord();
    setMainWindowRecord(&record_);
    for (int i = 0; i <= 4; ++i) {
        nssamplertype node = nullptr;
        ASSERT_FALSE(ns_error_is_failure(ns_sampler_add(workspaceSampler(ws_), &node)));
        ns_sample(node)->center = NsPoint3f{20.0f + float(i), 0, 0};
        ns_sample(node)->radius = 0.3f;
    }
    nsThreeDTracerHooks().tracerPathToModel();
    setMainWindowRecord(previous);
    EXPECT_EQ(ns_sampler_size(workspaceSampler(ws_)), 0u);
    EXPECT_GT(ns_model_num_vertices(model()), 5u);
}

} // namespace

namespace {

class LongPathTest : public tfix::TracerRecordTest {};

// A path over 1,024 bytes is refused with a message, never cut to a shorter one that names
// another file.
TEST_F(LongPathTest, APathOverTheFileNameLengthIsRefusedNotCut)
{
    loadFork();
    const QString deep = path("") + QString(1100, QLatin1Char('d'));
    // Where a cut path would land: its first 1,024 characters, as a file of the folder.
    const QString cut = deep.left(1024);
    struct Case {
        int32_t command;
        const char* extension;
    };
    for (Case c : {Case{40256, ".swc"}, Case{40099, ".csv"}, Case{40073, ".txt"}, Case{40135, ".txt"}}) {
        SCOPED_TRACE(c.command);
        messages_.clear();
        savePath_ = deep + QString::fromLatin1(c.extension);
        ASSERT_TRUE(run(c.command));
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].rfind("The file name \"", 0), 0u) << messages_[0];
        EXPECT_FALSE(QFile::exists(cut));
        EXPECT_FALSE(mainTracerState().neuritesSaved);
    }
    messages_.clear();
    openPath_ = deep + QStringLiteral(".txt");
    ASSERT_TRUE(run(40297));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].rfind("The file name \"", 0), 0u) << messages_[0];
}

} // namespace
