#include "platform/linux/plain_address.h"

#include <cstring>

#include "platform/text.h"

namespace qb::mime {
namespace {

bool Atext(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}
bool LabelChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; }
bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class PlainReader {
 public:
  explicit PlainReader(std::string_view value) : in_(value) {}

  std::optional<MailboxText> Read() {
    MailboxText read;
    SkipSpace();
    const std::size_t start = at_;
    if (AddrSpec(read.address)) {
      SkipSpace();
      if (at_ == in_.size()) return read;
    }
    at_ = start;
    read.address.clear();
    if (!Quoted(read.name)) Atoms(read.name);
    SkipSpace();
    if (!Take('<') || !AddrSpec(read.address) || !Take('>')) return std::nullopt;
    SkipSpace();
    // Encoded words are decoded by GMime.
    if (at_ != in_.size() || read.name.find("=?") != std::string::npos) return std::nullopt;
    return read;
  }

 private:
  void SkipSpace() {
    while (at_ < in_.size() && Space(in_[at_])) ++at_;
  }
  bool Take(char c) {
    if (at_ == in_.size() || in_[at_] != c) return false;
    ++at_;
    return true;
  }
  // Characters of `allowed` in dot-separated runs, none empty.
  template <typename Allowed>
  bool DotRuns(Allowed allowed) {
    const std::size_t begin = at_;
    for (;;) {
      const std::size_t run = at_;
      while (at_ < in_.size() && allowed(in_[at_])) ++at_;
      if (at_ == run) return false;
      if (at_ == in_.size() || in_[at_] != '.') return at_ > begin;
      ++at_;
    }
  }
  bool AddrSpec(std::string& out) {
    const std::size_t begin = at_;
    if (!DotRuns(Atext) || !Take('@') || !DotRuns(LabelChar)) return false;
    out = in_.substr(begin, at_ - begin);
    // Labels in punycode are shown decoded by GMime.
    const std::string_view address(out);
    for (auto dot = address.find('@'); dot != std::string_view::npos; dot = address.find('.', dot + 1)) {
      if (EqualsIgnoringCase(address.substr(dot + 1, 4), "xn--")) return false;
    }
    return true;
  }
  // Atoms one blank apart; the name stays empty when there are none.
  void Atoms(std::string& out) {
    const std::size_t begin = at_;
    std::size_t end = at_;
    while (at_ < in_.size() && Atext(in_[at_])) {
      while (at_ < in_.size() && Atext(in_[at_])) ++at_;
      end = at_;
      if (at_ + 1 < in_.size() && in_[at_] == ' ' && Atext(in_[at_ + 1])) ++at_;
    }
    at_ = end;
    out = in_.substr(begin, end - begin);
  }
  // A quoted string of printable ASCII, neither empty nor escaped.
  bool Quoted(std::string& out) {
    if (at_ == in_.size() || in_[at_] != '"') return false;
    std::size_t end = at_ + 1;
    while (end < in_.size() && in_[end] != '"') {
      const char c = in_[end];
      if (c == '\\' || c < 0x20 || c > 0x7e) return false;
      ++end;
    }
    if (end == in_.size() || end == at_ + 1) return false;
    out = in_.substr(at_ + 1, end - at_ - 1);
    at_ = end + 1;
    return true;
  }

  std::string_view in_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<MailboxText> ReadPlainMailbox(std::string_view value) { return PlainReader(value).Read(); }

}  // namespace qb::mime
