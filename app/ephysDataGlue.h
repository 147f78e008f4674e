#pragma once
// Connects the experiment data records to the shell: the open panel's packet list is read
// through the data-record base (the packets of any packet file of the program), and the A/D
// peak measures' shared settings are kept in preference record 2114.

// Installs the packet list reader of the open panel and the owner of preference record 2114.
void installEphysDataGlue();
