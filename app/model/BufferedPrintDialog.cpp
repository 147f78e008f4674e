#include "app/model/BufferedPrintDialog.h"

BufferedPrintDialog::BufferedPrintDialog()
{
    gridCounts[0] = 3;
    gridCounts[1] = 6;
    oneChannelPanel = true;
    detailedFrame = true;
    furtherSwitch = true;
    gridInPanels = false;
    pageLabel = true;
}

BufferedPrintDialog::~BufferedPrintDialog() = default;

BufferedPrintDialog& BufferedPrintDialog::shared()
{
    static BufferedPrintDialog buffer;
    return buffer;
}

void BufferedPrintDialog::prepareAtLaunch()
{
    if (pageSetUp)
        return;
    startPage();
    pageSetUp = true;
    advanceFrame();
}

bool BufferedPrintDialog::fillPrefRecord(uint32_t, int16_t, std::vector<uint8_t>& block)
{
    block = fillPageSettings();
    return true;
}

void BufferedPrintDialog::takePrefRecord(uint32_t, int16_t, const std::vector<uint8_t>& block)
{
    takePageSettings(block);
}
