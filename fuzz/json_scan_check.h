// What the import's in-place JSON scan must keep, shared by its fuzz target and by the test that
// replays the corpora: whatever it reads, it reads as the library does. A text it reads is one the
// library accepts, told as the same events; a handler that refuses an event stops both at that
// event; and a valid text without numbers is never left to the library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_scan.h"

namespace fuzz_check {

// Each event written out, and the refusal of one of them, counted from 0, when asked for.
class EventLog final : public nlohmann::json_sax<nlohmann::json> {
  public:
    static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

    explicit EventLog(std::size_t refuse = kNever) : refuse_(refuse) {}

    std::vector<std::string> events;
    bool refused = false;   // it refused the event it was asked to
    bool numbers = false;   // it was told a number
    bool malformed = false; // it was told of a parse error

    bool null() override { return Log("null"); }
    bool boolean(bool value) override { return Log(value ? "true" : "false"); }
    bool number_integer(number_integer_t) override { return Number(); }
    bool number_unsigned(number_unsigned_t) override { return Number(); }
    bool number_float(number_float_t, const string_t&) override { return Number(); }
    // Taken, as the import's reader takes the strings it keeps.
    bool string(string_t& text) override { return Log("string " + Counted(std::move(text))); }
    bool binary(binary_t&) override { return Log("binary"); }
    bool start_object(std::size_t size) override { return Log("{ " + std::to_string(size)); }
    bool key(string_t& text) override { return Log("key " + Counted(std::move(text))); }
    bool end_object() override { return Log("}"); }
    bool start_array(std::size_t size) override { return Log("[ " + std::to_string(size)); }
    bool end_array() override { return Log("]"); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        malformed = true;
        return false;
    }

  private:
    static std::string Counted(std::string text) { return std::to_string(text.size()) + ":" + text; }
    bool Number()
    {
        numbers = true;
        return Log("number");
    }
    bool Log(std::string event)
    {
        // Refused once: an event told after that is logged, as a reader that went on would be.
        if (events.size() == refuse_ && !refused) {
            refused = true;
            return false;
        }
        events.push_back(std::move(event));
        return true;
    }

    std::size_t refuse_;
};

// Empty when the scan and the library agree on the text with a handler that refuses event
// `refuse`; otherwise what differs.
inline std::string CheckScanAgainstLibrary(std::string_view text, std::size_t refuse)
{
    EventLog scanned(refuse), parsed(refuse);
    const cli::JsonScan scan = cli::ScanJson(text, scanned);
    const bool accepted = nlohmann::json::sax_parse(text, &parsed);
    const auto firstDifference = [&] {
        const auto [s, p] = std::mismatch(scanned.events.begin(), scanned.events.end(), parsed.events.begin(),
                                          parsed.events.end());
        return "scan " + (s == scanned.events.end() ? std::string("(end)") : *s) + ", library " +
               (p == parsed.events.end() ? std::string("(end)") : *p);
    };
    switch (scan) {
    case cli::JsonScan::Read:
        if (!accepted)
            return "read a text the library does not accept";
        if (scanned.events != parsed.events)
            return "read other events than the library: " + firstDifference();
        return {};
    case cli::JsonScan::Stopped:
        if (!scanned.refused || !parsed.refused)
            return "stopped where the library does not";
        if (scanned.events != parsed.events)
            return "stopped after other events than the library: " + firstDifference();
        return {};
    case cli::JsonScan::NotRead:
        if (accepted && !parsed.numbers && !parsed.refused)
            return "left a valid text without numbers to the library";
        return {};
    }
    return "no result";
}

// The check with a handler that refuses nothing, and with one that refuses each event in turn
// (some of them, spread over the text, when there are many).
inline std::string CheckScan(std::string_view text, std::size_t refusals = 64)
{
    if (std::string fault = CheckScanAgainstLibrary(text, EventLog::kNever); !fault.empty())
        return fault;
    EventLog all;
    nlohmann::json::sax_parse(text, &all);
    const std::size_t count = all.events.size();
    const std::size_t step = std::max<std::size_t>(1, count / std::max<std::size_t>(1, refusals));
    for (std::size_t refuse = 0; refuse < count; refuse += step) {
        if (std::string fault = CheckScanAgainstLibrary(text, refuse); !fault.empty())
            return "refusing event " + std::to_string(refuse) + ": " + fault;
    }
    return {};
}

} // namespace fuzz_check
