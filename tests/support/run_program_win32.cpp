// RunProgram with CreateProcessW: the child gets a file as standard input and pipes (or a file)
// for its output; two threads drain the pipes so that neither fills while the parent waits.
#include "run_program.h"

#include <windows.h>

#include <cwchar>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace test_run {

namespace {

std::wstring Widen(const std::string& text)
{
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
    return out;
}

// One argument quoted so that CommandLineToArgvW (and the C runtime) give it back unchanged:
// backslashes count only before a quote.
std::wstring Quoted(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    void Close()
    {
        if (h_)
            ::CloseHandle(h_);
        h_ = nullptr;
    }

  private:
    HANDLE h_ = nullptr;
};

// The test's environment block with the run's variables over it (names compare without case).
std::wstring EnvironmentFor(const ProgramRun& run)
{
    std::wstring block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; entry && *entry; entry += std::wcslen(entry) + 1) {
        const std::wstring text(entry);
        const std::wstring name = text.substr(0, text.find(L'=', 1));
        bool replaced = false;
        for (const auto& [setName, value] : run.environment)
            replaced = replaced || ::lstrcmpiW(Widen(setName).c_str(), name.c_str()) == 0;
        if (!replaced)
            block += text + L'\0';
    }
    ::FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : run.environment)
        block += Widen(name) + L'=' + Widen(value) + L'\0';
    return block + L'\0';
}

void Drain(HANDLE pipe, std::string& into)
{
    char buf[65536];
    DWORD n = 0;
    while (::ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0)
        into.append(buf, n);
}

// A child inherits every inheritable handle: the ends meant for one child are inheritable only
// while that child is being made, so that parallel runs never hold each other's pipes open.
std::mutex creating;

} // namespace

ProgramResult RunProgram(const ProgramRun& run)
{
    if (run.inChild)
        throw std::runtime_error("a Windows process cannot run code of the parent before it starts");

    SECURITY_ATTRIBUTES plain{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    Handle input(::CreateFileW(Widen(run.inputPath).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &plain, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    Handle outRead, outWrite, errRead, errWrite;
    if (!input.get() || !::CreatePipe(errRead.out(), errWrite.out(), &plain, 0))
        throw std::runtime_error("cannot prepare the standard streams");
    if (run.outputPath.empty()) {
        if (!::CreatePipe(outRead.out(), outWrite.out(), &plain, 0))
            throw std::runtime_error("cannot prepare the standard streams");
    } else {
        const HANDLE file =
            ::CreateFileW(Widen(run.outputPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &plain, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot open " + run.outputPath);
        *outWrite.out() = file;
    }

    std::wstring commandLine = Quoted(Widen(run.program));
    for (const std::string& arg : run.args)
        commandLine += L" " + Quoted(Widen(arg));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errWrite.get();
    PROCESS_INFORMATION process{};
    {
        const std::lock_guard<std::mutex> lock(creating);
        for (HANDLE h : {input.get(), outWrite.get(), errWrite.get()})
            ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        const std::wstring folder = Widen(run.folder);
        std::wstring environment = EnvironmentFor(run);
        // Wine now and then fails a start with ERROR_INTERNAL_ERROR while other programs start
        // and end at the same moment (the parallel writers' tests); a start that failed started
        // nothing, so it is tried again a few times.
        BOOL made = FALSE;
        DWORD error = ERROR_SUCCESS;
        for (int attempt = 0; attempt < 5 && !made; ++attempt) {
            if (attempt > 0)
                ::Sleep(50 * attempt);
            made = ::CreateProcessW(Widen(run.program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                    CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                    folder.empty() ? nullptr : folder.c_str(), &startup, &process);
            error = made ? ERROR_SUCCESS : ::GetLastError();
            if (error != ERROR_INTERNAL_ERROR)
                break;
        }
        for (HANDLE h : {input.get(), outWrite.get(), errWrite.get()})
            ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
        if (!made)
            throw std::runtime_error("cannot start " + run.program + " (error " + std::to_string(error) +
                                     ")");
    }
    Handle processHandle(process.hProcess), threadHandle(process.hThread);
    // Only the child holds the writing ends now: the pipes end when it does.
    input.Close();
    outWrite.Close();
    errWrite.Close();

    ProgramResult result;
    std::thread outReader;
    if (outRead.get())
        outReader = std::thread(Drain, outRead.get(), std::ref(result.out));
    std::thread errReader(Drain, errRead.get(), std::ref(result.err));
    const DWORD waitMs = static_cast<DWORD>(run.timeoutSeconds) * 1000;
    if (::WaitForSingleObject(processHandle.get(), waitMs) == WAIT_TIMEOUT) {
        result.timedOut = true;
        ::TerminateProcess(processHandle.get(), 137);
        ::WaitForSingleObject(processHandle.get(), INFINITE);
    }
    if (outReader.joinable())
        outReader.join();
    errReader.join();
    DWORD code = 0;
    ::GetExitCodeProcess(processHandle.get(), &code);
    result.exitCode = static_cast<int>(code);
    return result;
}

} // namespace test_run
