#include "admin_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>

#include "admin_check.h"
#include "cli_error.h"
#include "presentation.h"

namespace cli {

using admin::AdminRecord;
using admin::AdminTable;
using admin::LoadReport;
using admin::LoadStatus;
using admin::MaxAdmins;
using admin::PermissionNames;

namespace {

std::string DamageDescription(const LoadReport& report, int kept)
{
    std::vector<std::string> parts;
    if (report.shortHeader)
        parts.push_back("it is shorter than its 4-byte record count");
    if (report.negativeCount)
        parts.push_back("its record count is " + std::to_string(report.declaredCount));
    if (report.countTooLarge)
        parts.push_back("its record count " + std::to_string(report.declaredCount) + " is over " +
                        std::to_string(MaxAdmins));
    if (report.truncated)
        parts.push_back("it ends inside record " + Number(kept));
    if (report.trailingBytes)
        parts.push_back(std::to_string(report.fileSize - admin::FileSizeFor(report.declaredCount)) +
                        " bytes follow the last record");
    if (report.unterminatedFields > 0)
        parts.push_back(std::to_string(report.unterminatedFields) + " text field" +
                        (report.unterminatedFields == 1 ? " has" : "s have") + " no terminating zero byte");
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : "; ") + part;
    return out;
}

struct RawFile {
    std::vector<unsigned char> bytes;
    std::uint64_t size = 0;
};

// Up to `limit` bytes of a regular file, and its full size.
RawFile ReadRaw(const std::string& path, std::size_t limit)
{
    const auto fail = [&](const char* what, int err) {
        return CommandFailure(std::string(what) + " " + QuotedPath(path) + ": " + std::strerror(err));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw fail("cannot open", errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw fail("cannot read", errno);
    if (S_ISDIR(st.st_mode))
        throw fail("cannot read", EISDIR);

    RawFile raw;
    raw.size = static_cast<std::uint64_t>(st.st_size);
    raw.bytes.resize(limit);
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, raw.bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw fail("cannot read", errno);
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    raw.bytes.resize(got);
    if (!S_ISREG(st.st_mode))
        raw.size = got;
    return raw;
}

// Later records with the same name or id as an earlier one, keyed by the issue and the earliest
// record, so that each value is told once.
using DuplicateGroups = std::map<std::pair<int, int>, std::vector<int>>;

bool IsDuplicate(const admin::CheckFinding& finding)
{
    return finding.issue == admin::CheckIssue::DuplicateName ||
           finding.issue == admin::CheckIssue::DuplicateId;
}

// One sentence per kind of finding; a switch over the kinds reads best as one table.
std::string CheckMessage(const admin::CheckReport& report, const admin::CheckFinding& finding,
                         const std::vector<unsigned char>& bytes, const DuplicateGroups& groups)
{
    using admin::CheckIssue;
    const auto fieldText = [&](int record, std::size_t offset, std::size_t width) {
        const char* p = reinterpret_cast<const char*>(bytes.data() + 4 + admin::RecordSize * record + offset);
        const void* zero = std::memchr(p, 0, width);
        return QuotedStored(
            std::string_view(p, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : width));
    };
    const std::string count = std::to_string(report.declaredCount);
    switch (finding.issue) {
    case CheckIssue::ShortHeader:
        return "the file is " + std::to_string(report.fileSize) +
               " bytes long, too short for its 4-byte record count (it loads as an empty list)";
    case CheckIssue::NegativeCount:
        return "the record count is " + count + "; it must be 0 to " + std::to_string(MaxAdmins) +
               " (the file loads as an empty list)";
    case CheckIssue::CountTooLarge:
        return "the record count is " + count + "; at most " + std::to_string(MaxAdmins) +
               " admins fit (only the first " + std::to_string(MaxAdmins) + " would be kept)";
    case CheckIssue::SizeMismatch: {
        const std::uint64_t expected = admin::FileSizeFor(report.declaredCount);
        std::string message = "the file is " + std::to_string(report.fileSize) + " bytes, but 4 + 98 x " +
                              count + " = " + std::to_string(expected) + " bytes";
        if (report.fileSize > expected)
            return message + ": " + std::to_string(report.fileSize - expected) +
                   " bytes follow the last record (they are ignored)";
        const std::uint64_t whole = (report.fileSize - 4) / admin::RecordSize;
        return message + ": it ends inside record #" + std::to_string(whole + 1) + " (only " +
               std::to_string(whole) + " whole records can be read)";
    }
    case CheckIssue::UnterminatedText:
        return Number(finding.record) + ": the " + std::string(admin::FieldLabel(finding.field)) +
               " has no terminating zero byte (it would be cut to " +
               std::to_string(admin::FieldLimit(finding.field)) + " bytes)";
    case CheckIssue::PermissionByte:
        return Number(finding.record) + ": permission " + std::string(PermissionNames[finding.permission]) +
               " is stored as " + std::to_string(finding.value) +
               "; only 0 and 1 are written (it counts as granted)";
    case CheckIssue::EmptyName: return Number(finding.record) + ": the name is empty";
    case CheckIssue::DuplicateName:
    case CheckIssue::DuplicateId: {
        const bool name = finding.issue == CheckIssue::DuplicateName;
        const std::string value =
            name ? fieldText(finding.firstRecord, offsetof(AdminRecord, name), admin::NameWidth)
                 : fieldText(finding.firstRecord, offsetof(AdminRecord, id), admin::IdWidth);
        std::vector<int> records{finding.firstRecord};
        const auto& rest = groups.at({static_cast<int>(finding.issue), finding.firstRecord});
        records.insert(records.end(), rest.begin(), rest.end());
        // A file of copies would otherwise print a thousand numbers.
        constexpr std::size_t listed = 10;
        std::string message = std::string(name ? "the name " : "the id ") + value + " is used by " +
                              std::to_string(records.size()) + " admins: ";
        if (records.size() <= listed)
            return message + NumberList(records);
        return message + NumberList({records.begin(), records.begin() + listed}) + " and " +
               std::to_string(records.size() - listed) + " more";
    }
    }
    return {};
}

} // namespace

LoadedFile Open(const GlobalOptions& global, const std::string& path, Access access, bool mustExist)
{
    LoadedFile file{path, std::make_unique<AdminTable>(), {}};
    file.report = admin::LoadAdminFile(*file.table, path);
    switch (file.report.status) {
    case LoadStatus::Unreadable: throw CommandFailure(file.report.error);
    case LoadStatus::NoFile:
        if (mustExist)
            throw CommandFailure(file.report.error);
        if (access == Access::Read)
            Warn("there is no file " + QuotedPath(path) + "; the list is empty");
        return file;
    case LoadStatus::Loaded: break;
    }
    if (!file.report.Damaged())
        return file;

    const std::string damage =
        QuotedPath(path) + " is damaged (" + DamageDescription(file.report, file.table->adminCount) + ")";
    if (access == Access::Read)
        Warn(damage + "; showing what can be read. \"admindb check\" lists every problem");
    else if (global.repair)
        Warn(damage + "; --repair: writing back what can be read");
    else
        throw CommandFailure(damage + "; nothing was written. \"admindb check\" lists every problem; "
                                      "--repair writes back what can be read");
    return file;
}

void Save(const LoadedFile& file, const AdminTable& table)
{
    const admin::SaveResult result = admin::SaveAdminFile(table, file.path);
    if (!result)
        throw CommandFailure(
            "could not write " + QuotedPath(file.path) + " (" + result.error + "); " +
            (file.report.status == LoadStatus::NoFile ? "nothing was written" : "it is unchanged"));
}

FileCheck CheckFile(const std::string& path)
{
    // The records the loader would keep are all within the largest file it reads.
    const RawFile raw = ReadRaw(path, admin::FileSizeFor(MaxAdmins));
    const admin::CheckReport report = admin::CheckAdminBytes(raw.bytes.data(), raw.bytes.size(), raw.size);

    DuplicateGroups groups;
    for (const admin::CheckFinding& f : report.findings) {
        if (IsDuplicate(f))
            groups[{static_cast<int>(f.issue), f.firstRecord}].push_back(f.record);
    }
    FileCheck check;
    check.size = report.fileSize;
    check.count = report.declaredCount;
    check.damaged = report.Damaged();
    for (const admin::CheckFinding& f : report.findings) {
        const bool grouped = IsDuplicate(f);
        if (grouped && groups.at({static_cast<int>(f.issue), f.firstRecord}).front() != f.record)
            continue;
        CheckProblem& problem = check.problems.emplace_back();
        problem.error = admin::IsDamage(f.issue);
        ++(problem.error ? check.errors : check.warnings);
        problem.index = grouped ? f.firstRecord : f.record;
        problem.message = CheckMessage(report, f, raw.bytes, groups);
    }
    return check;
}

} // namespace cli
