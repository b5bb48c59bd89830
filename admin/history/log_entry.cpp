/*
 * Compares two admin tables into a log entry, carries that entry to one line of JSON and back, and
 * words it for people. On the way out, stored names and ids go through DecodeToUtf8, and on the
 * way in through EncodeFromUtf8; user, command and reason are not converted. Reading takes two
 * passes: EntryShape bounds the line first, then the parsed object is checked key by key, and one
 * bad value under a known key refuses the whole entry. The wording builds up from NameList and
 * ChangeWords through EntryChangeText to SystemLogLine.
 */
#include "log_entry.h"

#include <algorithm>
#include <memory>

#include "file_system.h"
#include "system_log.h"
#include "text_codec.h"

namespace admin {

namespace {

using Json = nlohmann::ordered_json;

// Text cut to at most `limit` bytes, never inside a UTF-8 sequence.
std::string CutUtf8(std::string text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // text[end] is the first byte to be dropped, and it exists because the text is longer than
    // limit. While it is a continuation byte the cut would split a character, so the cut moves
    // back: "ab€" (5 bytes) at limit 3 finds 0x82, steps to 0xE2 at index 2 and leaves "ab".
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

Json TextOrNull(const std::string& text)
{
    return text.empty() ? Json() : Json(text);
}

// The shape of any entry, checked in one pass before the line is parsed into objects: at most 4
// deep, an object of at most MaxEntryKeys keys, a list of at most MaxAdmins items (no write adds,
// removes or changes more). Past that a line is no entry, and refusing it keeps reading linear in
// time (an object's lookup is linear in its keys) and small in memory, whatever a writer of the log
// put in it.
constexpr std::size_t MaxEntryDepth = 4;
// EntryJson writes 11 keys and ChangeJson at most 7, so there is room for more. Unknown keys are
// ignored by the parser below but still count here.
constexpr std::size_t MaxEntryKeys = 32;

// Builds nothing: it only keeps, for each open container, its kind, limit and count. A callback
// that returns false stops the parse at once, so an oversized line is not read to its end.
class EntryShape : public nlohmann::json_sax<Json> {
  public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return Item(); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return Item() && Open(false); }
    // A key comes only inside an open object, so depth_ is at least 1 here.
    bool key(string_t&) override { return ++count_[depth_ - 1] <= limit_[depth_ - 1]; }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Item() && Open(true); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

  private:
    // A value inside a list counts as one of its items (inside an object its key counted).
    bool Item() { return depth_ == 0 || !inList_[depth_ - 1] || ++count_[depth_ - 1] <= limit_[depth_ - 1]; }
    bool Open(bool list)
    {
        // Checked before the arrays are written, as their last index is MaxEntryDepth - 1. The
        // deepest value a writer makes just fits: entry, "changed" list, one change, then its "id"
        // object or "granted" list.
        if (depth_ == MaxEntryDepth)
            return false;
        inList_[depth_] = list;
        limit_[depth_] = list ? static_cast<std::size_t>(MaxAdmins) : MaxEntryKeys;
        count_[depth_] = 0;
        ++depth_;
        return true;
    }
    bool Close()
    {
        // Cannot go below zero: the parser reports an end only for a container whose start was
        // accepted.
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    bool inList_[MaxEntryDepth] = {};
    std::size_t limit_[MaxEntryDepth] = {};
    std::size_t count_[MaxEntryDepth] = {};
};

bool EntryShaped(std::string_view line)
{
    EntryShape shape;
    // The parse is strict by default, so text after the closing brace refuses the line too.
    return Json::sax_parse(line.begin(), line.end(), &shape);
}

// A missing or null key succeeds and leaves `into` untouched, unless it is required. A value of
// another type fails either way.
bool GetText(const Json& object, const char* key, std::string& into, bool required = false)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return !required;
    if (!it->is_string())
        return false;
    into = it->get<std::string>();
    return true;
}

// UTF-8 text back to the stored bytes it came from.
bool GetStored(const Json& value, std::string& into)
{
    if (!value.is_string())
        return false;
    Utf8Encoding stored = EncodeFromUtf8(value.get_ref<const std::string&>());
    if (!stored.bytes)
        return false;
    into = std::move(*stored.bytes);
    return true;
}

// With `stored` set, each item is turned back into stored bytes; otherwise it is taken as it is. A
// missing or null list counts as empty. On failure `into` may already hold the earlier items, so
// callers must drop what they were filling.
bool GetList(const Json& object, const char* key, std::vector<std::string>& into, bool stored)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_array())
        return false;
    for (const Json& item : *it) {
        std::string text;
        if (stored ? !GetStored(item, text) : !item.is_string())
            return false;
        into.push_back(stored ? std::move(text) : item.get<std::string>());
    }
    return true;
}

// Only name, former name and ids are stored bytes that need decoding; fields and permission names
// go in unconverted. "was" and "id" are left out when there is nothing to tell, which ParseChange
// accepts.
Json ChangeJson(const AdminChange& c)
{
    Json item;
    item["name"] = DecodeToUtf8(c.name);
    if (!c.was.empty())
        item["was"] = DecodeToUtf8(c.was);
    item["fields"] = c.fields;
    if (c.id)
        item["id"] = {{"before", DecodeToUtf8(c.id->first)}, {"after", DecodeToUtf8(c.id->second)}};
    item["granted"] = c.granted;
    item["revoked"] = c.revoked;
    item["password_changed"] = c.Has("password");
    return item;
}

// Only "name" is required. Any other key may be missing, but one of the wrong type refuses the
// change, and with it the entry.
std::optional<AdminChange> ParseChange(const Json& object)
{
    if (!object.is_object())
        return std::nullopt;
    AdminChange change;
    const auto name = object.find("name");
    if (name == object.end() || !GetStored(*name, change.name))
        return std::nullopt;
    if (const auto was = object.find("was");
        was != object.end() && !was->is_null() && !GetStored(*was, change.was))
        return std::nullopt;
    if (const auto id = object.find("id"); id != object.end() && !id->is_null()) {
        std::pair<std::string, std::string> ids;
        if (!id->is_object() || !id->contains("before") || !id->contains("after") ||
            !GetStored(id->at("before"), ids.first) || !GetStored(id->at("after"), ids.second))
            return std::nullopt;
        change.id = std::move(ids);
    }
    if (!GetList(object, "fields", change.fields, false) ||
        !GetList(object, "granted", change.granted, false) ||
        !GetList(object, "revoked", change.revoked, false))
        return std::nullopt;
    if (const auto pw = object.find("password_changed"); pw != object.end()) {
        if (!pw->is_boolean())
            return std::nullopt;
        // The flag and the word in "fields" tell the same thing, so a true flag adds the word only
        // where it is missing. A false flag does not take it away.
        if (pw->get<bool>() && !change.Has("password"))
            change.fields.emplace_back("password");
    }
    return change;
}

std::string JoinVisible(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : " ") + Visible(w);
    return out;
}

} // namespace

bool LogEntry::Touches(std::string_view name) const
{
    const auto in = [name](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // Names are compared as stored bytes, so a name from outside must be in that form first.
    if (in(added) || in(removed))
        return true;
    // An empty `was` means no former name; without that test an empty name would match every
    // change that is not a rename.
    return std::any_of(changed.begin(), changed.end(), [name](const AdminChange& c) {
        return c.name == name || (!c.was.empty() && c.was == name);
    });
}

std::string LogTimeNow()
{
    const std::string stamp = fs::UtcStampForName(); // "20261216-235907"
    // The cuts below rely on 8 digits, a dash and 6 digits, so a stamp of another length is
    // returned as it came. Offset 8 is the dash, which is skipped: "20261216-235907" becomes
    // "2026-12-16 23:59:07".
    if (stamp.size() != 15)
        return stamp;
    return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
           stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
}

LogEntry EntryFor(const WriteOrigin& origin, const AdminTable* before, const AdminTable& after,
                  const std::vector<int>& continues, const std::string& version)
{
    LogEntry entry;
    entry.time = LogTimeNow();
    syslog::Writer writer = syslog::CurrentWriter();
    entry.user = std::move(writer.user);
    entry.sudoUser = std::move(writer.sudoUser);
    entry.origin = origin;
    entry.version = version.empty() ? std::string() : fs::BaseNameOf(version);
    // With no earlier file, a default-built table stands in so that the comparison has two sides.
    // `none` owns it and must outlive `old`, which refers to it.
    const auto none = before ? nullptr : std::make_unique<AdminTable>();
    const AdminTable& old = before ? *before : *none;
    ListChanges changes = CompareLists(old, after, continues);
    // Removed indices count in the old table and added ones in the new, so each list must be read
    // from its own table.
    for (const int i : changes.removed)
        entry.removed.emplace_back(old.GetText(i, TextField::Name));
    for (const int j : changes.added)
        entry.added.emplace_back(after.GetText(j, TextField::Name));
    entry.changed = std::move(changes.changed);
    entry.orderChanged = changes.reordered;
    return entry;
}

Json StoredNamesJson(const std::vector<std::string>& names)
{
    // Starting from an array makes an empty list come out as [] and not as null.
    Json list = Json::array();
    for (const std::string& name : names)
        list.push_back(DecodeToUtf8(name));
    return list;
}

Json EntryJson(const LogEntry& entry)
{
    Json j;
    j["time"] = entry.time;
    j["user"] = entry.user;
    j["sudo_user"] = TextOrNull(entry.sudoUser);
    j["program"] = entry.origin.program;
    j["command"] = entry.origin.command;
    // The cut is made on the copy written out; the entry keeps its full reason.
    j["reason"] = TextOrNull(CutUtf8(entry.origin.reason, MaxReasonBytes));
    j["version"] = TextOrNull(entry.version);
    j["added"] = StoredNamesJson(entry.added);
    j["removed"] = StoredNamesJson(entry.removed);
    Json changed = Json::array();
    for (const AdminChange& c : entry.changed)
        changed.push_back(ChangeJson(c));
    j["changed"] = std::move(changed);
    j["order_changed"] = entry.orderChanged;
    return j;
}

// Keys already in `into` are overwritten, others are added after them. The reason is given whole
// here, where EntryJson cuts it.
void AddWriterJson(Json& into, const LogEntry& entry)
{
    into["user"] = entry.user;
    into["sudo_user"] = TextOrNull(entry.sudoUser);
    into["command"] = entry.origin.command;
    into["reason"] = TextOrNull(entry.origin.reason);
}

// The dump has no indentation and writes a line feed inside a text as an escape, so the one added
// at the end is the only raw one. That is what lets a reader split the log at line feeds.
std::string EntryLine(const LogEntry& entry)
{
    // Bytes that are not UTF-8 (a user name, a reason from elsewhere) are replaced, never refused.
    return JsonShownEscaped(EntryJson(entry).dump(-1, ' ', false, Json::error_handler_t::replace)) + "\n";
}

std::optional<LogEntry> ParseEntryLine(std::string_view line)
{
    // The shape is checked before Json::parse, which would otherwise build objects of whatever
    // size the line asks for. The brace must be the very first byte, so leading spaces refuse the
    // line.
    if (line.empty() || line.front() != '{' || !EntryShaped(line))
        return std::nullopt;
    // With exceptions turned off, a failed parse gives a discarded value, which is no object.
    const Json j = Json::parse(line.begin(), line.end(), nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    LogEntry entry;
    if (!GetText(j, "time", entry.time, true) || !GetText(j, "user", entry.user, true) ||
        !GetText(j, "sudo_user", entry.sudoUser) || !GetText(j, "program", entry.origin.program) ||
        !GetText(j, "command", entry.origin.command, true) || !GetText(j, "reason", entry.origin.reason) ||
        !GetText(j, "version", entry.version) || !GetList(j, "added", entry.added, true) ||
        !GetList(j, "removed", entry.removed, true))
        return std::nullopt;
    if (const auto changed = j.find("changed"); changed != j.end() && !changed->is_null()) {
        if (!changed->is_array())
            return std::nullopt;
        for (const Json& item : *changed) {
            std::optional<AdminChange> change = ParseChange(item);
            if (!change)
                return std::nullopt;
            entry.changed.push_back(std::move(*change));
        }
    }
    // Unlike the lists, this key may be missing but not null.
    if (const auto order = j.find("order_changed"); order != j.end()) {
        if (!order->is_boolean())
            return std::nullopt;
        entry.orderChanged = order->get<bool>();
    }
    return entry;
}

std::string QuotedUtf8Text(std::string_view utf8)
{
    std::string out = "\"";
    AppendVisible(out, utf8, true, utf8.size());
    return out + "\"";
}

std::string QuotedStoredText(std::string_view stored)
{
    return QuotedUtf8Text(DecodeToUtf8(stored));
}

std::string WriterName(const LogEntry& entry)
{
    std::string name = Visible(entry.user);
    if (!entry.sudoUser.empty())
        name += " (via sudo by " + Visible(entry.sudoUser) + ")";
    return name;
}

// Past `shown` only a count follows: 13 names with a limit of 10 give ten names and " and 3 more".
// Exactly 10 add nothing, and the subtraction runs only where it cannot wrap.
std::string NameList(const std::vector<std::string>& names, std::size_t shown)
{
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < shown; ++i)
        out += (i == 0 ? "" : ", ") + QuotedStoredText(names[i]);
    if (names.size() > shown)
        out += " and " + std::to_string(names.size() - shown) + " more";
    return out;
}

std::string PermissionChangeText(const std::string& granted, const std::string& revoked)
{
    std::string line = "permissions";
    if (!granted.empty())
        line += " granted " + granted;
    // The semicolon is needed only between two parts. With both empty the bare word "permissions"
    // would remain, so ChangeWords asks first.
    if (!granted.empty() && !revoked.empty())
        line += ";";
    if (!revoked.empty())
        line += " revoked " + revoked;
    return line;
}

// A field with no phrase here adds nothing, so the result can be empty even for a real change.
std::vector<std::string> ChangeWords(const AdminChange& change)
{
    std::vector<std::string> words;
    if (change.Renamed())
        words.push_back("name " + QuotedStoredText(change.was) + " -> " + QuotedStoredText(change.name));
    if (change.id)
        words.push_back("id " + QuotedStoredText(change.id->first) + " -> " +
                        QuotedStoredText(change.id->second));
    if (!change.granted.empty() || !change.revoked.empty())
        words.push_back(PermissionChangeText(JoinVisible(change.granted), JoinVisible(change.revoked)));
    if (change.Has("password"))
        words.push_back("password changed");
    return words;
}

std::string EntryChangeText(const LogEntry& entry)
{
    // The limit holds for added, removed and changed admins separately. Twelve changed ones give
    // ten described in full, then "and 2 more changed".
    constexpr std::size_t shown = 10;
    std::string what;
    const auto part = [&what](const std::string& text) { what += (what.empty() ? "" : "; ") + text; };
    if (!entry.added.empty())
        part("added " + NameList(entry.added, shown));
    if (!entry.removed.empty())
        part("removed " + NameList(entry.removed, shown));
    for (std::size_t i = 0; i < entry.changed.size() && i < shown; ++i) {
        std::string words;
        for (const std::string& w : ChangeWords(entry.changed[i]))
            words += (words.empty() ? "" : ", ") + w;
        part("changed " + QuotedStoredText(entry.changed[i].name) + ": " + words);
    }
    if (entry.changed.size() > shown)
        part("and " + std::to_string(entry.changed.size() - shown) + " more changed");
    if (entry.orderChanged)
        part("order changed");
    return what.empty() ? "no change to the list" : what;
}

std::string SystemLogLine(const LogEntry& entry, const std::string& file)
{
    // Who, which file and which command come first because the line is cut from its end, so the
    // reason and the last changes are lost before them.
    std::string line = WriterName(entry) + " wrote " + QuotedUtf8Text(file) + " with " + Visible(entry.origin.command) + ": ";
    line += EntryChangeText(entry);
    // Cut before it is quoted, so the cut cannot fall inside an escape or drop the closing quote
    // of the reason.
    if (!entry.origin.reason.empty())
        line += "; reason " + QuotedUtf8Text(CutUtf8(entry.origin.reason, MaxReasonBytes));
    // The three bytes taken off make room for the dots: at most 1997 + 3 = 2000. The result may be
    // a little shorter where the cut steps back to a character's start.
    if (line.size() > MaxSystemLogLine)
        line = CutUtf8(line, MaxSystemLogLine - 3) + "...";
    return line;
}

} // namespace admin
