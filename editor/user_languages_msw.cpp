// Windows: the user's display languages ("Windows display language" and the preferred languages
// after it), as the system's own programs take their texts.
#include "user_languages.h"

#include <wx/msw/wrapwin.h>

#include <vector>

namespace platform {

std::vector<std::string> UserLanguages()
{
    ULONG count = 0;
    ULONG length = 0;
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length) || length == 0)
        return {};
    std::vector<wchar_t> names(length);
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &length))
        return {};
    // A list of "de-DE"-style names, each ended by a NUL, the list by another. Catalogs are named
    // as gettext names them: "de_DE".
    std::vector<std::string> languages;
    std::string name;
    for (const wchar_t c : names) {
        if (c != L'\0') {
            // Language names are ASCII; anything else cannot name a catalog.
            name += c == L'-' ? '_' : (c < 0x80 ? static_cast<char>(c) : '?');
            continue;
        }
        if (name.empty())
            break;
        languages.push_back(name);
        name.clear();
    }
    return languages;
}

} // namespace platform
