// What the write log needs from the operating system, and nothing more: who is writing, and the
// system's own log. One small seam, so that the log itself is written once.
#pragma once

#include <string>

namespace admin::syslog {

// The user writing: the real user of the process by name (its number where the system has no name
// for it), and on POSIX systems the user who ran sudo, or empty. Sudo's SUDO_USER and SUDO_UID are
// believed only when the real user is root and they name one account, its name with its id; a
// process that is not root, or says so of nobody the user database knows, has no sudo user.
struct Writer {
    std::string user;
    std::string sudoUser;
};
Writer CurrentWriter();

// Sends one line to the system log under `identity` ("admindb", "admin-editor"): syslog(3) on
// POSIX systems, as a notice of the authorization facility; nothing on Windows. Best effort: where
// no system logger listens, nothing is said and nothing fails. The line must already be printable.
void Send(const std::string& identity, const std::string& line);

} // namespace admin::syslog
