#include "cli_error.h"

#include "console.h"
#include "presentation.h"

namespace cli {

// Every piece of a message is made visible where it is quoted; doing it again for the whole line
// changes nothing then, and keeps a forgotten piece (or a library's text) off the terminal raw.
void PrintError(const std::string& message)
{
    console::Write(console::Stream::Err, "admindb: " + MessageLine(message) + "\n");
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

void RepeatedWarning::Add(const std::string& message)
{
    if (++count_ <= kShown)
        Warn(message);
}

void RepeatedWarning::Finish() const
{
    if (count_ > kShown)
        Warn("... and " + std::to_string(count_ - kShown) + " more " + what_);
}

} // namespace cli
