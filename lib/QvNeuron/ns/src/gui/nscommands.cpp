#include "lib/QvNeuron/ns/src/gui/nscommands.h"

#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-attach.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"

#include <QString>

#include <utility>

namespace {

std::map<int32_t, NsCommand>& registryOf(NsCommandScope scope)
{
    static std::map<int32_t, NsCommand> registries[2];
    return registries[scope == NsCommandScope::ThreeD ? 1 : 0];
}

NsCommandObserver& commandObserver()
{
    static NsCommandObserver observer;
    return observer;
}

bool inRange(int32_t v, int32_t first, int32_t last) { return v >= first && v <= last; }

// The menus, as the windows show them: title, command, key equivalent.
const NsMenuEntry kFileMenu[] = {
    {NsMenuEntry::Item, "Open...", 40001, 0},
    {NsMenuEntry::Item, "Close", 40002, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Export neurites", 0, 0},
    {NsMenuEntry::Item, "Save Neurites", 40032, 0},
    {NsMenuEntry::Item, "Save Neurites As...", 40256, 0},
    {NsMenuEntry::Item, "to clipboard", 4167, 0},
    {NsMenuEntry::Item, "to Excel", 4168, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Export spines", 0, 0},
    {NsMenuEntry::Item, "Save Spines...", 40099, 0},
    {NsMenuEntry::Item, "to clipboard", 4169, 0},
    {NsMenuEntry::Item, "to Excel", 4170, 0},
    {NsMenuEntry::Item, "to Excel w/ spine intensity", 4171, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Item, "Save Labeling...", 40073, 0},
    {NsMenuEntry::Item, "Save Measurements...", 40135, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Save Image...", 40129, 0},
    {NsMenuEntry::Item, "Save Projections...", 40209, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Import SWC...", 40094, 0},
    {NsMenuEntry::Item, "Import Spines...", 40297, 0},
    {NsMenuEntry::Item, "Export to NeuronJ", 4173, 0},
    {NsMenuEntry::Item, "Import a .ndf file from NeuronJ", 4174, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Image Info...", 40153, 0},
    {NsMenuEntry::Item, "Model Info...", 40164, 0},
};
const NsMenuEntry kEditMenu[] = {
    {NsMenuEntry::Item, "Delete Neurites", 40120, 0},
    {NsMenuEntry::Item, "Delete Spines", 40121, 0},
    {NsMenuEntry::Item, "Delete Measurements", 40127, 0},
    {NsMenuEntry::Item, "Delete All", 40197, 0},
    {NsMenuEntry::Item, "Delete Selected", 40239, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Join / Unjoin 2-Selected", 40257, 'j'},
    {NsMenuEntry::Item, "Set 1-Selected as Origin", 40262, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Select All Connected", 40281, 0},
    {NsMenuEntry::Item, "Select Sub-Trees", 40310, 0},
    {NsMenuEntry::Submenu, "Select by Type / Function", 0, 0},
    {NsMenuEntry::Item, "Origin Vertices", 40303, 0},
    {NsMenuEntry::Item, "External Vertices", 40305, 0},
    {NsMenuEntry::Item, "Line Vertices", 40304, 0},
    {NsMenuEntry::Item, "Junction Vertices", 40306, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Soma Vertices", 40311, 0},
    {NsMenuEntry::Item, "Basal Dendrite Vertices", 40312, 0},
    {NsMenuEntry::Item, "Apical Dendrite Vertices", 40313, 0},
    {NsMenuEntry::Item, "Axon Vertices", 40314, 0},
    {NsMenuEntry::Item, "Unknown Vertices", 40315, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Stubby Spines", 40299, 0},
    {NsMenuEntry::Item, "Thin Spines", 40300, 0},
    {NsMenuEntry::Item, "Mushroom Spines", 40301, 0},
    {NsMenuEntry::Item, "Other Spines", 40302, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Item, "Select Spine Stems", 40278, 0},
    {NsMenuEntry::Item, "Select Spines on Selected Neurites", 40336, 0},
    {NsMenuEntry::Item, "Select Spines with Invalid S.A.", 40343, 0},
    {NsMenuEntry::Item, "Create Neurite Selection Paths", 40337, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Set Order of Selected Neurites...", 40342, 0},
    {NsMenuEntry::Item, "Add Selected Spines to Classifier", 40359, 0},
    {NsMenuEntry::Item, "Transpose Children of Selected Vertices", 40372, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Hide Selected", 40284, 0},
    {NsMenuEntry::Item, "Unhide All", 40285, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Select All", 40248, 0},
    {NsMenuEntry::Item, "Deselect All", 40247, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Convert Measurements", 40236, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Mode", 0, 0},
    {NsMenuEntry::Item, "Zoom", 40005, 'z'},
    {NsMenuEntry::Item, "Track", 40006, 't'},
    {NsMenuEntry::Item, "Seed", 40093, 'e'},
    {NsMenuEntry::Item, "Measure", 40124, 'm'},
    {NsMenuEntry::Item, "Spine", 40234, 'i'},
    {NsMenuEntry::Item, "Neurite", 40240, 'u'},
    {NsMenuEntry::Item, "ROI", 40320, 'r'},
    {NsMenuEntry::Item, "Magnet", 40373, 'g'},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
};
const NsMenuEntry kRunMenu[] = {
    {NsMenuEntry::Item, "Settings...", 40071, 0},
    {NsMenuEntry::Item, "Spine Classifier...", 40338, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Build Neurites", 40008, 'n'},
    {NsMenuEntry::Item, "Build Spines", 40080, 's'},
    {NsMenuEntry::Item, "Recompute Spine Attachments", 40361, 0},
    {NsMenuEntry::Item, "Recompute Manual Spines", 40333, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Visualize ROI", 40323, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Image Filter", 0, 0},
    {NsMenuEntry::Item, "Subsample...", 40384, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Blur - MP", 40131, 0},
    {NsMenuEntry::Item, "Blur More - MP", 40132, 0},
    {NsMenuEntry::Item, "Median Blur - MP", 40133, 0},
    {NsMenuEntry::Item, "Invert - MP", 40136, 0},
    {NsMenuEntry::Item, "Z-Blur - MP", 40137, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Blur", 40097, 0},
    {NsMenuEntry::Item, "Blur More", 40098, 0},
    {NsMenuEntry::Item, "Dynamic Range...", 40102, 0},
    {NsMenuEntry::Item, "Brightness/Contrast...", 40104, 0},
    {NsMenuEntry::Item, "Gamma Correction...", 40196, 0},
    {NsMenuEntry::Item, "Noise...", 40212, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Flip Vertical", 40253, 0},
    {NsMenuEntry::Item, "Flip Horizontal", 40254, 0},
    {NsMenuEntry::Item, "Flip Optical Axis", 40360, 0},
    {NsMenuEntry::Item, "Resize...", 40203, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Projections", 0, 0},
    {NsMenuEntry::Item, "Regenerate", 40155, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Maximum", 40140, 0},
    {NsMenuEntry::Item, "Minimum", 40141, 0},
    {NsMenuEntry::Item, "Sum", 40142, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Edge Labeling", 0, 0},
    {NsMenuEntry::Item, "No Order", 40293, 0},
    {NsMenuEntry::Item, "Centrifugal Order", 40291, 0},
    {NsMenuEntry::Item, "Centripetal Order", 40292, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "No Sections", 40296, 0},
    {NsMenuEntry::Item, "Depth-First Sections (Spines)", 40294, 0},
    {NsMenuEntry::Item, "Breadth-First Sections", 40295, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Sholl Analysis", 40368, 0},
    {NsMenuEntry::Item, "Sholl Analysis (Bonfire)", 4172, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Number of CPU's", 0, 0},
    {NsMenuEntry::Item, "1", 40143, 0},
    {NsMenuEntry::Item, "2", 40144, 0},
    {NsMenuEntry::Item, "4", 40145, 0},
    {NsMenuEntry::Item, "8", 40146, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
};
const NsMenuEntry kViewMenu[] = {
    {NsMenuEntry::Item, "Image", 40009, 0},
    {NsMenuEntry::Submenu, "Palette", 0, 0},
    {NsMenuEntry::Item, "Standard", 40015, 0},
    {NsMenuEntry::Item, "Inverse", 40019, 0},
    {NsMenuEntry::Item, "Gamma Correction (1.7)", 40347, 0},
    {NsMenuEntry::Item, "Gamma Correction (2.2)", 40348, 0},
    {NsMenuEntry::Item, "Topographic", 40026, 0},
    {NsMenuEntry::Item, "Intensity Mask", 40023, 0},
    {NsMenuEntry::Item, "Red", 40364, 0},
    {NsMenuEntry::Item, "Green", 40365, 0},
    {NsMenuEntry::Item, "Blue", 40366, 0},
    {NsMenuEntry::Item, "Yellow", 40367, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Line / Point Size", 0, 0},
    {NsMenuEntry::Item, "1 px", 40074, 0},
    {NsMenuEntry::Item, "2 px", 40075, 0},
    {NsMenuEntry::Item, "3 px", 40076, 0},
    {NsMenuEntry::Item, "4 px", 40077, 0},
    {NsMenuEntry::Item, "5 px", 40078, 0},
    {NsMenuEntry::Item, "6 px", 40079, 0},
    {NsMenuEntry::Item, "7 px", 40117, 0},
    {NsMenuEntry::Item, "8 px", 40118, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Item, "Colors...", 40042, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "3D Viewer...", 40033, 0},
    {NsMenuEntry::Item, "XY Slice Viewer", 40251, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "XY Projection (Axial)", 40039, 0},
    {NsMenuEntry::Item, "ZY Projection (Side)", 40040, 0},
    {NsMenuEntry::Item, "XZ Projection (Side)", 40041, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Fit Image", 40013, 0},
    {NsMenuEntry::Item, "Actual Pixels", 40152, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Center && Limit Image", 40282, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Seed Always Visible", 40321, 0},
    {NsMenuEntry::Item, "ROI Always Visible", 40322, 0},
    {NsMenuEntry::Item, "Spine Axes", 40228, 0},
    {NsMenuEntry::Item, "Spine Attachments", 40386, 0},
    {NsMenuEntry::Item, "Spine ID's (2D Only)", 40101, 0},
    {NsMenuEntry::Item, "Edge Order Numbers (2D Only)", 40351, 0},
    {NsMenuEntry::Item, "Edge Section Numbers (2D Only)", 40374, 0},
    {NsMenuEntry::Item, "Sholl Spheres (2D Only)", 40369, 0},
    {NsMenuEntry::Item, "Projection Axes", 40329, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Flash Model", 40318, 0},
    {NsMenuEntry::Item, "Flash Hidden", 40346, 0},
};
const NsMenuEntry kRenderMenu[] = {
    {NsMenuEntry::Submenu, "Neurite Vertex Shape", 0, 0},
    {NsMenuEntry::Item, "Solid Ellipse", 40059, 0},
    {NsMenuEntry::Item, "Hollow Ellipse", 40161, 0},
    {NsMenuEntry::Item, "Point", 40241, 0},
    {NsMenuEntry::Item, "Off", 40189, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Neurite Vertex Color", 0, 0},
    {NsMenuEntry::Item, "Single Color", 40186, 0},
    {NsMenuEntry::Item, "By Type", 40183, 0},
    {NsMenuEntry::Item, "By Function", 40308, 0},
    {NsMenuEntry::Item, "By Component", 40185, 0},
    {NsMenuEntry::Item, "By Order", 40344, 0},
    {NsMenuEntry::Item, "By Section", 40345, 0},
    {NsMenuEntry::Item, "By File Number", 40283, 0},
    {NsMenuEntry::Item, "Is Manually Edited", 40259, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Neurite Edge Shape", 0, 0},
    {NsMenuEntry::Item, "Line", 40055, 0},
    {NsMenuEntry::Item, "Solid Frustum", 40060, 0},
    {NsMenuEntry::Item, "Hollow Frustum", 40180, 0},
    {NsMenuEntry::Item, "Off", 40190, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Neurite Edge Color", 0, 0},
    {NsMenuEntry::Item, "Single Color", 40187, 0},
    {NsMenuEntry::Item, "By Function", 40309, 0},
    {NsMenuEntry::Item, "By Component", 40279, 0},
    {NsMenuEntry::Item, "By Order", 40184, 0},
    {NsMenuEntry::Item, "By Section", 40188, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Spine Shape", 0, 0},
    {NsMenuEntry::Item, "Solid Ellipse", 40298, 0},
    {NsMenuEntry::Item, "Hollow Ellipse", 40317, 0},
    {NsMenuEntry::Item, "Solid Ellipse (Head Diam.)", 40349, 0},
    {NsMenuEntry::Item, "Hollow Ellipse (Head Diam.)", 40350, 0},
    {NsMenuEntry::Item, "Solid Surface (3D Only)", 40149, 0},
    {NsMenuEntry::Item, "Hollow Surface (3D Only)", 40339, 0},
    {NsMenuEntry::Item, "Voxels", 40105, 0},
    {NsMenuEntry::Item, "Off", 40110, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Spine Color", 0, 0},
    {NsMenuEntry::Item, "Single Color", 40229, 0},
    {NsMenuEntry::Item, "By Type", 40230, 0},
    {NsMenuEntry::Item, "Random", 40231, 0},
    {NsMenuEntry::Item, "Is Manual", 40307, 0},
    {NsMenuEntry::Item, "By Angle", 40328, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Model Shape (Neurite, Edge, Spine)", 0, 0},
    {NsMenuEntry::Item, "Solid Ellipse, Line, Solid Ellipse", 40371, 0},
    {NsMenuEntry::Item, "Off, Off, Off", 40370, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Flicker Free (Slower)", 40263, 0},
};
const NsMenuEntry kHelpMenu[] = {
    {NsMenuEntry::Item, "Contents...", 40034, 0},
    {NsMenuEntry::Item, "About...", 40035, 0},
};
const NsMenuEntry kThreeDViewMenu[] = {
    {NsMenuEntry::Item, "Lighting", 40061, 0},
    {NsMenuEntry::Item, "Anti-Aliasing", 40163, 0},
    {NsMenuEntry::Item, "Solid Background", 40250, 0},
    {NsMenuEntry::Item, "Axes", 40062, 0},
    {NsMenuEntry::Item, "Grid", 40376, 0},
    {NsMenuEntry::Submenu, "Shape Complexity", 0, 0},
    {NsMenuEntry::Item, "Lowest", 40069, 0},
    {NsMenuEntry::Item, "Low", 40066, 0},
    {NsMenuEntry::Item, "Medium", 40067, 0},
    {NsMenuEntry::Item, "High", 40068, 0},
    {NsMenuEntry::Item, "Highest", 40070, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Bounding Box", 0, 0},
    {NsMenuEntry::Item, "Image", 40063, 0},
    {NsMenuEntry::Item, "R.O.I.", 40324, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Center On", 0, 0},
    {NsMenuEntry::Item, "Image", 40325, 0},
    {NsMenuEntry::Item, "ROI.", 40326, 0},
    {NsMenuEntry::Item, "Seed", 40327, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Octree", 0, 0},
    {NsMenuEntry::Item, "Empty Nodes", 40089, 0},
    {NsMenuEntry::Item, "Non-Empty Nodes", 40090, 0},
    {NsMenuEntry::Item, "All Nodes", 40091, 0},
    {NsMenuEntry::Item, "Off", 40088, 0},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Reset XY (Axial)", 40335, 0},
    {NsMenuEntry::Item, "Reset ZY (Side)", 40340, 0},
    {NsMenuEntry::Item, "Reset XZ (Side)", 40341, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Submenu, "Mode", 0, 0},
    {NsMenuEntry::Item, "Track", 40378, 't'},
    {NsMenuEntry::Item, "Seed", 40379, 'e'},
    {NsMenuEntry::Item, "Measure", 40380, 'm'},
    {NsMenuEntry::Item, "Spine", 40381, 'i'},
    {NsMenuEntry::Item, "Neurite", 40382, 'u'},
    {NsMenuEntry::Item, "ROI", 40383, 'r'},
    {NsMenuEntry::SubmenuEnd, nullptr, 0, 0},
};
const NsMenuEntry kVolumeRenderingMenu[] = {
    {NsMenuEntry::Item, "Threshold...", 40353, 0},
    {NsMenuEntry::Item, "Opacity...", 40362, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Show", 40246, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Use Palette", 40126, 0},
    {NsMenuEntry::Item, "Surface Only", 40220, 0},
    {NsMenuEntry::Item, "Use Point Pre-Rendering", 40377, 0},
    {NsMenuEntry::Separator, nullptr, 0, 0},
    {NsMenuEntry::Item, "Regenerate", 40166, 0},
};

template <size_t N>
NsMenuTable table(const char* name, const char* title, const NsMenuEntry (&entries)[N])
{
    return {name, title, entries, N};
}

} // namespace

const std::vector<NsMenuTable>& nsDisplayMenuTables()
{
    static const std::vector<NsMenuTable> tables = {
        table("fileMenu", "File", kFileMenu),     table("editMenu", "Edit", kEditMenu),
        table("runMenu", "Run", kRunMenu),        table("viewMenu", "View", kViewMenu),
        table("renderMenu", "Render", kRenderMenu), table("helpMenu", "Help", kHelpMenu),
    };
    return tables;
}

const std::vector<NsMenuTable>& nsThreeDMenuTables()
{
    static const std::vector<NsMenuTable> tables = {
        table("viewMenu", "View", kThreeDViewMenu),
        table("volumeRenderingMenu", "Volume Rendering", kVolumeRenderingMenu),
    };
    return tables;
}

std::vector<NsMenuItemInfo> nsMenuItems(const std::vector<NsMenuTable>& tables)
{
    std::vector<NsMenuItemInfo> out;
    for (const NsMenuTable& t : tables)
        for (size_t i = 0; i < t.count; ++i)
            if (t.entries[i].kind == NsMenuEntry::Item)
                out.push_back({t.entries[i].command, t.entries[i].title, t.entries[i].key, t.name});
    return out;
}

bool nsCommandInScope(NsCommandScope scope, int32_t command)
{
    if (inRange(command, kNsMenuCommandFirst, kNsMenuCommandLast))
        return true;
    if (scope != NsCommandScope::Display)
        return false;
    return inRange(command, kNsToolCommandFirst, kNsToolCommandLast) ||
           inRange(command, kNsExportCommandFirst, kNsExportCommandLast);
}

bool nsRegisterCommand(NsCommandScope scope, int32_t command, NsCommand entry)
{
    if (!nsCommandInScope(scope, command) || !entry.run)
        return false;
    registryOf(scope)[command] = std::move(entry);
    return true;
}

bool nsRegisterCommands(NsCommandScope scope, std::initializer_list<int32_t> commands, const NsCommand& entry)
{
    bool all = true;
    for (int32_t c : commands)
        all = nsRegisterCommand(scope, c, entry) && all;
    return all;
}

bool nsRegisterCommand(NsCommandScope scope, int32_t command, const char* owner, NsCommandHandler run)
{
    NsCommand entry;
    entry.run = std::move(run);
    entry.owner = owner ? owner : "";
    return nsRegisterCommand(scope, command, std::move(entry));
}

bool nsUnregisterCommand(NsCommandScope scope, int32_t command) { return registryOf(scope).erase(command) > 0; }

const NsCommand* nsFindCommand(NsCommandScope scope, int32_t command)
{
    const auto& r = registryOf(scope);
    const auto it = r.find(command);
    return it == r.end() ? nullptr : &it->second;
}

std::vector<int32_t> nsRegisteredCommands(NsCommandScope scope)
{
    std::vector<int32_t> out;
    for (const auto& [command, entry] : registryOf(scope))
        out.push_back(command);
    return out;
}

bool nsDispatchCommand(NsCommandScope scope, const NsCommandContext& context)
{
    if (!nsCommandInScope(scope, context.command))
        return false;
    if (commandObserver())
        commandObserver()(scope, context);
    const NsCommand* entry = nsFindCommand(scope, context.command);
    if (!entry || !entry->run)
        return false;
    // A copy: the handler may replace or remove its own entry while it runs.
    const NsCommandHandler run = entry->run;
    run(context);
    return true;
}

std::optional<bool> nsCommandChecked(NsCommandScope scope, const NsCommandContext& context)
{
    const NsCommand* entry = nsFindCommand(scope, context.command);
    if (!entry || !entry->checked)
        return std::nullopt;
    return entry->checked(context);
}

bool nsCommandEnabled(NsCommandScope scope, const NsCommandContext& context)
{
    const NsCommand* entry = nsFindCommand(scope, context.command);
    return !entry || !entry->enabled || entry->enabled(context);
}

NsCommandObserver nsSetCommandObserver(NsCommandObserver observer)
{
    return std::exchange(commandObserver(), std::move(observer));
}

NsCommandRegistryGuard::NsCommandRegistryGuard()
    : saved_{registryOf(NsCommandScope::Display), registryOf(NsCommandScope::ThreeD)}, observer_(commandObserver())
{
}

NsCommandRegistryGuard::~NsCommandRegistryGuard()
{
    registryOf(NsCommandScope::Display) = std::move(saved_[0]);
    registryOf(NsCommandScope::ThreeD) = std::move(saved_[1]);
    commandObserver() = std::move(observer_);
}

// ---- the dispatcher's own commands ------------------------------------------------------------

namespace {

constexpr int32_t kModeCommands[8] = {40005, 40006, 40093, 40124, 40234, 40240, 40320, 40373};
constexpr int32_t kProjectionCommands[3] = {40039, 40040, 40041};
constexpr int32_t kPaletteCommands[10] = {40015, 40019, 40026, 40347, 40348, 40023, 40364, 40365, 40366, 40367};
constexpr int32_t kFilterCommands[] = {40102, 40097, 40098, 40104, 40196, 40203, 40212, 40253, 40254, 40360, 40384,
                                       40131, 40133, 40132, 40136, 40137};
constexpr int32_t kFlagCommands[] = {40123, 40252, 40265, 40266};

// The register of the radio group a command belongs to (the render options hold them).
uint32_t* radioRegister(int32_t command)
{
    NsRenderOptions* o = ns_render_options();
    static constexpr int32_t spineShape[] = {40298, 40317, 40349, 40350, 40149, 40339, 40105, 40110,
                                             40150, 40269, 40270, 40330, 40331, 40332, 40387};
    static constexpr int32_t vertexColor[] = {40186, 40183, 40308, 40185, 40344, 40345, 40283, 40259};
    static constexpr int32_t edgeColor[] = {40187, 40309, 40279, 40184, 40188};
    static constexpr int32_t spineColor[] = {40229, 40230, 40231, 40307, 40328};
    const auto in = [command](const auto& list) {
        for (int32_t c : list)
            if (c == command)
                return true;
        return false;
    };
    if (in(spineShape))
        return &o->spine_shape;
    if (in(vertexColor))
        return &o->vertex_color_scheme;
    if (in(edgeColor))
        return &o->edge_color_scheme;
    if (in(spineColor))
        return &o->spine_color_scheme;
    return nullptr;
}

void checkCommandItem(tagMainWindow* r, int32_t command, bool on)
{
    if (r && r->host.checkMenuItem)
        r->host.checkMenuItem(command, on);
}

bool displayModeIs(const tagMainWindow& r, int32_t mode)
{
    return r.host.displayMouseMode ? r.host.displayMouseMode() == mode : r.tool == mode;
}

// The model jobs of the Run and Edit menus: the workspace's model with its settings.
struct ModelJob {
    _WorkspaceResource* ws;
    NsError (*run)(NsModel* model, const NsSettings* settings, NsProgress* progress);
};

void modelJobBody(GuiProgressJob* record)
{
    void* a1 = nullptr;
    NsProgress progress;
    guiJobBegin(record, &a1, nullptr, &progress);
    auto* job = static_cast<ModelJob*>(a1);
    const NsError e = job->run(workspaceModel(job->ws), workspaceSettings(job->ws), &progress);
    if (ns_error_is_failure(e))
        guiSetGlobalError(GUI_ERROR_NOMEM);
    guiProgressJobExit(record, ns_error_is_failure(e) ? 1 : 0);
}

// A failed job shows the application's error text; the views are redrawn either way.
void finishModelJob(const NsCommandContext& c, uint32_t result)
{
    if (result != 0 && result != GUI_JOB_BUSY && c.record->host.messageBox)
        c.record->host.messageBox(QString::fromUtf8(guiErrorText(guiGlobalError())), QStringLiteral("QvNeuron"), 0x10);
    guiSetGlobalError(0);
    mainRedrawAll(*c.record);
}

void runModelJob(const NsCommandContext& c, NsError (*run)(NsModel*, const NsSettings*, NsProgress*))
{
    if (!c.record || !c.workspace || !workspaceModel(c.workspace))
        return;
    ModelJob job{c.workspace, run};
    finishModelJob(c, guiRunJob(c.window, modelJobBody, &job));
}

NsCommand core(NsCommandHandler run, NsCommandQuery checked = {})
{
    NsCommand e;
    e.run = std::move(run);
    e.checked = std::move(checked);
    e.owner = "core";
    return e;
}

} // namespace

void nsCommandMouseMode(tagMainWindow& r, int32_t mode, int32_t command, bool menuForm, int32_t notify)
{
    if (!r.workspace)
        return;
    int32_t chosen = mode;
    if (menuForm)
        chosen = r.host.isMenuItemChecked && r.host.isMenuItemChecked(command) ? kToolNone : mode;
    else
        chosen = notify == 1 ? mode : kToolNone;
    if (chosen != kToolNone && displayModeIs(r, chosen)) {
        mainSetButtonState(r, chosen, 1);
        return;
    }
    mainSetTool(r, chosen, menuForm, command);
}

void nsCommandProjection(tagMainWindow& r, int32_t view, bool menuForm)
{
    if (view < 0 || view > 2)
        return;
    mainSetViewPlane(r, view, menuForm, kProjectionCommands[view]);
}

bool nsCommandRadioStep(tagMainWindow* r, int32_t command)
{
    uint32_t* reg = radioRegister(command);
    if (!reg)
        return false;
    if (*reg == uint32_t(command))
        return true;
    checkCommandItem(r, int32_t(*reg), false);
    *reg = uint32_t(command);
    checkCommandItem(r, command, true);
    mainTracerState().needsRedraw = true;
    if (r)
        mainRedrawAll(*r);
    return true;
}

void installDispatcherCommands()
{
    const auto display = NsCommandScope::Display;
    for (int32_t mode = 0; mode < 8; ++mode) {
        const int32_t command = kModeCommands[mode];
        nsRegisterCommand(display, command,
                          core([mode](const NsCommandContext& c) {
                              if (c.record)
                                  nsCommandMouseMode(*c.record, mode, c.command, true, c.notify);
                          }));
        // The tool buttons select their mode; the track button acts like its menu item.
        nsRegisterCommand(display, kNsToolCommandFirst + mode, core([mode, command](const NsCommandContext& c) {
                              if (c.record)
                                  nsCommandMouseMode(*c.record, mode, command, mode == kToolTrack, c.notify);
                          }));
    }
    for (int32_t view = 0; view < 3; ++view) {
        nsRegisterCommand(display, kProjectionCommands[view], core(
                                                                  [view](const NsCommandContext& c) {
                                                                      if (c.record)
                                                                          nsCommandProjection(*c.record, view, true);
                                                                  },
                                                                  [view](const NsCommandContext& c) {
                                                                      return c.record && c.record->viewPlane == view;
                                                                  }));
        nsRegisterCommand(display, 11009 + view, core([view](const NsCommandContext& c) {
                              if (c.record)
                                  nsCommandProjection(*c.record, view, false);
                          }));
    }
    // The image layers of the workspace's views. The check mark follows the layer of the open
    // image, which starts shown: a mark set only by the toggle left "Image" unchecked over a
    // shown image after every open.
    for (const auto& [command, bits] : {std::pair{40009, kWorkspaceImageLayer}, std::pair{40010, 2u}})
        nsRegisterCommand(display, command, core(
                                                [bits = bits](const NsCommandContext& c) {
                                                    if (c.record)
                                                        mainToggleDisplayFlag(*c.record, bits, c.command);
                                                },
                                                [bits = bits](const NsCommandContext& c) {
                                                    return c.workspace && workspaceDisplayFlag(c.workspace, bits) != 0;
                                                }));
    for (uint32_t type = 0; type < 10; ++type)
        nsRegisterCommand(display, kPaletteCommands[type], core([type](const NsCommandContext& c) {
                              if (!c.record)
                                  return;
                              _WorkspaceResource* ws = c.workspace;
                              mainSetPalette(*c.record, type, c.command, [ws](uint32_t t) {
                                  if (!ws)
                                      return;
                                  workspaceSetPaletteType(ws, t);
                                  workspaceBuildPalette(ws);
                              });
                          },
                               [](const NsCommandContext& c) {
                                   // The check mark follows the palette the open image is drawn with.
                                   if (c.workspace)
                                       return mainPaletteCommand(workspacePaletteType(c.workspace)) == c.command;
                                   return mainTracerState().paletteCommand == c.command;
                               }));
    nsRegisterCommand(display, 40013, core([](const NsCommandContext& c) {
                          if (c.record)
                              mainFitDisplay(*c.record);
                      }));
    nsRegisterCommand(display, 40152, core([](const NsCommandContext&) { displayActualPixels(); }));
    nsRegisterCommand(display, 40008, core([](const NsCommandContext& c) { cmdBuildNeurites(c.window, c.workspace); }));
    nsRegisterCommand(display, 40080, core([](const NsCommandContext& c) { cmdBuildSpines(c.window, c.workspace); }));
    nsRegisterCommand(display, 40361, core([](const NsCommandContext& c) {
                          runModelJob(c, ns_model_spines_recompute_attachments);
                      }));
    nsRegisterCommand(display, 40336, core([](const NsCommandContext& c) {
                          runModelJob(c, ns_model_spines_select_on_selected_vertices);
                      }));
    nsRegisterCommand(display, 40333, core([](const NsCommandContext& c) {
                          if (!c.record || !c.workspace || !workspaceModel(c.workspace))
                              return;
                          finishModelJob(c, workspaceRunRecomputeManualSpines(c.window, c.workspace));
                      }));
    for (int32_t command : kFilterCommands)
        nsRegisterCommand(display, command, core([](const NsCommandContext& c) {
                              if (c.workspace)
                                  tracingFilterCommand(c.window, c.workspace, c.command);
                          }));
    nsRegisterCommand(display, 40158, core([](const NsCommandContext& c) {
                          if (c.record)
                              mainSetOptionA(*c.record, true);
                      }, [](const NsCommandContext&) { return mainTracerState().optionA; }));
    nsRegisterCommand(display, 40159, core([](const NsCommandContext& c) {
                          if (c.record)
                              mainSetOptionA(*c.record, false);
                      }, [](const NsCommandContext&) { return !mainTracerState().optionA; }));
    nsRegisterCommand(display, 40244, core([](const NsCommandContext& c) {
                          if (c.record)
                              mainSetOptionB(*c.record, true);
                      }, [](const NsCommandContext&) { return mainTracerState().optionB; }));
    nsRegisterCommand(display, 40243, core([](const NsCommandContext& c) {
                          if (c.record)
                              mainSetOptionB(*c.record, false);
                      }, [](const NsCommandContext&) { return !mainTracerState().optionB; }));
    // "About..." reaches a handler that does nothing.
    nsRegisterCommand(display, 40035, core([](const NsCommandContext&) {}));
    for (const int32_t command : {40298, 40317, 40349, 40350, 40149, 40339, 40105, 40110, 40186, 40183, 40308, 40185,
                                  40344, 40345, 40283, 40259, 40187, 40309, 40279, 40184, 40188, 40229, 40230, 40231,
                                  40307, 40328})
        nsRegisterCommand(display, command,
                          core([](const NsCommandContext& c) { nsCommandRadioStep(c.record, c.command); },
                               [](const NsCommandContext& c) {
                                   const uint32_t* reg = radioRegister(c.command);
                                   return reg && *reg == uint32_t(c.command);
                               }));
    for (const int32_t command : kFlagCommands)
        nsRegisterCommand(display, command,
                          core(
                              [](const NsCommandContext& c) {
                                  NsRenderOptions* o = ns_render_options();
                                  ns_render_options_command(o, uint32_t(c.command));
                                  checkCommandItem(c.record, c.command, ns_render_options_checked(o, uint32_t(c.command)));
                                  if ((c.command == 40265 || c.command == 40266) && c.record) {
                                      mainTracerState().needsRedraw = true;
                                      mainRedrawAll(*c.record);
                                  }
                              },
                              [](const NsCommandContext& c) {
                                  return ns_render_options_checked(ns_render_options(), uint32_t(c.command));
                              }));
}
