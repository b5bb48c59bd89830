// Reading an administrator list written as JSON or CSV (what export writes, perhaps edited), or a
// desired state: a JSON object {"roles": {role: [permission names]}, "admins": [...]} whose admins
// may name roles. Roles live only there: each admin comes out with its own permissions and those
// of its roles. Text is UTF-8; permissions are named from the catalogue. Only the shape of the
// input is checked here; whether each value can be stored is the importer's business. Nothing here
// throws on any input, and what it keeps is bounded by what an admin list can hold, not by the size
// of the input.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin_record.h"

namespace cli {

enum class Format { Json, Csv };

struct ImportRow {
    int order = 0;     // its place among the admins of the input, from 0
    std::string where; // "item 3" (JSON) or "line 4" (CSV), for messages
    // A value not given is left as the admin has it (an admin added gets it empty), so that an input
    // changes only what it names.
    std::string name;
    std::optional<std::string> id;
    std::optional<std::string> password;
    std::optional<std::array<bool, admin::PermissionCount>> permissions; // its own and its roles'
};

struct ImportProblem {
    int order = -1;   // the admin it is about (ImportRow::order), -1 for the input as a whole
    std::string text; // "where: what"
};

// The problems of an input, in the order of the admins they are about. All are counted; only the
// first few are kept, which is all anyone reads.
class ImportProblems {
  public:
    static constexpr std::size_t kKept = 20;

    void Add(int order, std::string text);
    // Counts problems that each follow kKept others about the same admin (or the input), so that
    // none of them could be shown.
    void AddUnshown(std::size_t count) { count_ += count; }
    bool Empty() const { return count_ == 0; }
    std::size_t Count() const { return count_; }
    const std::vector<ImportProblem>& Kept() const { return kept_; }

  private:
    std::vector<ImportProblem> kept_;
    std::size_t count_ = 0;
};

struct ParsedImport {
    std::vector<ImportRow> rows; // the well-formed ones, at most one more than the list can hold
    int admins = 0;              // every admin in the input, well-formed or not
    ImportProblems problems;     // the rows are unusable when there is any
};

ParsedImport ParseImport(std::string_view text, Format format);

// Grants one permission name, which must be a catalogue name or "all". Returns the problem, or an
// empty string.
std::string AddPermissions(std::string_view name, std::array<bool, admin::PermissionCount>& granted);

} // namespace cli
