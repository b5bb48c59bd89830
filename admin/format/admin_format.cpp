/*
 * Turns the bytes of an admin file into a table with a report of what is wrong with them, and
 * turns a table back into bytes. ParseAdminFrom does the reading for any ByteSource, and
 * ParseAdminFile wraps a memory buffer as such a source. Findings are gathered from the records as
 * read, before their text fields are terminated in place. The digest of a load and FingerprintOf
 * must cover the same bytes in the same pieces, or an unchanged file would look changed.
 */
#include "admin_format.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace admin {

namespace {

// A cheap digest of the bytes read, to tell a changed file from one that was only touched. Four
// independent lanes keep it at memory speed; it guards against accidents, not against an attacker
// (who could write the file anyway).
class Digest {
  public:
    // Whole 32-byte blocks go to the lanes and the rest to the tail, anew for each call, so the
    // result depends on how the bytes are split between calls. A 4-byte header and a 98-byte
    // record added apart give three blocks and 4 + 2 tail bytes; as one run of 102 they would give
    // three different blocks and 6 tail bytes.
    void Add(const unsigned char* p, std::size_t n)
    {
        while (n >= 32) {
            for (std::uint64_t& lane : lanes_) {
                std::uint64_t word;
                // Copying avoids an unaligned read, as p can point anywhere. The word takes the
                // machine's byte order, so digests compare only between machines that share it.
                std::memcpy(&word, p, 8);
                lane = (lane ^ word) * 0x9E3779B97F4A7C15u;
                lane ^= lane >> 29;
                p += 8;
            }
            n -= 32;
        }
        for (; n > 0; --n, ++p)
            tail_ = (tail_ ^ *p) * 0x100000001B3u;
    }
    std::uint64_t Value() const
    {
        std::uint64_t h = tail_;
        for (const std::uint64_t lane : lanes_)
            h = (h ^ lane) * 0x9E3779B97F4A7C15u;
        return h;
    }

  private:
    std::uint64_t lanes_[4] = {1, 2, 3, 4};
    std::uint64_t tail_ = 0xCBF29CE484222325u;
};

bool Terminated(const char* field, std::size_t width)
{
    // Every field this program writes ends in zero fill, so the last byte answers almost always.
    return field[width - 1] == 0 || std::memchr(field, 0, width) != nullptr;
}

void FindUnterminated(const AdminRecord& r, int index, std::vector<Finding>& findings)
{
    const std::pair<TextField, const char*> fields[] = {
        {TextField::Name, r.name}, {TextField::Id, r.id}, {TextField::Password, r.password}};
    for (const auto& [field, bytes] : fields) {
        if (!Terminated(bytes, FieldWidth(field))) {
            Finding finding{Problem::UnterminatedText, index};
            finding.field = field;
            findings.push_back(finding);
        }
    }
}

// A field without a zero byte keeps its first width - 1 bytes and gets its terminator.
void TerminateFields(AdminRecord& r)
{
    // Only the last byte of an unterminated field is overwritten. A field with a zero byte
    // anywhere keeps all its bytes, including those after the zero.
    for (const auto& [bytes, width] :
         {std::pair<char*, std::size_t>{r.name, NameWidth}, {r.id, IdWidth}, {r.password, PasswordWidth}}) {
        if (!Terminated(bytes, width))
            bytes[width - 1] = 0;
    }
}

// The warnings of a full check, over the records as they are in the file.
void FindWarnings(const AdminTable& table, int kept, std::vector<Finding>& findings)
{
    // The keys are views into the table's records, so the records must not be altered while these
    // maps are in use.
    std::unordered_map<std::string_view, int> firstWithName, firstWithId;
    firstWithName.reserve(static_cast<std::size_t>(kept));
    firstWithId.reserve(static_cast<std::size_t>(kept));
    for (int i = 0; i < kept; ++i) {
        const AdminRecord& r = table.admins[i];
        FindUnterminated(r, i, findings);
        for (int p = 0; p < PermissionCount; ++p) {
            if (r.permissions[p] > 1) {
                Finding finding{Problem::PermissionByte, i};
                finding.permission = p;
                finding.value = r.permissions[p];
                findings.push_back(finding);
            }
        }
        const std::string_view name = FieldText(r, TextField::Name);
        if (name.empty()) {
            findings.push_back({Problem::EmptyName, i});
        } else if (const auto [it, added] = firstWithName.emplace(name, i); !added) {
            // A failed emplace leaves the first entry in place, so if records 0, 2 and 5 share a
            // name, both 2 and 5 are reported against 0. Empty names never enter the map and are
            // not duplicates of each other.
            findings.push_back({Problem::DuplicateName, i, it->second});
        }
        const std::string_view id = FieldText(r, TextField::Id);
        if (!id.empty()) {
            if (const auto [it, added] = firstWithId.emplace(id, i); !added)
                findings.push_back({Problem::DuplicateId, i, it->second});
        }
    }
}

// The records a file of the table holds: its count, within what a file can hold.
int SerializedCount(const AdminTable& table)
{
    // The clamp keeps the copies and comparisons that use this count inside the record array,
    // whatever adminCount holds.
    return std::clamp<int>(table.adminCount, 0, MaxAdmins);
}

} // namespace

LoadReport ParseAdminFrom(ByteSource& source, std::uint64_t knownSize, AdminTable& table,
                          const LoadOptions& options)
{
    const auto read = [&](void* into, std::size_t n) { return source.Read(into, n); };
    LoadReport report;
    report.status = LoadStatus::Loaded;
    report.seen.existed = true;
    // The count stays 0 until the records are read and mended, so every early return leaves an
    // empty list, even if a failed read has already overwritten some records.
    table.adminCount = 0;
    Digest digest;

    unsigned char header[HeaderSize];
    const std::optional<std::size_t> headerGot = read(header, HeaderSize);
    if (!headerGot)
        return report;
    digest.Add(header, *headerGot);
    if (*headerGot < HeaderSize) {
        report.fileSize = std::max<std::uint64_t>(knownSize, *headerGot);
        report.findings.push_back({Problem::ShortHeader});
        report.seen.digest = digest.Value();
        return report;
    }
    const std::int32_t count = ReadLe32(header);
    report.declaredCount = count;
    if (count < 0) {
        // Nothing after a negative count can be told apart into records.
        report.fileSize = std::max<std::uint64_t>(knownSize, HeaderSize);
        report.findings.push_back({Problem::NegativeCount});
        report.seen.digest = digest.Value();
        return report;
    }

    // Limiting the count before the multiplication keeps the read inside table.admins. The bytes
    // land directly in the records, so their layout in memory must be that of the file.
    const int wanted = std::min(count, MaxAdmins);
    auto* records = reinterpret_cast<unsigned char*>(table.admins);
    const std::optional<std::size_t> got = read(records, RecordSize * static_cast<std::size_t>(wanted));
    if (!got)
        return report;
    // If the count is 3 and 250 bytes follow the header, two records are kept (196 bytes). The
    // other 54 bytes still count towards the file size but stay beyond adminCount.
    const int kept = static_cast<int>(*got / RecordSize);
    std::uint64_t seenSize = HeaderSize + *got;
    // One byte more tells a file that goes on past its records, where the size did not already say.
    if (kept == count && knownSize < seenSize) {
        unsigned char probe;
        if (const std::optional<std::size_t> more = read(&probe, 1))
            seenSize += *more;
    }
    report.fileSize = std::max(knownSize, seenSize);
    // The digest must be taken before TerminateFields alters the records, because it stands for
    // the bytes in the file.
    if (options.fingerprint) {
        digest.Add(records, RecordSize * static_cast<std::size_t>(kept));
        report.seen.digest = digest.Value();
    }

    if (count > MaxAdmins)
        report.findings.push_back({Problem::CountTooLarge});
    // This is tested apart from the limit on the count, so a count above MaxAdmins can come with a
    // size finding as well.
    if (report.fileSize < FileSizeFor(count))
        report.findings.push_back({Problem::Truncated});
    else if (report.fileSize > FileSizeFor(count))
        report.findings.push_back({Problem::TrailingBytes});

    if (options.examine == Examine::Everything) {
        // All warnings are gathered before any field is terminated: mending first would hide the
        // missing terminators and change text that the duplicate check has as keys.
        FindWarnings(table, kept, report.findings);
        for (int i = 0; i < kept; ++i)
            TerminateFields(table.admins[i]);
    } else {
        for (int i = 0; i < kept; ++i) {
            FindUnterminated(table.admins[i], i, report.findings);
            TerminateFields(table.admins[i]);
        }
    }
    table.adminCount = kept;
    return report;
}

std::int32_t ReadLe32(const unsigned char* p)
{
    // Each byte is widened to unsigned first, so that the shift by 24 cannot run into a sign bit.
    // The bytes FB FF FF FF give 0xFFFFFFFB, which is -5.
    const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                            std::uint32_t{p[3]} << 24;
    return static_cast<std::int32_t>(v);
}

void WriteLe32(unsigned char* p, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

bool LoadReport::Damaged() const
{
    // IsDamage goes by position in the enum, so a new kind of damage has to be placed before
    // UnterminatedText to count here.
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return IsDamage(f.problem); });
}

bool LoadReport::Has(Problem problem) const
{
    return Count(problem) > 0;
}

int LoadReport::Count(Problem problem) const
{
    return static_cast<int>(std::count_if(findings.begin(), findings.end(),
                                          [&](const Finding& f) { return f.problem == problem; }));
}

std::uint64_t LoadReport::WholeRecords() const
{
    // Without this test the unsigned subtraction below would wrap for a file shorter than its
    // header. For 250 bytes and a count of 3, 246 / 98 gives 2 whole records.
    if (fileSize < HeaderSize || declaredCount < 0)
        return 0;
    return std::min<std::uint64_t>((fileSize - HeaderSize) / RecordSize,
                                   static_cast<std::uint64_t>(declaredCount));
}

LoadReport ParseAdminFile(const unsigned char* data, std::size_t size, AdminTable& table,
                          const LoadOptions& options)
{
    class Memory : public ByteSource {
      public:
        Memory(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
        std::optional<std::size_t> Read(void* into, std::size_t n) override
        {
            // at_ never passes size_, so the subtraction cannot wrap. At the end nothing is
            // copied, which also spares memcpy a null pointer when the buffer is empty.
            const std::size_t got = std::min(n, size_ - at_);
            if (got > 0)
                std::memcpy(into, data_ + at_, got);
            at_ += got;
            return got;
        }

      private:
        const unsigned char* data_;
        std::size_t size_, at_ = 0;
    } memory(data, size);
    return ParseAdminFrom(memory, size, table, options);
}

std::string DescribeDamage(const LoadReport& report, const Finding& finding)
{
    const std::string count = std::to_string(report.declaredCount);
    const std::string size = std::to_string(report.fileSize);
    switch (finding.problem) {
    case Problem::ShortHeader:
        return "the file is " + size +
               " bytes long, too short for its 4-byte record count (it loads as an empty list)";
    case Problem::NegativeCount:
        return "the record count is " + count + "; it must be 0 to " + std::to_string(MaxAdmins) +
               " (the file loads as an empty list)";
    case Problem::CountTooLarge:
        return "the record count is " + count + "; at most " + std::to_string(MaxAdmins) +
               " admins fit (only the first " + std::to_string(MaxAdmins) + " would be kept)";
    case Problem::Truncated: {
        const std::uint64_t whole = report.WholeRecords();
        return "the file is " + size + " bytes, but 4 + 98 x " + count + " = " +
               std::to_string(FileSizeFor(report.declaredCount)) + " bytes: it ends inside record #" +
               std::to_string(whole + 1) + " (only " + std::to_string(whole) + " whole records can be read)";
    }
    case Problem::TrailingBytes:
        return "the file is " + size + " bytes, but 4 + 98 x " + count + " = " +
               std::to_string(FileSizeFor(report.declaredCount)) +
               " bytes: " + std::to_string(report.fileSize - FileSizeFor(report.declaredCount)) +
               " bytes follow the last record (they are ignored)";
    case Problem::UnterminatedText:
        return "#" + std::to_string(finding.record + 1) + ": the " + std::string(FieldLabel(finding.field)) +
               " has no terminating zero byte (it would be cut to " +
               std::to_string(FieldLimit(finding.field)) + " bytes)";
    // Warnings have no wording here and give an empty string.
    default: return {};
    }
}

std::vector<unsigned char> SerializeAdminFile(const AdminTable& table)
{
    const int count = SerializedCount(table);
    // The size comes from the clamped count, the same one written to the header and used for the
    // copy, so the three agree.
    std::vector<unsigned char> bytes(FileSizeFor(count));
    WriteLe32(bytes.data(), count);
    std::memcpy(bytes.data() + HeaderSize, table.admins, RecordSize * static_cast<std::size_t>(count));
    return bytes;
}

bool SameFileBytes(const AdminTable& a, const AdminTable& b)
{
    // The counts must be equal before the bytes are compared. Records beyond the count play no
    // part.
    const int count = SerializedCount(a);
    return count == SerializedCount(b) &&
           std::memcmp(a.admins, b.admins, RecordSize * static_cast<std::size_t>(count)) == 0;
}

std::uint64_t FingerprintOf(const unsigned char* data, std::size_t size)
{
    // The same bytes a load covers: the count and the whole records, at most MaxAdmins of them.
    Digest digest;
    std::size_t covered = std::min<std::size_t>(size, HeaderSize);
    if (size >= HeaderSize) {
        const std::int32_t count = ReadLe32(data);
        // For 250 bytes and a count of 3, this covers 4 + 2 x 98 = 200 bytes. The partial record
        // is left out, as are bytes after the last declared record, so changes there do not alter
        // the digest.
        if (count > 0)
            covered += std::min<std::size_t>((size - HeaderSize) / RecordSize,
                                             static_cast<std::size_t>(std::min(count, MaxAdmins))) *
                       RecordSize;
    }
    // Header and records are added separately because ParseAdminFrom does so; a single Add would
    // give another digest.
    digest.Add(data, std::min<std::size_t>(covered, HeaderSize));
    if (covered > HeaderSize)
        digest.Add(data + HeaderSize, covered - HeaderSize);
    return digest.Value();
}

} // namespace admin
