/*
 * Runs modal windows one after another from a queue instead of nesting their loops. ShowModal puts
 * its local queue on chains_, ShowNext appends to the innermost one, and the loop takes steps from
 * the front until none is left.
 */
#include "ui/window_flow.h"

#include <utility>

namespace qb {

std::optional<FormId> CallingFormOf(int nForm) {
  switch (nForm) {
    case 1:
      return FormId::kBlackList;
    case 2:
      return FormId::kWhiteList;
    case 3:
      return FormId::kHelp;
    case 4:
      return FormId::kLog;
    default:
      return std::nullopt;
  }
}

std::string FormName(FormId id) {
  switch (id) {
    case FormId::kBlackList:
      return "the black list manager";
    case FormId::kWhiteList:
      return "the white list manager";
    case FormId::kHelp:
      return "the help window";
    case FormId::kLog:
      return "the activity log viewer";
    case FormId::kSetup:
      return "the setup window";
    case FormId::kImport:
      return "the import window";
    case FormId::kNone:
      break;
  }
  return "no window";
}

void WindowFlow::Register(FormId id, Form* form) {
  if (form) {
    forms_[id] = form;
  } else {
    forms_.erase(id);
  }
}

Form* WindowFlow::Find(FormId id) const {
  auto it = forms_.find(id);
  return it == forms_.end() ? nullptr : it->second;
}

Status WindowFlow::ShowModal(FormId id) {
  std::vector<Step> chain{{id, {}}};
  chains_.push_back(&chain);
  Status result;
  while (!chain.empty()) {
    // Moved out before the modal loop runs, since ShowNext may grow this vector meanwhile and a
    // reference into it would dangle.
    Step step = std::move(chain.front());
    chain.erase(chain.begin());
    Form* form = Find(step.id);
    if (!form) {
      result = Fail("Cannot show " + FormName(step.id) + ": the host has no such window.");
      // The failed step's own after is dropped too, along with the waiting steps.
      chain.clear();
      break;
    }
    // False when an outer ShowModal is still running this window; the step then goes straight to
    // its after.
    if (running_.insert(step.id).second) {
      form->RunModal();
      running_.erase(step.id);
    }
    if (step.after) step.after();
  }
  chains_.pop_back();
  return result;
}

void WindowFlow::ShowNext(FormId id, std::function<void()> after) {
  if (chains_.empty()) {
    ShowModal(id).Ignore();  // a window that is not there is simply not shown
    // Unlike a step in a chain, this runs even when the window is not registered.
    if (after) after();
    return;
  }
  chains_.back()->push_back({id, std::move(after)});
}

void WindowFlow::Hide(FormId id) {
  if (Form* form = Find(id)) form->Hide();
}

bool WindowFlow::Visible(FormId id) const {
  const Form* form = Find(id);
  return form && form->Visible();
}

}  // namespace qb
