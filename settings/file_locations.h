// Where the user's files live, derived from the home folder:
//
//   HOME/Quellbox_Files            USF
//     Lists/                       LSP
//       whitelist.txt              WLP
//       blacklist.txt              BLP
//     Logs/                        LGP
//       log.txt                    LFP (file name LNM)
//       processed.dat              PLP
//       M-D-YYYY-log.txt ...       archives
#pragma once

#include <string>

#include "context/context.h"

namespace qb {

struct FileLocations {
  std::string USF;
  std::string LSP;
  std::string WLP;
  std::string BLP;
  std::string LFP;
  std::string PLP;
  std::string PLD;
  std::string LGP;
  std::string LNM;
};

/// The locations below `home_path`; path parts joined with "/".
FileLocations DeriveFileLocations(const std::string& home_path);

/// Derives the locations from the home folder of this moment and writes
/// USF, LSP, WLP, BLP, LFP, PLP, PLD, LGP, LNM in this order.  A write that
/// fails is passed over; the others are still written.
void WriteFileLocations(Context& ctx);

}  // namespace qb
