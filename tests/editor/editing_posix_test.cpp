// "Write to file" that fails for a reason only POSIX can stage from inside the test process: a file
// size limit (setrlimit) and a directory made read-only to the process (modes and an effective
// user). Linux only; Wine cannot stage the Windows counterparts (ACLs, sharing violations).
#include "editing_test.h"
#include "os_support.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <set>

using namespace gui_test;
using namespace editing_test;
using testing_support::Bytes;
using testing_support::FileBytes;

namespace {

// ---- A failed save ----------------------------------------------------------------------------

// While in scope files may not grow beyond the limit; writing past it fails with EFBIG instead of
// raising SIGXFSZ.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

// While in scope the directory is read-only to this process. Root ignores directory permissions,
// so a root process also takes the effective user "nobody" (the real and saved ids stay root, so
// it can come back).
class ReadOnlyDirectory {
  public:
    explicit ReadOnlyDirectory(std::filesystem::path dir) : dir_(std::move(dir)), wasRoot_(geteuid() == 0)
    {
        std::filesystem::permissions(
            dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                      std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                      std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
        if (wasRoot_) {
            EXPECT_EQ(seteuid(65534), 0) << std::strerror(errno);
        }
    }
    ~ReadOnlyDirectory()
    {
        if (wasRoot_) {
            EXPECT_EQ(seteuid(0), 0) << std::strerror(errno);
        }
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    }
    ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
    ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;

  private:
    std::filesystem::path dir_;
    bool wasRoot_;
};

enum class Failure { FileSizeLimit, ReadOnlyDirectory };

struct FailedSaveCase {
    const char* name;
    Failure failure;
    int reason; // errno whose text the message must give
    friend std::ostream& operator<<(std::ostream& os, const FailedSaveCase& c) { return os << c.name; }
};

class FailedSave : public EditingTest, public ::testing::WithParamInterface<FailedSaveCase> {
  protected:
    std::set<std::string> DirectoryEntries() const
    {
        return test_os::TempDir::EntriesOf(AdminDbPath().parent_path());
    }
};

// "Write to file" that cannot save shows one modal error box over the window naming "admindb" and
// the system's reason, leaves the file as it was with no temporary file beside it, and keeps the
// table, the selection and the fields, so that a second try once the cause is gone saves the edit
// without any message.
TEST_P(FailedSave, IsReportedAndChangesNothingElse)
{
    const FailedSaveCase& c = GetParam();
    const Bytes original = FileBytes(kFour);
    WriteAdminDb(original);
    OpenEditor();
    ClickRow(2);
    TypeInto(IdEdit(), "changed-id");
    std::vector<RecordFields> after = kFour;
    after[2].id = "changed-id";

    ShownMessageBox shown;
    {
        std::optional<FileSizeLimit> limit;
        std::optional<ReadOnlyDirectory> readOnly;
        if (c.failure == Failure::FileSizeLimit)
            limit.emplace(original.size() / 2);
        else
            readOnly.emplace(AdminDbPath().parent_path());
        wxTEST_DIALOG(ClickButton(Frame::ID_BUTTONWRITE), ExpectMessageBox(shown));
    }

    ASSERT_TRUE(shown.shown);
    EXPECT_NE(shown.message.Find("\"admindb\""), wxNOT_FOUND) << shown.message;
    EXPECT_NE(shown.message.Find(std::strerror(c.reason)), wxNOT_FOUND) << shown.message;
    EXPECT_EQ(shown.style & wxICON_MASK, wxICON_ERROR);
    EXPECT_EQ(shown.style & (wxOK | wxCANCEL | wxYES_NO | wxHELP), wxOK);
    EXPECT_EQ(shown.parent, frame_);

    EXPECT_TRUE(AdminDbIs(original));
    EXPECT_EQ(DirectoryEntries(), std::set<std::string>{"admindb"});
    EXPECT_EQ(SelectedRow(), 2);
    EXPECT_TRUE(DeleteEnabled());
    ExpectFieldsShow(after[2], "after the failure");
    EXPECT_EQ(RowLabels(), Labels(kFour));
    ExpectTable(after, "after the failure"); // committed, as every "Write to file" does

    ClickButton(Frame::ID_BUTTONWRITE);
    EXPECT_TRUE(AdminDbIs(FileBytes(after)));
    EXPECT_EQ(DirectoryEntries(), std::set<std::string>{"admindb"});
}

INSTANTIATE_TEST_SUITE_P(Editing, FailedSave,
                         ::testing::Values(FailedSaveCase{"FileSizeLimit", Failure::FileSizeLimit, EFBIG},
                                           FailedSaveCase{"ReadOnlyDirectory", Failure::ReadOnlyDirectory,
                                                          EACCES}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
