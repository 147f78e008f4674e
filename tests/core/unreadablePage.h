// A page the process may neither read nor write. A view over it that claims far more elements
// than memory could hold shows, by not crashing, that an operation failed before reading it.
#pragma once

char* unreadablePage();
