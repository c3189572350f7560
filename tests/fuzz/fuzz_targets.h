// The fuzz targets: each takes any bytes, runs one reader of hostile input
// on them and checks what it gives back; a broken promise aborts, as a
// sanitizer does.  The same functions run under libFuzzer (QB_FUZZ=ON,
// one program each, libfuzzer_main.cpp) and, on the seed corpus and every
// input that ever broke something, in the ordinary tests
// (fuzz_regression_test.cpp).
#pragma once

#include <string_view>
#include <vector>

namespace qb::fuzz {

/// GetAddr, GetConfirmAddr, GetDomain, FirstAddr, SplitAddrList,
/// IsPlainAddress and LowerCase on the bytes as text.
void AddressFunctions(std::string_view input);
/// The bytes as a message: parsed within the limits, then every read; the
/// header-first reading answers each as the whole parse does.
void MimeReading(std::string_view input);
/// The bytes as the status and the returned headers of a delivery report.
void ReportParsing(std::string_view input);
/// The bytes as a .vcf file.
void VCardReader(std::string_view input);
/// The first line as a list entry, the rest as a list file: the index
/// answers as a line-by-line search does.
void ListIndexLookup(std::string_view input);
/// The bytes as the host settings file.
void HostSettingsReader(std::string_view input);
/// The bytes as an IMAP server's stream, fed in two pieces: every
/// response handed out is within the limits.
void ImapResponseReading(std::string_view input);
/// The bytes as a header block (automatic and list mail, the
/// authentication test) and as an Authentication-Results value.
void ChallengeRules(std::string_view input);

struct Target {
  const char* name;  ///< as the corpus folders are named
  void (*run)(std::string_view input);
};

/// Every target, by name.
const std::vector<Target>& Targets();

}  // namespace qb::fuzz
