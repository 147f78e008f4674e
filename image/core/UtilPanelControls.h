#pragma once
// What an image sees of the image side panel: the controls it fills when the panel refreshes and
// reads when one of them acts, addressed by their tags. The panel itself knows nothing of an
// image's display modes, channels or ranges; the image asks it to show them through this.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <vector>

class ImageBase;

class UtilPanelControls {
public:
    // One item of a pop-up: a title and a tag; a separator has the tag kSeparator.
    struct MenuItem {
        QString title;
        int64_t tag = 0;
        bool enabled = true;
        bool checked = false;
    };
    // Both lie outside the 16-bit colour-table numbers: a file's own tables are numbered -1,
    // -2, ... (one per channel) and are items of the colour-table pop-up like any other.
    static constexpr int64_t kSeparator = INT64_MIN;
    // The colour-table pop-up's last item, which opens the colour-table editor.
    static constexpr int64_t kEditLutItem = INT64_MIN + 1;
    // States of a channel button: left out of the Merge, shown, the channel being edited.
    enum ChannelState { kChannelOff = 0, kChannelOn = 1, kChannelCurrent = 2 };

    virtual ~UtilPanelControls() = default;
    virtual void setControlText(int64_t tag, const QString& text) = 0;
    virtual void setControlShown(int64_t tag, bool shown) = 0;
    virtual void setControlEnabled(int64_t tag, bool enabled) = 0;
    virtual void setControlOn(int64_t tag, bool on) = 0;
    virtual bool isControlOnNow(int64_t tag) = 0;
    // Rebuilds a pop-up and selects the item with `selectedTag` (none when no item has it).
    virtual void setMenuItems(int64_t tag, const std::vector<MenuItem>& items, int64_t selectedTag) = 0;
    // The tag of the pop-up's selected item; kSeparator when none is selected.
    virtual int64_t selectedItemTag(int64_t tag) = 0;
    virtual void setChannelButtonState(int64_t tag, ChannelState state) = 0;
    // The belt of the colour table and its histogram strip are drawn again.
    virtual void redrawLutView() = 0;
    // Runs the display-range dialog on the image's record in force: 0 OK (range stored), 257
    // Cancel, 256 when it cannot be shown, 270 where the panel has no such dialog.
    virtual statusT editDispRange(ImageBase& image)
    {
        (void)image;
        return 270;
    }
    // The number a field shows (0 for a control without a number).
    virtual double controlValue(int64_t tag)
    {
        (void)tag;
        return 0;
    }
    // Runs the outlier-filter dialog on a channel's radius and threshold, through the
    // preferences "BioImageFilterOutlierRadius" and "BioImageFilterOutlierThres": 0 OK (both
    // read back), 257 Cancel (untouched), 270 where the panel has no such dialog.
    virtual statusT editOutlierFilter(int32_t& radius, float& threshold)
    {
        (void)radius;
        (void)threshold;
        return 270;
    }
    // Runs the colour-table editor on the image's tables: 0 OK, 257 Cancel, 270 where the panel
    // has no editor.
    virtual statusT editColorTables(ImageBase& image)
    {
        (void)image;
        return 270;
    }
    // A status of what a control did, shown to the user (0 shows nothing).
    virtual void showStatus(int status) = 0;
};
