// Runs a program of ours with an argument vector and collects its exit code
// and what it wrote to standard error.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    int exit_code = -1;
    std::string errors;
};

ProgramRun run_program(const std::vector<std::string>& args, const std::string& folder_for_output);
