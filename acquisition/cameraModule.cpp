#include "acquisition/cameraModule.h"

int cameraModuleLaunched() { return 0; }
void cameraModulePanelsMade() {}
int cameraModuleLaunchEnd() { return 0; }
void cameraModuleTerminate() {}
void cameraModuleLoadCopy0(const uint8_t*) {}
void cameraModuleLoadCopy1(const uint8_t*) {}
int cameraModuleSaveCopy0(const uint8_t*) { return 256; }
int cameraModuleSaveCopy1(const uint8_t*) { return 0; }
