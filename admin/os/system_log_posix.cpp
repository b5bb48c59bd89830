// The write log's seam on POSIX systems.
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "system_log.h"

namespace admin::syslog {

namespace {

// A name from the environment is whatever its setter made it: it is kept short.
constexpr std::size_t MaxUserName = 64;

std::string NameOf(uid_t uid)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return std::string(found->pw_name).substr(0, MaxUserName);
    return std::to_string(uid);
}

} // namespace

Writer CurrentWriter()
{
    Writer writer;
    writer.user = NameOf(::getuid());
    if (const char* sudo = std::getenv("SUDO_USER"); sudo && *sudo)
        writer.sudoUser = std::string(sudo).substr(0, MaxUserName);
    return writer;
}

void Send(const std::string& identity, const std::string& line)
{
    // openlog keeps the identity's pointer until closelog.
    ::openlog(identity.c_str(), LOG_PID, LOG_AUTHPRIV);
    ::syslog(LOG_AUTHPRIV | LOG_NOTICE, "%s", line.c_str());
    ::closelog();
}

} // namespace admin::syslog
