#pragma once
// Giving an image made from another (a filter's result, image arithmetic, a rotated copy) the
// display settings of its source.

class SeqImageOnDisk;

// Copies each of the source's ten display records into the same record of the target, then
// chooses the target's record and colour table for its display mode again (without that the
// target kept drawing through the table it had before).
void copyDispParamsTo(const SeqImageOnDisk& source, SeqImageOnDisk& target);
