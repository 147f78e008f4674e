#pragma once
// The trajectory colour selector ("DialogQDTrackerColorSelector"): palette mode with the 23
// materials as colour wells (a click gives the trajectory's palette slot that material), or
// colouring by D through a colour table over dMin .. dMax with a gamma, shown bent by the gamma.
// Changes of the table, the gamma and the palette show at once; Cancel takes them all back.

#include <cstdint>
#include <functional>

class QDotTrackerT;
class QWidget;

// For trajectory `spot` (-1 the garbage trajectory, -2 none: the wells then change nothing).
// `changed` is called after every live change so the views redraw. 0 after OK, 257 after Cancel.
int runQDotColourSelector(QDotTrackerT& tracker, int64_t spot, QWidget* parent, const std::function<void()>& changed);
