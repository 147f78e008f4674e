#pragma once
// A folder of this user's own inside a shared one (the temporary folder): files with fixed names
// go there, so that another user cannot put a link or a file of theirs under such a name
// beforehand, nor read what the program leaves there.

#include <string>

// Makes `parent`/`leaf` with mode 0700 unless it stands, and gives its path once it is a real
// folder (no link) owned by this user and closed to others (group and other bits are taken away
// when present); empty otherwise.
std::string privateFolderIn(const std::string& parent, const std::string& leaf);
