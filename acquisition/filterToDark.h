#pragma once
// Every acquisition ends with the shared filter drive, when one is in use, back at its dark
// position (filter 0).
void filterToDark();
