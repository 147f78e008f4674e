// Windows made in code for the window-core tests: a window object that records what reaches
// it, hosted by a wincNS on a WindowNS.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/wincNS.h"
#include "ui/windowT.h"

void PrintTo(const QPointF& p, std::ostream* os);
void PrintTo(const QRectF& r, std::ostream* os);

namespace wcore {

// Records commands and calls; answers chosen codes.
class RecWindow : public windowT {
public:
    std::vector<int64_t> commands;          // every record that reached doCommand
    std::map<int64_t, int64_t> answers;     // code -> answer (instead of the default)
    std::function<void(messageT*)> onCommand;
    int requestCloses = 0;
    std::vector<bool> activations;
    bool canDelete = false;
    int idles = 0;
    std::function<void()> onIdle;
    bool exportImage = true;
    bool copyText = false;
    bool ownClose = false;

    int64_t doCommand(messageT* m) override;
    void requestClose() override { ++requestCloses; }
    bool activate(bool main) override;
    bool deleteSelection() override { return canDelete; }
    void idle() override;
    bool canExportImage() override;
    bool canCopyText() override { return copyText; }
    bool hasOwnClose() override { return ownClose; }
    int count(int64_t code) const;
};

// A window object on a window of the given content rectangle (screen coordinates).
template <class W = RecWindow>
W* openWindow(const QRectF& content = QRectF(100, 100, 300, 200),
              uint32_t style = WindowNS::Titled | WindowNS::Closable | WindowNS::Resizable)
{
    auto* w = new W;
    auto* c = new wincNS;
    c->initWithWindow(new WindowNS(content, style), w);
    return w;
}

// Runs deferred deletions (controllers released by close).
void flushDeletes();

// Spins the event loop and the main queue until `done` or 20 s pass.
bool spinUntil(const std::function<bool()>& done);

// Leaves the program-wide flags as a fresh program has them.
struct FlagsGuard {
    ~FlagsGuard();
};

} // namespace wcore
