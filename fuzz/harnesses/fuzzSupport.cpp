#include "fuzz/harnesses/qvFuzz.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace qvfuzz {

bool quickAnswers = false;

namespace {

// One folder per process, made on first use and removed when the process ends.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvfuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TemporaryFolder& folder()
{
    static TemporaryFolder f;
    return f;
}

} // namespace

std::string temporaryPath(const std::string& name) { return folder().path() + "/" + name; }

std::string writeTemporary(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = temporaryPath(name);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

QUrl temporaryUrl(const std::string& name, const uint8_t* data, size_t size)
{
    return QUrl::fromLocalFile(QString::fromStdString(writeTemporary(name, data, size)));
}

void removeTemporary(const std::string& name) { ::unlink(temporaryPath(name).c_str()); }

std::string writeFolder(const std::string& name, const uint8_t* data, size_t size)
{
    const std::filesystem::path dir = temporaryPath(name);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    size_t at = 0;
    for (int entries = 0; entries < 16 && data && at < size; ++entries) {
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        std::string file(reinterpret_cast<const char*>(data + at + 1), n);
        at += 1 + n;
        for (char& c : file)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
                c = '_';
        size_t length = 0;
        if (at + 2 <= size) {
            length = std::min<size_t>(size_t(data[at] | data[at + 1] << 8), size - at - 2);
            at += 2;
        } else {
            at = size;
        }
        if (!file.empty() && file != "." && file != "..")
            if (FILE* f = std::fopen((dir / file).c_str(), "wb")) {
                if (length)
                    std::fwrite(data + at, 1, length, f);
                std::fclose(f);
            }
        at += length;
    }
    return dir.string();
}

void appendFolderEntry(std::vector<uint8_t>* packed, const std::string& name, const std::vector<uint8_t>& contents)
{
    packed->push_back(uint8_t(name.size()));
    packed->insert(packed->end(), name.begin(), name.end());
    packed->push_back(uint8_t(contents.size() & 0xff));
    packed->push_back(uint8_t(contents.size() >> 8 & 0xff));
    packed->insert(packed->end(), contents.begin(), contents.begin() + std::min<size_t>(contents.size(), 0xffff));
}

std::vector<uint8_t> readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace qvfuzz
