// What the GUI tests need of the desktop beyond what wxWidgets offers on every system: typing any
// character as a real key press, an Alt chord pressed as a keyboard does, a window's pixels as the
// screen shows them, the close request of a title bar's close box, the top-level windows the
// desktop sees, and the bells rung. desktop_x11.cpp does it through the X server, desktop_msw.cpp through
// Windows' own input and window functions.
#pragma once

#include <wx/gdicmn.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxTopLevelWindow;

namespace gui_test::desktop {

// Whether the system's list control clears its selection on Ctrl+Space (GTK's does; Windows' own
// list, with one row selectable, keeps it) and takes plain keys typed into it without selecting
// a row (Windows' selects the row with the focus frame on Space).
extern const bool kListKeysLeaveSelectionAlone;

// Types the characters into whatever has the keyboard focus, one real key press each, whether or
// not the keyboard has a key for the character: it arrives as a key event carrying that character.
void TypeCharacters(const std::u32string& text);

// Alt and a letter key, pressed and released as a user does a button's mnemonic. False if the
// chord could not be sent.
bool PressAltChord(char letter);

// The window's pixels inside a rectangle given in screen coordinates, as the screen shows them (one
// 0xRRGGBB value per pixel, row by row); empty when they cannot be read.
std::vector<std::uint32_t> WindowPixels(const wxTopLevelWindow* window, const wxRect& screenRect);

// Sends the window the request that a click on its title bar's close box sends. False if it could
// not be sent.
bool RequestClose(const wxTopLevelWindow* window);

// How many top-level windows of this process the desktop shows.
std::size_t ShownWindowCount();

// Counts the bells rung while it lives, where the system reports them.
class BellWatch {
  public:
    BellWatch();
    ~BellWatch();
    BellWatch(const BellWatch&) = delete;
    BellWatch& operator=(const BellWatch&) = delete;

    // The bells rung so far; nothing where the system does not tell.
    std::optional<int> Rung();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace gui_test::desktop
