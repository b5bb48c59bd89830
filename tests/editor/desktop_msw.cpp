// The desktop on Windows: input through SendInput, which the system delivers as it delivers a
// keyboard's, pixels from the screen, and the window list the system keeps.
#include "desktop.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/msw/wrapwin.h>
#include <wx/toplevel.h>

#include "editor_fixture.h"

namespace gui_test::desktop {

const bool kListKeysLeaveSelectionAlone = false;

namespace {

INPUT KeyInput(WORD virtualKey, WORD scan, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    return input;
}

bool Send(std::vector<INPUT> inputs)
{
    return ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

// One key's press and release, as the scan code and virtual key of a real keyboard.
void AddKey(std::vector<INPUT>& inputs, WORD virtualKey, bool down)
{
    const WORD scan = static_cast<WORD>(::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    inputs.push_back(KeyInput(virtualKey, scan, down ? 0 : KEYEVENTF_KEYUP));
}

} // namespace

// A key press that carries its character (VK_PACKET): the system hands the application the
// character itself, whatever the keyboard layout, as it does for an input method's keys.
void TypeCharacters(const std::u32string& text)
{
    for (const char32_t ch : text) {
        std::vector<WORD> units;
        if (ch > 0xFFFF) {
            units.push_back(static_cast<WORD>(0xD800 + ((ch - 0x10000) >> 10)));
            units.push_back(static_cast<WORD>(0xDC00 + ((ch - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<WORD>(ch));
        }
        for (const WORD unit : units) {
            ASSERT_TRUE(Send({KeyInput(0, unit, KEYEVENTF_UNICODE),
                              KeyInput(0, unit, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)}))
                << "U+" << std::hex << static_cast<unsigned>(ch);
        }
        Settle(20);
    }
    Settle(60);
}

bool PressAltChord(char letter)
{
    const WORD key = static_cast<WORD>(::VkKeyScanW(static_cast<WCHAR>(letter)) & 0xFF);
    std::vector<INPUT> inputs;
    AddKey(inputs, VK_MENU, true);
    AddKey(inputs, key, true);
    AddKey(inputs, key, false);
    AddKey(inputs, VK_MENU, false);
    return Send(inputs);
}

std::vector<std::uint32_t> WindowPixels(const wxTopLevelWindow* window, const wxRect& screenRect)
{
    std::vector<std::uint32_t> pixels;
    if (!window->GetScreenRect().Contains(screenRect) || screenRect.IsEmpty())
        return pixels;
    wxBitmap bitmap(screenRect.GetSize(), 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        if (!memory.Blit(0, 0, screenRect.width, screenRect.height, &screen, screenRect.x, screenRect.y))
            return pixels;
    }
    const wxImage image = bitmap.ConvertToImage();
    const unsigned char* rgb = image.GetData();
    pixels.reserve(static_cast<std::size_t>(screenRect.width) * screenRect.height);
    for (int i = 0; i < screenRect.width * screenRect.height; ++i, rgb += 3)
        pixels.push_back(static_cast<std::uint32_t>(rgb[0]) << 16 | rgb[1] << 8 | rgb[2]);
    return pixels;
}

bool RequestClose(const wxTopLevelWindow* window)
{
    return ::PostMessageW(static_cast<HWND>(window->GetHandle()), WM_SYSCOMMAND, SC_CLOSE, 0) != 0;
}

std::size_t ShownWindowCount()
{
    std::size_t count = 0;
    ::EnumWindows(
        [](HWND window, LPARAM counted) -> BOOL {
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window))
                ++*reinterpret_cast<std::size_t*>(counted);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

// Windows tells no program of another's beeps.
struct BellWatch::State {};

BellWatch::BellWatch() : state_(std::make_unique<State>()) {}

BellWatch::~BellWatch() = default;

std::optional<int> BellWatch::Rung()
{
    return std::nullopt;
}

} // namespace gui_test::desktop
