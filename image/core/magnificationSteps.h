#pragma once
// The magnification steps of an image window in percent, 1 % to 3000 %: the window's zoom field
// lists them, the zoom keys step through them, and so does the side panel's magnification field
// when it is slid or wheeled. int32_t, as the slide text field takes an integer list.

#include <cstdint>

inline constexpr int32_t kMagnificationSteps[20] = {1,   2,   5,   10,  15,  20,  25,  33,   50,   67,
                                                    75,  100, 150, 200, 300, 400, 600, 800, 1600, 3000};
