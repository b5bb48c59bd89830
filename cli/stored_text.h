// Text given as UTF-8 (an argument, a line of standard input, a value in an import) turned into
// the bytes a field stores, with the message that says why when it cannot be stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "admin_record.h"

namespace cli {

struct StoredText {
    std::optional<std::string> bytes; // the bytes to store, when the value can be stored
    std::string problem;              // otherwise why not, naming the field, the value and the limit
};

// Refuses (never cuts or replaces) invalid UTF-8, characters Windows-1252 cannot store and values
// longer than the field's limit. A password is never repeated in the problem.
StoredText ToStored(admin::TextField field, std::string_view utf8);

// The same, throwing CommandFailure with the problem.
std::string StoredOrFail(admin::TextField field, std::string_view utf8);

} // namespace cli
