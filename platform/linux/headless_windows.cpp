/*
 * Answers ShowModal with one line of text and an immediate return: the list and log windows also
 * fail with that text through Explain, while the setup window counts the call and returns success,
 * so its caller sees no error.
 */
#include "platform/linux/headless_windows.h"

namespace qb {
namespace {

Status Explain(std::FILE* out, const std::string& text) {
  std::fprintf(out, "quellbox: %s\n", text.c_str());
  std::fflush(out);
  return Fail(text);
}

}  // namespace

Status HeadlessSetupWindow::ShowModal() {
  ++shown_;
  std::fputs(
      "quellbox: Quellbox is not set up yet: run 'quellbox setup' with your address, display name and "
      "SMTP server (see 'quellbox setup --help')\n",
      out_);
  std::fflush(out_);
  return {};
}

Status HeadlessListWindow::ShowModal() {
  return Explain(
      out_,
      "the " + which_ + " list manager needs the desktop; in a terminal use 'quellbox list " + which_ + "'");
}

Status HeadlessLogWindow::ShowModal() {
  return Explain(out_, "the activity log viewer needs the desktop; in a terminal use 'quellbox log'");
}

}  // namespace qb
