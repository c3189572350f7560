/*
 * Builds the windows' logic around one shared flow, which is declared before setup and help and so
 * constructed first.
 */
#include "ui/window_set.h"

namespace qb {

WindowSet::WindowSet(Context& context, std::string guide)
    : ctx(context),
      setup(context, [this] { flow.Hide(FormId::kSetup); }),
      black_list(context, *this, ListKind::kBlack),
      white_list(context, *this, ListKind::kWhite),
      log(context, *this),
      import(context, *this),
      help(flow, std::move(guide)) {}

}  // namespace qb
