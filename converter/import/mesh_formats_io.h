// What assimp may touch during a load: the files it may open (the model,
// served from the bytes already read, and files inside the model's folder,
// read only), and its log (errors kept for the console, nothing else).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Assimp {
class IOSystem;
}

// A file system for one load: the model at model_path is served from
// data (which must outlive the load); any other path must lie inside the
// model's folder (no absolute path elsewhere, no "..", no URL) and is read
// whole into memory when opened. Nothing is ever written. Owned by the
// Importer it is handed to.
Assimp::IOSystem* make_beside_model_io(const char* model_path, const uint8_t* data, size_t size);

// Whether a path assimp asks for lies inside the folder of model_path (or is
// the model itself).
bool path_beside_model(const std::string& model_path, const std::string& path);

// Collects the error messages assimp logs while it lives; other messages are
// dropped. One at a time.
struct AssimpErrorLog {
    std::vector<std::string> errors;
};
void start_assimp_error_log(AssimpErrorLog* log);
void stop_assimp_error_log();

// A message as one console line: control characters become blanks, runs of
// blanks one blank, and it is cut to at most 200 characters.
std::string one_line(const std::string& message);
