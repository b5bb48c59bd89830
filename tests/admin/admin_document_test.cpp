// The rules every program writes "admindb" by, through the document: what the file was at the load
// and what happened to it since decide whether a write may go ahead, and the write leaves either the
// new list (with a damaged file kept beside it) or exactly what was there.
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin_document.h"
#include "admindb_bytes.h"
#include "os_support.h"

namespace {

using admin::AdminDocument;
using admin::WriteDecision;
using test_os::TempDir;
namespace fs = std::filesystem;
namespace ts = testing_support;

const ts::Bytes kLoaded = ts::NumberedFileBytes(3);
const ts::Bytes kOthers = ts::FileBytes({{"someone-else", "X-1", "", {}}});

// Another program's write: a new file renamed into place, as a careful writer does, so that even
// the same bytes give the file a new identity.
void Replaced(const fs::path& file, const ts::Bytes& bytes)
{
    const fs::path temporary = file.parent_path() / "other-program.tmp";
    ts::WriteBytes(temporary, bytes);
    fs::rename(temporary, file);
}

// What the file is after the write.
enum class Left {
    NewList, // the document's list
    AsItWas, // exactly what was there before the write
    NoFile,  // nothing
    AFolder, // still the folder it was
};

struct Situation {
    const char* name;
    std::function<void(const fs::path&)> atLoad; // the file the document loads
    std::function<void(const fs::path&)> since;  // what another program does before the write
    WriteDecision decision;
    Left left;
    std::optional<ts::Bytes> damagedCopy; // the file kept beside the new one
    bool turnHeldElsewhere = false;       // another writer holds the writers' turn at the write
};

std::ostream& operator<<(std::ostream& out, const Situation& situation)
{
    return out << situation.name;
}

const auto kNothing = [](const fs::path&) {};

const Situation kSituations[] = {
    {"no file", kNothing, kNothing, WriteDecision::MayWrite, Left::NewList, {}},
    {"loaded",
     [](const fs::path& f) { ts::WriteBytes(f, kLoaded); },
     kNothing,
     WriteDecision::MayWrite,
     Left::NewList,
     {}},
    {"damaged: cut short",
     [](const fs::path& f) {
         ts::WriteBytes(f, {kLoaded.begin(), kLoaded.end() - 10});
     },
     kNothing, WriteDecision::MayWrite, Left::NewList, ts::Bytes(kLoaded.begin(), kLoaded.end() - 10)},
    // Readable by the write, and different: only the load's failure stops it.
    {"unreadable: a symbolic link to itself, readable since",
     [](const fs::path& f) { fs::create_symlink(f.filename(), f); },
     [](const fs::path& f) {
         fs::remove(f);
         ts::WriteBytes(f, kOthers);
     },
     WriteDecision::Unreadable,
     Left::AsItWas,
     {}},
    {"not a regular file: a folder",
     [](const fs::path& f) { fs::create_directory(f); },
     kNothing,
     WriteDecision::Unreadable,
     Left::AFolder,
     {}},
    {"changed by another program since",
     [](const fs::path& f) { ts::WriteBytes(f, kLoaded); },
     [](const fs::path& f) { Replaced(f, kOthers); },
     WriteDecision::ChangedByAnother,
     Left::AsItWas,
     {}},
    {"changed, then changed back",
     [](const fs::path& f) { ts::WriteBytes(f, kLoaded); },
     [](const fs::path& f) {
         Replaced(f, kOthers);
         Replaced(f, kLoaded);
     },
     WriteDecision::MayWrite,
     Left::NewList,
     {}},
    {"created by another program since",
     kNothing,
     [](const fs::path& f) { ts::WriteBytes(f, kOthers); },
     WriteDecision::ChangedByAnother,
     Left::AsItWas,
     {}},
    {"removed by another program since",
     [](const fs::path& f) { ts::WriteBytes(f, kLoaded); },
     [](const fs::path& f) { fs::remove(f); },
     WriteDecision::ChangedByAnother,
     Left::NoFile,
     {}},
    // A damaged file changed by another program is kept only by a write that goes ahead.
    {"damaged, then changed by another program",
     [](const fs::path& f) {
         ts::WriteBytes(f, {kLoaded.begin(), kLoaded.end() - 10});
     },
     [](const fs::path& f) { Replaced(f, kOthers); },
     WriteDecision::ChangedByAnother,
     Left::AsItWas,
     {}},
    {"another writer holds the turn",
     [](const fs::path& f) { ts::WriteBytes(f, kLoaded); },
     kNothing,
     WriteDecision::Busy,
     Left::AsItWas,
     {},
     true},
};

class DocumentWriteTest : public ::testing::TestWithParam<Situation> {
  protected:
    std::set<std::string> DamagedCopies() const
    {
        std::set<std::string> copies;
        for (const std::string& name : dir_.Entries()) {
            if (name.rfind("admindb.damaged-", 0) == 0)
                copies.insert(name);
        }
        return copies;
    }

    TempDir dir_;
    const fs::path file_ = dir_ / "admindb";
};

TEST_P(DocumentWriteTest, TheSituationDecidesTheWriteAndWhatItLeaves)
{
    const Situation& situation = GetParam();
    try {
        situation.atLoad(file_);
    } catch (const fs::filesystem_error& e) {
        GTEST_SKIP() << "the system cannot make this: " << e.what();
    }
    AdminDocument document(file_.string());
    admin::LoadOptions fingerprint;
    fingerprint.fingerprint = true;
    document.Load(fingerprint);
    document.AppendDefault();
    document.SetText(document.Table().adminCount - 1, admin::TextField::Name, "written");
    const std::vector<unsigned char> newList = admin::SerializeAdminFile(document.Table());

    situation.since(file_);
    const ts::Bytes asItWas = fs::is_regular_file(file_) ? ts::ReadBytes(file_) : ts::Bytes();
    std::optional<admin::WriterTurn> elsewhere;
    if (situation.turnHeldElsewhere)
        elsewhere = admin::TakeWriterTurn(file_.string(), std::chrono::milliseconds(0));
    admin::WriteOptions options;
    options.wait = std::chrono::milliseconds(50);
    const admin::SaveOutcome outcome = document.Save(options);
    elsewhere.reset();

    EXPECT_EQ(outcome.check.decision, situation.decision);
    EXPECT_EQ(outcome.Written(), situation.decision == WriteDecision::MayWrite) << outcome.result.reason;
    switch (situation.left) {
    case Left::NewList: EXPECT_EQ(ts::ReadBytes(file_), newList); break;
    case Left::AsItWas: EXPECT_EQ(ts::ReadBytes(file_), asItWas); break;
    case Left::NoFile: EXPECT_FALSE(fs::exists(fs::symlink_status(file_))); break;
    case Left::AFolder: EXPECT_TRUE(fs::is_directory(file_)); break;
    }
    const std::set<std::string> copies = DamagedCopies();
    if (situation.damagedCopy) {
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(ts::ReadBytes(dir_ / *copies.begin()), *situation.damagedCopy);
        EXPECT_EQ(fs::path(outcome.result.keptCopy).filename(), *copies.begin());
    } else {
        EXPECT_TRUE(copies.empty()) << *copies.begin();
    }
    // Whatever happened, the document holds the turn no longer: no writer waits on it (nor on a
    // question about another program's change).
    EXPECT_TRUE(admin::TakeWriterTurn(file_.string(), std::chrono::milliseconds(0)).Held());
}

INSTANTIATE_TEST_SUITE_P(Situations, DocumentWriteTest, ::testing::ValuesIn(kSituations),
                         [](const ::testing::TestParamInfo<Situation>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Agreeing to replace another program's change replaces that change, and nothing newer: a change
// made while the question was open is reported again.
TEST(DocumentAgreement, ReplacesWhatWasAskedAboutAndAsksAgainAboutANewerChange)
{
    TempDir dir;
    const fs::path file = dir / "admindb";
    ts::WriteBytes(file, kLoaded);
    AdminDocument document(file.string());
    document.Load();
    const std::vector<unsigned char> mine = admin::SerializeAdminFile(document.Table());

    Replaced(file, kOthers);
    ASSERT_EQ(document.Save({}).check.decision, WriteDecision::ChangedByAnother);
    document.AgreeToReplace();
    const ts::Bytes newer = ts::NumberedFileBytes(7);
    Replaced(file, newer); // while the question was open
    EXPECT_EQ(document.Save({}).check.decision, WriteDecision::ChangedByAnother);
    EXPECT_EQ(ts::ReadBytes(file), newer);

    document.AgreeToReplace();
    EXPECT_TRUE(document.Save({}).Written());
    EXPECT_EQ(ts::ReadBytes(file), mine);
}

// After a write the document describes the file as written: the next write asks nothing and keeps
// no second damaged copy, and the list it replaces is the one written.
TEST(DocumentAfterAWrite, TheNextWriteReplacesWhatTheLastOneLeft)
{
    TempDir dir;
    const fs::path file = dir / "admindb";
    ts::WriteBytes(file, {kLoaded.begin(), kLoaded.end() - 10});
    AdminDocument document(file.string());
    admin::LoadOptions fingerprint;
    fingerprint.fingerprint = true;
    document.Load(fingerprint);
    ASSERT_TRUE(document.Report().Damaged());
    const admin::SaveOutcome first = document.Save({});
    ASSERT_TRUE(first.Written());
    EXPECT_FALSE(first.result.keptCopy.empty());

    document.Remove(0);
    const admin::SaveOutcome second = document.Save({});
    ASSERT_TRUE(second.Written()) << static_cast<int>(second.check.decision);
    EXPECT_TRUE(second.result.keptCopy.empty()) << "the file it replaced is not damaged";
    EXPECT_EQ(ts::ReadBytes(file), admin::SerializeAdminFile(document.Table()));
    ASSERT_NE(document.Previous(), nullptr);
    EXPECT_EQ(admin::SerializeAdminFile(*document.Previous()), ts::ReadBytes(file));
}

// What each row continues is what the write log is told: the rows' places in the list as last
// loaded or written, through removals and additions, and -1 for an admin added since.
TEST(DocumentRows, EachRowContinuesTheAdminItWasLoadedAs)
{
    TempDir dir;
    const fs::path file = dir / "admindb";
    ts::WriteBytes(file, ts::NumberedFileBytes(4));
    AdminDocument document(file.string());
    document.Load();
    ASSERT_NE(document.Previous(), nullptr);
    EXPECT_EQ(document.Continues(), (std::vector<int>{0, 1, 2, 3}));

    document.Remove(1);
    document.AppendDefault();
    document.SetText(0, admin::TextField::Name, "renamed");
    document.SetPermission(2, 5, true);
    document.Remove(document.Table().adminCount + 3); // out of range: nothing
    EXPECT_EQ(document.Continues(), (std::vector<int>{0, 2, 3, -1}));
    EXPECT_EQ(admin::SerializeAdminFile(*document.Previous()), ts::NumberedFileBytes(4))
        << "the list as loaded is kept as it was";

    ASSERT_TRUE(document.Save({}).Written());
    EXPECT_EQ(document.Continues(), (std::vector<int>{0, 1, 2, 3}));

    // A list made apart, without saying what continues what, is matched by name; an admin added to
    // it keeps it so.
    auto list = std::make_unique<admin::AdminTable>(document.Table());
    document.Replace(*list);
    document.AppendDefault();
    EXPECT_TRUE(document.Continues().empty());
    document.Replace(*list, {3, 2, 1, 0});
    EXPECT_EQ(document.Continues(), (std::vector<int>{3, 2, 1, 0}));
}

TEST(DocumentRows, WithoutAFileThereIsNoPreviousListAndEveryRowIsNew)
{
    TempDir dir;
    AdminDocument document((dir / "admindb").string());
    document.Load();
    EXPECT_EQ(document.Previous(), nullptr);
    document.AppendDefault();
    document.AppendDefault();
    EXPECT_EQ(document.Continues(), (std::vector<int>{-1, -1}));
}

// A writer that took the turn before its load (admindb) holds it to its write; bytes read from
// elsewhere are never written back.
TEST(DocumentTurn, ATurnTakenBeforeTheLoadIsHeldUntilTheWrite)
{
    TempDir dir;
    const fs::path file = dir / "admindb";
    ts::WriteBytes(file, kLoaded);
    AdminDocument document(file.string());
    ASSERT_TRUE(document.TakeTurn(std::chrono::milliseconds(0)));
    document.Load();
    EXPECT_EQ(admin::TakeWriterTurn(file.string(), std::chrono::milliseconds(0)).outcome,
              admin::fs::TurnLock::Outcome::Busy);
    document.Remove(0);
    ASSERT_TRUE(document.Save({}).Written());
    EXPECT_EQ(ts::ReadBytes(file), admin::SerializeAdminFile(document.Table()));
    EXPECT_TRUE(admin::TakeWriterTurn(file.string(), std::chrono::milliseconds(0)).Held());

    AdminDocument parsed(file.string());
    parsed.Parse(kOthers.data(), kOthers.size());
    EXPECT_EQ(parsed.Save({}).check.decision, WriteDecision::Unreadable);
    EXPECT_EQ(ts::ReadBytes(file), admin::SerializeAdminFile(document.Table()));
}

} // namespace
