// What the file tests on every system share: tables from file bytes, a working directory for one
// scope, and a file whose failed saves must leave it exactly as it was.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "admin_file.h"
#include "admindb_bytes.h"
#include "os_support.h"

namespace file_io {

namespace fs = std::filesystem;
namespace ts = testing_support;

inline std::unique_ptr<admin::AdminTable> TableFrom(const ts::Bytes& bytes)
{
    auto table = std::make_unique<admin::AdminTable>();
    admin::ParseAdminFile(bytes.data(), bytes.size(), *table);
    return table;
}

// Runs in the test's directory for one scope, for the default, bare file name.
class ScopedCwd {
  public:
    explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() { fs::current_path(old_); }

  private:
    fs::path old_;
};

// A directory holding an "admindb" of five records, readable by its group where the system has
// permission bits; each failure case must leave exactly this behind.
class FailedSaveTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        fs::permissions(dir_.path(), fs::perms::all);
        ts::WriteBytes(path_, old_);
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        perms_ = fs::status(path_).permissions();
    }

    void ExpectOldFileIntact()
    {
        EXPECT_EQ(ts::ReadBytes(path_), old_);
        EXPECT_EQ(fs::status(path_).permissions(), perms_);
        EXPECT_EQ(dir_.Entries(), std::set<std::string>{"admindb"}) << "no temporary file is left";
    }

    test_os::TempDir dir_;
    const fs::path path_ = dir_ / "admindb";
    const ts::Bytes old_ = ts::NumberedFileBytes(5);
    const std::unique_ptr<admin::AdminTable> table_ = TableFrom(ts::NumberedFileBytes(1000));
    fs::perms perms_ = fs::perms::none;
};

} // namespace file_io
