#include "cli_error.h"

#include <cstdio>

#include "presentation.h"

namespace cli {

// Every piece of a message is made visible where it is quoted; doing it again for the whole line
// changes nothing then, and keeps a forgotten piece (or a library's text) off the terminal raw.
void PrintError(const std::string& message)
{
    std::fprintf(stderr, "admindb: %s\n", MessageLine(message).c_str());
}

namespace {
bool warningsSilenced = false;
}

void Warn(const std::string& message)
{
    if (!warningsSilenced)
        PrintError("warning: " + message);
}

void SilenceWarnings(bool silent)
{
    warningsSilenced = silent;
}

} // namespace cli
