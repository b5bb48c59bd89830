// The desktop on Linux: the tests' X server, reached through a connection of their own
// (x_windows.h), and wxUIActionSimulator for keys the keyboard map has.
#include "desktop.h"

#include <gtest/gtest.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <unistd.h>

#include "editor_fixture.h"
#include "x_windows.h"

namespace gui_test::desktop {

const bool kListKeysLeaveSelectionAlone = true;

namespace {

// The X window that shows the toolkit window, found as a window manager finds it: by its owner
// and its title.
const TopLevelWindow* FindShown(const std::vector<TopLevelWindow>& windows, const wxTopLevelWindow* window)
{
    for (const TopLevelWindow& shown : windows) {
        if (shown.title == window->GetTitle().utf8_str().data())
            return &shown;
    }
    return nullptr;
}

} // namespace

void TypeCharacters(const std::u32string& text)
{
    const SpareKeys keys(text);
    // The toolkit learns of the new keyboard map from the server before it sees the keys below.
    Settle(50);
    // A simulator made after the mapping finds the spare keys by their names.
    wxUIActionSimulator sim;
    for (const char32_t ch : text) {
        const int key = keys.KeyFor(ch);
        ASSERT_NE(key, 0);
        sim.Char(key);
        Settle(20);
    }
    Settle(60);
}

// wxUIActionSimulator presses Meta for Alt, which the toolkit does not take as the mnemonic
// modifier: the chord is pressed through XTest instead.
bool PressAltChord(char letter)
{
    return PressChord({"Alt_L", std::string(1, letter)});
}

std::vector<std::uint32_t> WindowPixels(const wxTopLevelWindow* window, const wxRect& screenRect)
{
    std::vector<std::uint32_t> pixels;
    const std::vector<TopLevelWindow> windows = TopLevelWindowsOf(::getpid());
    const TopLevelWindow* shown = FindShown(windows, window);
    if (!shown)
        return pixels;
    const std::vector<std::uint32_t> all = CapturePixels(shown->id);
    const wxRect inWindow(screenRect.GetPosition() - shown->rect.GetPosition(), screenRect.GetSize());
    if (all.size() != static_cast<std::size_t>(shown->rect.width) * shown->rect.height ||
        !wxRect(shown->rect.GetSize()).Contains(inWindow))
        return pixels;
    for (int y = inWindow.y; y <= inWindow.GetBottom(); ++y) {
        const auto row = all.begin() + static_cast<long>(y) * shown->rect.width;
        pixels.insert(pixels.end(), row + inWindow.x, row + inWindow.GetRight() + 1);
    }
    return pixels;
}

bool RequestClose(const wxTopLevelWindow* window)
{
    const std::vector<TopLevelWindow> windows = TopLevelWindowsOf(::getpid());
    const TopLevelWindow* shown = FindShown(windows, window);
    return shown && SendCloseRequest(shown->id);
}

std::size_t ShownWindowCount()
{
    return TopLevelWindowsOf(::getpid()).size();
}

struct BellWatch::State {
    BellCounter counter;
};

BellWatch::BellWatch() : state_(std::make_unique<State>()) {}

BellWatch::~BellWatch() = default;

std::optional<int> BellWatch::Rung()
{
    if (!state_->counter.Works())
        return std::nullopt;
    return state_->counter.Rung();
}

} // namespace gui_test::desktop
