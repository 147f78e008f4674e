#include "image/filters/libraryProbe.h"

#include <dlfcn.h>

std::string& libraryProbePrivateFolder()
{
    static std::string folder;
    return folder;
}

std::string libraryProbeCandidate(const char* name, int index)
{
    const std::string base = std::string(name ? name : "") + ".so";
    switch (index) {
    case 0:
        return base;
    case 1:
        return "/usr/local/lib/" + base;
    case 2:
        return "/opt/local/lib/" + base;
    default:
        return libraryProbePrivateFolder() + "/" + base;
    }
}

bool isLibInstalled(const char* name)
{
    if (!name || !*name)
        return false;
    for (int i = 0; i < kLibraryProbeCandidates; ++i) {
        if (void* handle = dlopen(libraryProbeCandidate(name, i).c_str(), RTLD_LAZY)) {
            dlclose(handle);
            return true;
        }
    }
    return false;
}
