#include "dialog_hooks.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

namespace gui_test {

namespace {

void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wx assertion in " << func.utf8_str() << ": " << cond.utf8_str() << " " << msg.utf8_str();
}

ShowForReal* activeShowForReal = nullptr;

} // namespace

WxAssertsFailTests::WxAssertsFailTests() : previous_(wxSetAssertHandler(&FailOnWxAssert)) {}

WxAssertsFailTests::~WxAssertsFailTests()
{
    wxSetAssertHandler(previous_);
}

int UnexpectedDialogGuard::Enter(wxDialog* dialog)
{
    if (ShowForReal::Claims(dialog))
        return wxID_NONE;
    wxString text = dialog->GetTitle();
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
        text = box->GetMessage();
    ADD_FAILURE() << "unexpected modal dialog: " << text.utf8_str();
    return wxID_OK;
}

int GtestModalHook::Enter(wxDialog* dialog)
{
    if (ShowForReal::Claims(dialog))
        return wxID_NONE;
    return wxTestingModalHook::Enter(dialog);
}

void GtestModalHook::ReportFailure(const wxString& message)
{
    ADD_FAILURE() << message.utf8_str();
}

ShowForReal::ShowForReal(const wxString& name, std::function<void(wxDialog&)> steps)
    : name_(name), steps_(std::move(steps))
{
    activeShowForReal = this;
}

ShowForReal::~ShowForReal()
{
    activeShowForReal = nullptr;
}

bool ShowForReal::Claims(wxDialog* dialog)
{
    ShowForReal* self = activeShowForReal;
    if (!self || dialog->GetName() != self->name_)
        return false;
    if (self->scheduled_ != dialog) {
        self->scheduled_ = dialog;
        // Runs once the dialog's own modal loop handles events.
        dialog->CallAfter([self, dialog] { self->Run(dialog); });
    }
    return true;
}

void ShowForReal::Run(wxDialog* dialog)
{
    ++runs_;
    // As a desktop gives a new window the keyboard, which Xvfb with no window manager does not.
    dialog->Raise();
    steps_(*dialog);
    // The steps end it with a key or a click, which takes effect as their events are handled. An
    // ended dialog is hidden at once; on Windows it counts as modal until its loop has returned.
    wxStopWatch watch;
    while (dialog->IsShown() && watch.Time() < 3000) {
        wxTheApp->Yield(true);
        wxMilliSleep(2);
    }
    if (dialog->IsShown()) {
        ADD_FAILURE() << "the steps left the dialog \"" << dialog->GetTitle().utf8_str() << "\" open";
        dialog->EndModal(wxID_CANCEL);
    }
    scheduled_ = nullptr;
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
