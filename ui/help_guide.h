// The help window's logic: it shows the user guide that ships with the
// program, goes back to the guide's start page on Home and on Close, and
// returns to the window that opened it.
#pragma once

#include <string>

#include "ui/window_flow.h"

namespace qb {

/// The guide's file name in the program's data folder.
inline constexpr const char* kUserGuideFile = "user-guide.html";

/// Where the user guide is: `installed_data_dir`/user-guide.html beside an
/// installed program (the data folder named relative to the program's
/// folder, share/quellbox below its prefix); otherwise the guide in the
/// source tree the program was built from.  The first that exists; the
/// installed place when neither does.
std::string FindUserGuide(const std::string& program_dir);

class HelpGuide {
 public:
  /// `home` is the guide's start page (a file path or URL).
  HelpGuide(WindowFlow& flow, std::string start_page) : home(std::move(start_page)), flow_(flow) {}

  /// The creation, once: the browser goes to the start page.
  void EnsureCreated();
  /// 1 black list, 2 white list, 3 help, 4 log viewer: the window to show
  /// again on Close.  Other numbers change nothing; the last caller stays
  /// until another replaces it.
  void SetCallingForm(int nForm);
  /// The browser goes back to the start page.
  void Home() { Navigate(home); }
  /// Hides the window, puts the browser back on the start page for the
  /// next showing, and shows the calling window, if any.
  void Close();

  /// The page the browser is to show; the browser goes there whenever
  /// `navigations` has grown, even to the same page.
  void Navigate(const std::string& address);

  const std::string home;
  std::string address;
  int navigations = 0;
  std::string version_label;  ///< lblVersion, set by the caller
  FormId calling_form = FormId::kNone;

 private:
  WindowFlow& flow_;
  bool created_ = false;
};

}  // namespace qb
