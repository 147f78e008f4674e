// The spine classifier dialog's logic against a table of controls: the two groups, the ratio
// rules, classifiers made, chosen and deleted in a real folder, and what OK and Cancel leave.
#include "lib/QvNeuron/ns/src/gui/nsclassifierdialog.h"

#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-classify.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <set>

namespace {

using namespace nsClassifierTag;

// The dialog's controls as a table; message boxes are answered from a script and kept.
struct ControlTable : SpineClassifierControls {
    std::map<int, std::string> texts;
    std::map<int, bool> enabled, checked;
    std::vector<std::string> names;
    int selected = -1;
    std::vector<std::string> messages;
    std::deque<int> answers;   // for questions; Ok boxes answer 1
    // The new-classifier dialog: each entry is typed and OK pressed until the record ends.
    std::deque<std::pair<std::string, std::string>> newClassifiers;
    int editorRuns = 0;

    void setText(int tag, const std::string& text) override { texts[tag] = text; }
    std::string text(int tag) const override
    {
        const auto it = texts.find(tag);
        return it == texts.end() ? std::string() : it->second;
    }
    void setEnabled(int tag, bool on) override { enabled[tag] = on; }
    void setChecked(int tag, bool on) override { checked[tag] = on; }
    void addName(const std::string& name) override { names.push_back(name); }
    void removeName(const std::string& name) override
    {
        names.erase(std::find(names.begin(), names.end(), name));
        selected = -1;
    }
    bool hasName(const std::string& name) const override
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    void selectName(const std::string& name) override
    {
        const auto it = std::find(names.begin(), names.end(), name);
        selected = it == names.end() ? -1 : int(it - names.begin());
    }
    int selectedIndex() const override { return selected; }
    int messageBox(const std::string& text, uint32_t type) override
    {
        messages.push_back(text);
        if ((type & 15) == nsMb::YesNo) {
            const int a = answers.empty() ? nsMb::IdNo : answers.front();
            if (!answers.empty())
                answers.pop_front();
            return a;
        }
        return nsMb::IdOk;
    }
    bool runNewClassifier(NewClassifierDialog& record) override
    {
        while (!newClassifiers.empty()) {
            const auto [name, classes] = newClassifiers.front();
            newClassifiers.pop_front();
            if (record.item(Ok, name, classes))
                return record.returnValue == 1;
        }
        record.item(Cancel, "", "");
        return false;
    }
    void runSampleEditor(NsSpinesClassifier*) override { ++editorRuns; }
};

struct SpineCase {
    double head, neck, lengthRatio;
};

class ClassifierDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString();
        ws_ = workspaceCreate(nullptr);
        ASSERT_NE(ws_, nullptr);
        NsSettings* s = workspaceSettings(ws_);
        s->spines.neck_ratio = 1.1;
        s->spines.thin_ratio = 2.5;
        s->spines.mushroom_size = 0.35;
        // A mushroom, a thin spine with a neck and a stubby one by the default ratios.
        for (const SpineCase& c : {SpineCase{0.5, 0.2, 1.0}, SpineCase{0.3, 0.2, 1.0}, SpineCase{0.3, 0.3, 1.0}}) {
            NsSpinePos p;
            ASSERT_EQ(ns_model_add_spine(workspaceModel(ws_), &p), 0u);
            (*p)->head_diameter = c.head;
            (*p)->neck_diameter = c.neck;
            (*p)->length_ratio = c.lengthRatio;
            (*p)->is_auto = 1;
        }
        ns_model_spines_classify_by_thresholds(workspaceModel(ws_), s);
        ASSERT_EQ(types(), (std::vector<uint32_t>{3, 2, 1}));
    }
    void TearDown() override
    {
        ns_spines_classifier_delete_current();
        workspaceFree(ws_);
    }

    std::vector<uint32_t> types()
    {
        std::vector<uint32_t> t;
        for (auto s = ns_model_begin_spines(workspaceModel(ws_)); s != ns_model_end_spines(workspaceModel(ws_)); ++s)
            t.push_back((*s)->type);
        return t;
    }

    // A classifier file in the folder; returns its path.
    std::string writeClassifier(const char* name, const char* classes, const char* file)
    {
        NsSpinesClassifier* c = nullptr;
        EXPECT_EQ(ns_spines_classifier_new_from_classes(&c, name, classes), 0u);
        const std::string path = folder_ + "/" + file;
        EXPECT_EQ(ns_spines_classifier_write(c, path.c_str()), 0u);
        ns_spines_classifier_delete(&c);
        return path;
    }

    // "Alpha" read from its file, given one sample more than the file holds and made current.
    NsSpinesClassifier* makeAlphaCurrentWithANewSample()
    {
        NsSpinesClassifier* alpha = nullptr;
        EXPECT_EQ(ns_spines_classifier_new_from_file(&alpha, (folder_ + "/Alpha.nssc").c_str()), 0u);
        const float in[7] = {1, 2, 1, 3, 4, 5, 6}, out[2] = {0, 1};
        if (alpha) {
            EXPECT_EQ(ns_spines_classifier_add_sample(alpha, in, 7, out, 2), 0u);
        }
        ns_spines_classifier_set_current(alpha);
        return alpha;
    }

    SpineClassifierContext context()
    {
        SpineClassifierContext c;
        c.ws = ws_;
        c.folder = folder_;
        c.storeSettings = [this](const NsSettings* s) { stored_.push_back(s->spines.neck_ratio); };
        c.refresh = [this] { ++refreshes_; };
        c.classify = [this] { ++classified_; };
        return c;
    }

    std::set<std::string> files() const
    {
        std::set<std::string> f;
        for (const QString& n : QDir(dir_.path()).entryList(QDir::Files))
            f.insert(n.toStdString());
        return f;
    }

    QTemporaryDir dir_;
    std::string folder_;
    _WorkspaceResource* ws_ = nullptr;
    ControlTable controls_;
    std::vector<double> stored_;
    int refreshes_ = 0, classified_ = 0;
};

const int kClassifierGroupTags[] = {Names, New, Delete, Edit, Current, Label1, Label2, Name, Classes, Label3, Samples};
const int kRatioGroupTags[] = {NeckRatio, ThinRatio, MushroomSize, Apply, Defaults};

void expectGroups(const ControlTable& c, bool classifierOn)
{
    for (int tag : kClassifierGroupTags)
        EXPECT_EQ(c.enabled.at(tag), classifierOn) << tag;
    for (int tag : kRatioGroupTags)
        EXPECT_EQ(c.enabled.at(tag), !classifierOn) << tag;
}

TEST_F(ClassifierDialogTest, OpeningWithACurrentClassifierShowsItAndEachNameOnce)
{
    writeClassifier("Orientation", "flat, upright", "Orientation.nssc");
    writeClassifier("Shape", "stubby, thin, mushroom", "Shape.nssc");
    // Files of other kinds are no classifiers.
    std::ofstream(folder_ + "/notes.txt") << "[name]\nvalue=\"Notes\"\n";
    NsSpinesClassifier* current = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_file(&current, (folder_ + "/Shape.nssc").c_str()), 0u);
    ns_spines_classifier_set_current(current);

    SpineClassifierDialog d(context(), controls_);
    d.open();
    EXPECT_TRUE(controls_.checked.at(UseClassifier));
    expectGroups(controls_, true);
    std::vector<std::string> sorted = controls_.names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"Orientation", "Shape"}));
    EXPECT_EQ(controls_.names[size_t(controls_.selected)], "Shape");
    EXPECT_EQ(controls_.text(Name), "Shape");
    EXPECT_EQ(controls_.text(Classes), "stubby, thin, mushroom");
    EXPECT_EQ(controls_.text(Samples), "0");
    EXPECT_EQ(controls_.text(NeckRatio), "1.100");
    EXPECT_EQ(controls_.text(ThinRatio), "2.500");
    EXPECT_EQ(controls_.text(MushroomSize), "0.350");
    EXPECT_EQ(d.dialogClassifier(), current);

    // The check box flips the groups, and back.
    d.item(UseClassifier);
    expectGroups(controls_, false);
    d.item(UseClassifier);
    expectGroups(controls_, true);
    d.item(Cancel);
    d.finish();
    EXPECT_EQ(ns_spines_classifier_current(), current);
}

TEST_F(ClassifierDialogTest, WithoutACurrentClassifierTheFirstFileIsShownButTheRatiosRule)
{
    writeClassifier("Shape", "stubby, thin", "Shape.nssc");
    SpineClassifierDialog d(context(), controls_);
    d.open();
    EXPECT_FALSE(controls_.checked.at(UseClassifier));
    expectGroups(controls_, false);
    ASSERT_NE(d.dialogClassifier(), nullptr);
    EXPECT_EQ(controls_.text(Name), "Shape");
    d.item(Cancel);
    d.finish();
    EXPECT_EQ(ns_spines_classifier_current(), nullptr);
    EXPECT_EQ(types(), (std::vector<uint32_t>{3, 2, 1}));
}

TEST_F(ClassifierDialogTest, OkRefusesAClassifierWithoutClasses)
{
    NsSpinesClassifier* empty = nullptr;
    ASSERT_EQ(ns_spines_classifier_new(&empty, "Empty"), 0u);
    ns_spines_classifier_set_current(empty);
    SpineClassifierDialog d(context(), controls_);
    d.open();
    d.item(Ok);
    EXPECT_FALSE(d.quitFlag());
    ASSERT_EQ(controls_.messages.size(), 1u);
    EXPECT_EQ(controls_.messages[0], "Please create or select a trainable classifier.");
    d.item(Cancel);
    EXPECT_TRUE(d.quitFlag());
    EXPECT_EQ(d.returnValue(), 0);
    d.finish();
}

TEST_F(ClassifierDialogTest, ApplyRetypesAtOnceOnlyWhenARatioChanged)
{
    SpineClassifierDialog d(context(), controls_);
    d.open();
    // Unchanged (within 1e-5): nothing stored, nothing retyped.
    controls_.texts[NeckRatio] = "1.100004";
    d.item(Apply);
    EXPECT_TRUE(stored_.empty());
    EXPECT_EQ(refreshes_, 0);
    controls_.texts[NeckRatio] = "2";
    d.item(Apply);
    ASSERT_EQ(stored_.size(), 1u);
    EXPECT_DOUBLE_EQ(stored_[0], 2.0);
    EXPECT_EQ(refreshes_, 1);
    EXPECT_EQ(types(), (std::vector<uint32_t>{3, 1, 1}));
    // The same values again: nothing more.
    d.item(Apply);
    EXPECT_EQ(stored_.size(), 1u);
    // OK keeps them: the workspace takes the applied ratios.
    d.item(Ok);
    d.finish();
    EXPECT_DOUBLE_EQ(workspaceSettings(ws_)->spines.neck_ratio, 2.0);
    EXPECT_EQ(types(), (std::vector<uint32_t>{3, 1, 1}));
    EXPECT_EQ(ns_spines_classifier_current(), nullptr);
}

TEST_F(ClassifierDialogTest, DefaultsRestoreTheThreeRatios)
{
    workspaceSettings(ws_)->spines.neck_ratio = 4;
    workspaceSettings(ws_)->spines.mushroom_size = 9;
    SpineClassifierDialog d(context(), controls_);
    d.open();
    EXPECT_EQ(controls_.text(NeckRatio), "4.000");
    d.item(Defaults);
    EXPECT_EQ(controls_.text(NeckRatio), "1.100");
    EXPECT_EQ(controls_.text(ThinRatio), "2.500");
    EXPECT_EQ(controls_.text(MushroomSize), "0.350");
    EXPECT_DOUBLE_EQ(d.dialogSettings().spines.mushroom_size, 0.35);
}

// Cancel used to type the spines again with the workspace's ratios whenever the switch was off,
// which undid a classifier's types and anything set by hand.
TEST_F(ClassifierDialogTest, CancelWithTheSwitchOffChangesNothing)
{
    // Types that the ratios would not give (a classifier's, say).
    for (auto s = ns_model_begin_spines(workspaceModel(ws_)); s != ns_model_end_spines(workspaceModel(ws_)); ++s)
        (*s)->type = 4;
    {
        SpineClassifierDialog d(context(), controls_);
        d.open();
        ASSERT_FALSE(d.useClassifier());
        d.item(Cancel);
        d.finish();
    }
    EXPECT_EQ(types(), (std::vector<uint32_t>{4, 4, 4}));
    EXPECT_TRUE(stored_.empty());

    // After an Apply, Cancel puts back the types and the settings file's ratios.
    ControlTable second;
    SpineClassifierDialog d(context(), second);
    d.open();
    second.texts[NeckRatio] = "2";
    d.item(Apply);
    EXPECT_EQ(types(), (std::vector<uint32_t>{3, 1, 1}));
    d.item(Cancel);
    d.finish();
    EXPECT_EQ(types(), (std::vector<uint32_t>{4, 4, 4}));
    ASSERT_EQ(stored_.size(), 2u);
    EXPECT_DOUBLE_EQ(stored_.back(), 1.1);
    EXPECT_DOUBLE_EQ(workspaceSettings(ws_)->spines.neck_ratio, 1.1);
}

TEST_F(ClassifierDialogTest, CancelRemovesTheFilesOfClassifiersMadeInTheDialog)
{
    writeClassifier("Kept", "a, b", "Kept.nssc");
    SpineClassifierDialog d(context(), controls_);
    d.open();
    d.item(UseClassifier);
    controls_.newClassifiers = {{"First one", "stubby, thin"}};
    d.item(New);
    controls_.newClassifiers = {{"Second", "x, ,y"}};
    d.item(New);
    EXPECT_EQ(files(), (std::set<std::string>{"First_one.nssc", "Kept.nssc", "Second.nssc"}));
    // The blank became "_"; the empty piece is left out, so y is class 2 of the classifier's two
    // outputs (as class 3 no spine could ever be given it).
    EXPECT_EQ(controls_.names.back(), "Second");
    EXPECT_EQ(controls_.text(Name), "Second");
    EXPECT_EQ(controls_.text(Classes), "x, y");
    ASSERT_NE(d.dialogClassifier(), nullptr);
    const NsSpinesClassPos y = ns_spines_classifier_find_class_by_name(d.dialogClassifier(), "y");
    ASSERT_NE(y, d.dialogClassifier()->classes.end());
    EXPECT_EQ(y->value, 2);
    // Two commas in a row are one separator: no class named ",q".
    controls_.newClassifiers = {{"Third", "p,,q"}};
    d.item(New);
    ASSERT_NE(d.dialogClassifier(), nullptr);
    EXPECT_EQ(controls_.text(Classes), "p, q");
    const NsSpinesClassPos q = ns_spines_classifier_find_class_by_name(d.dialogClassifier(), "q");
    ASSERT_NE(q, d.dialogClassifier()->classes.end());
    EXPECT_EQ(q->value, 2);
    d.item(Cancel);
    d.finish();
    EXPECT_EQ(files(), (std::set<std::string>{"Kept.nssc"}));
    EXPECT_EQ(ns_spines_classifier_current(), nullptr);
}

TEST_F(ClassifierDialogTest, TheNewClassifierDialogRefusesBadClassListsAndTakenNames)
{
    writeClassifier("Taken name", "a", "Taken_name.nssc");
    SpineClassifierDialog d(context(), controls_);
    d.open();
    d.item(UseClassifier);
    controls_.newClassifiers = {{"One", "a, b, a"}, {"One", " , ,"}, {"Taken name", "a"}, {"One", "a"}};
    d.item(New);
    EXPECT_EQ(controls_.messages,
              (std::vector<std::string>{"Duplicate class names found. Please make sure\neach class name is unique.",
                                        "Please specify at least 1 valid class name.",
                                        "A classifier named \"Taken name\" already exists.\nPlease try a different name."}));
    EXPECT_EQ(controls_.text(Name), "One");
    // OK makes the new one current and types the spines with it.
    d.item(Ok);
    ASSERT_TRUE(d.quitFlag());
    d.finish();
    ASSERT_NE(ns_spines_classifier_current(), nullptr);
    EXPECT_STREQ(ns_spines_classifier_name(ns_spines_classifier_current()), "One");
    EXPECT_EQ(classified_, 1);
    EXPECT_TRUE(files().count("One.nssc"));
}

// The classifier takes the typed name without its leading blanks, and so does the check for a
// free name: " Taken" was checked as "_Taken.nssc" and then written over "Taken.nssc", the file of
// the classifier Taken, which Cancel then removed as a file made in the dialog.
TEST_F(ClassifierDialogTest, ANameWithLeadingBlanksIsCheckedAsTheClassifierWillBeNamed)
{
    writeClassifier("Taken", "a, b", "Taken.nssc");
    const auto takenText = [this] {
        std::ifstream in(folder_ + "/Taken.nssc");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = takenText();
    SpineClassifierDialog d(context(), controls_);
    d.open();
    d.item(UseClassifier);
    controls_.newClassifiers = {{"  Taken", "x"}};
    d.item(New);
    EXPECT_EQ(controls_.messages,
              (std::vector<std::string>{"A classifier named \"Taken\" already exists.\nPlease try a different name."}));
    EXPECT_EQ(std::count(controls_.names.begin(), controls_.names.end(), "Taken"), 1);
    d.item(Cancel);
    d.finish();
    EXPECT_EQ(files(), (std::set<std::string>{"Taken.nssc"}));
    EXPECT_EQ(takenText(), before);
}

TEST_F(ClassifierDialogTest, ChoosingAnotherClassifierAndOkMakesItCurrentAndWritesTheOldOneBack)
{
    writeClassifier("Alpha", "a, b", "Alpha.nssc");
    writeClassifier("Beta", "c, d, e", "Beta.nssc");
    NsSpinesClassifier* alpha = makeAlphaCurrentWithANewSample();
    ASSERT_NE(alpha, nullptr);

    SpineClassifierDialog d(context(), controls_);
    d.open();
    const int beta = int(std::find(controls_.names.begin(), controls_.names.end(), "Beta") - controls_.names.begin());
    controls_.selected = beta;
    d.item(Names, 0);   // no selection change: nothing
    EXPECT_EQ(controls_.text(Name), "Alpha");
    d.item(Names, 1);
    EXPECT_EQ(controls_.text(Name), "Beta");
    EXPECT_EQ(controls_.text(Classes), "c, d, e");
    // Choosing the one shown again keeps the same object.
    NsSpinesClassifier* shown = d.dialogClassifier();
    d.item(Names, 1);
    EXPECT_EQ(d.dialogClassifier(), shown);
    d.item(Ok);
    d.finish();
    ASSERT_NE(ns_spines_classifier_current(), nullptr);
    EXPECT_STREQ(ns_spines_classifier_name(ns_spines_classifier_current()), "Beta");
    EXPECT_EQ(classified_, 1);
    // Alpha went back to its file with its sample.
    NsSpinesClassifier* back = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_file(&back, (folder_ + "/Alpha.nssc").c_str()), 0u);
    EXPECT_EQ(ns_spines_classifier_num_samples(back), 1u);
    ns_spines_classifier_delete(&back);
}

TEST_F(ClassifierDialogTest, OkWithTheSwitchOffLeavesNoClassifierAndTypesByTheRatios)
{
    writeClassifier("Alpha", "a, b", "Alpha.nssc");
    NsSpinesClassifier* alpha = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_file(&alpha, (folder_ + "/Alpha.nssc").c_str()), 0u);
    ns_spines_classifier_set_current(alpha);
    for (auto s = ns_model_begin_spines(workspaceModel(ws_)); s != ns_model_end_spines(workspaceModel(ws_)); ++s)
        (*s)->type = 2;
    SpineClassifierDialog d(context(), controls_);
    d.open();
    d.item(UseClassifier);
    d.item(Ok);
    d.finish();
    EXPECT_EQ(ns_spines_classifier_current(), nullptr);
    EXPECT_EQ(classified_, 0);
    EXPECT_EQ(types(), (std::vector<uint32_t>{3, 2, 1}));
}

TEST_F(ClassifierDialogTest, DeletingIsRefusedForTheActiveClassifierAndAskedForOthers)
{
    writeClassifier("Active", "a, b", "Active.nssc");
    writeClassifier("Spare one", "a, b", "Spare_one.nssc");
    NsSpinesClassifier* active = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_file(&active, (folder_ + "/Active.nssc").c_str()), 0u);
    ns_spines_classifier_set_current(active);
    SpineClassifierDialog d(context(), controls_);
    d.open();
    d.item(Delete);
    ASSERT_EQ(controls_.messages.size(), 1u);
    EXPECT_EQ(controls_.messages[0], "Can't delete classifier \"Active\" since it is currently active.");
    EXPECT_EQ(files().size(), 2u);

    controls_.selectName("Spare one");
    d.item(Names, 1);
    controls_.answers = {nsMb::IdNo};
    d.item(Delete);
    EXPECT_EQ(controls_.messages.back(), "Are you sure you want to delete classifier \"Spare one\"?");
    EXPECT_EQ(files().size(), 2u);
    controls_.answers = {nsMb::IdYes};
    d.item(Delete);
    EXPECT_EQ(files(), (std::set<std::string>{"Active.nssc"}));
    EXPECT_FALSE(controls_.hasName("Spare one"));
    EXPECT_EQ(controls_.text(Name), "");
    EXPECT_EQ(controls_.text(Samples), "");
    EXPECT_EQ(d.dialogClassifier(), nullptr);
    d.item(Cancel);
    d.finish();
    EXPECT_EQ(ns_spines_classifier_current(), active);
}

TEST_F(ClassifierDialogTest, TheSampleEditorOpensOnlyOnAClassifierWithSamples)
{
    NsSpinesClassifier* c = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_classes(&c, "Alpha", "a, b"), 0u);
    ns_spines_classifier_set_current(c);
    SpineClassifierDialog d(context(), controls_);
    d.open();
    d.item(Edit);
    EXPECT_EQ(controls_.editorRuns, 0);
    const float in[7] = {1, 2, 1, 3, 4, 5, 6}, out[2] = {1, 0};
    ASSERT_EQ(ns_spines_classifier_add_sample(c, in, 7, out, 2), 0u);
    d.item(Edit);
    EXPECT_EQ(controls_.editorRuns, 1);
    EXPECT_EQ(controls_.text(Samples), "1");
}

} // namespace

namespace {

// A classifier folder that could not be read used to leave new classifiers written beside the
// file system's root ("/<name>.nssc").
TEST_F(ClassifierDialogTest, AClassifierWhoseFileCannotBeWrittenIsStillListed)
{
    // A folder that is not there: reading it is told, and so is the write of the new classifier.
    folder_ += "/missing";
    SpineClassifierDialog d(context(), controls_);
    d.open();
    ASSERT_EQ(controls_.messages.size(), 1u);
    d.item(UseClassifier);
    controls_.newClassifiers = {{"Lost", "a, b"}};
    d.item(New);
    EXPECT_EQ(controls_.messages.size(), 2u);
    EXPECT_EQ(controls_.names, std::vector<std::string>{"Lost"});
    EXPECT_EQ(controls_.text(Name), "Lost");
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Lost.nssc")));
    d.item(Cancel);
    d.finish();
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Lost.nssc")));
}

TEST_F(ClassifierDialogTest, WithoutAClassifierFolderNoClassifierIsMade)
{
    folder_.clear();
    SpineClassifierDialog d(context(), controls_);
    d.open();
    d.item(UseClassifier);
    controls_.newClassifiers = {{"Nowhere", "a, b"}};
    d.item(New);
    EXPECT_EQ(controls_.messages.back(), "There is no folder for spine classifiers.");
    EXPECT_TRUE(controls_.names.empty());
    EXPECT_EQ(d.dialogClassifier(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Nowhere.nssc")));
    d.item(Cancel);
    d.finish();
}

// Choosing the current classifier again in the list used to read a second copy from its file:
// the samples added since were missing from it, and OK then wrote the stale copy over them.
TEST_F(ClassifierDialogTest, ChoosingTheCurrentClassifierAgainKeepsItsNewSamples)
{
    writeClassifier("Alpha", "a, b", "Alpha.nssc");
    writeClassifier("Beta", "c, d", "Beta.nssc");
    NsSpinesClassifier* alpha = makeAlphaCurrentWithANewSample();
    ASSERT_NE(alpha, nullptr);
    SpineClassifierDialog d(context(), controls_);
    d.open();
    controls_.selectName("Beta");
    d.item(Names, 1);
    controls_.selectName("Alpha");
    d.item(Names, 1);
    EXPECT_EQ(d.dialogClassifier(), alpha);
    EXPECT_EQ(controls_.text(Samples), "1");
    d.item(Ok);
    d.finish();
    ASSERT_EQ(ns_spines_classifier_current(), alpha);
    ns_spines_classifier_delete_current();
    NsSpinesClassifier* back = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_file(&back, (folder_ + "/Alpha.nssc").c_str()), 0u);
    EXPECT_EQ(ns_spines_classifier_num_samples(back), 1u);
    ns_spines_classifier_delete(&back);
}

} // namespace
