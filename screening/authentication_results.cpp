#include "screening/authentication_results.h"

#include "platform/text.h"

namespace qb::screening {
namespace {

/// Authentication-Results fields looked at, from the top.
constexpr std::size_t kMaxFieldsLookedAt = 32;

bool IsKeywordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Walks one value; every read either moves on or leaves `bad` set.
class Reader {
 public:
  Reader(std::string_view text, const AuthResultsLimits& limits) : text_(text), limits_(limits) {}

  bool bad() const { return bad_; }
  bool AtEnd() const { return pos_ >= text_.size(); }
  bool At(char c) const { return !AtEnd() && text_[pos_] == c; }
  void Take() { ++pos_; }

  // Blanks, line ends and comments (nested, with quoted pairs).
  void SkipCfws() {
    while (!AtEnd() && !bad_) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
      } else if (c == '(') {
        SkipComment();
      } else {
        return;
      }
    }
  }

  // Letters, digits, "-" and "_", in lower case; empty when there is none.
  std::string Keyword() {
    const std::size_t begin = pos_;
    while (!AtEnd() && IsKeywordChar(text_[pos_])) ++pos_;
    return LowerCase(text_.substr(begin, pos_ - begin));
  }

  // A token or a quoted string; empty (and bad for a broken quote) when
  // there is none.
  std::string Value() {
    if (At('"')) return QuotedString();
    const std::size_t begin = pos_;
    while (!AtEnd() && IsTokenChar(text_[pos_])) ++pos_;
    return std::string(text_.substr(begin, pos_ - begin));
  }

  // A property's value: a quoted string, or everything up to a blank, a
  // ";" or a comment (addresses, domains, signatures with "/", "+", "=").
  std::string PropertyValue() {
    if (At('"')) return QuotedString();
    const std::size_t begin = pos_;
    while (!AtEnd()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';' || c == '(') break;
      ++pos_;
    }
    return std::string(text_.substr(begin, pos_ - begin));
  }

 private:
  void SkipComment() {
    int depth = 0;
    while (!AtEnd()) {
      const char c = text_[pos_++];
      if (c == '\\') {
        ++pos_;
      } else if (c == '(') {
        if (++depth > limits_.max_comment_depth) break;
      } else if (c == ')') {
        if (--depth == 0) return;
      }
    }
    bad_ = true;  // unterminated, or nested too deep
    pos_ = text_.size();
  }

  std::string QuotedString() {
    std::string out;
    ++pos_;
    while (!AtEnd()) {
      char c = text_[pos_++];
      if (c == '"') return out;
      if (c == '\\') {
        if (AtEnd()) break;
        c = text_[pos_++];
      }
      out += c;
    }
    bad_ = true;
    return {};
  }

  std::string_view text_;
  const AuthResultsLimits& limits_;
  std::size_t pos_ = 0;
  bool bad_ = false;
};

// Reads one result after its ";"; nothing when the text breaks the grammar
// before the result ends.
std::optional<AuthMethodResult> ReadResult(Reader& r, const AuthResultsLimits& limits) {
  AuthMethodResult result;
  result.method = r.Keyword();
  if (result.method.empty()) return std::nullopt;
  r.SkipCfws();
  if (r.At('/')) {  // a method version
    r.Take();
    r.SkipCfws();
    if (r.Keyword().empty()) return std::nullopt;
    r.SkipCfws();
  }
  if (!r.At('=')) return std::nullopt;
  r.Take();
  r.SkipCfws();
  result.result = r.Keyword();
  if (result.result.empty()) return std::nullopt;
  while (true) {
    r.SkipCfws();
    if (r.bad()) return std::nullopt;
    if (r.AtEnd() || r.At(';')) return result;
    const std::string word = r.Keyword();
    if (word.empty()) return std::nullopt;
    r.SkipCfws();
    if (r.At('.')) {
      r.Take();
      r.SkipCfws();
      AuthProperty property{word, r.Keyword(), {}};
      if (property.property.empty()) return std::nullopt;
      r.SkipCfws();
      if (!r.At('=')) return std::nullopt;
      r.Take();
      r.SkipCfws();
      property.value = r.PropertyValue();
      if (r.bad() || property.value.empty()) return std::nullopt;
      if (result.properties.size() < limits.max_properties) result.properties.push_back(std::move(property));
    } else if (r.At('=')) {
      // "reason=..." and keywords of no standard ("action=none"): passed over.
      r.Take();
      r.SkipCfws();
      if (r.PropertyValue().empty() || r.bad()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
}

std::string NormalDomain(std::string_view domain) {
  domain = TrimBlanks(domain, " \t");
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  return LowerCase(domain);
}

// The domain of "user@domain", "@domain" or "domain".
std::string DomainOf(std::string_view value) {
  const std::size_t at = value.rfind('@');
  return NormalDomain(at == std::string_view::npos ? value : value.substr(at + 1));
}

// The text a result is logged with: "dkim=pass header.d=example.com".
std::string Describe(const AuthMethodResult& r, std::string_view ptype, std::string_view property) {
  std::string text = r.method + "=" + r.result;
  const std::string_view value = r.Property(ptype, property);
  if (!value.empty()) text += " " + std::string(ptype) + "." + std::string(property) + "=" + LoggableText(value, 100);
  return text;
}

}  // namespace

std::string_view AuthMethodResult::Property(std::string_view ptype, std::string_view property) const {
  for (const AuthProperty& p : properties) {
    if (p.ptype == ptype && p.property == property) return p.value;
  }
  return {};
}

std::optional<AuthenticationResults> ParseAuthenticationResults(std::string_view value,
                                                                const AuthResultsLimits& limits) {
  Reader r(value, limits);
  AuthenticationResults parsed;
  r.SkipCfws();
  parsed.authserv_id = r.Value();
  if (parsed.authserv_id.empty() || r.bad()) return std::nullopt;
  r.SkipCfws();
  // An optional version: digits, before the first ";".
  if (!r.AtEnd() && !r.At(';')) {
    if (r.Keyword().empty()) return parsed;
    r.SkipCfws();
  }
  while (!r.bad() && parsed.results.size() < limits.max_results) {
    r.SkipCfws();
    if (!r.At(';')) break;
    r.Take();
    r.SkipCfws();
    if (r.AtEnd()) break;  // a ";" at the end
    std::optional<AuthMethodResult> result = ReadResult(r, limits);
    // "; none" (nothing was checked) is no result either.
    if (!result) break;
    parsed.results.push_back(std::move(*result));
  }
  return parsed;
}

bool DomainsAligned(std::string_view a, std::string_view b) {
  const std::string x = NormalDomain(a);
  const std::string y = NormalDomain(b);
  if (x.empty() || y.empty()) return false;
  if (x == y) return true;
  const std::string& shorter = x.size() < y.size() ? x : y;
  const std::string& longer = x.size() < y.size() ? y : x;
  if (shorter.find('.') == std::string::npos) return false;
  return longer.ends_with("." + shorter);
}

SenderAuthentication CheckSenderAuthentication(const std::vector<RawHeaderField>& fields,
                                               std::string_view authserv_id, std::string_view from_domain) {
  const std::string domain = NormalDomain(from_domain);
  const std::string id = LoggableText(authserv_id, 100);
  // What the user's server found, for the log when nothing passed.
  std::string seen;
  bool any_field = false;
  std::size_t looked_at = 0;
  for (const RawHeaderField& field : fields) {
    if (!NameIs(field, "Authentication-Results")) continue;
    if (++looked_at > kMaxFieldsLookedAt) break;
    std::optional<AuthenticationResults> parsed = ParseAuthenticationResults(UnfoldedValue(field));
    // The run of the user's server ends at the first field of anyone else.
    if (!parsed || !EqualsIgnoringCase(parsed->authserv_id, authserv_id)) break;
    for (const AuthMethodResult& r : parsed->results) {
      any_field = true;
      const bool pass = r.result == "pass" && !domain.empty();
      std::string_view ptype = "header";
      std::string_view property;
      bool aligned = false;
      if (r.method == "dmarc") {
        property = "from";
        aligned = DomainOf(r.Property("header", "from")) == domain;
      } else if (r.method == "dkim") {
        property = r.Property("header", "d").empty() ? "i" : "d";
        aligned = DomainsAligned(DomainOf(r.Property("header", property)), domain);
      } else if (r.method == "spf") {
        ptype = "smtp";
        property = "mailfrom";
        aligned = DomainsAligned(DomainOf(r.Property("smtp", "mailfrom")), domain);
      } else {
        continue;
      }
      if (pass && aligned) return {true, Describe(r, ptype, property)};
      seen += (seen.empty() ? "" : ", ") + Describe(r, ptype, property);
    }
  }
  if (!any_field) return {false, "no Authentication-Results of " + id + " at the top of the message"};
  if (domain.empty()) return {false, "the sender address has no domain"};
  if (seen.empty()) seen = "no dmarc, dkim or spf result";
  return {false, id + " found " + seen + ", none of them a pass for " + LoggableText(domain, 100)};
}

}  // namespace qb::screening
