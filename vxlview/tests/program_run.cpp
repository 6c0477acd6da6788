/*
 * Starts a program with posix_spawn, sending its standard error to stderr.txt in the given folder
 * and discarding standard output. It waits for the program to end, reads that file back into
 * `errors`, then deletes the file. When the spawn itself fails, exit_code stays -1 and errors
 * stays empty.
 */
#include "program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

extern char** environ;

ProgramRun run_program(const std::vector<std::string>& args, const std::string& folder_for_output) {
    ProgramRun run;
    const std::string err_path = folder_for_output + "stderr.txt";
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so args[0] must be a path to the program.
    const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return run;
    int status = 0;
    // Retries until waitpid succeeds, for example after an interruption by a signal.
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A program killed by a signal reports 128 plus the signal number, so a crash never matches an
    // expected exit code below 128.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(err_path);
    std::stringstream text;
    text << in.rdbuf();
    run.errors = text.str();
    std::remove(err_path.c_str());
    return run;
}
