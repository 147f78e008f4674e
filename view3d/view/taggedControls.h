#pragma once
// The controls of a 3-D window or dialog, found by their tag.

#include <map>

template <typename T>
T* taggedControl(const std::map<int, T*>& controls, int tag)
{
    const auto it = controls.find(tag);
    return it == controls.end() ? nullptr : it->second;
}
