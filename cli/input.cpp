#include "input.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "cli_error.h"
#include "console.h"
#include "presentation.h"

namespace cli {

namespace {

struct Line {
    std::string text;
    bool ended = false;   // a line feed was read
    bool tooLong = false; // kMaxPasswordLine bytes came without one; nothing more was read
};

// Byte by byte, so that nothing after the line is taken from a shared standard input.
Line ReadLine(console::Source& source)
{
    Line line;
    char c = 0;
    std::string ignored;
    while (source.Read(&c, 1, ignored) == 1) {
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

// Everything up to `limit` bytes; throws once there is more. Read straight into the text, with no
// buffer in between, and a file into room for all of it: each page of memory a process touches
// first costs it more than copying the page would.
std::string ReadAll(console::Source& input, std::size_t limit, const std::string& source,
                    const std::string& hint)
{
    // A byte more than a file holds, so that its end is read without making more room.
    const std::size_t firstRead = std::max<std::size_t>(input.SizeHint() + 1, 65536);
    std::string text;
    std::size_t size = 0;
    for (;;) {
        if (size == text.size()) // one byte over the limit is enough to tell
            text.resize(std::min(std::max(2 * size, firstRead), limit + 1));
        std::string reason;
        const long long n = input.Read(text.data() + size, text.size() - size, reason);
        if (n < 0)
            throw CommandFailure("cannot read " + source + ": " + reason);
        if (n == 0) {
            text.resize(size);
            return text;
        }
        size += static_cast<std::size_t>(n);
        if (size > limit)
            throw CommandFailure(source + " is larger than " + std::to_string(limit / (1024 * 1024)) +
                                 " MiB; " + hint);
    }
}

} // namespace

std::string ReadPasswordLine()
{
    const bool terminal = console::IsTerminal(console::Stream::In);
    std::unique_ptr<console::EchoOff> echoOff;
    if (terminal) {
        console::Write(console::Stream::Err, "Password: ");
        echoOff = std::make_unique<console::EchoOff>();
    }
    console::Source input = console::Source::StandardInput();
    Line line = ReadLine(input);
    echoOff.reset();
    if (terminal)
        console::Write(console::Stream::Err, "\n");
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
    if (path == "-") {
        console::Source input = console::Source::StandardInput();
        return ReadAll(input, limit, source, hint);
    }
    std::string reason;
    std::optional<console::Source> input = console::Source::Open(path, reason);
    if (!input)
        throw CommandFailure("cannot open " + source + ": " + reason);
    return ReadAll(*input, limit, source, hint);
}

std::string ReadImportInput(const std::string& path)
{
    return ReadInput(path, kMaxImportBytes, "an export of 1000 admins is far smaller");
}

bool IsStream(const std::string& path)
{
    return path == "-" || console::IsNamedPipe(path);
}

std::string InputName(const std::string& path)
{
    return path == "-" ? "standard input" : QuotedPath(path);
}

} // namespace cli
