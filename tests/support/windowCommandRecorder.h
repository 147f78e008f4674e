#pragma once
// A window that records the command codes every window hears (broadcasts and posted messages),
// for tests of who tells the other windows what.

#include "platform/gui/WindowNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "ui/dialogT.h"
#include "ui/messageT.h"

#include <QRectF>

#include <algorithm>
#include <cstdint>
#include <vector>

class WindowCommandRecorder : public dialogT {
public:
    WindowCommandRecorder() : dialogT(registerNib()) {}
    std::vector<int64_t> codes;
    int64_t doCommand(messageT* msg) override
    {
        codes.push_back(msg->code);
        return 0;
    }
    int count(int64_t code) const { return int(std::count(codes.begin(), codes.end(), code)); }

private:
    static const char* registerNib()
    {
        nibNS::registerNib("WindowCommandRecorder", [](WindowControllerNS*) {
            return new WindowNS(QRectF(10, 10, 100, 80), WindowNS::Titled | WindowNS::Closable);
        });
        return "WindowCommandRecorder";
    }
};
