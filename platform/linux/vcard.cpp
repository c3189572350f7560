/*
 * Turns vCard text into VCard records and searches a folder of them by name. ParseVCards joins
 * folded lines into content lines and passes each to SplitLine, which yields a name, parameters
 * and a raw value. Values are unescaped only after they are split, so an escaped separator stays
 * part of its text. ContactBook::All gathers the paths, sorts them and parses a bounded prefix of
 * each file; FindByName runs All again on each call and takes the first match.
 */
#include "platform/linux/vcard.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "platform/linux/bounded_read.h"
#include "platform/text.h"

namespace qb {
namespace {

// Bounds one ParseVCards call, not a whole contact book: All parses file by file and adds the
// results together.
constexpr std::size_t kMaxCards = 10000;
// A PREF parameter runs from 1 (most preferred) to 100.
constexpr int kNotPreferred = 1000;

// Text values escape "\\", "\,", "\;" and newlines as "\n".
std::string Unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash that ends the value has nothing to escape and is kept as it stands.
    if (value[i] == '\\' && i + 1 < value.size()) {
      ++i;
      out += (value[i] == 'n' || value[i] == 'N') ? '\n' : value[i];
    } else {
      out += value[i];
    }
  }
  return out;
}

// Splits at unescaped separators (NICKNAME:Jim,Jimmie).
std::vector<std::string> SplitList(std::string_view value) {
  std::vector<std::string> items;
  std::string current;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      // The pair is copied with its backslash, so an escaped comma does not split and Unescape
      // resolves it later: "Jim\, Jr,Jimmie" gives "Jim, Jr" and "Jimmie".
      current += value.substr(i, 2);
      ++i;
    } else if (value[i] == ',') {
      items.push_back(Unescape(current));
      current.clear();
    } else {
      current += value[i];
    }
  }
  // The last item has no comma after it. An empty value therefore gives one empty item, not an
  // empty list.
  items.push_back(Unescape(current));
  return items;
}

// One content line: NAME;PARAM=VALUE;...:value
struct ContentLine {
  std::string name;                 // lower case, group prefix removed
  std::vector<std::string> params;  // lower case, as written ("type=pref", "pref")
  // Points into the line given to SplitLine, so it is valid only while that text is alive and
  // unchanged.
  std::string_view value;
};

std::optional<ContentLine> SplitLine(std::string_view line) {
  // The value starts at the first colon outside a quoted parameter value.
  bool quoted = false;
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string_view::npos) return std::nullopt;
  ContentLine out;
  out.value = line.substr(colon + 1);
  std::string_view head = line.substr(0, colon);
  const auto semicolon = head.find(';');
  std::string_view name = head.substr(0, semicolon);
  // A group prefix ends at the last dot of the name: "item1.EMAIL" becomes "email".
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  out.name = LowerCase(TrimBlanks(name, kWhiteSpace));
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : head.substr(semicolon + 1);
  while (!rest.empty()) {
    const auto end = rest.find(';');
    out.params.push_back(LowerCase(TrimBlanks(rest.substr(0, end), kWhiteSpace)));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return out;
}

// How preferred an EMAIL is: PREF=n gives n, a "pref" type 1, none last.
int PreferenceOf(const ContentLine& line) {
  int best = kNotPreferred;
  for (std::string_view p : line.params) {
    if (p.starts_with("pref=")) {
      int n = kNotPreferred;
      const std::string_view digits = p.substr(5);
      // from_chars leaves n untouched when there are no digits or the number overflows an int, so
      // a malformed PREF ranks like none at all.
      std::from_chars(digits.data(), digits.data() + digits.size(), n);
      best = std::min(best, n);
    } else if (p == "pref" || (p.starts_with("type=") && p.find("pref") != std::string_view::npos)) {
      // A type list counts too: "type=home,pref" ranks the same as PREF=1.
      best = std::min(best, 1);
    }
  }
  return best;
}

}  // namespace

std::string VCard::MessageClass() const { return is_group ? "IPM.DistList" : "IPM.Contact"; }

std::string VCard::FirstEmail() const { return emails.empty() ? std::string() : emails.front(); }

std::vector<std::string> VCard::ProxyAddresses() const {
  std::vector<std::string> proxies;
  if (emails.empty()) return proxies;
  // Relies on preferred_email being a valid index, which ParseVCards ensures. With emails "a" and
  // "b" and index 1, the result is "SMTP:b", "smtp:a".
  proxies.push_back("SMTP:" + emails[preferred_email]);
  for (std::size_t i = 0; i < emails.size(); ++i) {
    if (i != preferred_email) proxies.push_back("smtp:" + emails[i]);
  }
  return proxies;
}

bool VCard::IsNamed(std::string_view name) const {
  name = TrimBlanks(name, kWhiteSpace);
  // Without this, a blank name would match a card that has no FN. The comparisons below are exact,
  // upper and lower case included.
  if (name.empty()) return false;
  if (TrimBlanks(fn, kWhiteSpace) == name) return true;
  return std::any_of(nicknames.begin(), nicknames.end(),
                     [name](const std::string& n) { return TrimBlanks(n, kWhiteSpace) == name; });
}

std::vector<VCard> ParseVCards(std::string_view text) {
  std::vector<VCard> cards;
  std::optional<VCard> card;
  int best_preference = kNotPreferred;

  // Handles one unfolded content line. Lines without a colon and properties outside BEGIN and END
  // are ignored.
  auto take = [&](std::string_view unfolded) {
    auto line = SplitLine(unfolded);
    if (!line) return;
    // The lower-case copy serves only the comparisons with keywords; stored texts are taken from
    // line->value and keep their case.
    const std::string value = LowerCase(TrimBlanks(line->value, kWhiteSpace));
    if (line->name == "begin" && value == "vcard") {
      // A BEGIN inside an open card drops that unfinished card, and one that never reaches its END
      // is not returned.
      card.emplace();
      best_preference = kNotPreferred;
      return;
    }
    if (!card) return;
    if (line->name == "end" && value == "vcard") {
      if (cards.size() < kMaxCards) cards.push_back(std::move(*card));
      card.reset();
    } else if (line->name == "fn") {
      card->fn = Unescape(TrimBlanks(line->value, kWhiteSpace));
    } else if (line->name == "nickname") {
      for (std::string& n : SplitList(TrimBlanks(line->value, kWhiteSpace)))
        card->nicknames.push_back(std::move(n));
    } else if (line->name == "kind" || line->name == "x-addressbookserver-kind") {
      card->is_group = value == "group";
    } else if (line->name == "email") {
      std::string email = Unescape(TrimBlanks(line->value, kWhiteSpace));
      // Skipped before its index is taken, so preferred_email counts only the addresses that are
      // stored.
      if (email.empty()) return;
      const int preference = PreferenceOf(*line);
      // Strictly less, so the first of equally preferred addresses wins. When none states a
      // preference, 1000 < 1000 is false and the index stays 0. With PREF=2 and then PREF=1, it
      // moves from 0 to 1.
      if (preference < best_preference) {
        best_preference = preference;
        card->preferred_email = card->emails.size();
      }
      card->emails.push_back(std::move(email));
    } else if (line->name == "note") {
      card->note = Unescape(line->value);
    }
  };

  // Unfold: a line that starts with a blank or tab continues the one before.
  std::string line;
  while (!text.empty() && cards.size() < kMaxCards) {
    const auto end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) {
      // Only the first blank marks the fold; others belong to the text. "NOTE:see" followed by a
      // line of two blanks and "you" gives "NOTE:see you".
      line.append(raw.substr(1));
      continue;
    }
    // The collected line is known to be complete only once the next one turns out not to continue
    // it. The first pass hands over an empty line, which SplitLine rejects.
    take(line);
    line.assign(raw);
  }
  // The last line has no successor to hand it over, so an END:VCARD at the end of the text is
  // handled here.
  take(line);
  for (VCard& c : cards) {
    if (c.preferred_email >= c.emails.size()) c.preferred_email = 0;
  }
  return cards;
}

Result<std::vector<VCard>> ContactBook::All() const {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_directory(folder_, error)) return Fail("There is no contacts folder at " + folder_);
  std::vector<std::string> paths;
  auto collect = [&paths](const fs::path& folder, bool into_subfolders) {
    std::error_code ignored;
    // A folder that cannot be opened, or an error while advancing, gives the end iterator, so the
    // walk stops and keeps what it found.
    for (fs::directory_iterator it(folder, ignored), end; it != end && paths.size() < kMaxFiles;
         it.increment(ignored)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with(".")) continue;
      if (it->is_directory(ignored)) {
        // The trailing slash marks a subfolder for the second pass below, since a file's path does
        // not end in one.
        if (into_subfolders) paths.push_back(it->path().string() + "/");
      } else if (name.ends_with(".vcf") || name.ends_with(".VCF")) {
        paths.push_back(it->path().string());
      }
    }
  };
  collect(folder_, true);
  const std::vector<std::string> top = paths;
  paths.clear();
  for (const std::string& p : top) {
    if (p.ends_with("/")) {
      // Passing false keeps the search to one level: folders inside a subfolder are not entered.
      collect(p, false);
    } else if (paths.size() < kMaxFiles) {
      paths.push_back(p);
    }
  }
  // Directory order is unspecified; sorting keeps the choice of FindByName stable when several
  // cards share a name.
  std::sort(paths.begin(), paths.end());
  std::vector<VCard> cards;
  for (const std::string& path : paths) {
    auto text = ReadFilePrefix(path, kMaxFileBytes);
    if (!text.ok()) continue;
    for (VCard& c : ParseVCards(text.value())) {
      c.path = path;
      cards.push_back(std::move(c));
    }
  }
  return cards;
}

Result<std::optional<VCard>> ContactBook::FindByName(std::string_view name) const {
  std::error_code error;
  // A missing folder means no match here, whereas All reports it as a failure. A path that exists
  // but is no folder still fails through All.
  if (!std::filesystem::exists(folder_, error)) return std::optional<VCard>();
  auto cards = All();
  if (!cards.ok()) return cards.failure();
  for (VCard& c : cards.value()) {
    if (!c.is_group && c.IsNamed(name)) return std::optional<VCard>(std::move(c));
  }
  return std::optional<VCard>();
}

}  // namespace qb
