// Modal dialogs and wx assertions in the GUI tests: neither may block a test. A failed wx
// assertion fails the test, a modal dialog that no wxTEST_DIALOG expected fails it and is answered
// with OK, and a test that expects a message box can read what it showed.
#pragma once

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <functional>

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
    int Enter(wxDialog* dialog) override;
    void ReportFailure(const wxString& message) override;
};

// While in scope, a modal dialog with this window name is shown for real rather than answered, and
// `steps` run inside its modal loop once it is up, driving it with real input as a user would, and
// ending it. Dialogs it raises, and any shown after it, are the other hooks' as before. Steps that
// leave it open fail the test, and it is ended for them.
class ShowForReal {
  public:
    ShowForReal(const wxString& name, std::function<void(wxDialog&)> steps);
    ~ShowForReal();
    ShowForReal(const ShowForReal&) = delete;
    ShowForReal& operator=(const ShowForReal&) = delete;

    // How often the steps ran.
    int Runs() const { return runs_; }
    // For the other hooks: true (and the steps scheduled once) for a dialog of this one's.
    static bool Claims(wxDialog* dialog);

  private:
    void Run(wxDialog* dialog);

    wxString name_;
    std::function<void(wxDialog&)> steps_;
    wxDialog* scheduled_ = nullptr;
    int runs_ = 0;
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
