#include "fuzz/harnesses/qvFuzz.h"

#include <QString>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace qvfuzz {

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

std::vector<uint8_t> readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace qvfuzz
