// The write log's seam on Windows: the user from the logon session; no system log is written (the
// event log wants a registered source, which a program run from a folder does not have).
#include <windows.h>

#include <string>

#include "system_log.h"

namespace admin::syslog {

namespace {

std::string Utf8(const wchar_t* text, int length)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

Writer CurrentWriter()
{
    Writer writer;
    wchar_t name[257]; // UNLEN + 1
    DWORD size = sizeof name / sizeof name[0];
    if (::GetUserNameW(name, &size) && size > 1)
        writer.user = Utf8(name, static_cast<int>(size - 1)); // size counts the terminating zero
    if (writer.user.empty())
        writer.user = "unknown";
    return writer;
}

void Send(const std::string&, const std::string&) {}

} // namespace admin::syslog
