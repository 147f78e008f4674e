#include "app/seqImageF0Panel.h"

#include "app/BioImageWindow.h"
#include "app/ResultWindow.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "platform/gui/WindowNS.h"
#include "app/fileOpenPanel.h"
#include "ratio/DovekSettingsForm.h"
#include "ratio/HighImageDialogForm.h"
#include "ratio/SweepLoad.h"
#include "ratio/view/DovekSettingsDialog.h"
#include "core/fileT.h"
#include "app/model/openerTable.h"

#include <QFileInfo>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

namespace {

// A panel's packet list is built on a worker thread, one build at a time; what it compares the
// packets with and the scratch image that takes each header are set up and dropped on the main
// thread around the panel's run.
struct PacketPanelState {
    std::mutex lock;
    // Whether the scratch image (a packet's header read in) is listed; none while not served.
    std::function<bool(SeqImageOffline& scratch)> accepts;
    std::unique_ptr<SeqImageOffline> scratch;

    void serve(std::function<bool(SeqImageOffline&)> test)
    {
        std::unique_ptr<SeqImageOffline> old;
        std::lock_guard<std::mutex> g(lock);
        accepts = std::move(test);
        old = std::move(scratch);
        if (accepts)
            scratch = std::make_unique<SeqImageOffline>(1);
    }
    bool shows(const void* header)
    {
        if (!header)
            return false;
        std::lock_guard<std::mutex> g(lock);
        if (!accepts || !scratch)
            return false;
        // The scratch image takes the header and the parameters in the packet's byte order.
        NativeImagePacket packet(scratch.get());
        if (packet.getHeader(static_cast<const ElOpHeader*>(header)) != 0 ||
            packet.mode != NativeImagePacket::kImageMode)
            return false;
        return accepts(*scratch);
    }
};
PacketPanelState& f0PanelState()
{
    static PacketPanelState state;
    return state;
}
PacketPanelState& sweepPanelState()
{
    static PacketPanelState state;
    return state;
}

bool f0PanelNameEndsWith(fileT* file, const char* suffix)
{
    if (!file)
        return false;
    return file->fileName().endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

} // namespace

bool seqF0PanelShowsFile(fileT* file, int isFile, uint32_t type, uint32_t)
{
    if (!isFile)
        return true;
    if (type == opener::kTypeAdData || type == opener::kTypePreference)
        return false;
    return !f0PanelNameEndsWith(file, ".dta");
}

bool seqReferencePanelShowsFile(fileT* file, int isFile, uint32_t type, uint32_t)
{
    if (!isFile || type == opener::kTypeImage)
        return true;
    return f0PanelNameEndsWith(file, ".dts") || f0PanelNameEndsWith(file, ".dtf");
}

void seqF0PanelServe(SeqImageOffline* seq)
{
    f0PanelState().serve(seq ? std::function<bool(SeqImageOffline&)>(
                                   [seq](SeqImageOffline& scratch) { return seq->isSameFormat(&scratch); })
                             : nullptr);
}

bool seqF0PanelShowsPacket(const void* header) { return f0PanelState().shows(header); }

void highImageSweepPanelServe(SeqImageOnDisk* image, int refused)
{
    sweepPanelState().serve(image ? std::function<bool(SeqImageOffline&)>([image, refused](SeqImageOffline& scratch) {
        return (compareImageGeometry(image, &scratch) & refused) == 0;
    })
                                  : nullptr);
}

bool highImageSweepPanelShowsPacket(const void* header) { return sweepPanelState().shows(header); }

namespace {

QString dovekPanelPath(fileT* file)
{
    if (!file)
        return QString();
    fileT copy(*file);
    copy.setupURL();
    return copy.url.toLocalFile();
}

// The Dovek set's panels: the runs of a series (a ".pic" with its ".elc"), or the lone pictures
// (full frame images).
bool dovekPanelShowsRun(fileT* file, int isFile, uint32_t, uint32_t)
{
    return !isFile || classifyDovekFile(dovekPanelPath(file)) == 2;
}

bool dovekPanelShowsPicture(fileT* file, int isFile, uint32_t, uint32_t)
{
    return !isFile || classifyDovekFile(dovekPanelPath(file)) == 1;
}

} // namespace

void installSeqImageCompanionPanels()
{
    DovekSettingsForm::fileChooser() = [](const QString& title, bool several, QStringList* chosen) -> statusT {
        std::vector<std::unique_ptr<PacketLocation>> list;
        const QByteArray message = title.toUtf8();
        const statusT st = runFileOpenPanel(&list, !several,
                                            title == QLatin1String("Open a full frame image") ? dovekPanelShowsPicture
                                                                                              : dovekPanelShowsRun,
                                            nullptr, nullptr, message.isEmpty() ? nullptr : message.constData(), QUrl());
        for (const std::unique_ptr<PacketLocation>& p : list)
            if (p)
                *chosen << p->fileWithURL().url.toLocalFile();
        return st;
    };
    dovekSettingsDialogRunner() = [](DovekSettingsForm& form) { return runDovekSettingsDialog(form, nullptr); };
    DovekImage::logWriter() = [](const QString& text) { ResultWindow::shared().appendText(true, text); };
    SeqImageOffline::f0Chooser() = [](SeqImageOffline* seq, std::unique_ptr<PacketLocation>* chosen) -> statusT {
        std::vector<std::unique_ptr<PacketLocation>> list;
        seqF0PanelServe(seq);
        const statusT st = runFileOpenPanel(&list, true, seqF0PanelShowsFile, seqF0PanelShowsPacket, nullptr,
                                            "Choose an F0 image", QUrl());
        seqF0PanelServe(nullptr);
        if (st == 0 && !list.empty())
            *chosen = std::move(list.front());
        return st;
    };
    SeqImageOffline::RefImage::chooser() = [](const QString& folder, std::unique_ptr<PacketLocation>* chosen) -> statusT {
        std::vector<std::unique_ptr<PacketLocation>> list;
        const statusT st = runFileOpenPanel(&list, true, seqReferencePanelShowsFile, nullptr, nullptr, nullptr,
                                            folder.isEmpty() ? QUrl() : QUrl::fromLocalFile(folder));
        if (st == 0 && !list.empty())
            *chosen = std::move(list.front());
        return st;
    };
    // The sweeps of an off-line ratio sequence's dialog: records of the program's image files.
    // A baseline, autofluorescence or averaged sweep is chosen among the records of the data's
    // geometry only.
    HighImageDialogForm::sweepChooser() = [](bool several, std::vector<SweepRef>* chosen) -> statusT {
        std::vector<std::unique_ptr<PacketLocation>> list;
        const HighImageDialogForm::SweepPanelReference reference = HighImageDialogForm::sweepPanelReference();
        highImageSweepPanelServe(reference.image, reference.refused);
        const statusT st = runFileOpenPanel(&list, !several, seqReferencePanelShowsFile,
                                            reference.image ? highImageSweepPanelShowsPacket : nullptr, nullptr,
                                            nullptr, QUrl());
        highImageSweepPanelServe(nullptr, 0);
        for (const std::unique_ptr<PacketLocation>& p : list)
            if (p) {
                SweepRef r;
                r.path = p->fileWithURL().url.toLocalFile();
                r.position = p->fpos;
                r.dataId = p->dataIDString().left(10);
                chosen->push_back(r);
            }
        return st;
    };
    SeqImageOffline::hasOpenWindow() = [](SeqImageOnDisk* image) {
        BioImageWindow* w = BioImageWindow::windowFor(image);
        return w && w->window();
    };
    SeqImageOffline::windowVisibility() = [](SeqImageOnDisk* image, bool visible) {
        BioImageWindow* w = BioImageWindow::windowFor(image);
        WindowNS* window = w ? w->window() : nullptr;
        if (!window)
            return;
        if (visible)
            window->orderFront();
        else
            window->orderOut();
    };
}
