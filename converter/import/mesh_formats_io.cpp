/*
 * Gives assimp a file system and a logger for one load. BesideModelIO serves the model's own path
 * from bytes already in memory. It reads any other requested file whole and read-only, but only
 * when path_beside_model places it inside the model's folder. Both compare paths only after
 * slashed has normalised them. ErrorLogger keeps error messages in an AssimpErrorLog between
 * start_assimp_error_log and stop_assimp_error_log, and one_line squeezes a message into a console
 * line.
 */
#include "converter/import/mesh_formats_io.h"

#include <sys/stat.h>

#include <assimp/DefaultLogger.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Logger.hpp>
#include <assimp/MemoryIOWrapper.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/file_search.h"
#include "common/path_text.h"

namespace {

// Files a model names (buffers, material libraries) larger than this are no
// part of a unit model.
constexpr size_t kMaxBesideFile = size_t(1) << 30;

// Example: "a\.\b//c" first becomes "a/./b//c", then "a/b/c". A "./" is skipped only at the start
// or right after a slash, and a slash that follows a slash is dropped.
std::string slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    // "dir//name" and "dir/./name" name "dir/name".
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/' && !out.empty() && out.back() == '/') continue;
        if (path[i] == '.' && (out.empty() || out.back() == '/') && i + 1 < path.size() &&
            path[i + 1] == '/') {
            ++i;
            continue;
        }
        out += path[i];
    }
    return out;
}

class BesideModelIO : public Assimp::IOSystem {
  public:
    BesideModelIO(const char* model_path, const uint8_t* data, size_t size)
        : model_path_(slashed(model_path)), data_(data), size_(size) {}

    bool Exists(const char* file) const override {
        if (file == nullptr) return false;
        const std::string path = slashed(file);
        // The model's own path answers true before any stat, since its bytes are served from
        // memory.
        if (path == model_path_) return true;
        if (!path_beside_model(model_path_, path)) return false;
        struct stat info;
        const std::string found = resolve_path_case(path);
        // The path goes through resolve_path_case here just as in Open, so Exists and Open look at
        // the same file. Only a regular file counts.
        return stat(found.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }

    char getOsSeparator() const override { return '/'; }

    Assimp::IOStream* Open(const char* file, const char* mode) override {
        // Any mode with w, a or + is refused, so no file is ever opened for writing.
        if (file == nullptr || mode == nullptr || std::strpbrk(mode, "wa+") != nullptr) return nullptr;
        const std::string path = slashed(file);
        if (path == model_path_) return new Assimp::MemoryIOStream(data_, size_, false);
        if (!path_beside_model(model_path_, path)) return nullptr;
        FILE* f = std::fopen(resolve_path_case(path).c_str(), "rb");
        if (f == nullptr) return nullptr;
        struct stat info;
        // The fstat is of the opened file itself, not of its name. Directories and files over 1
        // GiB are refused.
        if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode) || size_t(info.st_size) > kMaxBesideFile) {
            std::fclose(f);
            return nullptr;
        }
        const size_t size = size_t(info.st_size);
        // One byte is allocated for an empty file so the array is never zero-sized. The stream
        // gets the count actually read, which may be short, and true hands it the buffer.
        uint8_t* bytes = new uint8_t[size > 0 ? size : 1];
        const size_t got = std::fread(bytes, 1, size, f);
        std::fclose(f);
        return new Assimp::MemoryIOStream(bytes, got, true);
    }

    void Close(Assimp::IOStream* stream) override { delete stream; }

  private:
    std::string model_path_;
    const uint8_t* data_;
    size_t size_;
};

class ErrorLogger : public Assimp::Logger {
  public:
    explicit ErrorLogger(AssimpErrorLog* log) : Assimp::Logger(Assimp::Logger::NORMAL), log_(log) {}
    bool attachStream(Assimp::LogStream*, unsigned int) override { return false; }
    bool detachStream(Assimp::LogStream*, unsigned int) override { return false; }

  private:
    void OnDebug(const char*) override {}
    void OnVerboseDebug(const char*) override {}
    void OnInfo(const char*) override {}
    void OnWarn(const char*) override {}
    // Once 100 errors are kept, later ones are dropped, so a file that errors in a loop cannot
    // grow the list.
    void OnError(const char* message) override {
        if (message != nullptr && log_->errors.size() < 100) log_->errors.push_back(message);
    }
    AssimpErrorLog* log_;
};

} // namespace

bool path_beside_model(const std::string& model_path, const std::string& asked) {
    if (asked.find("://") != std::string::npos) return false; // a URL, even one that looks like a path
    const std::string path = slashed(asked);
    const std::string folder = path_directory_part(slashed(model_path));
    if (path.compare(0, folder.size(), folder) != 0) return false;
    const std::string rest = path.substr(folder.size());
    if (rest.empty() || rest[0] == '/' || rest.back() == '/' || rest.find("://") != std::string::npos)
        return false;
    size_t start = 0;
    // Walks every slash-separated segment, including the last one (start may reach size), and
    // refuses any segment that is exactly "..". For a model in "m/", "m/tex/../x" fails while
    // "m/..a" passes.
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        if (rest.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

Assimp::IOSystem* make_beside_model_io(const char* model_path, const uint8_t* data, size_t size) {
    return new BesideModelIO(model_path, data, size);
}

void start_assimp_error_log(AssimpErrorLog* log) {
    Assimp::DefaultLogger::set(new ErrorLogger(log));
}

void stop_assimp_error_log() {
    // Deletes our logger and puts assimp's silent one back.
    Assimp::DefaultLogger::set(nullptr);
}

std::string one_line(const std::string& message) {
    std::string out;
    for (char c : message) {
        // Control characters, DEL and spaces are blanks. A blank is added only after a non-blank,
        // so runs collapse and leading blanks vanish: "  a\n\tb " gives "a b".
        const bool blank = static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ' ';
        if (blank) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
        // The loop stops once 200 characters are kept. A trailing blank, from the cut or from the
        // input, is trimmed below.
        if (out.size() >= 200) break;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}
