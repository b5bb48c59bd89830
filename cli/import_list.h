// The list an import makes of the admin list, for import itself and for diff: what export wrote
// (perhaps edited) or a desired state, read with the import's reader, each value checked as it will
// be stored.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "admin_record.h"
#include "interchange.h"

namespace cli {

struct ImportedList {
    std::unique_ptr<admin::AdminTable> table;
    std::vector<int> continues; // for each admin of the table, the admin of the list it continues; -1: new
};

// What `before` (the list in `file`) becomes when the input takes its place: admins matched by
// unique name, each keeping its password when the input gives none. An input with any problem is
// refused: each problem is printed, then CommandFailure says `refused` ("nothing imported") and
// how many there were.
ImportedList ListFromImport(const admin::AdminTable& before, const std::string& file, std::string_view text,
                            Format format, const std::string& source, const std::string& refused);

} // namespace cli
