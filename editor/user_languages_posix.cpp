// POSIX: the environment, as gettext reads it. LANGUAGE is a list of languages by preference;
// otherwise the first of LC_ALL, LC_MESSAGES and LANG that is set names the one language of the
// messages. A variable set to nothing counts as not set.
#include "user_languages.h"

#include <cstdlib>

namespace platform {

namespace {

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::vector<std::string> UserLanguages()
{
    std::vector<std::string> languages;
    const std::string list = Variable("LANGUAGE");
    for (std::size_t start = 0; start < list.size();) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            languages.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    // The locale of the messages comes after the list: a language it names that no catalog of the
    // list matched may still have one.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string value = Variable(name);
        if (!value.empty()) {
            languages.push_back(value);
            break;
        }
    }
    return languages;
}

} // namespace platform
