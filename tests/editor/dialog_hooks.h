// Modal dialogs and wx assertions in the GUI tests: neither may block a test. A failed wx
// assertion fails the test, a modal dialog that no wxTEST_DIALOG expected fails it and is answered
// with OK, and a test that expects a message box can read what it showed.
#pragma once

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

namespace gui_test {

// While in scope a failed wx assertion fails the test instead of opening the toolkit's blocking
// assertion dialog.
class WxAssertsFailTests {
  public:
    WxAssertsFailTests();
    ~WxAssertsFailTests();
    WxAssertsFailTests(const WxAssertsFailTests&) = delete;
    WxAssertsFailTests& operator=(const WxAssertsFailTests&) = delete;

  private:
    wxAssertHandler_t previous_;
};

// While registered a modal dialog that no wxTEST_DIALOG expected fails the test and is answered
// with OK instead of being shown, so that a test can never hang on one.
class UnexpectedDialogGuard : public wxModalDialogHook {
  public:
    UnexpectedDialogGuard() { Register(); }
    ~UnexpectedDialogGuard() override { Unregister(); }

  protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}
};

// wxTEST_DIALOG reports unmet or unexpected dialogs as test failures.
class GtestModalHook : public wxTestingModalHook {
  public:
    using wxTestingModalHook::wxTestingModalHook;

  protected:
    void ReportFailure(const wxString& message) override;
};

// What a message box showed.
struct ShownMessageBox {
    bool shown = false;
    wxString message;
    wxString caption;
    long style = 0;
    wxWindow* parent = nullptr;
};

// Expects a message box, records what it showed and answers it with OK:
// wxTEST_DIALOG(ClickButton(...), ExpectMessageBox(shown)).
class ExpectMessageBox : public wxExpectModal<wxMessageDialog> {
  public:
    explicit ExpectMessageBox(ShownMessageBox& shown) : wxExpectModal<wxMessageDialog>(wxOK), shown_(&shown)
    {
    }

  protected:
    int OnInvoked(wxMessageDialog* dialog) const override;

  private:
    ShownMessageBox* shown_;
};

} // namespace gui_test

#undef wxTEST_DIALOG_HOOK_CLASS
#define wxTEST_DIALOG_HOOK_CLASS ::gui_test::GtestModalHook
