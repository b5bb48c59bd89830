// The write log's seam on POSIX systems.
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "system_log.h"

namespace admin::syslog {

namespace {

// A name from the environment is whatever its setter made it: it is kept short.
constexpr std::size_t MaxUserName = 64;

std::vector<char> PasswdBuffer()
{
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    return std::vector<char>(size > 0 ? static_cast<std::size_t>(size) : 16384);
}

std::string NameOf(uid_t uid)
{
    std::vector<char> buffer = PasswdBuffer();
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return std::string(found->pw_name).substr(0, MaxUserName);
    return std::to_string(uid);
}

// Who ran sudo, when this process is root through sudo: SUDO_USER and SUDO_UID are anyone's to set,
// so they are believed only when the real user is root (nobody else can make a process root) and
// they name one account of the user database, its name with its own id. Anything else is nobody.
std::string SudoUser()
{
    const char* name = std::getenv("SUDO_USER");
    const char* id = std::getenv("SUDO_UID");
    if (::getuid() != 0 || !name || !*name || !id || !*id || std::strlen(id) > 10 ||
        std::strspn(id, "0123456789") != std::strlen(id))
        return {};
    const unsigned long uid = std::strtoul(id, nullptr, 10);
    std::vector<char> buffer = PasswdBuffer();
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name ||
        std::strcmp(found->pw_name, name) != 0 || static_cast<unsigned long>(found->pw_uid) != uid)
        return {};
    return std::string(found->pw_name).substr(0, MaxUserName);
}

} // namespace

Writer CurrentWriter()
{
    Writer writer;
    writer.user = NameOf(::getuid());
    writer.sudoUser = SudoUser();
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
