#include "lib/QvNeuron/ns/src/gui/nsclassifierdialog.h"

#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-classify.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string ratioText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// A field's text as the dialog reads it: at most 63 characters, converted with atof.
double fieldValue(const std::string& text) { return std::atof(text.substr(0, 63).c_str()); }

bool differs(double a, double b) { return std::fabs(a - b) > 1e-5; }

// The class list without its empty pieces. A class's value is its place in the list, and the
// classifier has one output per class: a piece left empty ("stubby, , thin") would give thin the
// value 3 in a classifier of two outputs, a class that no spine could be given, trained on or
// found by the network, while the network's second output named no class at all.
std::string withoutEmptyPieces(const std::string& text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    std::string out, piece;
    const auto finish = [&] {
        if (std::any_of(piece.begin(), piece.end(), [&](char c) { return !blank(c); })) {
            if (!out.empty())
                out += ',';
            out += piece;
        }
        piece.clear();
    };
    for (char c : text) {
        if (c == ',')
            finish();
        else
            piece += c;
    }
    finish();
    return out;
}

const int kClassifierGroup[] = {nsClassifierTag::Names,   nsClassifierTag::New,     nsClassifierTag::Delete,
                                nsClassifierTag::Edit,    nsClassifierTag::Current, nsClassifierTag::Label1,
                                nsClassifierTag::Label2,  nsClassifierTag::Name,    nsClassifierTag::Classes,
                                nsClassifierTag::Label3,  nsClassifierTag::Samples};
const int kRatioGroup[] = {nsClassifierTag::NeckRatio, nsClassifierTag::ThinRatio, nsClassifierTag::MushroomSize,
                           nsClassifierTag::Apply, nsClassifierTag::Defaults};

} // namespace

// ---- the new-classifier dialog ---------------------------------------------------------------

NewClassifierDialog::NewClassifierDialog(SpineClassifierControls& controls, NsSpinesClassifierDb& db)
    : controls_(controls), db_(db)
{
}

bool NewClassifierDialog::item(int tag, const std::string& nameText, const std::string& classText)
{
    if (tag == nsClassifierTag::Cancel) {
        returnValue = 0;
        return true;
    }
    if (tag != nsClassifierTag::Ok)
        return false;
    name = nameText.substr(0, 255);
    // The classifier is named without the blanks that lead the typed name, and its file after
    // that name: the free-name check looks for that file, or " Kept" would pass as "_Kept.nssc"
    // and then write over "Kept.nssc", the file of the classifier Kept.
    name.erase(0, std::min(name.size(), name.find_first_not_of(" \t\n\v\f\r")));
    classes = withoutEmptyPieces(classText.substr(0, 511));
    switch (ns_spines_classifier_check_classes_text(classes.c_str())) {
    case 2:
        controls_.messageBox("Duplicate class names found. Please make sure\neach class name is unique.",
                             nsMb::Ok | nsMb::IconCritical);
        return false;
    case 1:
        controls_.messageBox("Please specify at least 1 valid class name.", nsMb::Ok | nsMb::IconCritical);
        return false;
    default: break;
    }
    int32_t free = 0;
    const NsError e = ns_spines_classifier_db_name_is_free(&db_, name.c_str(), &free);
    if (ns_error_is_failure(e)) {
        controls_.messageBox(ns_error_code_to_string(e), nsMb::Ok);
        return false;
    }
    if (!free) {
        controls_.messageBox("A classifier named \"" + name + "\" already exists.\nPlease try a different name.",
                             nsMb::Ok);
        return false;
    }
    returnValue = 1;
    return true;
}

// ---- the spine classifier dialog -------------------------------------------------------------

SpineClassifierDialog::SpineClassifierDialog(SpineClassifierContext context, SpineClassifierControls& controls)
    : context_(std::move(context)), controls_(controls)
{
    ns_spines_classifier_db_construct(&db_);
    if (context_.ws) {
        dialogSettings_ = *workspaceSettings(context_.ws);
        appliedSettings_ = dialogSettings_;
    }
    classifier_ = ns_spines_classifier_current();
    useClassifier_ = classifier_ ? 1 : 0;
    keepTypes();
}

SpineClassifierDialog::~SpineClassifierDialog() { ns_spines_classifier_db_destruct(&db_); }

NsModel* SpineClassifierDialog::model() const { return context_.ws ? workspaceModel(context_.ws) : nullptr; }

void SpineClassifierDialog::keepTypes()
{
    openingTypes_.clear();
    if (NsModel* m = model())
        for (auto s = ns_model_begin_spines(m); s != ns_model_end_spines(m); ++s)
            openingTypes_.push_back({(*s)->type, (*s)->shape_type, (*s)->has_neck});
}

void SpineClassifierDialog::restoreTypes()
{
    NsModel* m = model();
    if (!m)
        return;
    size_t i = 0;
    for (auto s = ns_model_begin_spines(m); s != ns_model_end_spines(m) && i < openingTypes_.size(); ++s, ++i) {
        (*s)->type = openingTypes_[i].type;
        (*s)->shape_type = openingTypes_[i].shape_type;
        (*s)->has_neck = openingTypes_[i].has_neck;
    }
}

void SpineClassifierDialog::typeByRatios(const NsSettings* settings)
{
    if (NsModel* m = model())
        ns_model_spines_classify_by_thresholds(m, settings);
}

void SpineClassifierDialog::showError(NsError error) { controls_.messageBox(ns_error_code_to_string(error), nsMb::Ok); }

void SpineClassifierDialog::dropDialogClassifier()
{
    if (classifier_ && !isCurrent(classifier_))
        ns_spines_classifier_delete(&classifier_);
    classifier_ = nullptr;
}

void SpineClassifierDialog::open()
{
    ratioPanel(kNsInitDialog, 0, 0);
    classifierPanel(kNsInitDialog, 0, 0);
}

void SpineClassifierDialog::item(int tag, int notify)
{
    if (tag == nsClassifierTag::Cancel) {
        returnValue_ = 0;
        quit_ = true;
    } else if (tag == nsClassifierTag::Ok) {
        if (useClassifier_ && (!classifier_ || ns_spines_classifier_num_classes(classifier_) == 0)) {
            controls_.messageBox("Please create or select a trainable classifier.", nsMb::Ok);
        } else {
            returnValue_ = 1;
            quit_ = true;
        }
    }
    ratioPanel(kNsCommand, tag, notify);
    classifierPanel(kNsCommand, tag, notify);
}

void SpineClassifierDialog::finish()
{
    if (returnValue_ != 1) {
        dropDialogClassifier();
        ns_spines_classifier_db_remove_marked(&db_);
        // What "Apply" typed and stored while the dialog was open is taken back.
        if (applied_) {
            restoreTypes();
            if (context_.storeSettings && context_.ws)
                context_.storeSettings(workspaceSettings(context_.ws));
        }
    } else if (useClassifier_) {
        if (!isCurrent(classifier_)) {
            ns_spines_classifier_delete_current();
            ns_spines_classifier_set_current(classifier_);
            if (context_.classify)
                context_.classify();
        }
    } else {
        if (context_.ws)
            *workspaceSettings(context_.ws) = dialogSettings_;
        dropDialogClassifier();
        ns_spines_classifier_delete_current();
    }
    ns_spines_classifier_db_destruct(&db_);
    if (returnValue_ == 1 && !useClassifier_ && context_.ws)
        typeByRatios(workspaceSettings(context_.ws));
}

void SpineClassifierDialog::showRatios()
{
    controls_.setText(nsClassifierTag::NeckRatio, ratioText(dialogSettings_.spines.neck_ratio));
    controls_.setText(nsClassifierTag::ThinRatio, ratioText(dialogSettings_.spines.thin_ratio));
    controls_.setText(nsClassifierTag::MushroomSize, ratioText(dialogSettings_.spines.mushroom_size));
}

void SpineClassifierDialog::showClassifier()
{
    if (!classifier_) {
        controls_.setText(nsClassifierTag::Name, "");
        controls_.setText(nsClassifierTag::Classes, "");
        controls_.setText(nsClassifierTag::Samples, "");
        return;
    }
    std::string classes;
    ns_spines_classifier_classes_text(classifier_, &classes);
    controls_.setText(nsClassifierTag::Name, ns_spines_classifier_name(classifier_));
    controls_.setText(nsClassifierTag::Classes, classes);
    controls_.setText(nsClassifierTag::Samples, std::to_string(ns_spines_classifier_num_samples(classifier_)));
}

void SpineClassifierDialog::enableGroups()
{
    for (int tag : kClassifierGroup)
        controls_.setEnabled(tag, useClassifier_ != 0);
    for (int tag : kRatioGroup)
        controls_.setEnabled(tag, useClassifier_ == 0);
}

void SpineClassifierDialog::ratioPanel(int message, int tag, int notify)
{
    (void)notify;
    if (message == kNsInitDialog) {
        showRatios();
        return;
    }
    if (tag == nsClassifierTag::Defaults) {
        dialogSettings_.spines.neck_ratio = 1.1;
        dialogSettings_.spines.thin_ratio = 2.5;
        dialogSettings_.spines.mushroom_size = 0.35;
        showRatios();
    } else if (tag == nsClassifierTag::Apply) {
        dialogSettings_.spines.neck_ratio = fieldValue(controls_.text(nsClassifierTag::NeckRatio));
        dialogSettings_.spines.thin_ratio = fieldValue(controls_.text(nsClassifierTag::ThinRatio));
        dialogSettings_.spines.mushroom_size = fieldValue(controls_.text(nsClassifierTag::MushroomSize));
        if (!differs(dialogSettings_.spines.neck_ratio, appliedSettings_.spines.neck_ratio) &&
            !differs(dialogSettings_.spines.thin_ratio, appliedSettings_.spines.thin_ratio) &&
            !differs(dialogSettings_.spines.mushroom_size, appliedSettings_.spines.mushroom_size))
            return;
        if (context_.storeSettings)
            context_.storeSettings(&dialogSettings_);
        typeByRatios(&dialogSettings_);
        appliedSettings_ = dialogSettings_;
        applied_ = true;
        if (context_.refresh)
            context_.refresh();
    }
}

void SpineClassifierDialog::classifierPanel(int message, int tag, int notify)
{
    if (message == kNsInitDialog) {
        const NsError e = ns_spines_classifier_db_read_folder(&db_, context_.folder.c_str());
        if (ns_error_is_failure(e)) {
            showError(e);
            // The failed read forgets the folder; new classifiers still belong in it (and fail
            // there), never beside the file system's root.
            db_.folder = context_.folder;
        }
        if (!classifier_ && ns_spines_classifier_db_size(&db_) > 0) {
            const NsError le = ns_spines_classifier_new_from_file(
                &classifier_, ns_spines_classifier_db_path(&db_, ns_spines_classifier_db_at(&db_, 0)));
            if (ns_error_is_failure(le))
                showError(le);
        }
        for (const NsSpinesClassifierDbEntry& entry : db_.entries)
            controls_.addName(entry.name);
        if (classifier_)
            controls_.selectName(ns_spines_classifier_name(classifier_));
        controls_.setChecked(nsClassifierTag::UseClassifier, useClassifier_ != 0);
        showClassifier();
        enableGroups();
        return;
    }
    switch (tag) {
    case nsClassifierTag::UseClassifier:
        useClassifier_ = useClassifier_ ? 0 : 1;
        enableGroups();
        break;
    case nsClassifierTag::Names: {
        if (notify != 1)
            break;
        const int index = controls_.selectedIndex();
        if (index < 0 || uint64_t(index) >= ns_spines_classifier_db_size(&db_))
            break;
        const NsSpinesClassifierDbPos entry = ns_spines_classifier_db_at(&db_, uint64_t(index));
        if (classifier_ && entry->name == ns_spines_classifier_name(classifier_))
            break;
        dropDialogClassifier();
        // The current classifier is shown as it is: a second copy read from its file would miss
        // the samples it gained since, and writing either back would lose the other's.
        if (NsSpinesClassifier* current = ns_spines_classifier_current();
            current && entry->name == ns_spines_classifier_name(current)) {
            classifier_ = current;
            showClassifier();
            break;
        }
        const NsError e = ns_spines_classifier_new_from_file(&classifier_, ns_spines_classifier_db_path(&db_, entry));
        if (ns_error_is_failure(e))
            showError(e);
        showClassifier();
        break;
    }
    case nsClassifierTag::New: {
        // Without a folder the files would land beside the file system's root.
        if (db_.folder.empty()) {
            controls_.messageBox("There is no folder for spine classifiers.", nsMb::Ok | nsMb::IconCritical);
            break;
        }
        NewClassifierDialog record(controls_, db_);
        if (!controls_.runNewClassifier(record) || record.returnValue != 1)
            break;
        dropDialogClassifier();
        NsError e = ns_spines_classifier_new_from_classes(&classifier_, record.name.c_str(), record.classes.c_str());
        if (ns_error_is_failure(e)) {
            showError(e);
            break;
        }
        NsSpinesClassifierDbPos added = db_.entries.end();
        if (ns_error_is_failure(e = ns_spines_classifier_db_add(&db_, classifier_, 1, &added)))
            showError(e);
        if (added != db_.entries.end() &&
            ns_error_is_failure(e = ns_spines_classifier_set_file(classifier_, ns_spines_classifier_db_path(&db_, added))))
            showError(e);
        controls_.addName(ns_spines_classifier_name(classifier_));
        controls_.selectName(ns_spines_classifier_name(classifier_));
        showClassifier();
        break;
    }
    case nsClassifierTag::Edit:
        if (classifier_ && ns_spines_classifier_num_samples(classifier_) > 0)
            controls_.runSampleEditor(classifier_);
        showClassifier();
        break;
    case nsClassifierTag::Delete: {
        if (!classifier_)
            break;
        const std::string name = ns_spines_classifier_name(classifier_);
        if (isCurrent(classifier_)) {
            controls_.messageBox("Can't delete classifier \"" + name + "\" since it is currently active.",
                                 nsMb::Ok | nsMb::IconWarning);
            break;
        }
        if (controls_.messageBox("Are you sure you want to delete classifier \"" + name + "\"?", nsMb::YesNo) !=
            nsMb::IdYes)
            break;
        const NsSpinesClassifierDbPos entry = ns_spines_classifier_db_find(&db_, name.c_str());
        if (controls_.hasName(name))
            controls_.removeName(name);
        ns_spines_classifier_delete(&classifier_);
        if (entry != db_.entries.end())
            ns_spines_classifier_db_remove(&db_, entry);
        showClassifier();
        break;
    }
    default: break;
    }
}
