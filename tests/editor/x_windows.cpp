/*
 * Looks at and drives X windows for the tests through plain Xlib. Each free function declared for
 * callers opens a connection for that one call and returns an empty or false result when no
 * display opens. SpareKeys and BellCounter keep theirs for life, the first to undo its key
 * mappings at the end, the second because bell notices queue up on the connection that asked for
 * them. A window search starts at the root, descends until it meets windows owned by the wanted
 * process, and fills a description of each from its attributes and properties.
 */
#include "x_windows.h"

#include <gtest/gtest.h>

#include <set>

// Last: Xlib defines macros (None, Bool, Status) that other headers would trip over.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace gui_test {

// A connection of its own to the test's X server. Errors on it (a window that has just gone) are
// ignored by the toolkit's handler, which only acts on its own connection, and show here as
// failed calls.
class XConnection {
  public:
    // With no server to reach, display_ stays null; callers must test get() before they use the
    // connection or ask for an atom.
    XConnection() : display_(XOpenDisplay(nullptr)) {}
    ~XConnection()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    // A copy would close the same Display a second time.
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    Display* get() const { return display_; }
    // False has the server create a name it does not know yet, so asking for an unused property
    // still gives a usable atom.
    Atom AtomNamed(const char* name) const { return XInternAtom(display_, name, False); }

  private:
    Display* display_;
};

namespace {

// The 32-bit items of a window property (Xlib hands them over as longs).
std::vector<unsigned long> LongProperty(const XConnection& x, Window window, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    // The limit of 64 counts 32-bit units, and anything beyond it is left out. A property the
    // window lacks also returns Success, but with format 0, so the format check is what turns it
    // into an empty result.
    if (XGetWindowProperty(x.get(), window, x.AtomNamed(name), 0, 64, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        items.assign(longs, longs + count);
    }
    if (data)
        XFree(data);
    return items;
}

// Takes the bytes as they are, whatever the property's type, without converting the encoding. The
// limit of 1024 counts 32-bit units, so at most 4096 bytes come back.
std::string TextProperty(const XConnection& x, Window window, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(x.get(), window, x.AtomNamed(name), 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    return text;
}

TopLevelWindow DescribeWindow(const XConnection& x, Window window)
{
    TopLevelWindow facts;
    facts.id = window;
    facts.title = TextProperty(x, window, "_NET_WM_NAME");
    // WM_NAME is the older property and serves only when _NET_WM_NAME is absent or empty.
    if (facts.title.empty())
        facts.title = TextProperty(x, window, "WM_NAME");

    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x.get(), window, &attributes)) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        // The position in the attributes is relative to the parent, which may be a window
        // manager's frame, so the window's own origin is translated to root coordinates instead.
        XTranslateCoordinates(x.get(), window, DefaultRootWindow(x.get()), 0, 0, &rootX, &rootY, &child);
        facts.rect = wxRect(rootX, rootY, attributes.width, attributes.height);
    }

    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(x.get(), window, &hints, &supplied)) {
        // The flags say which fields the program really supplied; a size without its flag keeps
        // the default from TopLevelWindow.
        if (hints.flags & PMinSize)
            facts.minSize = wxSize(hints.min_width, hints.min_height);
        if (hints.flags & PMaxSize)
            facts.maxSize = wxSize(hints.max_width, hints.max_height);
    }

    XClassHint classHint{};
    if (XGetClassHint(x.get(), window, &classHint)) {
        facts.instance = classHint.res_name ? classHint.res_name : "";
        facts.className = classHint.res_class ? classHint.res_class : "";
        XFree(classHint.res_name);
        XFree(classHint.res_class);
    }

    // flags, functions, decorations, input mode, status
    const std::vector<unsigned long> motif = LongProperty(x, window, "_MOTIF_WM_HINTS");
    if (motif.size() >= 3) {
        facts.hasMotifHints = true;
        // Bit 0 of the flags makes the functions field count and bit 1 the decorations field; a
        // field not flagged means no restriction. Flags of 2 thus give MotifFuncAll together with
        // the decorations in motif[2].
        facts.motifFunctions = (motif[0] & 1) ? motif[1] : MotifFuncAll;
        facts.motifDecorations = (motif[0] & 2) ? motif[2] : MotifDecorAll;
    }

    Atom* protocols = nullptr;
    int protocolCount = 0;
    if (XGetWMProtocols(x.get(), window, &protocols, &protocolCount)) {
        const Atom deleteWindow = x.AtomNamed("WM_DELETE_WINDOW");
        for (int i = 0; i < protocolCount; ++i)
            facts.takesCloseRequest = facts.takesCloseRequest || protocols[i] == deleteWindow;
        XFree(protocols);
    }
    return facts;
}

// Walks down from window: a window manager, if one runs, puts its own frame between the root
// and a program's window.
void CollectWindowsOf(const XConnection& x, Window window, long pid, std::vector<TopLevelWindow>& found)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window may vanish during the walk; its subtree then adds nothing and the search goes on
    // with its siblings.
    if (!XQueryTree(x.get(), window, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        const Window child = children[i];
        const std::vector<unsigned long> owner = LongProperty(x, child, "_NET_WM_PID");
        XWindowAttributes attributes{};
        // The descent stops at the first window carrying the pid, so windows nested in it are not
        // listed separately. If it is not viewable (itself or an ancestor unmapped), it is skipped
        // along with everything below it.
        if (!owner.empty() && static_cast<long>(owner[0]) == pid) {
            if (XGetWindowAttributes(x.get(), child, &attributes) && attributes.map_state == IsViewable)
                found.push_back(DescribeWindow(x, child));
        } else {
            CollectWindowsOf(x, child, pid, found);
        }
    }
    if (children)
        XFree(children);
}

// The key symbol of a character: Latin-1 characters have their own, every other one its code
// point with the Unicode flag.
KeySym KeySymFor(char32_t ch)
{
    // For example U+00E9 gives 0xE9, while U+20AC gives 0x010020AC.
    if ((ch >= 0x20 && ch <= 0x7E) || (ch >= 0xA0 && ch <= 0xFF))
        return ch;
    return 0x01000000 | ch;
}

// Characters typed on keys the test keyboard already has, without modifiers.
bool OnPlainKey(char32_t ch)
{
    // Capital letters are left out because they need Shift; SpareKeys gives them keys of their
    // own.
    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == ' ';
}

} // namespace

std::vector<TopLevelWindow> TopLevelWindowsOf(long pid)
{
    const XConnection x;
    std::vector<TopLevelWindow> found;
    if (x.get())
        CollectWindowsOf(x, DefaultRootWindow(x.get()), pid, found);
    return found;
}

bool SendCloseRequest(unsigned long window)
{
    const XConnection x;
    if (!x.get())
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x.AtomNamed("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(x.AtomNamed("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. Success means only that the request was sent, not that the window closed.
    const bool sent = XSendEvent(x.get(), window, False, NoEventMask, &event) != 0;
    XSync(x.get(), False);
    return sent;
}

// Pixels come row by row from the top left, so the one at (x0, y) has index y * width + x0. An
// empty result means the window or its image could not be read.
std::vector<std::uint32_t> CapturePixels(unsigned long window)
{
    const XConnection x;
    std::vector<std::uint32_t> pixels;
    XWindowAttributes attributes{};
    if (!x.get() || !XGetWindowAttributes(x.get(), window, &attributes))
        return pixels;
    XImage* image = XGetImage(x.get(), window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    pixels.reserve(static_cast<std::size_t>(attributes.width) * attributes.height);
    for (int y = 0; y < attributes.height; ++y) {
        // The mask keeps the low 24 bits, so an alpha byte in a deeper visual cannot make two
        // captures differ.
        for (int x0 = 0; x0 < attributes.width; ++x0)
            pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x0, y) & 0xFFFFFF));
    }
    XDestroyImage(image);
    return pixels;
}

bool PressChord(const std::vector<std::string>& keysyms)
{
    const XConnection x;
    if (!x.get())
        return false;
    std::vector<KeyCode> codes;
    for (const std::string& name : keysyms) {
        // All the codes are looked up before any key goes down, so a failed lookup leaves no key
        // pressed.
        const KeyCode code = XKeysymToKeycode(x.get(), XStringToKeysym(name.c_str()));
        if (code == 0)
            return false;
        codes.push_back(code);
    }
    for (const KeyCode code : codes)
        XTestFakeKeyEvent(x.get(), code, True, CurrentTime);
    // Releasing in reverse keeps modifiers held around the key: Control_L then a goes down in that
    // order, and a comes up before Control_L.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(x.get(), *it, False, CurrentTime);
    XFlush(x.get());
    return true;
}

// Puts each character that has no plain key on a key code that carries no symbol. The mappings
// last as long as the object, so it must outlive the typing.
SpareKeys::SpareKeys(const std::u32string& text) : x_(std::make_unique<XConnection>())
{
    Display* display = x_->get();
    if (!display)
        return;
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    KeySym* map =
        XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    std::set<KeySym> used;
    std::vector<int> spare;
    for (int code = minCode; code <= maxCode; ++code) {
        bool empty = true;
        for (int c = 0; c < perCode; ++c) {
            // The table holds perCode symbols for each code, starting at minCode: with minCode 8
            // and perCode 7, code 10 owns entries 14 to 20.
            const KeySym sym = map[(code - minCode) * perCode + c];
            if (sym != NoSymbol) {
                used.insert(sym);
                empty = false;
            }
        }
        if (empty)
            spare.push_back(code);
    }
    XFree(map);

    std::set<char32_t> wanted;
    for (const char32_t ch : text) {
        if (!OnPlainKey(ch))
            wanted.insert(ch);
    }
    // All wanted symbols are reserved before any name is handed out, so a borrowed name never
    // equals a character of the text itself.
    for (const char32_t ch : wanted)
        used.insert(KeySymFor(ch));
    KeySym nextName = 0xA1;
    for (const char32_t ch : wanted) {
        if (spare.empty()) {
            // This fails the test without stopping it; the characters still to come stay unmapped
            // and KeyFor returns 0 for them.
            ADD_FAILURE() << "no spare key code left for U+" << std::hex << static_cast<unsigned>(ch);
            break;
        }
        const int code = spare.back();
        spare.pop_back();
        KeySym name = KeySymFor(ch);
        // A symbol above 0xFF borrows an unused Latin-1 symbol as its key's name. If 0xA1 is free,
        // U+20AC gets the name 0xA1.
        if (name > 0xFF) {
            while (nextName <= 0xFF && used.count(nextName))
                ++nextName;
            if (nextName > 0xFF) {
                ADD_FAILURE() << "no Latin-1 key symbol left to name a key";
                break;
            }
            name = nextName++;
        }
        // The first pair is the first group, plain and shifted, so the key types the character
        // either way; the second group carries the name by which the key can be looked up.
        KeySym syms[4] = {KeySymFor(ch), KeySymFor(ch), name, name};
        XChangeKeyboardMapping(display, code, 4, syms, 1);
        mapped_.push_back(code);
        keyNames_[ch] = static_cast<int>(name);
    }
    // Waits until the server has handled the new mappings, so they are in place before the first
    // key is sent.
    XSync(display, False);
}

SpareKeys::~SpareKeys()
{
    Display* display = x_->get();
    if (!display)
        return;
    for (const int code : mapped_) {
        // Only codes that were empty before are in mapped_, so a single NoSymbol puts each back as
        // it was.
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display, code, 1, &none, 1);
    }
    XSync(display, False);
}

// Returns the character's own code for a plain key, otherwise the name chosen in the constructor,
// or 0 if the character got no key.
int SpareKeys::KeyFor(char32_t ch) const
{
    if (OnPlainKey(ch))
        return static_cast<int>(ch);
    const auto it = keyNames_.find(ch);
    return it != keyNames_.end() ? it->second : 0;
}

BellCounter::BellCounter() : x_(std::make_unique<XConnection>())
{
    Display* display = x_->get();
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    // The checks stop at the first failure, so a missing display or keyboard extension leaves
    // works_ false and Rung at 0.
    works_ = display && XkbQueryExtension(display, &opcode, &xkbEvent_, &error, &major, &minor) &&
             XkbSelectEvents(display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    if (works_)
        XSync(display, False);
}

// Defined here, where XConnection is a complete type, as the unique_ptr needs to delete it.
BellCounter::~BellCounter() = default;

int BellCounter::Rung()
{
    Display* display = x_->get();
    if (!works_)
        return 0;
    // The round trip brings in every notice the server has already sent, so the loop can drain
    // them without blocking. The result is the total since construction, not since the previous
    // call.
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // Keyboard mapping changes reach every connection; only bell notices count.
        if (event.type == xkbEvent_ && reinterpret_cast<const XkbAnyEvent&>(event).xkb_type == XkbBellNotify)
            ++rung_;
    }
    return rung_;
}

} // namespace gui_test
