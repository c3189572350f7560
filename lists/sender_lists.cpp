/*
 * CheckSender looks up ctx.SenderAddress and its domain's rule together, for CheckWhiteList and
 * CheckTwitList, and makes a missing list. IsListed and IsDomainListed take the entry from the
 * caller and leave a missing list missing. The two functions that add the sender each wrap a Write
 * function that returns at its first failure, so one place logs them all. The Write functions take
 * the files lock themselves.
 */
#include "lists/sender_lists.h"

#include <string>

#include "context/loaded_settings.h"
#include "context/user_files_lock.h"
#include "lists/address.h"
#include "lists/list_files.h"
#include "lists/list_index.h"
#include "logs/log_buffer.h"
#include "platform/text_files.h"

namespace qb {
namespace {

struct LookupTexts {
  const char* error_box;
  const char* not_found;
  const char* checking;
};

constexpr LookupTexts kWhiteLookup{"Error in CheckWhiteList: ", " |++ White List not found. Created One. ",
                                   " |++ Checking White List for "};
constexpr LookupTexts kBlackLookup{"Error in CheckTwitList: ", " |++ Black List not found. Created One. ",
                                   " |++ Checking Black List for "};

// Whether the list holds the sender or the domain rule for its domain.
Result<bool> CheckSender(Context& ctx, ListKind kind, const LookupTexts& texts) {
  const std::string domain = GetDomain(ctx.SenderAddress);
  if (domain.empty()) {
    // Without a domain the rule would be a bare "*.", so no lookup is made and the sender counts
    // as not listed.
    ctx.services.message_boxes.Show(OkBox(texts.error_box));
    return false;
  }
  const std::string& path = ListPath(ctx, kind);
  const std::string rule = "*." + domain;
  // One look at the list for the address and its domain's rule; a missing
  // list is made first.
  auto listed = ListHolds(ctx, path, {ctx.SenderAddress, rule}, LetterCase::kIgnore);
  if (!listed && listed.kind() == FailureKind::kNotFound) {
    auto created = CreateListIfMissing(ctx, kind);
    if (!created) return created.failure();
    if (created.value()) {
      // A list just made holds only its header lines, so the answer is known without a second
      // look.
      LogText(ctx, texts.not_found);
      return false;
    }
    // False from CreateListIfMissing means the list appeared after the first look, so it may hold
    // the sender.
    listed = ListHolds(ctx, path, {ctx.SenderAddress, rule}, LetterCase::kIgnore);
  }
  LogText(ctx, texts.checking + ctx.SenderAddress);
  return listed;
}

}  // namespace

// A lookup failure goes to the caller here; CheckTwitList turns it into false.
Result<bool> CheckWhiteList(Context& ctx) { return CheckSender(ctx, ListKind::kWhite, kWhiteLookup); }

bool CheckTwitList(Context& ctx) {
  // A black list that cannot be read or made lists nobody.
  return CheckSender(ctx, ListKind::kBlack, kBlackLookup).ValueOr(false);
}

Result<bool> IsListed(Context& ctx, std::string_view entry, ListKind kind) {
  const std::string& path = ListPath(ctx, kind);
  if (path.empty()) return false;
  auto listed = ListHolds(ctx, path, entry, LetterCase::kIgnore);
  if (!listed && listed.kind() == FailureKind::kNotFound) {
    if (Status folder = CreateListsFolderIfMissing(ctx); !folder) return folder.failure();
    return false;
  }
  return listed;
}

// An address without "@" asks for "*." alone, which a line "*.example.com" does not satisfy: an
// address character follows the dot.
Result<bool> IsDomainListed(Context& ctx, std::string_view address, ListKind kind) {
  return IsListed(ctx, "*." + GetDomain(address), kind);
}

namespace {

Status WriteSenderToWhiteList(Context& ctx) {
  if (Status writable = CheckWritable(ctx.SenderAddress); !writable) return writable;
  auto lock = LockUserFiles(ctx);
  if (!lock) return lock.failure();
  // Appends without looking for the sender first, unlike the black list.
  return AppendToList(ctx, ctx.Settings.white_list_file, ctx.SenderAddress, files::IfMissing::kCreate);
}

}  // namespace

Status AddSenderToWhiteList(Context& ctx) {
  Status written = WriteSenderToWhiteList(ctx);
  if (!written) {
    LogText(ctx, " |## ERROR Accessing White List file." + written.description());
    return written;
  }
  LogText(ctx, " |++ Added " + ctx.SenderAddress + " to AUTHLIST.");
  return {};
}

namespace {

Status WriteSenderToBlackList(Context& ctx) {
  if (Status writable = CheckWritable(ctx.SenderAddress); !writable) return writable;
  if (Status folder = CreateListsFolderIfMissing(ctx); !folder) return folder;
  // The test for the sender and the append are one change: no other
  // program's line may come between them.
  auto lock = LockUserFiles(ctx);
  if (!lock) return lock.failure();
  const std::string& path = ctx.Settings.black_list_file;
  if (files::Exists(path)) {
    auto present = ListHolds(ctx, path, ctx.SenderAddress, LetterCase::kMatch);
    if (!present) return present.failure();
    // A sender already there is a success with nothing written.
    if (present.value()) return {};
  } else if (auto created = CreateListIfMissing(ctx, ListKind::kBlack); !created) {
    return created.failure();
  }
  return AppendToList(ctx, path, ctx.SenderAddress, files::IfMissing::kCreate);
}

}  // namespace

Status AddSenderToBlackList(Context& ctx) {
  Status written = WriteSenderToBlackList(ctx);
  if (!written) LogText(ctx, " |## ERROR Accessing Blacklist file." + written.description());
  return written;
}

}  // namespace qb
