// The toolbar's buttons and the host events that start screening runs.
//
// The handlers have no failure handling of their own: a failing step ends
// the handler there, and the failure goes back to the host.
#include <utility>

#include "addin/command_bars.h"
#include "addin/disposition.h"
#include "context/mailbox_type.h"
#include "logs/activity_log.h"
#include "screening/screening_run.h"

namespace qb {
namespace {

// Window sizes and places, in twips (1/1440 inch).
constexpr int kListManagerHeight = 6855;
constexpr int kListManagerWidth = 10125;
constexpr int kLogViewerHeight = 6855;
constexpr int kLogViewerWidth = 10695;
constexpr int kLogViewerTop = 500;
constexpr int kLogViewerLeft = 500;

/// Holds ctx.RunState at "PROCESSING" from Hold() until Release().  A
/// handler that ends early at a failing step gives it back on its way
/// out: one host call that failed must not stop screening for the rest of
/// the host run.
class RunStateHold {
 public:
  explicit RunStateHold(Context& ctx) : ctx_(ctx) {}
  RunStateHold(const RunStateHold&) = delete;
  RunStateHold& operator=(const RunStateHold&) = delete;
  ~RunStateHold() {
    if (held_) Release();
  }

  void Hold() {
    ctx_.RunState = kRunStateProcessing;
    held_ = true;
  }
  void Release() {
    ctx_.RunState = kRunStateOk;
    held_ = false;
  }

 private:
  Context& ctx_;
  bool held_ = false;
};

}  // namespace

Status Disposition::CBTitleButton_Click() {
  SetupWindow* setup = ctx_.services.windows.setup;
  if (!setup) return Missing("The setup window");
  return setup->ShowModal();
}

Status Disposition::CBBBlackList_Click() {
  return ShowListManager(ctx_.services.windows.black_list, "The black list manager");
}

Status Disposition::CBBWhiteList_Click() {
  return ShowListManager(ctx_.services.windows.white_list, "The white list manager");
}

Status Disposition::ShowListManager(ListWindow* window, std::string_view what) {
  if (!window) return Missing(what);
  if (Status s = window->SetSizeTwips(kListManagerHeight, kListManagerWidth); !s.ok()) return s;
  if (Status s = window->DisableEntryButtons(); !s.ok()) return s;
  if (Status s = window->Loadlist(); !s.ok()) return s;
  if (Status s = window->ShowModal(); !s.ok()) return s;
  // The next showing starts with an empty entry box.
  return window->ClearAddBox();
}

Status Disposition::CBBLog_Click() {
  LogWindow* log = ctx_.services.windows.log;
  if (!log) return Missing("The activity log viewer");
  if (Status s = log->SetGeometryTwips(kLogViewerHeight, kLogViewerWidth, kLogViewerTop, kLogViewerLeft);
      !s.ok()) {
    return s;
  }
  if (Status s = log->Loadlist(); !s.ok()) return s;
  return log->ShowModal();
}

Status Disposition::CBBRun_Click() { return RunNow(); }

Status Disposition::mySync_SyncEnd() { return RunNow(); }

Status Disposition::RunNow() {
  if (ctx_.RunState != kRunStateOk) return {};
  RunStateHold hold(ctx_);
  if (Status s = SetTitleCaption(kProcessingCaption); !s.ok()) return s;
  hold.Hold();
  if (Status s = SetRunEnabled(false); !s.ok()) return s;
  ProcessInbox(ctx_);
  FlushLog();
  if (Status s = SetTitleCaption(kReadyCaption); !s.ok()) return s;
  if (Status s = SetRunEnabled(true); !s.ok()) return s;
  hold.Release();
  return {};
}

Status Disposition::colItems_ItemAdd(const std::shared_ptr<HostItem>& /*item*/) {
  // The item only signals that something arrived: a run covers the whole
  // Inbox.  The mailbox kind is asked anew every time.
  const bool importing = ctx_.services.windows.import && ctx_.services.windows.import->Visible();
  auto kind = GetMailboxType(ctx_);
  if (!kind.ok()) return kind.status();
  if (importing || kind.value() == "POP3" || ctx_.RunState != kRunStateOk) return {};

  // Held like the other triggers' runs: a modal window or box inside the
  // run lets the host deliver further items, which must not start a
  // nested run.
  RunStateHold hold(ctx_);
  if (Status s = SetTitleCaption(kProcessingCaption); !s.ok()) return s;
  hold.Hold();
  if (Status s = SetRunEnabled(false); !s.ok()) return s;
  ProcessInbox(ctx_);
  if (Status s = SaveInboxView(); !s.ok()) return s;
  FlushLog();
  if (Status s = SetRunEnabled(true); !s.ok()) return s;
  if (Status s = SetTitleCaption(kReadyCaption); !s.ok()) return s;
  hold.Release();
  return {};
}

void Disposition::RunAtStartUp() {
  // Start-up holds ctx.RunState at "PROCESSING" throughout, and its steps
  // go on past their failures.
  SetTitleCaption(kProcessingCaption).Ignore();
  SetRunEnabled(false).Ignore();
  ProcessInbox(ctx_);
  SaveInboxView().Ignore();
  SetRunEnabled(true).Ignore();
  SetTitleCaption(kReadyCaption).Ignore();
  FlushLog();
}

Status Disposition::SaveInboxView() {
  if (!ctx_.InboxFolder) return Missing("The Inbox");
  auto view = ctx_.InboxFolder->CurrentView();
  if (!view.ok()) return view.status();
  if (!view.value()) return Missing("The Inbox's view");
  return view.value()->Save();
}

void Disposition::FlushLog() {
  // The buffer is taken before the flush: lines that the flush itself
  // adds (the process log's upkeep) stay for the next one instead of
  // being dropped with the flushed text.
  const std::string batch = std::exchange(ctx_.LogBuffer, std::string());
  LogData(ctx_, batch);
}

}  // namespace qb
