// Running a piece of a test in a child process that cannot hang the test or
// take it down: its output captured, its time bounded, how it ended told.
// Used by the hostile-environment tests, which run the programs in odd
// surroundings (no display, full or read-only file systems, FIFOs).
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ChildRun {
    bool finished = false; // ended within the time allowed (else killed)
    bool exited = false;   // ended by exit, not by a signal
    int exit_code = -1;
    int signal = 0;
    std::string output; // standard output and standard error together
};

// Runs body in a forked child whose standard output and error go to a pipe;
// body's result is the child's exit code. Killed after `seconds`.
ChildRun run_bounded(const std::function<int()>& body, int seconds);

// In a child: execs program with args (argv[0] is program) in folder, with
// the environment changed by `set` ("NAME=value") and `unset` (names).
[[noreturn]] void exec_in(const std::string& folder, const std::string& program,
                          const std::vector<std::string>& args, const std::vector<std::string>& set,
                          const std::vector<std::string>& unset);

// In a child: a mount namespace of its own with a tmpfs of `options` (for
// example "size=64k") on folder, seen by this process only. False when the
// system does not allow it (not root, or no namespaces).
bool mount_private_tmpfs(const std::string& folder, const std::string& options);

// In a child: folder, as it is, made read-only for this process only (a
// read-only bind mount in a mount namespace of its own); root cannot write
// it either. False when the system does not allow it.
bool make_read_only(const std::string& folder);

// In a child: becomes the user and group nobody (65534), for tests of
// permissions that root would bypass. False when it cannot.
bool become_nobody();

// One child exit code that says "skip: the system does not allow this".
constexpr int kChildSkipped = 77;
