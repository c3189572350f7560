/*
 * Finds the guide file and holds the help window's page as plain state; every page change here
 * passes through Navigate, so the browser has one address and one counter to follow.
 */
#include "ui/help_guide.h"

#include "platform/text_files.h"

namespace qb {

std::string FindUserGuide(const std::string& program_dir) {
  const std::string installed =
      files::JoinPath(files::JoinPath(program_dir, QB_DATA_DIR_FROM_PROGRAM), kUserGuideFile);
  if (files::IsFile(installed)) return installed;
  const std::string source = files::JoinPath(QB_GUIDE_SOURCE_DIR, kUserGuideFile);
  if (files::IsFile(source)) return source;
  return installed;
}

void HelpGuide::EnsureCreated() {
  if (created_) return;
  // Marked once, so later calls leave the page the user has reached.
  created_ = true;
  Navigate(home);
}

void HelpGuide::SetCallingForm(int nForm) {
  EnsureCreated();
  if (auto form = CallingFormOf(nForm)) calling_form = *form;
}

void HelpGuide::Navigate(const std::string& to) {
  address = to;
  ++navigations;
}

void HelpGuide::Close() {
  flow_.Hide(FormId::kHelp);
  Navigate(home);
  if (calling_form != FormId::kNone) flow_.ShowNext(calling_form);
}

}  // namespace qb
