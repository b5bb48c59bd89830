// How a command ends when it cannot do what was asked. main() turns these into one line on
// standard error and the exit status; nothing has been written when one is thrown.
#pragma once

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

} // namespace cli
