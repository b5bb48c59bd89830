// How a command ends when it cannot do what was asked, and how messages reach standard error. The
// program turns a failure into one line on standard error and the exit status; nothing has been
// written when one is thrown.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace cli {

// The command was understood but could not be done: exit status 1.
struct CommandFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The command line itself is wrong: exit status 2.
struct UsageFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "admindb: message" on standard error, one line, with nothing raw in it.
void PrintError(const std::string& message);

// "admindb: warning: message" on standard error, the same way, unless warnings are silenced.
void Warn(const std::string& message);

// --quiet: Warn prints nothing from now on.
void SilenceWarnings(bool silent);

// A warning that may come once per admin: the first few are printed as they come and the rest are
// counted, so that a thousand admins do not bury the rest of the output. Finish prints
// "... and N more" followed by what they are.
class RepeatedWarning {
  public:
    static constexpr std::size_t kShown = 5;

    explicit RepeatedWarning(std::string what) : what_(std::move(what)) {}
    void Add(const std::string& message);
    void Finish() const;

  private:
    std::string what_; // "admins without a password to keep"
    std::size_t count_ = 0;
};

} // namespace cli
