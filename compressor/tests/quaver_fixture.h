// Helpers for the compressor's tests: scratch folders, small 8-bit BMP pictures, and
// running the built program.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace quaver_test {

namespace fs = std::filesystem;

// A fresh, empty folder under the system's temporary folder, removed at the end.
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "quaver_test_XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    // Names of the files the folder holds.
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(path))
            names.insert(e.path().filename().string());
        return names;
    }
};

inline void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// An uncompressed 8-bit BMP of width x height, bottom-up rows padded to 4 bytes, with a
// grey ramp palette; pixel (x, y) holds (x + y * 3 + seed) mod 256.
inline void WriteBmp8(const std::string& name, int width, int height, int seed = 0) {
    uint32_t stride = (static_cast<uint32_t>(width) + 3) & ~3u;
    uint32_t data_offset = 14 + 40 + 1024;
    std::vector<uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    put32(b, data_offset + stride * height);
    put32(b, 0);
    put32(b, data_offset);
    put32(b, 40);
    put32(b, static_cast<uint32_t>(width));
    put32(b, static_cast<uint32_t>(height));
    put16(b, 1);
    put16(b, 8);
    put32(b, 0);
    put32(b, stride * height);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 256);
    put32(b, 0);
    for (int i = 0; i < 256; ++i) {
        b.push_back(static_cast<uint8_t>(i));
        b.push_back(static_cast<uint8_t>(i));
        b.push_back(static_cast<uint8_t>(i));
        b.push_back(0);
    }
    for (int row = height - 1; row >= 0; --row)
        for (uint32_t x = 0; x < stride; ++x)
            b.push_back(x < static_cast<uint32_t>(width) ? static_cast<uint8_t>(x + row * 3 + seed) : 0);
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

inline void WriteText(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

struct RunResult {
    int exit_code = -1; // -1 when the program did not end normally
    std::string err;    // what it wrote to standard error
};

inline std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a program from the build's program folder with an argument vector, standard input
// from /dev/null (so questions are answered "no") and standard error captured.
// `while_running`, when given, is called with the process id and the standard error file
// while the program runs; it may signal the process.
template <class F>
RunResult RunProgramWith(const std::string& program, const std::vector<std::string>& args, F while_running) {
    std::string err_file = (fs::temp_directory_path() / "quaver_test_err_XXXXXX").string();
    close(mkstemp(err_file.data()));
    std::string path = std::string(TOOLSET_BIN_DIR) + "/" + program;
    std::vector<char*> argv;
    argv.push_back(path.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    RunResult r;
    if (posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
        while_running(pid, err_file);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.err = ReadFile(err_file);
    std::remove(err_file.c_str());
    return r;
}

inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    return RunProgramWith(program, args, [](pid_t, const std::string&) {});
}

} // namespace quaver_test
