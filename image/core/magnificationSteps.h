#pragma once
// The magnification steps of an image window in percent, 1 % to 3000 %: the window's zoom field
// lists them, the zoom keys step through them, and so does the side panel's magnification field
// when it is slid or wheeled. int32_t, as the slide text field takes an integer list.

#include <cstdint>

inline constexpr int32_t kMagnificationSteps[20] = {1,   5,   10,  20,  50,  100,  200,  300,  400,  500,
                                                    600, 700, 800, 900, 1000, 1200, 1500, 2000, 2500, 3000};
