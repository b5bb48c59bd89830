// What the tests' X server holds, read and changed through a connection of the tests' own rather
// than through the toolkit: top-level windows as a window manager sees them, the close request a
// window manager sends, a window's pixels, and spare keys mapped to characters for typing.
#pragma once

#include <wx/gdicmn.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gui_test {

// _MOTIF_WM_HINTS bits, through which a program tells the window manager what to offer.
enum MotifFunction : unsigned long {
    MotifFuncAll = 1,
    MotifFuncResize = 2,
    MotifFuncMove = 4,
    MotifFuncMinimize = 8,
    MotifFuncMaximize = 16,
    MotifFuncClose = 32,
};
enum MotifDecoration : unsigned long {
    MotifDecorAll = 1,
    MotifDecorBorder = 2,
    MotifDecorResizeHandle = 4,
    MotifDecorTitle = 8,
    MotifDecorMenu = 16,
    MotifDecorMinimize = 32,
    MotifDecorMaximize = 64,
};

// A top-level window as the X server holds it, which is what a window manager goes by.
struct TopLevelWindow {
    unsigned long id = 0;
    std::string title;                  // _NET_WM_NAME, else WM_NAME
    std::string instance, className;    // WM_CLASS
    wxRect rect;                        // in root window coordinates
    wxSize minSize, maxSize;            // WM_NORMAL_HINTS, 0 x 0 when not given
    bool hasMotifHints = false;         // the two below are meaningful only then
    unsigned long motifFunctions = 0;   // MotifFunction bits
    unsigned long motifDecorations = 0; // MotifDecoration bits
    bool takesCloseRequest = false;     // WM_PROTOCOLS holds WM_DELETE_WINDOW
};

// The viewable top-level windows that the process pid has marked as its own (_NET_WM_PID).
std::vector<TopLevelWindow> TopLevelWindowsOf(long pid);

// Sends the close request a window manager sends when the close box is clicked: a
// WM_DELETE_WINDOW client message. Returns false if the X server could not be reached.
bool SendCloseRequest(unsigned long window);

// The window's pixels as the X server holds them, one 0xRRGGBB value per pixel, row by row; empty
// when they cannot be read.
std::vector<std::uint32_t> CapturePixels(unsigned long window);

// Presses the keys named by their X key symbols ("Alt_L", "a") one after the other and releases
// them in reverse order, as a user does a chord such as Alt+A. Returns false if the X server could
// not be reached or a key is not on the keyboard. wxUIActionSimulator presses Meta for Alt, which
// the toolkit does not take as the mnemonic modifier.
bool PressChord(const std::vector<std::string>& keysyms);

class XConnection;

// Counts the bells rung on the X server while the object lives (by anyone: the tests' server has
// no other client that rings), from the keyboard extension's bell notices.
class BellCounter {
  public:
    BellCounter();
    ~BellCounter();
    BellCounter(const BellCounter&) = delete;
    BellCounter& operator=(const BellCounter&) = delete;

    // False when the server cannot report bells.
    bool Works() const { return works_; }
    // The bells rung so far, once the server has handled everything sent to it before the call.
    int Rung();

  private:
    std::unique_ptr<XConnection> x_;
    bool works_ = false;
    int xkbEvent_ = 0; // the extension's event code
    int rung_ = 0;
};

// Spare key codes (ones with no symbol) mapped to the characters of a text while the object lives,
// so that characters outside ASCII arrive as real key presses with their own key symbols. Each key
// carries its character in the first group and, in the second, a Latin-1 symbol that
// wxUIActionSimulator can name, so that the simulator presses that key and the toolkit reads the
// character from it. A simulator made after the mapping finds the keys.
class SpareKeys {
  public:
    explicit SpareKeys(const std::u32string& text);
    ~SpareKeys();
    SpareKeys(const SpareKeys&) = delete;
    SpareKeys& operator=(const SpareKeys&) = delete;

    // The wx key code that presses the character's key, 0 if it has none.
    int KeyFor(char32_t ch) const;

  private:
    std::unique_ptr<XConnection> x_;
    std::vector<int> mapped_;
    std::map<char32_t, int> keyNames_;
};

} // namespace gui_test
