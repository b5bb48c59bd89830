/*
 * Reports failed wx assertions and unexpected modal dialogs as gtest failures, without waiting for
 * a user. The assert handler is swapped for the lifetime of a WxAssertsFailTests object. An
 * expected message box is copied into the caller's ShownMessageBox instead.
 */
#include "dialog_hooks.h"

#include <wx/dialog.h>

namespace gui_test {

namespace {

void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wx assertion in " << func.utf8_str() << ": " << cond.utf8_str() << " " << msg.utf8_str();
}

} // namespace

WxAssertsFailTests::WxAssertsFailTests() : previous_(wxSetAssertHandler(&FailOnWxAssert)) {}

WxAssertsFailTests::~WxAssertsFailTests()
{
    wxSetAssertHandler(previous_);
}

int UnexpectedDialogGuard::Enter(wxDialog* dialog)
{
    wxString text = dialog->GetTitle();
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
        text = box->GetMessage();
    ADD_FAILURE() << "unexpected modal dialog: " << text.utf8_str();
    // Any value but wxID_NONE keeps wx from showing the dialog and becomes ShowModal's result.
    return wxID_OK;
}

void GtestModalHook::ReportFailure(const wxString& message)
{
    ADD_FAILURE() << message.utf8_str();
}

int ExpectMessageBox::OnInvoked(wxMessageDialog* dialog) const
{
    // Written through a pointer, so the caller's struct must outlive this expectation.
    shown_->shown = true;
    shown_->message = dialog->GetMessage();
    shown_->caption = dialog->GetCaption();
    shown_->style = dialog->GetMessageDialogStyle();
    shown_->parent = dialog->GetParent();
    return wxID_OK;
}

} // namespace gui_test
