// Writes the first corpus of a harness into a folder:
//   qv_fuzz_seeds <harness> <folder> [samples folder]
// the seeds its own writers make (seed-<n>), and the sample files of other programs that suit it
// (at most 1 MiB each, so that a run stays quick). The Nihon Kohden harness takes a recording's
// four files in one input; each sample recording is packed that way.
#include "fuzz/harnesses/qvFuzz.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr uintmax_t kLargestSample = 1 << 20;

bool put(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return true;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void appendLength(std::vector<uint8_t>& out, size_t n)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(n >> (8 * i)));
}

// EEG, LOG and PNT with their lengths in front, then the 21E.
std::vector<uint8_t> packNihonKohden(const fs::path& eeg)
{
    std::vector<uint8_t> out;
    std::vector<std::vector<uint8_t>> parts;
    for (const char* ext : {".EEG", ".LOG", ".PNT", ".21E"})
        parts.push_back(qvfuzz::readFileBytes(fs::path(eeg).replace_extension(ext).string()));
    for (int i = 0; i < 3; ++i)
        appendLength(out, parts[size_t(i)].size());
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <harness> <folder> [samples folder]\n", argv[0]);
        return 2;
    }
    const QvFuzzHarness* h = qvFuzzHarness(argv[1]);
    if (!h) {
        std::fprintf(stderr, "no harness \"%s\"\n", argv[1]);
        return 2;
    }
    const fs::path folder = argv[2];
    int n = 0;
    for (const std::vector<uint8_t>& seed : h->seeds())
        if (put(folder / ("seed-" + std::to_string(++n)), seed) == false)
            return 1;
    if (argc < 4 || !fs::is_directory(argv[3])) {
        std::printf("%d\n", n);
        return 0;
    }
    std::istringstream suffixes(h->sampleSuffixes);
    std::vector<std::string> wanted;
    for (std::string s; suffixes >> s;)
        wanted.push_back(s);
    const bool nihonKohden = std::string(h->name) == "nihonkohden";
    std::error_code ec;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(argv[3], ec)) {
        if (!e.is_regular_file() || e.file_size() > kLargestSample)
            continue;
        const std::string ext = lower(e.path().extension().string());
        const std::string name = "sample-" + e.path().filename().string();
        if (nihonKohden && ext == ".eeg") {
            n += put(folder / name, packNihonKohden(e.path()));
        } else if (std::find(wanted.begin(), wanted.end(), ext) != wanted.end()) {
            fs::copy_file(e.path(), folder / name, fs::copy_options::overwrite_existing, ec);
            n += !ec;
        }
    }
    std::printf("%d\n", n);
    return 0;
}
