// What admindb reads besides the admin file: a password line and an import. Every read has a bound
// and stops there, so that no input (a runaway pipe, /dev/zero) can make the program grow.
#pragma once

#include <cstddef>
#include <string>

namespace cli {

// Far more than a stored password holds (20 bytes), so a too-long password is refused by its
// length, but small enough that nothing is read on once it is clearly not a password.
inline constexpr std::size_t kMaxPasswordLine = 1024;

// An export of 1000 admins with every character escaped and every permission named stays well
// below this.
inline constexpr std::size_t kMaxImportBytes = 4 * 1024 * 1024;

// One line from standard input without its line ending (LF or CRLF). On a terminal, asks for it
// without echo. Refuses an empty input and a line longer than kMaxPasswordLine.
std::string ReadPasswordLine();

// An admin file holds at most 98,004 bytes; one read from a pipe may be damaged and longer, and
// check still reports its size, up to this.
inline constexpr std::size_t kMaxStreamedAdminFile = 1024 * 1024;

// The whole of a file, or of standard input for "-". A pipe or FIFO is read to its end however
// slowly it is written. Refuses, while reading, more than `limit` bytes; `hint` says what is usual.
std::string ReadInput(const std::string& path, std::size_t limit, const std::string& hint);

// ReadInput with the import's bound.
std::string ReadImportInput(const std::string& path);

// "-" or a pipe or FIFO: read as a stream rather than opened as a file.
bool IsStream(const std::string& path);

// What a message calls the input at path: "standard input" or the quoted path.
std::string InputName(const std::string& path);

} // namespace cli
