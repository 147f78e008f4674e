#pragma once
// The hooks the application shell calls at launch, at quit and around the camera panels'
// preference records. No camera module is part of the program: they do nothing, and the
// secondary copy of panel 0's record is reported as absent, so nothing beyond the two panel
// records is ever stored.

#include <cstdint>

int cameraModuleLaunched();
void cameraModulePanelsMade();
int cameraModuleLaunchEnd();
void cameraModuleTerminate();
// The secondary copies of the panel records (2,766 bytes each).
void cameraModuleLoadCopy0(const uint8_t* record);
void cameraModuleLoadCopy1(const uint8_t* record);
// Non-zero: no secondary copy is stored.
int cameraModuleSaveCopy0(const uint8_t* record);
int cameraModuleSaveCopy1(const uint8_t* record);
