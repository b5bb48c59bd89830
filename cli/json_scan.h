// A reading of JSON text in place, for the import's input, told as the events of the library's
// event interface. The library copies every character of the text into a buffer of its own, one at
// a time, which was near half the time an import of 1000 admins takes; this reads from the text and
// copies a string only to hand it on, decoding escapes only where there are some. It reads objects, arrays,
// strings, true, false and null, and never words an error: on anything else (invalid JSON, or a
// number, which no admin list holds) it stops, and the text is for the library to read, which
// tells what is wrong as it always has.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace cli {

enum class JsonScan {
    Read,    // the text is valid JSON, and the handler was told all of it
    Stopped, // the handler refused an event, as it would when the library told it the same
    NotRead  // the text is for the library to read, to a fresh handler
};

// Tells the handler what the library's sax_parse would tell it (with no parse_error) up to the
// end, or up to the event it refuses; any event told before NotRead is to be forgotten.
JsonScan ScanJson(std::string_view text, nlohmann::json_sax<nlohmann::json>& handler);

} // namespace cli
