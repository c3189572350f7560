// What becomes of the mail of unknown senders: into the Trash (the
// default), or held in the held-mail folder until its sender confirms, the
// user releases it, or it has waited too long.  Hosts fill them from their
// settings (host.ini); the defaults are what a host without settings uses.
#pragma once

namespace qb {

struct HeldMailSettings {
  /// Mail of unknown senders (challenged or not) goes to the held-mail
  /// folder instead of the Trash.
  bool hold = false;
  /// Held mail that arrived more than this many days ago goes to the Trash
  /// at the start of a run; 0: it stays until released.
  int days_kept = 14;
};

}  // namespace qb
