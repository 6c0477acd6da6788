// Echoed names through a pipe (byte for byte, zero bytes included) and on a
// terminal (zero byte as a blank, Windows-1252 as UTF-8, steering bytes made
// harmless).
#include "converter/import/console_names.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "converter/import/tests/reader_test_support.h"

namespace {

using namespace std::string_literals;

// A model whose names hold a Latin-1 letter, a Windows-1252 sign, an escape
// byte and one of the codes Windows-1252 leaves unassigned.
std::vector<uint8_t> named_model() {
    ChunkWriter w;
    begin_chunk(w, kChunkMain);
    begin_chunk(w, kChunkEditor);
    begin_chunk(w, kChunkMaterial);
    begin_chunk(w, kChunkMaterialName);
    put_name(w, "D\xe9" "coration \x80");
    end_chunk(w);
    end_chunk(w);
    begin_chunk(w, kChunkObject);
    put_name(w, "c_red\x1b[2J\x81");
    end_chunk(w);
    end_chunk(w);
    end_chunk(w);
    return w.bytes;
}

// Loads the model with standard output going to write_fd; what read_fd then
// delivers.
std::string load_into(int write_fd, int read_fd) {
    ReaderScratch scratch;
    const std::vector<uint8_t> bytes = named_model();
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    dup2(write_fd, fileno(stdout));
    Model model{};
    TextureCache cache{};
    const bool ok = load_3ds_from_memory(bytes.data(), bytes.size(), "model.3ds", &cache, &model);
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    if (ok) release_3ds_model(&model, &cache);
    close(write_fd);

    // A terminal hands its output over a moment later: read until it stays quiet.
    std::string out;
    char buffer[4096];
    pollfd p{read_fd, POLLIN, 0};
    while (poll(&p, 1, 300) > 0) {
        const ssize_t n = read(read_fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, size_t(n));
    }
    close(read_fd);
    return out;
}

} // namespace

TEST(ConsoleNames, PipeGetsTheBytesATerminalTheCharacters) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string piped = load_into(ends[1], ends[0]);
    EXPECT_NE(piped.find("D\xe9" "coration \x80\0c_red\x1b[2J\x81\0 0 vertices "s), std::string::npos)
        << visible(piped);

    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal here";
    termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw); // no line-end translation: the bytes as written
    tcsetattr(slave, TCSANOW, &raw);
    const std::string shown = load_into(slave, master);
    EXPECT_NE(shown.find("D\xc3\xa9" "coration \xe2\x82\xac c_red\xef\xbf\xbd[2J\xef\xbf\xbd  0 vertices "),
              std::string::npos)
        << visible(shown);
    EXPECT_EQ(shown.find('\0'), std::string::npos);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
}

TEST(ConsoleNames, TerminalFormOfEveryKindOfByte) {
    const std::string replaced = "\xef\xbf\xbd"; // U+FFFD
    struct Case {
        std::string bytes, shown;
    } cases[] = {
        {"plain_name", "plain_name"},
        {"\0"s, " "},
        {"\x7f\t\n", replaced + replaced + replaced},
        {"\x80\x8a\x9f", "\xe2\x82\xac\xc5\xa0\xc5\xb8"}, // euro sign, S caron, Y diaeresis
        {"\x81\x8d\x8f\x90\x9d", replaced + replaced + replaced + replaced + replaced}, // unassigned
        {"\xa0\xe9\xff", "\xc2\xa0\xc3\xa9\xc3\xbf"},                             // Latin-1 from 0xA0 on
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminal_name_text(c.bytes.data(), c.bytes.size()), c.shown) << visible(c.bytes);
}
