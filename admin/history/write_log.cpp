#include "write_log.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "file_access.h"
#include "history.h"
#include "temporary_file.h"
#include "text_codec.h"

namespace admin {

namespace {

using Json = nlohmann::ordered_json;

// Text cut to at most `limit` bytes, never inside a UTF-8 sequence.
std::string CutUtf8(std::string text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

Json StoredNames(const std::vector<std::string>& names)
{
    Json list = Json::array();
    for (const std::string& name : names)
        list.push_back(DecodeToUtf8(name));
    return list;
}

Json Words(const std::vector<std::string>& words)
{
    Json list = Json::array();
    for (const std::string& word : words)
        list.push_back(word);
    return list;
}

// How deep a line nests, strings skipped: an entry is never deeper than 4, and a line of a million
// brackets is refused before it is parsed.
bool ShallowEnough(std::string_view line, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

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

std::optional<LoggedChange> ParseChange(const Json& object)
{
    if (!object.is_object())
        return std::nullopt;
    LoggedChange change;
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
        change.passwordChanged = pw->get<bool>();
    }
    return change;
}

// ---------------------------------------------------------------------------------------------
// The system log's line

// Printable text stays; every control character, a character that reorders or breaks a line, and
// every byte that is not UTF-8 is shown as an escape.
std::string Printable(std::string_view utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        const std::optional<char32_t> ch = NextUtf8(utf8, i);
        char escape[16];
        if (!ch) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(utf8[i]));
            out += escape;
            ++i;
            continue;
        }
        const char32_t c = *ch;
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
                             (c >= 0x200E && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
                             (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
        if (control) {
            std::snprintf(escape, sizeof escape, c <= 0xFF ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c));
            out += escape;
        } else {
            out.append(utf8.substr(start, i - start));
        }
    }
    return out;
}

std::string QuotedName(const std::string& stored)
{
    return "\"" + Printable(DecodeToUtf8(stored)) + "\"";
}

std::string NameList(const std::vector<std::string>& names)
{
    constexpr std::size_t shown = 10;
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < shown; ++i)
        out += (i == 0 ? "" : ", ") + QuotedName(names[i]);
    if (names.size() > shown)
        out += " and " + std::to_string(names.size() - shown) + " more";
    return out;
}

std::string JoinWords(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

std::string ChangeText(const LoggedChange& change)
{
    std::string out = QuotedName(change.name) + ":";
    if (!change.was.empty() ||
        std::find(change.fields.begin(), change.fields.end(), "name") != change.fields.end())
        out += " renamed from " + QuotedName(change.was) + ";";
    if (change.id)
        out += " id " + QuotedName(change.id->first) + " -> " + QuotedName(change.id->second) + ";";
    if (!change.granted.empty())
        out += " granted " + JoinWords(change.granted) + ";";
    if (!change.revoked.empty())
        out += " revoked " + JoinWords(change.revoked) + ";";
    if (change.passwordChanged)
        out += " password changed;";
    out.pop_back();
    return out;
}

// ---------------------------------------------------------------------------------------------
// The file

constexpr std::size_t MaxSystemLogLine = 2000;

std::string OpenProblem(const fs::FileInfo& info, const fs::Failure& failure)
{
    switch (info.kind) {
    case fs::Kind::Link: return "it is a symbolic link, which is never followed";
    case fs::Kind::Directory:
    case fs::Kind::Other: return "it is not a regular file";
    default: return failure.reason.empty() ? "it cannot be opened" : failure.reason;
    }
}

// The newest whole lines of the log's [from, size) that fit in `budget` bytes, ending with a line
// feed (nothing when none fits).
bool NewestLines(fs::File& log, std::uint64_t size, std::uint64_t budget, std::string& kept,
                 fs::Failure& failure)
{
    const std::uint64_t from = size > budget ? size - budget : 0;
    kept.resize(static_cast<std::size_t>(size - from));
    const std::optional<std::size_t> got = log.ReadUpToAt(from, kept.data(), kept.size(), failure);
    if (!got)
        return false;
    kept.resize(*got);
    if (from > 0) { // the first line may have begun before `from`
        const std::size_t end = kept.find('\n');
        kept.erase(0, end == std::string::npos ? kept.size() : end + 1);
    }
    if (!kept.empty() && kept.back() != '\n')
        kept += '\n';
    return true;
}

// The log rewritten whole with its newest entries and the new line, in one step: a reader sees the
// old log or the new one, and a failure leaves the old one and no temporary file.
bool Rewrite(const fs::Folder& folder, fs::File& log, std::uint64_t size, const std::string& line,
             const fs::FileInfo& file, std::string& problem)
{
    fs::Failure failure;
    std::string kept;
    const std::uint64_t budget = TrimmedWriteLogBytes > line.size() ? TrimmedWriteLogBytes - line.size() : 0;
    if (!NewestLines(log, size, budget, kept, failure)) {
        problem = "it could not be read to be shortened (" + failure.reason + ")";
        return false;
    }
    // Windows cannot replace a file that is still open; the writers' turn keeps others out meanwhile.
    if (!log.Close(failure)) {
        problem = "it could not be closed to be shortened (" + failure.reason + ")";
        return false;
    }
    std::optional<TemporaryFile> temp = TemporaryFile::CreateIn(folder, TemporaryLogPrefix, failure);
    if (!temp) {
        problem = "no shortened copy could be made (" + failure.reason + ")";
        return false;
    }
    ShareAccess(temp->File(), file);
    kept += line;
    if (!temp->File().WriteAll(kept.data(), kept.size(), failure) || !temp->File().Sync(failure) ||
        !temp->Commit(WriteLogName, failure)) {
        problem = "its shortened copy could not be written (" + failure.reason + ")";
        return false;
    }
    folder.Sync();
    return true;
}

} // namespace

bool LogEntry::Touches(std::string_view name) const
{
    const auto in = [name](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (in(added) || in(removed))
        return true;
    return std::any_of(changed.begin(), changed.end(), [name](const LoggedChange& c) {
        return c.name == name || (!c.was.empty() && c.was == name);
    });
}

std::string LogTimeNow()
{
    const std::string stamp = fs::UtcStampForName(); // "20261216-235907"
    if (stamp.size() != 15)
        return stamp;
    return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
           stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
}

std::string EntryLine(const LogEntry& entry)
{
    Json j;
    j["time"] = entry.time;
    j["user"] = entry.user;
    j["sudo_user"] = entry.sudoUser.empty() ? Json() : Json(entry.sudoUser);
    j["program"] = entry.program;
    j["command"] = entry.command;
    j["reason"] = entry.reason.empty() ? Json() : Json(CutUtf8(entry.reason, MaxReasonBytes));
    j["version"] = entry.version.empty() ? Json() : Json(entry.version);
    j["added"] = StoredNames(entry.added);
    j["removed"] = StoredNames(entry.removed);
    Json changed = Json::array();
    for (const LoggedChange& c : entry.changed) {
        Json& item = changed.emplace_back();
        item["name"] = DecodeToUtf8(c.name);
        if (!c.was.empty())
            item["was"] = DecodeToUtf8(c.was);
        item["fields"] = Words(c.fields);
        if (c.id)
            item["id"] = {{"before", DecodeToUtf8(c.id->first)}, {"after", DecodeToUtf8(c.id->second)}};
        item["granted"] = Words(c.granted);
        item["revoked"] = Words(c.revoked);
        item["password_changed"] = c.passwordChanged;
    }
    j["changed"] = std::move(changed);
    j["order_changed"] = entry.orderChanged;
    // Bytes that are not UTF-8 (a user name, a reason from elsewhere) are replaced, never refused.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<LogEntry> ParseEntryLine(std::string_view line)
{
    if (line.empty() || line.front() != '{' || !ShallowEnough(line, 4))
        return std::nullopt;
    const Json j = Json::parse(line.begin(), line.end(), nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    LogEntry entry;
    if (!GetText(j, "time", entry.time, true) || !GetText(j, "user", entry.user, true) ||
        !GetText(j, "sudo_user", entry.sudoUser) || !GetText(j, "program", entry.program) ||
        !GetText(j, "command", entry.command, true) || !GetText(j, "reason", entry.reason) ||
        !GetText(j, "version", entry.version) || !GetList(j, "added", entry.added, true) ||
        !GetList(j, "removed", entry.removed, true))
        return std::nullopt;
    if (const auto changed = j.find("changed"); changed != j.end() && !changed->is_null()) {
        if (!changed->is_array())
            return std::nullopt;
        for (const Json& item : *changed) {
            std::optional<LoggedChange> change = ParseChange(item);
            if (!change)
                return std::nullopt;
            entry.changed.push_back(std::move(*change));
        }
    }
    if (const auto order = j.find("order_changed"); order != j.end()) {
        if (!order->is_boolean())
            return std::nullopt;
        entry.orderChanged = order->get<bool>();
    }
    return entry;
}

std::string SystemLogLine(const LogEntry& entry, const std::string& file)
{
    std::string line = Printable(entry.user);
    if (!entry.sudoUser.empty())
        line += " (via sudo by " + Printable(entry.sudoUser) + ")";
    line += " wrote \"" + Printable(file) + "\" with " + Printable(entry.command) + ":";
    std::string what;
    const auto part = [&what](const std::string& text) { what += (what.empty() ? " " : "; ") + text; };
    if (!entry.added.empty())
        part("added " + NameList(entry.added));
    if (!entry.removed.empty())
        part("removed " + NameList(entry.removed));
    constexpr std::size_t shown = 10;
    for (std::size_t i = 0; i < entry.changed.size() && i < shown; ++i)
        part("changed " + ChangeText(entry.changed[i]));
    if (entry.changed.size() > shown)
        part("and " + std::to_string(entry.changed.size() - shown) + " more changed");
    if (entry.orderChanged)
        part("order changed");
    line += what.empty() ? " no change to the list" : what;
    if (!entry.reason.empty())
        line += "; reason \"" + Printable(CutUtf8(entry.reason, MaxReasonBytes)) + "\"";
    if (line.size() > MaxSystemLogLine)
        line = CutUtf8(line, MaxSystemLogLine - 3) + "...";
    return line;
}

bool AppendToWriteLog(const fs::Folder& folder, const std::string& line, const fs::FileInfo& file,
                      std::string& problem)
{
    bool created = false;
    fs::FileInfo info;
    fs::Failure failure;
    std::optional<fs::File> log = folder.OpenEntryForAppending(WriteLogName, created, info, failure);
    if (!log) {
        problem = OpenProblem(info, failure);
        return false;
    }
    // A second name for it (a hard link someone made) would carry the entry somewhere else.
    if (info.links > 1) {
        problem = "it has another name (a hard link), so it is not written";
        return false;
    }
    if (created) {
        ShareAccess(*log, file);
    } else if (!CloseTo(*log, file)) {
        problem = "it is more readable than the file and cannot be closed";
        return false;
    }
    const std::uint64_t size = info.stamp.size;
    std::string text;
    // A last line cut short would swallow this entry: it is ended first.
    char last = '\n';
    if (size > 0) {
        const std::optional<std::size_t> got = log->ReadUpToAt(size - 1, &last, 1, failure);
        if (!got || *got != 1)
            last = 0;
    }
    if (last != '\n')
        text += '\n';
    text += line;
    if (size + text.size() > MaxWriteLogBytes)
        return Rewrite(folder, *log, size, line, file, problem);
    if (!log->WriteAll(text.data(), text.size(), failure)) {
        problem = failure.reason;
        return false;
    }
    return true;
}

WriteLog ReadWriteLog(const fs::Folder& folder)
{
    WriteLog read;
    fs::Failure failure;
    std::optional<fs::File> log = folder.OpenEntryForReading(WriteLogName, read.info, failure);
    if (read.info.kind == fs::Kind::Missing && failure.missing)
        return read;
    read.exists = true;
    if (!log) {
        read.notRegular = read.info.kind != fs::Kind::Regular && read.info.kind != fs::Kind::Missing;
        read.error = OpenProblem(read.info, failure);
        return read;
    }
    const std::uint64_t size = read.info.stamp.size;
    std::string text;
    if (!NewestLines(*log, size, ReadWriteLogBytes, text, failure)) {
        read.error = failure.reason;
        return read;
    }
    read.cut = size > ReadWriteLogBytes;
    int number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        ++number;
        if (line.empty())
            continue;
        if (std::optional<LogEntry> entry = ParseEntryLine(line)) {
            read.entries.push_back(std::move(*entry));
        } else if (read.damaged++ == 0) {
            read.firstDamagedLine = number;
        }
    }
    return read;
}

} // namespace admin
