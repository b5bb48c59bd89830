// What differs between systems where admindb meets its user: the command line, the standard
// streams, a terminal, and reading a named input. Everything else in the tool is the same on every
// system: text is UTF-8 and output is bytes, exactly as on Linux.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace cli::console {

// Before anything is read or written: the standard streams carry bytes unchanged (no CR LF, no end
// of file at 0x1A), and a write past the file size limit fails instead of ending the program, so
// the temporary file is removed and the old file stays as it was.
void Prepare();

// The command-line arguments (without the program's name) in UTF-8, whatever the system passes.
std::vector<std::string> Arguments(int argc, char** argv);

enum class Stream { In, Out, Err };

bool IsTerminal(Stream stream);

// All of text, which is UTF-8: to a console window as characters, to anything else (a pipe, a file)
// as the bytes themselves. False when not all of it could be written.
bool Write(Stream stream, const std::string& text);

// While it lives, what is typed at the terminal on standard input is not shown (a password), also
// when the program is ended meanwhile (Ctrl+C): the terminal gets its echo back first.
class EchoOff {
  public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    bool active_ = false;
};

// Standard input or a named file being read, as bytes. What is typed at a console window arrives
// as UTF-8.
class Source {
  public:
    static Source StandardInput();
    // Waits for a writer when path is a pipe, as a shell user expects; refuses a folder. On
    // failure, reason says why ("No such file or directory").
    static std::optional<Source> Open(const std::string& path, std::string& reason);

    Source(Source&& other) noexcept;
    Source& operator=(Source&& other) = delete;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source();

    // Up to size bytes, waiting for a slow writer; 0 at the end, -1 on an error (reason set).
    long long Read(char* into, std::size_t size, std::string& reason);
    // The size of a file being read, so that it can be read whole into room made once; 0 for a
    // stream (a pipe, a terminal), which tells none.
    std::size_t SizeHint() const;

  private:
    Source(int fd, bool owned) : fd_(fd), owned_(owned) {}
    int fd_ = -1;
    bool owned_ = false;
};

// A pipe with a name (a FIFO, or a shell's <(...)): read as a stream rather than opened as a file.
bool IsNamedPipe(const std::string& path);

} // namespace cli::console
