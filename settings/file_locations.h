// Where the user's files live, derived from the home folder:
//
//   HOME/Quellbox_Files            user files folder  (USF)
//     Lists/                       lists folder       (LSP)
//       whitelist.txt              white list file    (WLP)
//       blacklist.txt              black list file    (BLP)
//     Logs/                        logs folder        (LGP)
//       log.txt                    activity log file  (LFP; its name LNM)
//       processed.dat              process log file   (PLP)
//       M-D-YYYY-log.txt ...       archives
#pragma once

#include <string>

#include "context/context.h"

namespace qb {

struct FileLocations {
  std::string user_files_folder;
  std::string lists_folder;
  std::string white_list_file;
  std::string black_list_file;
  std::string activity_log_file;
  std::string process_log_file;
  std::string setup_mark;
  std::string logs_folder;
  std::string activity_log_name;
};

/// The locations below `home_path`; path parts joined with "/".
FileLocations DeriveFileLocations(const std::string& home_path);

/// Derives the locations from the home folder of this moment and writes
/// USF, LSP, WLP, BLP, LFP, PLP, PLD, LGP, LNM in this order.  A write that
/// fails is passed over; the others are still written.
void WriteFileLocations(Context& ctx);

}  // namespace qb
