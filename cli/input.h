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

// The whole of a file, or of standard input for "-". Refuses, while reading, more than
// kMaxImportBytes.
std::string ReadImportInput(const std::string& path);

} // namespace cli
