// Reading "admindb" from disk, and telling later whether someone else has changed it since.
#pragma once

#include <string>

#include "admin_format.h"

namespace admin {

// Empties the table, then reads it from the file at path, straight into the table. Reads at most
// the records the table can hold and one byte more.
LoadReport LoadAdminFile(AdminTable& table, const std::string& path = AdminFileName,
                         const LoadOptions& options = {});

// What a load of the file at path would see now.
FileSnapshot SnapshotOf(const std::string& path = AdminFileName);

// True when the file at path is no longer what `seen` describes: replaced, written, created or
// removed by someone else since.
bool ChangedSince(const FileSnapshot& seen, const std::string& path = AdminFileName);

} // namespace admin
