// The real admin-editor program, run as a child process on the tests' X server in a working
// directory of its own: it shows its window, ignores whatever arguments it is given, writes
// nothing, and ends with status 0 when its window gets a close request. Linux only: the child is
// found and closed through the X server, and its pixels read from it.
#include "editor_fixture.h"
#include "program_run.h"

#include <fstream>
#include <set>

using namespace gui_test;
using testing_support::FileBytes;

namespace {

constexpr int kStartTimeoutMs = 20000; // generous: the sanitizer build starts slowly
constexpr int kExitTimeoutMs = 10000;

// What the program showed, and how it ended after a close request.
struct Shown {
    TopLevelWindow window;
    std::vector<std::uint32_t> pixels;
    bool ranUntilClosed = false;
    std::optional<int> exitCode;
    std::string output;
};

class ProgramTest : public EditorTest {
  protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The text cursor's blinking is the one thing on screen that changes by itself: with it
        // off, two pictures of the same window are equal. The settings live outside the working
        // directory, which must stay as it was.
        std::string config = (std::filesystem::temp_directory_path() / "admin-editor-gtk-XXXXXX").string();
        ASSERT_NE(::mkdtemp(config.data()), nullptr);
        config_ = config;
        std::filesystem::create_directory(config_ / "gtk-3.0");
        std::ofstream(config_ / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-cursor-blink = false\n";
        WriteAdminDb(
            FileBytes({{"Zed", "id-z", "pz", {1}}, {"alpha", "id-a", "pa", {}}, {"Mike", "", "", {}}}));
        before_ = SnapshotDirectory(Dir());
    }

    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(config_, ec);
        EditorTest::TearDown();
    }

    std::filesystem::path Dir() const { return AdminDbPath().parent_path(); }

    // Runs the program until its window has been shown and has settled, then asks it to close.
    void RunAndClose(const std::vector<std::string>& args, Shown& shown)
    {
        ProgramRun run(EditorProgram(), Dir(), args, {"XDG_CONFIG_HOME=" + config_.string()});
        const std::optional<TopLevelWindow> window = run.WaitForWindow(kStartTimeoutMs);
        ASSERT_TRUE(window) << "no window; the program " << (run.Running() ? "still runs" : "has ended")
                            << "; its output:\n"
                            << run.Output();
        shown.window = *window;
        // Long enough for the first drawing to finish and for an early exit to show.
        Settle(500);
        shown.pixels = CapturePixels(window->id);
        shown.ranUntilClosed = run.Running();
        EXPECT_EQ(SnapshotDirectory(Dir()), before_) << "changed while the window was open";
        ASSERT_TRUE(SendCloseRequest(window->id));
        EXPECT_TRUE(run.WaitForExit(kExitTimeoutMs)) << "still running after the close request";
        shown.exitCode = run.ExitCode();
        shown.output = run.Output();
        EXPECT_EQ(SnapshotDirectory(Dir()), before_) << "changed by closing";
    }

    std::map<std::string, FileState> before_;
    std::filesystem::path config_;
};

TEST_F(ProgramTest, ShowsTheFixedWindowAndEndsOnACloseRequest)
{
    Shown shown;
    RunAndClose({}, shown);
    if (HasFatalFailure())
        return;
    const TopLevelWindow& w = shown.window;
    const wxSize size = wxWindow::FromDIP(wxSize(539, 490), nullptr);
    EXPECT_EQ(w.title, "Admin Editor");
    EXPECT_EQ(w.rect.GetSize(), size);
    const wxSize screen = wxGetDisplaySize();
    EXPECT_NEAR(w.rect.x, (screen.x - size.x) / 2, 3) << ::testing::PrintToString(w.rect);
    EXPECT_NEAR(w.rect.y, (screen.y - size.y) / 2, 3) << ::testing::PrintToString(w.rect);
    EXPECT_EQ(w.minSize, size);
    EXPECT_EQ(w.maxSize, size);
    EXPECT_TRUE(w.hasMotifHints);
    EXPECT_EQ(w.motifFunctions & (MotifFuncAll | MotifFuncResize | MotifFuncMinimize | MotifFuncMaximize),
              0u);
    EXPECT_TRUE(w.takesCloseRequest);
    // A real picture, not an empty capture: text and frames give many shades.
    const std::set<std::uint32_t> shades(shown.pixels.begin(), shown.pixels.end());
    EXPECT_GT(shades.size(), 10u);
    EXPECT_TRUE(shown.ranUntilClosed);
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.output, "");
}

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> args;
    friend std::ostream& operator<<(std::ostream& os, const ArgumentsCase& c) { return os << c.name; }
};

class Arguments : public ProgramTest, public ::testing::WithParamInterface<ArgumentsCase> {};

// The window and its contents are the same pixel for pixel as without arguments.
TEST_P(Arguments, ChangeNothing)
{
    Shown plain;
    RunAndClose({}, plain);
    if (HasFatalFailure())
        return;
    Shown given;
    RunAndClose(GetParam().args, given);
    if (HasFatalFailure())
        return;

    EXPECT_EQ(given.window.title, plain.window.title);
    EXPECT_EQ(given.window.rect, plain.window.rect);
    EXPECT_EQ(given.window.instance, plain.window.instance);
    EXPECT_EQ(given.window.className, plain.window.className);
    ASSERT_EQ(given.pixels.size(), plain.pixels.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < plain.pixels.size(); ++i)
        differing += given.pixels[i] != plain.pixels[i];
    EXPECT_EQ(differing, 0u) << "pixels differ from the window shown without arguments";
    EXPECT_TRUE(given.ranUntilClosed);
    EXPECT_EQ(given.exitCode, 0);
    EXPECT_EQ(given.output, plain.output);
}

const ArgumentsCase kArguments[] = {
    {"Help", {"--help"}},
    {"Mixed", {"--help", "-v", "foo", "admindb2"}},
    {"Version", {"--version"}},
    {"ShortOptions", {"-h", "-?", "--verbose", "--", "-x"}},
    {"OtherDirectory", {"/nonexistent/directory"}},
    {"OtherFile", {"admindb", "--file=admindb2"}},
    // Options the toolkit itself would take from a command line.
    {"ToolkitDisplay", {"--display=:12345"}},
    {"ToolkitNameAndClass", {"--name=other", "--class=Other"}},
    {"ToolkitModule", {"--gtk-module=no-such-module"}},
};

INSTANTIATE_TEST_SUITE_P(Program, Arguments, ::testing::ValuesIn(kArguments),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
