#pragma once
// The image side panel as an image sees it, recording the texts written and the colour-table
// redraws.

#include "image/core/UtilPanelControls.h"

#include <map>

class UtilPanelRecorder : public UtilPanelControls {
public:
    std::map<int64_t, QString> texts;
    int lutRedraws = 0;
    void setControlText(int64_t tag, const QString& text) override { texts[tag] = text; }
    void setControlShown(int64_t, bool) override {}
    void setControlEnabled(int64_t, bool) override {}
    void setControlOn(int64_t, bool) override {}
    bool isControlOnNow(int64_t) override { return false; }
    void setMenuItems(int64_t, const std::vector<MenuItem>&, int64_t) override {}
    int64_t selectedItemTag(int64_t) override { return kSeparator; }
    void setChannelButtonState(int64_t, ChannelState) override {}
    void redrawLutView() override { ++lutRedraws; }
    void showStatus(int) override {}
};
