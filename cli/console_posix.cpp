// The console seam on POSIX systems: arguments and standard streams are bytes already.
#include "console.h"
#include "file_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace cli::console {

namespace {

// The terminal's settings while the password prompt has echo off, so that a signal that ends the
// program (Ctrl-C at the prompt) gives the terminal its echo back first.
termios promptSavedTerminal{};

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreTerminalAndEnd(int sig)
{
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &promptSavedTerminal);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

int DescriptorOf(Stream stream)
{
    switch (stream) {
    case Stream::In: return STDIN_FILENO;
    case Stream::Out: return STDOUT_FILENO;
    case Stream::Err: return STDERR_FILENO;
    }
    return -1;
}

} // namespace

void Prepare()
{
    admin::fs::ReportFileSizeLimitAsError();
}

std::vector<std::string> Arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool IsTerminal(Stream stream)
{
    return ::isatty(DescriptorOf(stream));
}

bool Write(Stream stream, const std::string& text)
{
    std::FILE* file = stream == Stream::Err ? stderr : stdout;
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

EchoOff::EchoOff()
{
    if (::tcgetattr(STDIN_FILENO, &promptSavedTerminal) != 0)
        return;
    for (const int sig : kEndingSignals)
        std::signal(sig, RestoreTerminalAndEnd);
    termios quiet = promptSavedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
}

EchoOff::~EchoOff()
{
    if (active_)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &promptSavedTerminal);
    for (const int sig : kEndingSignals)
        std::signal(sig, SIG_DFL);
}

Source Source::StandardInput()
{
    return Source(STDIN_FILENO, false);
}

std::optional<Source> Source::Open(const std::string& path, std::string& reason)
{
    // Blocking: a FIFO waits here for its writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    Source source(fd, true);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        reason = std::strerror(EISDIR);
        return std::nullopt;
    }
    return source;
}

Source::Source(Source&& other) noexcept : fd_(other.fd_), owned_(other.owned_)
{
    other.owned_ = false;
}

Source::~Source()
{
    if (owned_)
        ::close(fd_);
}

// read(2) that retries when a signal interrupts it, and waits when the descriptor is non-blocking
// (a standard input that another program set so) and nothing has been written yet.
long long Source::Read(char* into, std::size_t size, std::string& reason)
{
    for (;;) {
        const ssize_t n = ::read(fd_, into, size);
        if (n >= 0)
            return n;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                break;
        } else if (errno != EINTR) {
            break;
        }
    }
    reason = std::strerror(errno);
    return -1;
}

std::size_t Source::SizeHint() const
{
    struct stat st;
    return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0;
}

bool IsNamedPipe(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

} // namespace cli::console
