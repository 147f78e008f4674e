#include "image/filters/libraryProbe.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// Whether a file name is the library's: "<name>.so" or a versioned "<name>.so.<version>".
bool probeNameMatches(std::string_view file, std::string_view so)
{
    return file == so || (file.size() > so.size() && file.substr(0, so.size()) == so && file[so.size()] == '.');
}

// Whether the process has the library loaded already (linked to it): its loader found it, though
// the plain "<name>.so" link comes only with a development package.
bool probeLoadedInProcess(const std::string& so)
{
    struct Query {
        const std::string* so;
        bool found = false;
    } query{&so};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* q = static_cast<Query*>(data);
            const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
            const size_t slash = path.rfind('/');
            if (probeNameMatches(slash == std::string_view::npos ? path : path.substr(slash + 1), *q->so))
                q->found = true;
            return q->found ? 1 : 0;
        },
        &query);
    return query.found;
}

bool probeLoads(const std::string& path)
{
    if (void* handle = dlopen(path.c_str(), RTLD_LAZY)) {
        dlclose(handle);
        return true;
    }
    return false;
}

// The versioned files of the library in a folder ("<name>.so.406" and the like), in name order.
std::vector<std::string> probeVersionedFiles(const std::string& folder, const std::string& so)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder.empty() ? std::string("/") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (file != so && probeNameMatches(file, so))
            found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

std::string& libraryProbePrivateFolder()
{
    static std::string folder;
    return folder;
}

void setLibraryProbeProgramFolder(const std::string& programFolder)
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(programFolder) / ".." / "lib" / "qorvane";
    std::string& privateFolder = libraryProbePrivateFolder();
    privateFolder.clear();
    if (!programFolder.empty() && std::filesystem::is_directory(folder, ec))
        privateFolder = std::filesystem::weakly_canonical(folder, ec).string();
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
    const std::string so = std::string(name) + ".so";
    for (int i = 0; i < kLibraryProbeCandidates; ++i) {
        const std::string candidate = libraryProbeCandidate(name, i);
        if (probeLoads(candidate))
            return true;
        // An installed library without its development link: the loader's own search path
        // answers through the libraries the program is linked to, a folder through its
        // versioned files.
        if (i == 0) {
            if (probeLoadedInProcess(so))
                return true;
            continue;
        }
        const std::string folder = candidate.substr(0, candidate.size() - so.size() - 1);
        for (const std::string& versioned : probeVersionedFiles(folder, so))
            if (probeLoads(versioned))
                return true;
    }
    return false;
}
