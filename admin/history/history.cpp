#include "history.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace admin {

namespace {

bool AllDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view Trimmed(std::string_view s)
{
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string TwoDigits(std::string_view s)
{
    return std::string(s.substr(0, 2));
}

// Oldest first, by sequence number: the clock may have been set back.
void SortBySequence(std::vector<NamedVersion>& versions)
{
    std::sort(versions.begin(), versions.end(),
              [](const NamedVersion& a, const NamedVersion& b) { return a.when.sequence < b.when.sequence; });
}

} // namespace

HistorySetting HistorySetting::FromEnvironment()
{
    HistorySetting setting;
    const char* value = std::getenv(HistoryVariable);
    // Set to nothing ("ADMINDB_HISTORY=") is taken as not set, as most programs take it.
    if (!value || Trimmed(value).empty())
        return setting;
    if (const std::optional<int> keep = Parse(value))
        setting.keep = *keep;
    else
        setting.problem = std::string(HistoryVariable) +
                          " must be \"off\" or a number of versions from 0 to " +
                          std::to_string(MaxKeptVersions);
    return setting;
}

std::optional<int> HistorySetting::Parse(std::string_view text)
{
    // Written by hand in a profile, a unit file or a crontab: the spaces around it and the case of
    // "off" are not what the user means.
    text = Trimmed(text);
    if (text.size() == 3 &&
        std::equal(text.begin(), text.end(), "off", [](char a, char b) { return (a | 0x20) == b; }))
        return 0;
    if (!AllDigits(text))
        return std::nullopt;
    text.remove_prefix(std::min(text.find_first_not_of('0'), text.size() - 1)); // "007" is 7
    if (text.size() > 6)
        return std::nullopt;
    const int n = std::stoi(std::string(text));
    if (n > MaxKeptVersions)
        return std::nullopt;
    return n;
}

std::string HistoryFolderOf(const std::string& path)
{
    fs::Failure failure;
    const std::string target = fs::ResolveLinks(path, failure).value_or(path);
    return fs::Join(fs::FolderOf(target), "." + fs::BaseNameOf(target) + ".history");
}

bool InHistoryFolder(const std::string& path)
{
    fs::Failure failure;
    const std::string target = fs::ResolveLinks(path, failure).value_or(path);
    std::error_code error;
    // The folder's own name, also when it is "." or reached through "..".
    const std::string folder =
        std::filesystem::weakly_canonical(std::filesystem::u8path(fs::FolderOf(target)), error)
            .filename()
            .u8string();
    constexpr std::string_view suffix = ".history";
    return !error && folder.size() > suffix.size() + 1 && folder.front() == '.' &&
           folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::optional<VersionName> ParseVersionName(std::string_view name)
{
    // YYYYMMDD-HHMMSS-NNNNNNNN, exactly as MakeVersionName writes it: a real date and time, and a
    // sequence from 1 to MaxVersionSequence padded to 8 digits and never beyond. Anything else is
    // foreign, however close: it never takes part in the order nor in the next number.
    if (name.size() < 24 || name.size() > 16 + MaxSequenceDigits || name[8] != '-' || name[15] != '-' ||
        !AllDigits(name.substr(0, 8)) || !AllDigits(name.substr(9, 6)) || !AllDigits(name.substr(16)))
        return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t width) {
        int n = 0;
        for (std::size_t i = at; i < at + width; ++i)
            n = n * 10 + (name[i] - '0');
        return n;
    };
    const int month = number(4, 2), day = number(6, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || number(9, 2) > 23 || number(11, 2) > 59 ||
        number(13, 2) > 60)
        return std::nullopt;
    if (name.size() > 24 && name[16] == '0') // "000000042" is not how 42 is written
        return std::nullopt;
    VersionName parsed;
    parsed.utc = std::string(name.substr(0, 4)) + "-" + TwoDigits(name.substr(4)) + "-" +
                 TwoDigits(name.substr(6)) + " " + TwoDigits(name.substr(9)) + ":" +
                 TwoDigits(name.substr(11)) + ":" + TwoDigits(name.substr(13));
    parsed.sequence = std::stoull(std::string(name.substr(16)));
    if (parsed.sequence < 1 || parsed.sequence > MaxVersionSequence)
        return std::nullopt;
    return parsed;
}

std::string MakeVersionName(const std::string& utcStamp, std::uint64_t sequence)
{
    std::string number = std::to_string(sequence);
    if (number.size() < 8)
        number.insert(0, 8 - number.size(), '0');
    return utcStamp + "-" + number;
}

std::optional<std::vector<NamedVersion>> VersionsIn(const fs::Folder& folder, fs::Failure& failure)
{
    std::optional<fs::Names> names = folder.NamesStartingWith("", failure);
    if (!names)
        return std::nullopt;
    std::vector<NamedVersion> found;
    for (std::string& name : *names) {
        if (std::optional<VersionName> when = ParseVersionName(name))
            found.push_back({std::move(name), std::move(*when)});
    }
    SortBySequence(found);
    return found;
}

namespace {

std::uint32_t FolderBits(std::uint32_t fileBits)
{
    std::uint32_t folder = 0;
    if (fileBits & 4)
        folder |= 5; // list and enter
    if (fileBits & 2)
        folder |= 3; // add versions
    return folder;
}

} // namespace

std::uint32_t HistoryFolderMode(std::uint32_t fileMode)
{
    std::uint32_t mode = 0;
    for (const int shift : {6, 3, 0})
        mode |= FolderBits((fileMode >> shift) & 7) << shift;
    return mode | 0700; // its owner always manages it
}

fs::FileInfo HistoryFolderAccess(const fs::FileInfo& file)
{
    fs::FileInfo folder = file;
    folder.kind = fs::Kind::Directory;
    folder.mode = HistoryFolderMode(file.mode);
    folder.defaultAcl = {};
    if (folder.acl.extended) {
        folder.acl.owningGroup = FolderBits(folder.acl.owningGroup);
        for (fs::AclEntry& e : folder.acl.named)
            e.perms = FolderBits(e.perms);
    }
    return folder;
}

History ReadHistory(const std::string& path)
{
    History history;
    history.folder = HistoryFolderOf(path);
    const fs::FileInfo entry = fs::InspectEntry(history.folder);
    if (entry.kind == fs::Kind::Missing) {
        // A folder its reader may not look into reads as missing too: the listing tells them apart.
        fs::Failure failure;
        if (!fs::NamesStartingWith(history.folder, "", failure) && !failure.missing)
            history.error = failure.reason;
        return history;
    }
    if (entry.kind != fs::Kind::Directory) {
        history.error = "it is not a folder";
        history.notAFolder = true;
        return history;
    }
    // Read through one handle: what is listed is what is read, even if the name is swapped meanwhile.
    fs::Failure failure;
    std::optional<fs::Folder> opened = fs::Folder::Open(history.folder, failure);
    const std::optional<fs::Names> names = opened ? opened->NamesStartingWith("", failure) : std::nullopt;
    // Never "no versions": a folder that cannot be listed may hold any number of them.
    if (!names) {
        history.exists = !failure.missing; // removed meanwhile: nothing kept
        history.error = failure.missing ? std::string() : failure.reason;
        return history;
    }
    history.exists = true;
    const auto folder = std::make_shared<const fs::Folder>(std::move(*opened));
    history.opened = folder;
    std::vector<NamedVersion> named;
    for (const std::string& name : *names) {
        if (std::optional<VersionName> when = ParseVersionName(name))
            named.push_back({name, std::move(*when)});
        else if (name == WriteLogName)
            history.hasLog = true;
        else if (name.compare(0, std::string_view(TemporaryVersionPrefix).size(), TemporaryVersionPrefix) ==
                 0)
            history.temporaries.push_back(fs::Join(history.folder, name));
        else
            history.foreign.push_back(fs::Join(history.folder, name));
    }
    SortBySequence(named);
    int number = 0;
    for (auto it = named.rbegin(); it != named.rend(); ++it) {
        Version v;
        v.number = ++number;
        v.name = it->name;
        v.path = fs::Join(history.folder, it->name);
        v.folder = folder;
        v.when = it->when;
        v.info = folder->InspectEntry(v.name);
        if (v.info.kind != fs::Kind::Regular)
            v.state = VersionState::NotRegular;
        history.versions.push_back(std::move(v));
    }
    std::sort(history.temporaries.begin(), history.temporaries.end());
    std::sort(history.foreign.begin(), history.foreign.end());
    return history;
}

const Version* FindVersion(const History& history, int number)
{
    if (number < 1 || number > static_cast<int>(history.versions.size()))
        return nullptr;
    return &history.versions[static_cast<std::size_t>(number - 1)];
}

std::optional<int> ParseVersionNumber(std::string_view text)
{
    if (text.size() < 2 || text.size() > 7 || text[0] != '@' || !AllDigits(text.substr(1)))
        return std::nullopt;
    const int n = std::stoi(std::string(text.substr(1)));
    return n >= 1 ? std::optional<int>(n) : std::nullopt;
}

bool ReadVersionBytes(const Version& version, std::vector<unsigned char>& bytes, std::string& error,
                      std::uint64_t limit)
{
    fs::FileInfo info;
    fs::Failure failure;
    std::optional<fs::File> file =
        version.folder ? version.folder->OpenEntryForReading(version.name, info, failure) : std::nullopt;
    if (!file) {
        error = info.kind == fs::Kind::Regular || info.kind == fs::Kind::Missing ? failure.reason
                                                                                 : "not a regular file";
        return false;
    }
    if (info.stamp.size > limit) {
        error = "it is " + std::to_string(info.stamp.size) + " bytes, too large for an admin file";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(info.stamp.size));
    const std::optional<std::size_t> got = file->ReadUpTo(bytes.data(), bytes.size(), failure);
    if (!got) {
        error = failure.reason;
        return false;
    }
    // A file that grew while it was read is read as far as it was; one that shrank, as far as it goes.
    bytes.resize(*got);
    return true;
}

LoadReport LoadVersion(const Version& version, AdminTable& table, const LoadOptions& options)
{
    table.adminCount = 0;
    std::vector<unsigned char> bytes;
    std::string error;
    if (!ReadVersionBytes(version, bytes, error)) {
        LoadReport report;
        report.status =
            version.info.kind == fs::Kind::Regular ? LoadStatus::Unreadable : LoadStatus::NotRegular;
        report.error = error;
        return report;
    }
    return ParseAdminFile(bytes.data(), bytes.size(), table, options);
}

} // namespace admin
