// What the window tells an X window manager, read from the X server as a window manager reads it.
// Linux only: these hints (WM_NORMAL_HINTS, _MOTIF_WM_HINTS, WM_PROTOCOLS) exist only on X; on
// Windows the frame's style, which the layout tests check, is all the system goes by.
#include "editor_fixture.h"
#include "x_windows.h"

#include <unistd.h>

using namespace gui_test;

namespace {

// A title, the outer size as both the least and the greatest size, and only moving and closing to
// offer (no resizing, minimising or maximising).
TEST_F(EditorTest, WindowManagerHintsOfferOnlyMovingAndClosing)
{
    OpenEditor();
    const std::vector<TopLevelWindow> windows = TopLevelWindowsOf(::getpid());
    ASSERT_EQ(windows.size(), 1u);
    const TopLevelWindow& x = windows.front();
    EXPECT_EQ(x.title, "Admin Editor");
    EXPECT_EQ(x.rect.GetSize(), frame_->GetSize()); // the size the layout tests check
    EXPECT_EQ(x.minSize, x.rect.GetSize());
    EXPECT_EQ(x.maxSize, x.rect.GetSize());
    ASSERT_TRUE(x.hasMotifHints);
    EXPECT_EQ(x.motifFunctions & (MotifFuncAll | MotifFuncResize | MotifFuncMinimize | MotifFuncMaximize), 0u)
        << std::hex << x.motifFunctions;
    EXPECT_EQ(x.motifFunctions & (MotifFuncMove | MotifFuncClose), MotifFuncMove | MotifFuncClose);
    EXPECT_EQ(x.motifDecorations &
                  (MotifDecorAll | MotifDecorResizeHandle | MotifDecorMinimize | MotifDecorMaximize),
              0u)
        << std::hex << x.motifDecorations;
    EXPECT_EQ(x.motifDecorations & (MotifDecorTitle | MotifDecorMenu), MotifDecorTitle | MotifDecorMenu);
    EXPECT_TRUE(x.takesCloseRequest);
}

} // namespace
