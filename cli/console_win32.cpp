// The console seam on Windows: arguments come from the UTF-16 command line, standard streams are
// switched to binary, and a console window is written and read in UTF-16, so that the rest of the
// tool sees and writes UTF-8 bytes exactly as on Linux.
#include "console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace cli::console {

namespace {

// Lone surrogates in a command line become U+FFFD: the text then stays valid UTF-8.
std::string Narrow(const wchar_t* text, int length)
{
    if (length <= 0)
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

// Output is UTF-8 already; anything else would show as U+FFFD rather than as another code page.
std::wstring Widen(const std::string& text, DWORD flags = 0)
{
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, flags, text.data(), length, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, flags, text.data(), length, out.data(), size);
    return out;
}

HANDLE HandleOf(Stream stream)
{
    switch (stream) {
    case Stream::In: return ::GetStdHandle(STD_INPUT_HANDLE);
    case Stream::Out: return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case Stream::Err: return ::GetStdHandle(STD_ERROR_HANDLE);
    }
    return INVALID_HANDLE_VALUE;
}

// A console window, not a pipe, a file or NUL (which _isatty also calls a character device).
bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

// The console input's mode while the password prompt has echo off, so that Ctrl+C at the prompt
// gives the console its echo back before the program ends.
DWORD promptSavedMode = 0;

BOOL WINAPI RestoreEchoAndEnd(DWORD)
{
    ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), promptSavedMode);
    return FALSE; // the default handler then ends the program
}

// What ReadConsoleW gave beyond the bytes asked for so far, as UTF-8.
std::string consolePending;

long long ReadConsoleUtf8(char* into, std::size_t size, std::string& reason)
{
    if (consolePending.empty()) {
        wchar_t typed[512];
        DWORD count = 0;
        if (!::ReadConsoleW(::GetStdHandle(STD_INPUT_HANDLE), typed, 512, &count, nullptr)) {
            reason = "cannot read the console (error " + std::to_string(::GetLastError()) + ")";
            return -1;
        }
        // Ctrl+Z at the start of a line ends the input, as it does for any console program.
        if (count > 0 && typed[0] == 0x1A)
            return 0;
        consolePending = Narrow(typed, static_cast<int>(count));
        if (consolePending.empty())
            return 0;
    }
    const std::size_t n = std::min(size, consolePending.size());
    std::memcpy(into, consolePending.data(), n);
    consolePending.erase(0, n);
    return static_cast<long long>(n);
}

} // namespace

void Prepare()
{
    // Bytes in and out unchanged: no CR added before LF, no input ending at 0x1A.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> Arguments(int, char**)
{
    // The argv the C runtime gives is in the ANSI code page: "Renée" typed in a console would not
    // find "Renée", and characters outside that code page are lost.
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (!words)
        return args;
    for (int i = 1; i < count; ++i)
        args.push_back(Narrow(words[i], static_cast<int>(std::wcslen(words[i]))));
    ::LocalFree(words);
    return args;
}

bool IsTerminal(Stream stream)
{
    return IsConsole(HandleOf(stream));
}

bool Write(Stream stream, const std::string& text)
{
    const HANDLE handle = HandleOf(stream);
    if (!IsConsole(handle)) {
        std::FILE* file = stream == Stream::Err ? stderr : stdout;
        return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    }
    const std::wstring wide = Widen(text);
    for (std::size_t done = 0; done < wide.size();) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
        if (done + chunk < wide.size() && IS_HIGH_SURROGATE(wide[done + chunk - 1]))
            --chunk; // a character outside the BMP goes out whole
        DWORD written = 0;
        if (!::WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

EchoOff::EchoOff()
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!::GetConsoleMode(input, &promptSavedMode))
        return;
    ::SetConsoleCtrlHandler(RestoreEchoAndEnd, TRUE);
    active_ = ::SetConsoleMode(input, promptSavedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

EchoOff::~EchoOff()
{
    if (active_)
        ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), promptSavedMode);
    ::SetConsoleCtrlHandler(RestoreEchoAndEnd, FALSE);
}

Source Source::StandardInput()
{
    return Source(_fileno(stdin), false);
}

std::optional<Source> Source::Open(const std::string& path, std::string& reason)
{
    const std::wstring wide = Widen(path, MB_ERR_INVALID_CHARS);
    if (wide.empty()) {
        reason = std::strerror(path.empty() ? ENOENT : EINVAL);
        return std::nullopt;
    }
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        reason = std::strerror(EISDIR);
        return std::nullopt;
    }
    const int fd = ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    return Source(fd, true);
}

Source::Source(Source&& other) noexcept : fd_(other.fd_), owned_(other.owned_)
{
    other.owned_ = false;
}

Source::~Source()
{
    if (owned_)
        ::_close(fd_);
}

long long Source::Read(char* into, std::size_t size, std::string& reason)
{
    if (fd_ == _fileno(stdin) && !owned_ && IsTerminal(Stream::In))
        return ReadConsoleUtf8(into, size, reason);
    const int n = ::_read(fd_, into, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
    if (n < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    return n;
}

std::size_t Source::SizeHint() const
{
    struct _stat64 st;
    return ::_fstat64(fd_, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG
               ? static_cast<std::size_t>(st.st_size)
               : 0;
}

// A Windows named pipe lives in its own namespace (\\.\pipe\), not in a folder: "-" is how a pipe
// reaches the tool.
bool IsNamedPipe(const std::string&)
{
    return false;
}

} // namespace cli::console
