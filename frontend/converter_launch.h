// Starting the converter: detached, with an argument vector (never a shell
// string, so no file name can change what runs), in the front end's own
// directory, optionally inside a terminal window that shows its progress.
//
// Failures come back as the small result numbers of the Windows shell's
// "open" call, which the form turns into its error texts:
//   2  the program does not exist           5  it exists but cannot be run
//   3  its directory does not exist         8  out of memory or processes
//   11 not a program the system can run     32 any other failure
// Any number above 32 means the program was started.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

constexpr int kLaunchStarted = 33;

// The result number for an errno value of a failed start.
int shell_result_from_errno(int err);

// "ShellExecute error #" + result + ": " + the text for that result;
// file is the file name the form asked to open.
std::string shell_error_message(int result, const std::string& file);

// Where the converter's progress is shown.
struct ConsoleChoice {
    bool has_terminal = false; // the front end's own output goes to a terminal
    bool has_display = false;  // a window system is reachable
};

// The terminal program and its arguments to put in front of the converter's
// command, or an empty list to run the converter without a window of its
// own: a front end started from a terminal shares it with the converter, and
// without a display or a terminal emulator there is nowhere to open one.
// find_program(name) gives the full path of a program in PATH or "".
std::vector<std::string> console_command(const ConsoleChoice& choice,
                                         std::string (*find_program)(const std::string& name));

// The choice for this process: standard output and the DISPLAY and
// WAYLAND_DISPLAY variables.
ConsoleChoice this_process_console();

// Whether the system can run the program: a script ("#!"), or an ELF file
// for this machine's word size, byte order and processor. A file that is
// executable but not readable is given the benefit of the doubt. (Programs
// of other machines that an emulator registered with the kernel would run
// are not looked for.)
bool runs_on_this_machine(const std::string& program);

// Full path of an executable file named name in PATH, or "".
std::string find_in_path(const std::string& name);

// How a started program ended, set once from the thread that waits for it.
struct ProgramEnd {
    std::atomic<bool> ended{false};
    std::atomic<int> status{0}; // the wait status
};

// What the form calls to start a program; the tests replace it.
class ConverterStarter {
  public:
    virtual ~ConverterStarter() = default;
    // Starts directory + file with parameters (one argument when not empty),
    // directory as the working directory, and returns at once: kLaunchStarted
    // or a failure number (see above).
    virtual int start(const std::string& file, const std::string& parameters,
                      const std::string& directory) = 0;
    // The same, and `end` is set when the program (or the terminal window
    // it runs in) has ended. A starter that cannot tell never sets it.
    virtual int start_watched(const std::string& file, const std::string& parameters,
                              const std::string& directory, std::shared_ptr<ProgramEnd> end) {
        (void)end;
        return start(file, parameters, directory);
    }
    // Starts a program that opens a window of its own, so no terminal window
    // is put in front of it.
    virtual int start_windowed(const std::string& file, const std::string& parameters,
                               const std::string& directory) {
        return start(file, parameters, directory);
    }
};

// The real starter. console: the terminal command from console_command
// (empty: no terminal window).
class SpawnStarter : public ConverterStarter {
  public:
    explicit SpawnStarter(std::vector<std::string> console) : console_(std::move(console)) {}
    int start(const std::string& file, const std::string& parameters, const std::string& directory) override;
    int start_watched(const std::string& file, const std::string& parameters, const std::string& directory,
                      std::shared_ptr<ProgramEnd> end) override;
    int start_windowed(const std::string& file, const std::string& parameters,
                       const std::string& directory) override;

  private:
    int start_with(const std::vector<std::string>& console, const std::string& file,
                   const std::string& parameters, const std::string& directory,
                   std::shared_ptr<ProgramEnd> end);
    std::vector<std::string> console_;
};
