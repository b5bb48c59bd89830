// Runs the GUI tests inside a real wxApp, so that the frames they build are real windows of the
// system's toolkit: on Linux GTK windows on the X server named by DISPLAY (the test command starts
// Xvfb for them), on Windows the system's own.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/stdpaths.h>

#include <cstdlib>

#include "translations.h"

namespace {

class TestApp : public wxApp {
  public:
    bool OnInit() override
    {
        // The window in the user's language only where the test command asks for one: the other
        // tests read the English texts whatever language the machine's user reads.
        if (std::getenv("ADMIN_TEST_LANGUAGE"))
            translations::UseUserLanguage({BuildCatalogs()});
        return true;
    }

    // The build's catalogs, share/locale of the build folder, two folders above this program.
    static wxString BuildCatalogs()
    {
        wxFileName folder =
            wxFileName::DirName(wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath());
        folder.RemoveLastDir();
        folder.RemoveLastDir();
        folder.AppendDir("share");
        folder.AppendDir("locale");
        return folder.GetPath();
    }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    // The tests let events run by yielding rather than from a main loop, and on Windows a yield
    // dispatches nothing unless some loop is the active one.
    int result = 0;
    {
        wxEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
