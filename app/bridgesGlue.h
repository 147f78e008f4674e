#pragma once
// The bridges' connections to the desktop: the folder choosers of the Igor Text hand-overs and of
// the workbooks, their Log lines, and the desktop's spreadsheet program that opens workbooks.

void installBridgesGlue();
