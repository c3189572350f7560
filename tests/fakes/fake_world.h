// A whole fake world for one test: every fake service, a fake host with an
// explorer open, a messaging session, and a Context built on them, with the
// user's files in a private temporary HOME that is removed afterwards.
//
//   FakeWorld w;
//   w.SetUpAccount();                      // settings as a saved setup leaves them
//   w.inbox().Add(FakeMessage::Mail("01", "bob@example.com", "Hi", "Hello"));
//   ProcessInbox(w.ctx);
//   EXPECT_EQ(w.mail_sender.sent.size(), 1u);
#pragma once

#include <memory>
#include <string>

#include "context/context.h"
#include "platform/linux/glib_keyed_hash.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/fake_messaging.h"
#include "tests/fakes/fake_services.h"
#include "tests/fakes/temp_dir.h"

namespace qb::fakes {

class FakeWorld {
 public:
  FakeWorld();

  /// Stores and loads the settings a completed setup leaves: the personal
  /// key, account values, file locations below the temporary HOME; creates
  /// the user folders (GetSettings).
  void SetUpAccount(const std::string& own_addresses = "me@example.com");

  /// Sets the host references as start-up leaves them: OutlookApp,
  /// OutlookNS, InboxFolder and a logged-on CDOSession.
  void ConnectSession();

  FakeMessageFolder& inbox() { return *messaging.session->inbox; }
  /// Joins path parts below the temporary HOME.
  std::string Home(const std::string& relative = {}) const;

  Journal journal;
  TempDir home;
  FakeSettingsStore settings_store{"Settings", &journal};
  FakeClock clock;
  FakeEnvironment environment;
  FakeMessageBoxes message_boxes{&journal};
  FakeMailSender mail_sender{"SMTP", &journal};
  FakeProcessLauncher processes{"Processes", &journal};
  FakeGuidSource guids{"Guids", &journal};
  FakeMessagingLibrary messaging{&journal};
  FakeSafeLibrary safe_items{"SafeLibrary", &journal};
  FakeSetupWindow setup_window{"frmSetup", &journal};
  FakeListWindow black_list_window{"frmBlackList", &journal};
  FakeListWindow white_list_window{"frmWhitelist", &journal};
  FakeLogWindow log_window{"frmLog", &journal};
  FakeImportWindow import_window;
  /// The real one: a keyed hash has no failure to script.
  GlibKeyedHash keyed_hash;
  FakeStopRequest stop_request;
  std::shared_ptr<FakeApplication> app = std::make_shared<FakeApplication>(&journal);
  std::shared_ptr<FakeExplorer> explorer;
  Context ctx;

  static constexpr const char* kPersonalKey = "0123456789ABCDEF0123456789ABCDEF";
};

}  // namespace qb::fakes
