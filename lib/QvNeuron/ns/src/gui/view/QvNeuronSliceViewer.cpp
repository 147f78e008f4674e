#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceViewer.h"

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nshelp.h"
#include "lib/QvNeuron/ns/src/gui/nskeys.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <cstdint>

namespace {

constexpr int32_t kCmdSliceViewer = 40251;
constexpr int32_t kCmdHelpContents = 40034;

// The ROI's first and last slice as the index compares them: sign-extended to 64 bits.
struct SliceRange {
    uint64_t first, last;
};

bool sliceRecord(tagMainWindow** record, _WorkspaceResource** ws)
{
    *record = mainWindowRecord();
    *ws = *record ? (*record)->workspace : nullptr;
    return *ws != nullptr;
}

SliceRange sliceRange(_WorkspaceResource* ws)
{
    const NsBox3s* roi = workspaceRoi(ws);
    return {uint64_t(int64_t(roi->c1.z)), uint64_t(int64_t(roi->c2.z))};
}

void showSlice(tagMainWindow& r)
{
    workspaceBuildSlice(r.workspace, workspaceOptions().currentSlice.load());
    mainRedrawDisplay(r);
    mainRedrawThreeD(r);
}

// A step of the keys: the new index from the range, or none.
template <typename Step>
void stepSlice(Step step)
{
    tagMainWindow* r;
    _WorkspaceResource* ws;
    if (!workspaceOptions().sliceViewer.load() || !sliceRecord(&r, &ws))
        return;
    uint64_t index = workspaceOptions().currentSlice.load();
    if (!step(sliceRange(ws), &index))
        return;
    workspaceOptions().currentSlice = index;
    showSlice(*r);
}

} // namespace

void toggleSliceViewer()
{
    tagMainWindow* r;
    _WorkspaceResource* ws;
    if (!sliceRecord(&r, &ws))
        return;
    WorkspaceOptions& o = workspaceOptions();
    if (o.sliceViewer.load()) {
        workspaceFreeSlice(ws);
    } else if (ns_error_is_failure(workspaceAllocateSlice(ws))) {
        if (r->host.messageBox)
            r->host.messageBox(QStringLiteral("Not enough memory to create slice viewer."), QStringLiteral("QvNeuron"), 0x40);
        return;
    }
    o.sliceViewer = !o.sliceViewer.load();
    if (r->host.checkMenuItem)
        r->host.checkMenuItem(kCmdSliceViewer, o.sliceViewer.load());
    if (o.sliceViewer.load()) {
        showSlice(*r);
        return;
    }
    mainRedrawDisplay(*r);
    mainRedrawThreeD(*r);
    if (r->host.statusBarSetField)
        r->host.statusBarSetField(2, QString());
}

void showFirstSlice()
{
    stepSlice([](SliceRange s, uint64_t* i) {
        if (*i <= s.first)
            return false;
        *i = s.first;
        return true;
    });
}

void showLastSlice()
{
    stepSlice([](SliceRange s, uint64_t* i) {
        if (*i >= s.last)
            return false;
        *i = s.last;
        return true;
    });
}

void showNextSlice()
{
    stepSlice([](SliceRange s, uint64_t* i) {
        if (*i >= s.last)
            return false;
        ++*i;
        return true;
    });
}

void showPreviousSlice()
{
    stepSlice([](SliceRange s, uint64_t* i) {
        if (*i <= s.first)
            return false;
        --*i;
        return true;
    });
}

void reloadSlice()
{
    tagMainWindow* r;
    _WorkspaceResource* ws;
    if (sliceRecord(&r, &ws))
        showSlice(*r);
}

void installSliceViewerCommands()
{
    // Page Up, Page Down, End and Home while the viewer is on.
    NsKeyHooks& keys = nsKeyHooks();
    keys.sliceViewerOn = [] { return workspaceOptions().sliceViewer.load(); };
    keys.showSlice = [](int step) {
        switch (step) {
        case -1: showPreviousSlice(); break;
        case 1: showNextSlice(); break;
        case 2: showLastSlice(); break;
        case -2: showFirstSlice(); break;
        default: break;
        }
    };
    NsCommand slice;
    slice.owner = "viewer";
    slice.run = [](const NsCommandContext&) { toggleSliceViewer(); };
    slice.checked = [](const NsCommandContext&) { return workspaceOptions().sliceViewer.load(); };
    nsRegisterCommand(NsCommandScope::Display, kCmdSliceViewer, slice);
    nsRegisterCommand(NsCommandScope::Display, kCmdHelpContents, "viewer", [](const NsCommandContext&) { openHelpContents(); });
}
