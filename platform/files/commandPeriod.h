// The process-wide Command-period state.
//
// On the Mac, long file loops polled the keyboard for Command-period between pieces.
// Here the GUI's key handling sets the flag while Ctrl+period is held (and clears it on
// release or when the program loses the keyboard); file loops on any thread ask
// `commandPeriodDown` between pieces. A loop running on the main thread keeps the event
// loop from delivering the key, so the GUI may also install a poll function that asks
// the display server for the keyboard state directly.
#pragma once

// Sets or clears the flag. Safe from any thread.
void setCommandPeriodDown(bool down);

// True while the flag is set, or when the installed poll function answers true.
// Safe from any thread.
bool commandPeriodDown();

// Installs (or, with nullptr, removes) a function that reports whether Command-period
// is held right now. It is called from whatever thread tests the state.
void setCommandPeriodPoll(bool (*poll)());
