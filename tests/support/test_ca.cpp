/*
 * Drives the openssl program to make a CA and then server certificates, all as files in one
 * temporary folder. The constructor must have succeeded before anything is issued, since signing
 * reads the CA's key and certificate from there.
 */
#include "tests/support/test_ca.h"

#include <arpa/inet.h>

#include <fstream>

#include "tests/support/run_program.h"

namespace qb::testsupport {
namespace {

// -nodes leaves the key without a passphrase, so openssl does not stop to ask for one.
const std::vector<std::string> kNewEcKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

bool IsAddress(const std::string& name) {
  unsigned char bytes[16];
  return ::inet_pton(AF_INET, name.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, name.c_str(), bytes) == 1;
}

}  // namespace

TestCa::TestCa(std::string common_name) {
  std::vector<std::string> argv = {"openssl", "req", "-x509"};
  argv.insert(argv.end(), kNewEcKey.begin(), kNewEcKey.end());
  argv.insert(argv.end(), {"-keyout", folder_ / "ca.key", "-out", folder_ / "ca.pem", "-days", "2", "-subj",
                           "/CN=" + common_name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                           "keyUsage=critical,keyCertSign,cRLSign"});
  const ProgramRun made = RunProgram(argv);
  if (made.exit_code != 0) error_ = "openssl could not make the CA: " + made.output;
}

TestCa::Issued TestCa::Issue(const std::string& file_stem, const std::vector<std::string>& names) {
  const std::string stem = folder_ / file_stem;
  std::string alt_names;
  for (const std::string& name : names) alt_names += (alt_names.empty() ? "" : ",") + std::string(IsAddress(name) ? "IP:" : "DNS:") + name;
  {
    // The inner block closes the stream, so the file is complete before openssl reads it.
    std::ofstream extensions(stem + ".ext");
    extensions << "subjectAltName=" << alt_names << "\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n";
  }
  std::vector<std::string> request = {"openssl", "req", "-new"};
  request.insert(request.end(), kNewEcKey.begin(), kNewEcKey.end());
  // Needs at least one name: front() of an empty list is undefined.
  request.insert(request.end(), {"-keyout", stem + ".key", "-out", stem + ".csr", "-subj", "/CN=" + names.front()});
  ProgramRun run = RunProgram(request);
  if (run.exit_code == 0) {
    run = RunProgram({"openssl", "x509", "-req", "-in", stem + ".csr", "-CA", ca_file(), "-CAkey", folder_ / "ca.key",
                      "-CAcreateserial", "-out", stem + ".pem", "-days", "2", "-extfile", stem + ".ext"});
  }
  // Covers both steps: when the request fails, signing is skipped and run still holds the
  // request's output.
  if (run.exit_code != 0) {
    error_ = "openssl could not issue a certificate: " + run.output;
    return {};
  }
  return {stem + ".pem", stem + ".key"};
}

}  // namespace qb::testsupport
