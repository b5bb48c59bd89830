// The languages the user reads, most wanted first, as the system tells them: one file per system.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Language tags as gettext names catalogs ("de", "pt_BR", "ru_RU"), most wanted first; a codeset
// or modifier ("de_DE.UTF-8@euro") may still be attached. "C" or "POSIX" where the user asked for
// no translation; empty where nothing is set.
std::vector<std::string> UserLanguages();

} // namespace platform
