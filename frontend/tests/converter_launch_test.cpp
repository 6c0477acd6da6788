// Starting the converter: the failure numbers and texts, the terminal
// window choice, and real starts of small stand-in programs.
#include <sys/stat.h>

#include <QtTest>
#include <cerrno>
#include <chrono>
#include <set>
#include <thread>

#include "form_fixture.h"

Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

std::set<std::string> g_programs; // what the fake PATH search finds

std::string fake_find(const std::string& name) {
    return g_programs.count(name) ? "/usr/bin/" + name : std::string();
}

void write_script(const std::string& path, const std::string& body, mode_t mode = 0755) {
    write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), mode);
}

// Waits for a file the detached child writes; the child runs on its own.
std::string wait_for(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        std::string text = slurp(path);
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "timed out";
}

} // namespace

class ConverterLaunchTest : public QObject {
    Q_OBJECT

  private slots:
    void errorMessages_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("0") << 0 << "ShellExecute error #0: Out of memory/resources";
        QTest::newRow("2") << 2 << "ShellExecute error #2: File \"brickcast\" not found";
        QTest::newRow("3") << 3 << "ShellExecute error #3: Path not found";
        QTest::newRow("5") << 5 << "ShellExecute error #5: Access denied";
        QTest::newRow("8") << 8 << "ShellExecute error #8: Out of memory/resources";
        QTest::newRow("11") << 11 << "ShellExecute error #11: Damaged or invalid exe";
        QTest::newRow("26") << 26 << "ShellExecute error #26: Sharing violation";
        QTest::newRow("27") << 27 << "ShellExecute error #27: Filename association invalid";
        QTest::newRow("31") << 31 << "ShellExecute error #31: Filename association invalid";
        QTest::newRow("28") << 28 << "ShellExecute error #28: DDE error";
        QTest::newRow("30") << 30 << "ShellExecute error #30: DDE error";
        QTest::newRow("1") << 1 << "ShellExecute error #1: no text";
        QTest::newRow("32") << 32 << "ShellExecute error #32: no text";
    }
    void errorMessages() {
        QFETCH(int, result);
        QFETCH(QString, message);
        QCOMPARE(QString::fromStdString(shell_error_message(result, "brickcast")), message);
    }

    void errnoMapping() {
        const std::pair<int, int> cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5},   {EPERM, 5},
                                             {ENOMEM, 8}, {EAGAIN, 8},  {ENOEXEC, 11}, {EIO, 32}};
        for (auto [err, result] : cases)
            QCOMPARE(shell_result_from_errno(err), result);
    }

    void terminalChoice_data() {
        QTest::addColumn<bool>("tty");
        QTest::addColumn<bool>("display");
        QTest::addColumn<std::vector<std::string>>("installed");
        QTest::addColumn<std::vector<std::string>>("command");
        using V = std::vector<std::string>;
        QTest::newRow("desktop, system terminal")
            << false << true << V{"x-terminal-emulator", "xterm"} << V{"/usr/bin/x-terminal-emulator", "-e"};
        QTest::newRow("desktop, only xterm") << false << true << V{"xterm"} << V{"/usr/bin/xterm", "-e"};
        QTest::newRow("desktop, no terminal") << false << true << V{} << V{};
        QTest::newRow("started from a terminal") << true << true << V{"xterm"} << V{};
        QTest::newRow("no display") << false << false << V{"xterm"} << V{};
    }
    void terminalChoice() {
        QFETCH(bool, tty);
        QFETCH(bool, display);
        QFETCH(std::vector<std::string>, installed);
        QFETCH(std::vector<std::string>, command);
        g_programs = std::set<std::string>(installed.begin(), installed.end());
        ConsoleChoice choice;
        choice.has_terminal = tty;
        choice.has_display = display;
        QCOMPARE(console_command(choice, fake_find), command);
    }

    // The program runs in its directory without arguments; with a console
    // command it runs inside that (here a stand-in terminal that notes its
    // arguments); a console that has gone away falls back to a plain start.
    void startsProgramDetachedInItsDirectory_data() {
        QTest::addColumn<QString>("console");
        QTest::newRow("plain") << "";
        QTest::newRow("in a terminal") << "term";
        QTest::newRow("terminal gone") << "missing-term";
    }
    void startsProgramDetachedInItsDirectory() {
        QFETCH(QString, console);
        TempDir dir;
        write_script(dir.path + "brickcast", "echo \"$(pwd)/ $#\" > ran.txt\n");
        write_script(dir.path + "term", "echo \"$@\" > term.txt\nshift\nexec \"$@\"\n");
        std::vector<std::string> command;
        if (!console.isEmpty()) command = {dir.path + console.toStdString(), "-e"};
        SpawnStarter starter(command);
        QCOMPARE(starter.start("brickcast", "", dir.path), kLaunchStarted);
        QCOMPARE(wait_for(dir.path + "ran.txt"), dir.path + " 0\n");
        if (console == "term") QCOMPARE(slurp(dir.path + "term.txt"), "-e " + dir.path + "brickcast\n");
    }

    void startFailures() {
        TempDir dir;
        SpawnStarter starter({});
        QCOMPARE(starter.start("brickcast", "", dir.path), 2);
        QCOMPARE(starter.start("brickcast", "", dir.path + "no-such-folder/"), 3);
        write_script(dir.path + "brickcast", "exit 0\n", 0644);
        QCOMPARE(starter.start("brickcast", "", dir.path), 5);
        std::filesystem::create_directory(dir.path + "folder");
        QCOMPARE(starter.start("folder", "", dir.path), 5);
        // Not a program the system can run: no "#!" line, no known format.
        write_file(dir.path + "junk", "\x01\x02\x03 junk");
        chmod((dir.path + "junk").c_str(), 0755);
        QCOMPARE(starter.start("junk", "", dir.path), 11);
    }

    // Inside a terminal window the terminal itself starts fine, so a
    // converter the system cannot run (no known format, or a program built
    // for another processor) must be caught before: #11, as without one.
    void programOfAnotherMachineIsCaughtBeforeTheTerminal() {
        TempDir dir;
        write_script(dir.path + "term", "exec \"$@\"\n");
        SpawnStarter starter({dir.path + "term", "-e"});
        write_file(dir.path + "junk", "\x01\x02\x03 junk");
        chmod((dir.path + "junk").c_str(), 0755);
        QCOMPARE(starter.start("junk", "", dir.path), 11);

        // This very program with another processor in its ELF header (AArch64
        // or x86-64, whichever it is not).
        std::string own = slurp("/proc/self/exe").substr(0, 64);
        QVERIFY(own.size() == 64 && own.compare(0, 4,
                                                "\x7f"
                                                "ELF") == 0);
        own[18] = own[18] == char(183) ? char(62) : char(183);
        own[19] = 0;
        write_file(dir.path + "foreign", own);
        chmod((dir.path + "foreign").c_str(), 0755);
        QCOMPARE(starter.start("foreign", "", dir.path), 11);
        QVERIFY(!runs_on_this_machine(dir.path + "foreign"));
        QVERIFY(runs_on_this_machine("/proc/self/exe"));
        QVERIFY(runs_on_this_machine(dir.path + "term")); // a script
    }
};

QTEST_MAIN(ConverterLaunchTest)
#include "converter_launch_test.moc"
