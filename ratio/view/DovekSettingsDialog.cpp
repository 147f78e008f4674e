#include "ratio/view/DovekSettingsDialog.h"

#include <limits>

namespace {

using DK = TaggedFormDialog::Kind;

const std::vector<TaggedFormDialog::Control> kDovekControls = {
    {0, DK::label, 0, "Raw image:"},
    {0, DK::text, 5, ""},
    {0, DK::button, 21, "Choose..."},
    {0, DK::button, 56, "List series"},
    {0, DK::button, 39, "Average with..."},
    {0, DK::text, 40, ""},
    {0, DK::button, 41, "No averaging"},
    {0, DK::button, 52, "Export..."},
    {0, DK::check, 10, "full frame image"},
    {0, DK::text, 11, ""},
    {0, DK::button, 12, "Choose..."},
    {1, DK::edit, 31, "from frame", 1, 32767, 0},
    {1, DK::edit, 23, "frames", 1, 32767, 0},
    {1, DK::button, 33, "current frame"},
    {1, DK::check, 24, "second range for the display"},
    {1, DK::edit, 27, "from frame", 1, 32767, 0},
    {1, DK::edit, 28, "frames", 1, 32767, 0},
    {1, DK::button, 29, "current frame"},
    {1, DK::radio, 42, "F - F0"},
    {1, DK::radio, 43, "F / F0"},
    {2, DK::radio, 15, "none"},
    {2, DK::radio, 16, "1stLast linear"},
    {2, DK::radio, 47, "1stLast square"},
    {2, DK::radio, 54, "1stLast exp"},
    {2, DK::radio, 17, "fit line"},
    {2, DK::radio, 18, "fit square"},
    {2, DK::radio, 34, "fit exp"},
    {2, DK::label, 49, "head ends"},
    {2, DK::edit, 48, "before frame", -32767, 32767, 0},
    {2, DK::label, 51, "tail starts"},
    {2, DK::edit, 50, "after frame", -32767, 32767, 0},
    {2, DK::text, 7, ""},
    {2, DK::button, 13, "Baseline image..."},
    {2, DK::check, 46, "mark failed pixels"},
    {3, DK::radio, 38, "none"},
    {3, DK::radio, 35, "autofluorescence image"},
    {3, DK::radio, 36, "fixed value"},
    {3, DK::edit, 37, "", -1e9, 1e9, 2},
    {3, DK::text, 9, ""},
    {3, DK::button, 14, "Choose..."},
    {3, DK::label, 19, "factor"},
    // The factor is stored as a float with no limit of its own: every value a float holds.
    {3, DK::edit, 20, "", -double(std::numeric_limits<float>::max()), double(std::numeric_limits<float>::max()), 3},
    {3, DK::check, 44, "fitted"},
    {3, DK::check, 45, "mark unfitted pixels"},
};

const std::vector<const char*> kDovekGroups = {"Files", "F0", "Baseline", "Autofluorescence"};

} // namespace

DovekSettingsDialog::DovekSettingsDialog(DovekSettingsForm& form, QWidget* parent)
    : TaggedFormDialog(form, kDovekControls, kDovekGroups, QStringLiteral("Dovek image set"), parent), dovekForm_(form)
{
    sync(true);
}

DovekSettingsDialog::~DovekSettingsDialog() = default;

statusT runDovekSettingsDialog(DovekSettingsForm& form, QWidget* parent)
{
    DovekSettingsDialog dialog(form, parent);
    dialog.exec();
    return dialog.status();
}
