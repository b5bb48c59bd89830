#include "input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli_error.h"
#include "presentation.h"

namespace cli {

namespace {

// The terminal's settings while the password prompt has echo off, so that a signal that ends the
// program (Ctrl-C at the prompt) gives the terminal its echo back first.
termios promptSavedTerminal{};

void RestoreTerminalAndEnd(int sig)
{
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &promptSavedTerminal);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

class EchoOff {
  public:
    EchoOff()
    {
        if (::tcgetattr(STDIN_FILENO, &promptSavedTerminal) != 0)
            return;
        for (const int sig : signals_)
            std::signal(sig, RestoreTerminalAndEnd);
        termios quiet = promptSavedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (active_)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &promptSavedTerminal);
        for (const int sig : signals_)
            std::signal(sig, SIG_DFL);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    static constexpr int signals_[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    bool active_ = false;
};

// read(2) that retries when a signal interrupts it, and waits when the descriptor is non-blocking
// (a standard input that another program set so) and nothing has been written yet; -1 on an error.
ssize_t ReadSome(int fd, char* into, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0)
            return n;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                return -1;
        } else if (errno != EINTR) {
            return -1;
        }
    }
}

struct Line {
    std::string text;
    bool ended = false;   // a line feed was read
    bool tooLong = false; // kMaxPasswordLine bytes came without one; nothing more was read
};

// Byte by byte, so that nothing after the line is taken from a shared standard input.
Line ReadLine(int fd)
{
    Line line;
    char c = 0;
    while (ReadSome(fd, &c, 1) == 1) {
        if (c == '\n') {
            line.ended = true;
            return line;
        }
        if (line.text.size() == kMaxPasswordLine) {
            line.tooLong = true;
            return line;
        }
        line.text += c;
    }
    return line;
}

// Everything up to `limit` bytes; throws once there is more.
std::string ReadAll(int fd, std::size_t limit, const std::string& source, const std::string& hint)
{
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ReadSome(fd, buf, sizeof buf);
        if (n < 0)
            throw CommandFailure("cannot read " + source + ": " + std::strerror(errno));
        if (n == 0)
            return text;
        if (text.size() + static_cast<std::size_t>(n) > limit)
            throw CommandFailure(source + " is larger than " + std::to_string(limit / (1024 * 1024)) +
                                 " MiB; " + hint);
        text.append(buf, static_cast<std::size_t>(n));
    }
}

} // namespace

std::string ReadPasswordLine()
{
    const bool terminal = ::isatty(STDIN_FILENO);
    std::unique_ptr<EchoOff> echoOff;
    if (terminal) {
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        echoOff = std::make_unique<EchoOff>();
    }
    Line line = ReadLine(STDIN_FILENO);
    echoOff.reset();
    if (terminal)
        std::fputs("\n", stderr);
    if (line.tooLong)
        throw CommandFailure("--password-stdin: the line is longer than " + std::to_string(kMaxPasswordLine) +
                             " bytes; a password holds at most 20 characters");
    if (!line.ended && line.text.empty())
        throw CommandFailure("--password-stdin: standard input is empty; give the password on one line");
    if (line.ended && !line.text.empty() && line.text.back() == '\r')
        line.text.pop_back();
    return std::move(line.text);
}

std::string ReadInput(const std::string& path, std::size_t limit, const std::string& hint)
{
    const std::string source = InputName(path);
    if (path == "-")
        return ReadAll(STDIN_FILENO, limit, source, hint);

    // Blocking: a FIFO waits here for its writer, as a shell user expects.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw CommandFailure("cannot open " + source + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw CommandFailure("cannot read " + source + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        throw CommandFailure("cannot read " + source + ": " + std::strerror(EISDIR));
    return ReadAll(fd, limit, source, hint);
}

std::string ReadImportInput(const std::string& path)
{
    return ReadInput(path, kMaxImportBytes, "an export of 1000 admins is far smaller");
}

bool IsStream(const std::string& path)
{
    struct stat st;
    return path == "-" || (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

std::string InputName(const std::string& path)
{
    return path == "-" ? "standard input" : QuotedPath(path);
}

} // namespace cli
