#pragma once
// Putting the process back between window tests: every window a test left open is closed as
// the user closes it, and the image documents that outlived their windows go too.

// Closes every window object's window (its own close first, as the close box does, then the
// plain close for windows that keep theirs), runs what the closes left for later, and empties
// the image document list. Main thread; nothing when no application object exists.
void closeAllTestWindows();
