// Start-up, shutdown and the window events of the session.  The toolbar
// is in toolbar.cpp, the buttons and screening triggers in triggers.cpp.
#include "addin/disposition.h"

#include <utility>

#include "addin/command_bars.h"
#include "addin/startup_banner.h"
#include "context/mailbox_type.h"
#include "outgoing/item_send.h"
#include "platform/message_box.h"
#include "settings/settings.h"
#include "settings/settings_names.h"

namespace qb {
namespace {

constexpr const char* kNoApplication = "The host application is not available";

}  // namespace

Failure Disposition::Missing(std::string_view what) { return Fail(std::string(what) + " is not available"); }

void Disposition::StartSession(std::shared_ptr<Application> app, std::string_view progId) {
  // Every step goes on past a failure; the check points look at the last
  // one remembered.
  std::optional<Failure> remembered;
  auto remember = [&remembered](const Status& step) {
    if (!step.ok()) remembered = step.failure();
  };
  auto check_point = [&]() {
    if (!remembered) return true;
    ShowCheckPointFailure(*remembered);
    remembered.reset();
    return false;
  };

  // The toolbar's position from the last host run.
  auto read = ReadPositionFile(kPositionFile);
  remember(read.status());
  const PositionLines lines = read.ValueOr(PositionLines{});

  ctx_.StartedForSetup = false;
  ctx_.RunState = kRunStateProcessing;

  // Check point 1: a position file that cannot be read stops everything.
  if (!check_point()) return;

  // The application, whose ItemSend reaches the send hook.
  if (app) {
    objOutlook.Set(app, app->ItemSend().Connect([this](std::shared_ptr<HostItem> item, bool* cancel) {
      objOutlook_ItemSend(ctx_, item, cancel);
      return Status();
    }));
  } else {
    remember(Fail(kNoApplication));
  }
  ctx_.OutlookApp = app;
  strProgId = std::string(progId);

  // The namespace, the messaging session, the windows and the Inbox;
  // from here on their events reach the session.
  remember(app ? AcquireNamespace(*app) : Fail(kNoApplication));
  remember(LogOnMessagingSession());
  remember(app ? AcquireExplorers(*app) : Fail(kNoApplication));
  remember(app ? AcquireInspectors(*app) : Fail(kNoApplication));
  remember(app ? AcquireActiveExplorer(*app) : Fail(kNoApplication));
  remember(AcquireInboxItems());
  remember(AcquireInboxFolder());

  ctx_.LogBuffer.clear();

  // The toolbar, placed where it was and made ready.
  remember(BuildToolbar());
  if (!lines.top.empty() && !lines.left.empty()) {
    remember(PlaceToolbar(&CommandBar::SetTop, lines.top));
    remember(PlaceToolbar(&CommandBar::SetLeft, lines.left));
    remember(PlaceToolbar(&CommandBar::SetRowIndex, lines.row_index));
  }
  remember(SetTitleCaption(kReadyCaption));
  remember(SetRunEnabled(true));

  // Check point 2.
  if (!check_point()) return;

  // Without a personal key this is the first run: the setup window
  // opens, and nothing screens until the host starts again.  A key that
  // cannot be read is not taken for a missing one: the setup would then
  // replace the user's key with a new one.
  if (Status key = ReadPersonalKey(); !key.ok()) {
    ShowCheckPointFailure(key.failure());
    return;
  }
  if (IsUnset(ctx_.Settings.personal_key)) {
    ctx_.StartedForSetup = true;
    if (ctx_.services.windows.setup) ctx_.services.windows.setup->ShowModal().Ignore();
    return;
  }

  // The settings, the windows, the banner, and the first run or the wait
  // for send-and-receive.  A failure from here on is neither shown nor
  // acted on.
  GetSettings(ctx_);
  LoadWindows().Ignore();
  AppendStartupBanner(ctx_);
  auto kind = GetMailboxType(ctx_);
  if (kind.ok() && kind.value() == "EXCHANGE") {
    RunAtStartUp();
  } else {
    SetTitleCaption(kReadyCaption).Ignore();
    HookSyncObject().Ignore();
  }
  ctx_.RunState = kRunStateOk;
}

Status Disposition::AcquireNamespace(Application& app) {
  auto ns = app.GetNamespace("MAPI");
  objNS.Set(ns.ValueOr(nullptr));
  ctx_.OutlookNS = objNS.get();
  return ns.status();
}

Status Disposition::LogOnMessagingSession() {
  auto session = ctx_.services.messaging.CreateSession();
  if (!session.ok()) return session.status();
  ctx_.CDOSession = session.value();
  if (!ctx_.CDOSession) return Missing("The messaging session");
  return ctx_.CDOSession->Logon();
}

Status Disposition::AcquireExplorers(Application& app) {
  auto explorers = app.GetExplorers();
  colExpl.Set(explorers.ValueOr(nullptr));
  return explorers.status();
}

Status Disposition::AcquireInspectors(Application& app) {
  auto inspectors = app.GetInspectors();
  if (!inspectors.ok() || !inspectors.value()) {
    colInsp.Release();
    return inspectors.status();
  }
  const auto& collection = inspectors.value();
  colInsp.Set(collection, collection->NewInspector().Connect([this](std::shared_ptr<Inspector> inspector) {
    return colInsp_NewInspector(std::move(inspector));
  }));
  return {};
}

Status Disposition::AcquireActiveExplorer(Application& app) {
  auto explorer = app.ActiveExplorer();
  if (!explorer.ok() || !explorer.value()) {
    objExpl.Release();
    return explorer.status();
  }
  const auto& window = explorer.value();
  objExpl.Set(window, window->Close().Connect([this] { return objExpl_Close(); }));
  return {};
}

Status Disposition::AcquireInboxItems() {
  colItems.Release();
  if (!objNS) return Missing("The namespace \"MAPI\"");
  auto inbox = objNS->GetDefaultFolder(DefaultFolder::kInbox);
  if (!inbox.ok()) return inbox.status();
  if (!inbox.value()) return Missing("The Inbox");
  auto items = inbox.value()->GetItems();
  if (!items.ok()) return items.status();
  if (!items.value()) return Missing("The Inbox's items");
  const auto& collection = items.value();
  colItems.Set(collection, collection->ItemAdd().Connect([this](std::shared_ptr<HostItem> item) {
    return colItems_ItemAdd(item);
  }));
  return {};
}

Status Disposition::AcquireInboxFolder() {
  if (!objNS) return Missing("The namespace \"MAPI\"");
  auto inbox = objNS->GetDefaultFolder(DefaultFolder::kInbox);
  ctx_.InboxFolder = inbox.ValueOr(nullptr);
  return inbox.status();
}

Status Disposition::PlaceToolbar(Status (CommandBar::*set)(int), std::string_view line) {
  auto value = PositionValue(line);
  if (!value.ok()) return value.status();
  if (!CBToolbar) return Missing("The toolbar");
  return ((*CBToolbar).*set)(value.value());
}

Status Disposition::ReadPersonalKey() {
  auto key = ReadSetting(ctx_, keys::kPersonalKey);
  if (!key.ok()) return key.status();
  ctx_.Settings.personal_key = key.value();
  return {};
}

Status Disposition::LoadWindows() {
  const AddinWindows& windows = ctx_.services.windows;
  Status last;
  auto load = [&last](auto* window, std::string_view name) {
    Status loaded = window ? window->Load() : Status(Missing(name));
    if (!loaded.ok()) last = std::move(loaded);
  };
  load(windows.black_list, "The black list manager");
  load(windows.white_list, "The white list manager");
  load(windows.log, "The activity log viewer");
  load(windows.setup, "The setup window");
  return last;
}

Status Disposition::HookSyncObject() {
  mySync.Release();
  if (!objOutlook) return Fail(kNoApplication);
  auto sync = objOutlook->FirstSyncObject();
  if (!sync.ok()) return sync.status();
  if (!sync.value()) return Missing("The first send-and-receive group");
  const auto& group = sync.value();
  mySync.Set(group, group->SyncEnd().Connect([this] { return mySync_SyncEnd(); }));
  return {};
}

void Disposition::ShowCheckPointFailure(const Failure& failure) {
  ctx_.services.message_boxes.Show(OkBox(failure.description));
}

Status Disposition::EndSession() {
  // Give the windows, collections and buttons back to the host;
  // their events stop reaching the session.
  objInsp.Release();
  objExpl.Release();
  colInsp.Release();
  colExpl.Release();
  colItems.Release();
  objNS.Release();
  ctx_.OutlookApp.reset();
  for (auto* button : {&CBTitleButton, &CBBBlackList, &CBBWhiteList, &CBBLog, &CBBRun}) button->Release();

  // Keep the toolbar's place for the next host run.  Without a
  // toolbar (never built, or deleted by an earlier call) the session ends
  // here and "pos.dat" keeps what it holds.
  if (!CBToolbar) return Fail("There is no toolbar whose position could be saved");
  auto top = CBToolbar->Top();
  if (!top.ok()) return top.status();
  auto left = CBToolbar->Left();
  if (!left.ok()) return left.status();
  auto row_index = CBToolbar->RowIndex();
  if (!row_index.ok()) return row_index.status();
  if (Status written = WritePositionFile(kPositionFile, top.value(), left.value(), row_index.value());
      !written.ok()) {
    return written;
  }

  // Remove the toolbar, log off, and give the application back.
  if (Status deleted = CBToolbar->Delete(); !deleted.ok()) return deleted;
  CBToolbar.reset();
  if (!ctx_.CDOSession) return Missing("The messaging session");
  if (Status off = ctx_.CDOSession->Logoff(); !off.ok()) return off;
  ctx_.CDOSession.reset();
  objOutlook.Release();
  return {};
}

Status Disposition::colInsp_NewInspector(std::shared_ptr<Inspector> inspector) {
  if (!inspector) {
    objInsp.Release();
    return {};
  }
  Subscription close = inspector->Close().Connect([this] { return objInsp_Close(); });
  objInsp.Set(std::move(inspector), std::move(close));
  return {};
}

Status Disposition::objExpl_Close() {
  // The closing explorer still counts.  Counts that cannot be read end
  // the session, as the last window would.
  bool others_open = false;
  if (ctx_.OutlookApp) {
    auto explorers = ctx_.OutlookApp->GetExplorers();
    auto inspectors = ctx_.OutlookApp->GetInspectors();
    if (explorers.ok() && explorers.value() && inspectors.ok() && inspectors.value()) {
      auto explorer_count = explorers.value()->Count();
      auto inspector_count = inspectors.value()->Count();
      others_open = explorer_count.ok() && inspector_count.ok() &&
                    (explorer_count.value() > 1 || inspector_count.value() != 0);
    }
  }
  if (!others_open) EndSession().Ignore();
  return {};
}

Status Disposition::objInsp_Close() {
  // The closing inspector still counts.
  bool others_open = false;
  if (ctx_.OutlookApp) {
    auto inspectors = ctx_.OutlookApp->GetInspectors();
    auto active = ctx_.OutlookApp->ActiveExplorer();
    if (inspectors.ok() && inspectors.value() && active.ok()) {
      auto inspector_count = inspectors.value()->Count();
      others_open = inspector_count.ok() && (inspector_count.value() > 1 || active.value() != nullptr);
    }
  }
  if (!others_open) EndSession().Ignore();
  return {};
}

}  // namespace qb
