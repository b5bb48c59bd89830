// Text crosses between the terminal (UTF-8) and the file (Windows-1252, fixed-width fields) here,
// with the messages that say why a value cannot be stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "admin_record.h"

namespace cli {

// Stored bytes as UTF-8 for the terminal, JSON and CSV.
std::string Shown(std::string_view stored);
// The same, appended to out.
void AppendShown(std::string& out, std::string_view stored);

// UTF-8 text in double quotes for messages, with quotes, backslashes and control characters
// escaped so that the message stays on one line.
std::string Quoted(std::string_view utf8);

struct StoredText {
    std::optional<std::string> bytes; // the bytes to store, when the value can be stored
    std::string problem;              // otherwise why not, naming the field, the value and the limit
};

// Converts a value given as UTF-8 into the bytes a field stores. Refuses (never cuts or replaces)
// invalid UTF-8, characters Windows-1252 cannot store and values longer than the field's limit.
// A password is never repeated in the problem.
StoredText ToStored(admin::TextField field, std::string_view utf8);

// The same, throwing CommandFailure with the problem.
std::string StoredOrFail(admin::TextField field, std::string_view utf8);

} // namespace cli
