// A certificate authority made for one test with openssl: its own key and
// self-signed certificate, and server certificates it signs for the names
// a test asks for (so a test can also make one for the wrong host, or a
// second CA the client does not trust).  EC keys (P-256): quick to make.
#pragma once

#include <string>
#include <vector>

#include "tests/fakes/temp_dir.h"

namespace qb::testsupport {

class TestCa {
 public:
  /// A server's certificate and key, PEM files.
  struct Issued {
    std::string certificate;
    std::string key;
  };

  /// Makes the CA in a temporary folder of its own.
  explicit TestCa(std::string common_name = "Quellbox Test CA");

  /// Empty when the CA was made; else what openssl said.
  const std::string& error() const { return error_; }
  /// The CA's certificate: what a client is told to trust.
  std::string ca_file() const { return folder_ / "ca.pem"; }

  /// A server certificate for `names` (host names, or IP addresses),
  /// signed by this CA, valid from now for two days.  Empty paths, and
  /// error() set, when openssl failed.
  Issued Issue(const std::string& file_stem, const std::vector<std::string>& names);

 private:
  fakes::TempDir folder_;
  std::string error_;
};

}  // namespace qb::testsupport
