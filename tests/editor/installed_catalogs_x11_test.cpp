// The real program finds the catalogs installed with it, wherever it was installed: share/locale
// beside its bin/ folder. One that is missing, is not a catalog, is cut short or translates a text
// with other arguments than its source leaves the window English; the editor starts all the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "editor_fixture.h"
#include "program_run.h"

using namespace gui_test;

namespace {

enum class Catalog { Whole, Missing, Empty, NotACatalog, CutShort, WrongArguments };

struct InstalledCase {
    const char* name;
    Catalog catalog;
    const char* title; // of the window, as the German user sees it
    friend std::ostream& operator<<(std::ostream& os, const InstalledCase& c) { return os << c.name; }
};

std::string BuildCatalog(const char* language)
{
    std::ifstream in(std::filesystem::path(ADMIN_BUILD_CATALOGS) / language / "LC_MESSAGES" /
                         "admin-editor.mo",
                     std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class InstalledCatalogs : public ::testing::TestWithParam<InstalledCase> {
  protected:
    void SetUp() override
    {
        prefix_ = MakeTempDirectory("admin-editor-prefix-");
        ASSERT_FALSE(prefix_.empty());
    }
    void TearDown() override { std::filesystem::remove_all(prefix_); }

    std::filesystem::path prefix_;
};

TEST_P(InstalledCatalogs, TheProgramTakesTheCatalogBesideIt)
{
    const InstalledCase& c = GetParam();
    const std::filesystem::path bin = prefix_ / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(EditorProgram(), bin / "admin-editor");
    const std::filesystem::path messages = prefix_ / "share" / "locale" / "de" / "LC_MESSAGES";
    std::filesystem::create_directories(messages);
    const std::string whole = BuildCatalog("de");
    ASSERT_GT(whole.size(), 100u);
    std::optional<std::string> bytes;
    switch (c.catalog) {
    case Catalog::Whole: bytes = whole; break;
    case Catalog::Missing: break;
    case Catalog::Empty: bytes = ""; break;
    case Catalog::NotACatalog: bytes = std::string(4096, 'x'); break;
    case Catalog::CutShort: bytes = whole.substr(0, whole.size() / 2); break;
    case Catalog::WrongArguments: {
        // One translation takes a number where its source takes a text: formatting the message
        // would read a text as a number.
        std::string changed = whole;
        const std::size_t at = changed.find("%s“ konnte nicht geschrieben werden");
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            changed[at + 1] = 'd';
        bytes = changed;
        break;
    }
    }
    if (bytes)
        std::ofstream(messages / "admin-editor.mo", std::ios::binary) << *bytes;
    // Another catalog of the same language elsewhere is not taken.
    const std::filesystem::path dir = prefix_ / "server";
    std::filesystem::create_directories(dir / "de" / "LC_MESSAGES");
    std::ofstream(dir / "de" / "LC_MESSAGES" / "admin-editor.mo", std::ios::binary) << BuildCatalog("ru");

    ProgramRun run((bin / "admin-editor").string(), dir, {},
                   {"LANG=de_DE.UTF-8", "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "NO_AT_BRIDGE=1"});
    const std::optional<TopLevelWindow> window = run.WaitForWindow(20000);
    ASSERT_TRUE(window) << run.Output();
    EXPECT_EQ(window->title, c.title);
    EXPECT_TRUE(run.Running()) << run.Output();
}

INSTANTIATE_TEST_SUITE_P(German, InstalledCatalogs,
                         ::testing::Values(InstalledCase{"Whole", Catalog::Whole, "Admin-Editor"},
                                           InstalledCase{"Missing", Catalog::Missing, "Admin Editor"},
                                           InstalledCase{"Empty", Catalog::Empty, "Admin Editor"},
                                           InstalledCase{"NotACatalog", Catalog::NotACatalog, "Admin Editor"},
                                           InstalledCase{"CutShort", Catalog::CutShort, "Admin Editor"},
                                           InstalledCase{"WrongArguments", Catalog::WrongArguments,
                                                         "Admin Editor"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
