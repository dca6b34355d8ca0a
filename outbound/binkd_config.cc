// binkd's configuration: the lines that tell where the node's mail waits.
#include "outbound/binkd_config.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "host/paths.h"
#include "outbound/text_file.h"

namespace {

// binkd's own limit of nested include lines.
constexpr int IncludeLimit = 8;
// The files of one configuration at most: a node's takes a handful, and
// includes that multiply at each level must not keep a run going for
// minutes.
constexpr int FileLimit = 256;
// A configuration is a few kilobytes; a file far larger is not one, and is
// not read into memory whole.
constexpr size_t ConfigFileLimit = size_t{1} << 20;

// A missing file and a missing directory read the same to the user; errors without a case of their
// own become "read error".
PString ErrorText(HostError error) {
  switch (error) {
    case HostNotFound:
    case HostPathNotFound:
      return "not found";
    case HostAccessDenied:
      return "access denied";
    case HostTooManyOpen:
      return "no file handle left";
    default:
      return "read error";
  }
}

// The whole text of a configuration file; false with the reason where it
// cannot be read, is not a regular file or is too large to be one.
bool ReadConfigText(FileSystem& fs, const PString& path, PString& text, PString& why) {
  bool regular = false;
  // One byte more than the limit is asked for, so that a file of exactly 1048576 bytes still
  // passes while a longer one shows itself by the extra byte.
  if (HostError error = ReadFileStart(fs, path, ConfigFileLimit + 1, text, regular)) {
    why = ErrorText(error);
    return false;
  }
  if (!regular) why = "not a file";
  if (text.size() > ConfigFileLimit) why = "too large for a configuration";
  return regular && text.size() <= ConfigFileLimit;
}

// A time as binkd writes it: a number, or numbers each with its unit (w,
// d, h, m, s), 12h or 1h30m; -1 for a text that is none.
int64_t ConfigTime(const PString& text) {
  // number is the figure being read, -1 while no digit has come since the last unit; a unit
  // without a figure, as in "h" or "1hh", is therefore refused. 1h30m adds 3600, then 1800, and
  // gives 5400.
  int64_t total = 0;
  int64_t number = -1;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      number = (number < 0 ? 0 : number * 10) + (c - '0');
      // Tested after each digit, so a long run of digits cannot overflow; INT32_MAX weeks, about
      // 1.3e15 seconds, still fits in 64 bits.
      if (number > INT32_MAX) return -1;
      continue;
    }
    if (number < 0) return -1;
    switch (std::tolower(static_cast<unsigned char>(c))) {
      case 'w':
        number *= 7 * 24 * 3600;
        break;
      case 'd':
        number *= 24 * 3600;
        break;
      case 'h':
        number *= 3600;
        break;
      case 'm':
        number *= 60;
        break;
      case 's':
        break;
      default:
        return -1;
    }
    total += number;
    number = -1;
  }
  // A last figure without a unit counts as seconds: "90" gives 90 and "1h30" gives 3630.
  if (number >= 0) total += number;
  return text.empty() ? -1 : total;
}

struct Reader {
  FileSystem& fs;
  const EnvironmentLookup& environment;
  BinkdConfig& config;
  ConfigProblem& problem;
  const ConfigFileHook& beforeReading;
  int depth = 0;
  int files = 0;
  // What binkd takes a node line's domain from, as read so far: the
  // aliases (alias-for) and the domain of each address, in the order of
  // config.addresses.
  std::vector<std::pair<PString, PString>> aliases = {};
  std::vector<PString> addressDomains = {};
};

// Returns false so that a caller can record the problem and fail in one statement.
bool Problem(Reader& reader, const PString& file, int line, const PString& message) {
  reader.problem = ConfigProblem{file, line, message};
  return false;
}

// A whole address of the configuration: zone, net and node at least, a
// domain after '@' allowed. Parts left out of a link's address come from
// the main address, as binkd fills them in; binkd takes no domain after an
// address without its zone.
bool ConfigAddress(const PString& word, const FidoAddress* main, FidoAddress& address) {
  PString text = word.substr(0, word.find('@'));
  if (main != nullptr && text.find(':') == PString::npos) {
    if (text.size() != word.size()) return false;
    if (text.find('/') == PString::npos) text = std::to_string(main->net) + "/" + text;
    text = std::to_string(main->zone) + ":" + text;
  }
  if (text.find(':') == PString::npos || text.find('/') == PString::npos) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != ':' && c != '/' && c != '.') return false;
  }
  return ParseAddress(text, address, true) == 0 && address.zone > 0;
}

// The domain after '@' in an address of the configuration, an alias taken
// for the domain that it stands for, spelt as its domain line spells it;
// empty where the address gives none.
PString GivenDomain(const Reader& reader, const PString& word) {
  const size_t at = word.find('@');
  if (at == PString::npos) return "";
  const PString name = LowerText(word.substr(at + 1));
  for (const auto& [alias, domain] : reader.aliases) {
    if (LowerText(alias) == name) return domain;
  }
  for (const BinkdDomain& domain : reader.config.domains) {
    if (LowerText(domain.name) == name) return domain.name;
  }
  return word.substr(at + 1);
}

// The domain that binkd takes for an address of a zone that gives none:
// the domain of that zone, else that of the node's first address in that
// zone, else the main address's (the first domain's before any address).
PString ZoneDomain(const Reader& reader, int16_t zone) {
  for (const BinkdDomain& domain : reader.config.domains) {
    if (domain.zone == zone) return domain.name;
  }
  for (size_t k = 0; k < reader.addressDomains.size(); ++k) {
    if (reader.config.addresses[k].zone == zone) return reader.addressDomains[k];
  }
  if (!reader.addressDomains.empty()) return reader.addressDomains[0];
  return reader.config.domains.empty() ? PString() : reader.config.domains[0].name;
}

// The places of a node or defnode line, its options passed over: an
// option starts with '-' (-bw and -pipe take a value), '-' alone leaves a
// place empty.
std::vector<PString> NodePlaces(const std::vector<PString>& words) {
  std::vector<PString> places;
  for (size_t k = 1; k < words.size(); ++k) {
    const PString& word = words[k];
    if (word.size() > 1 && word[0] == '-') {
      const PString option = LowerText(word);
      if (option == "-bw" || option == "-pipe") ++k;
      continue;
    }
    places.push_back(word == "-" ? PString() : word);
  }
  return places;
}

// Declared ahead because an include line makes ReadLine call ReadFile, which calls ReadLine in
// turn.
bool ReadFile(Reader& reader, const PString& path);

bool ReadLine(Reader& reader, const PString& file, int number, const std::vector<PString>& words) {
  const PString keyword = LowerText(words[0]);
  const size_t count = words.size() - 1;
  BinkdConfig& config = reader.config;
  if (keyword == "include") {
    if (count != 1) return Problem(reader, file, number, "include: one file name expected");
    if (reader.depth >= IncludeLimit) return Problem(reader, file, number, "include: too many nested include lines");
    if (reader.files >= FileLimit) {
      return Problem(reader, file, number, "include: more than " + std::to_string(FileLimit) + " files in all");
    }
    ++reader.depth;
    const bool read = ReadFile(reader, words[1]);
    --reader.depth;
    if (!read && reader.problem.line == 0 && reader.problem.file == words[1]) {
      // The file named cannot be read: the line that names it is the one
      // to mend.
      reader.problem = ConfigProblem{file, number, "include " + words[1] + ": " + reader.problem.message};
    }
    return read;
  }
  if (keyword == "domain") {
    if (count != 3 && count != 4) return Problem(reader, file, number, "domain: 3 or 4 arguments required");
    for (const BinkdDomain& domain : config.domains) {
      if (LowerText(domain.name) == LowerText(words[1])) {
        return Problem(reader, file, number, "domain " + words[1] + ": defined twice");
      }
    }
    if (LowerText(words[2]) == "alias-for") {
      if (count != 3) return Problem(reader, file, number, "domain: alias-for takes one domain");
      for (const BinkdDomain& domain : config.domains) {
        if (LowerText(domain.name) == LowerText(words[3])) {
          reader.aliases.emplace_back(words[1], domain.name);
          return true;
        }
      }
      return Problem(reader, file, number, "domain " + words[3] + ": not defined");
    }
    const int32_t zone = ParseNumber(words[3]);
    if (zone <= 0 || zone > INT16_MAX || words[3].find_first_not_of("0123456789") != PString::npos) {
      return Problem(reader, file, number, "domain " + words[1] + ": invalid zone " + words[3]);
    }
    PString outbound = words[2];
    while (outbound.size() > 1 && (outbound.back() == '/' || outbound.back() == '\\')) outbound.pop_back();
    const size_t slash = outbound.find_last_of("/\\");
    const PString base = slash == PString::npos ? outbound : outbound.substr(slash + 1);
    if (base.find('.') != PString::npos || base.empty()) {
      return Problem(reader, file, number, "domain " + words[1] + ": the outbound's base name has an extension");
    }
    config.domains.push_back(BinkdDomain{words[1], outbound, static_cast<int16_t>(zone)});
    return true;
  }
  if (keyword == "address") {
    if (count == 0) return Problem(reader, file, number, "address: an address expected");
    for (size_t k = 1; k <= count; ++k) {
      FidoAddress address;
      if (!ConfigAddress(words[k], nullptr, address)) {
        return Problem(reader, file, number, "address " + words[k] + ": not a whole address");
      }
      bool known = false;
      for (const FidoAddress& kept : config.addresses) known |= kept == address;
      if (known) continue;
      const PString domain = GivenDomain(reader, words[k]);
      reader.addressDomains.push_back(domain.empty() ? ZoneDomain(reader, address.zone) : domain);
      config.addresses.push_back(address);
    }
    return true;
  }
  if (keyword == "node") {
    // node [options] address [hosts [password [flavour [obox [ibox]]]]]
    const std::vector<PString> places = NodePlaces(words);
    FidoAddress address;
    const FidoAddress* main = config.addresses.empty() ? nullptr : &config.addresses[0];
    const PString given = places.empty() ? PString() : GivenDomain(reader, places[0]);
    if (places.empty() || !ConfigAddress(places[0], main, address)) {
      return Problem(reader, file, number,
                     "node: " + (places.empty() ? PString("no address") : places[0] + ": not an address"));
    }
    const BinkdNode node{address, given.empty() ? ZoneDomain(reader, address.zone) : given};
    const auto same = [&](const BinkdNode& kept) {
      return kept.address == node.address && LowerText(kept.domain) == LowerText(node.domain);
    };
    if (std::none_of(config.nodes.begin(), config.nodes.end(), same)) config.nodes.push_back(node);
    const char flavour = places.size() > 3 && !places[3].empty() ? places[3][0] : 'f';
    if (places.size() > 4 && !places[4].empty()) config.fileBoxes.push_back(BinkdFileBox{address, places[4], flavour});
    return true;
  }
  if (keyword == "defnode") {
    // defnode [options] [hosts [password [flavour [obox [ibox]]]]]: the
    // node line of every link that has none.
    const std::vector<PString> places = NodePlaces(words);
    if (!places.empty() && !places[0].empty()) config.defaultNodeCalls = true;
    return true;
  }
  if (keyword == "kill-old-bsy") {
    const int64_t seconds = count == 1 ? ConfigTime(words[1]) : -1;
    if (seconds <= 0) return Problem(reader, file, number, "kill-old-bsy: a time such as 12h expected");
    config.killOldBusySeconds = seconds;
    return true;
  }
  return true;
}

bool ReadFile(Reader& reader, const PString& path) {
  ++reader.files;
  if (reader.beforeReading && !reader.beforeReading(path, reader.config, reader.problem)) return false;
  PString text;
  PString why;
  if (!ReadConfigText(reader.fs, path, text, why)) return Problem(reader, path, 0, why);
  int number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == PString::npos) end = text.size();
    ++number;
    const std::vector<PString> words = ConfigWords(text.substr(start, end - start), reader.environment);
    if (!words.empty() && !ReadLine(reader, path, number, words)) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::vector<PString> ConfigWords(const PString& line, const EnvironmentLookup& environment) {
  std::vector<PString> words;
  size_t k = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  for (;;) {
    while (k < line.size() && blank(line[k])) ++k;
    // A # starts a comment only where a word would begin; in "a#b" it is an ordinary character.
    if (k >= line.size() || line[k] == '#') return words;
    PString word;
    bool quoted = false;
    for (; k < line.size() && (quoted || !blank(line[k])); ++k) {
      const char c = line[k];
      if (c == '"') {
        // Quotes switch within a word and are not kept: a" b"c is the one word "a bc", and ""
        // gives an empty word. An unclosed quote runs to the end of the line.
        quoted = !quoted;
      } else if (c == '\\' && k + 1 < line.size()) {
        const char e = line[++k];
        switch (e) {
          case 'a':
            word += '\a';
            break;
          case 'b':
            word += '\b';
            break;
          case 'f':
            word += '\f';
            break;
          case 'n':
            word += '\n';
            break;
          case 'r':
            word += '\r';
            break;
          case 't':
            word += '\t';
            break;
          case 'E':
            word += '\033';
            break;
          default:
            if (std::isdigit(static_cast<unsigned char>(e)) || e == 'x' || e == 'X') {
              // An octal number, or after x a hexadecimal one.
              const bool hex = e == 'x' || e == 'X';
              // Steps past the x; an octal number begins at the current character. \x41 and \101
              // both give 65, the letter A.
              if (hex) ++k;
              unsigned value = 0;
              while (k < line.size() &&
                     (hex ? std::isxdigit(static_cast<unsigned char>(line[k])) : (line[k] >= '0' && line[k] <= '7'))) {
                value = value * (hex ? 16 : 8) + static_cast<unsigned>(ParseHex(line.substr(k, 1)));
                ++k;
              }
              // The digit loop stops one past the last digit, and the outer loop steps on by
              // itself; without this the next character would be lost.
              --k;
              word += static_cast<char>(value & 0xFF);
            } else {
              word += e;
            }
        }
      } else if (c == '%') {
        // %NAME%: the name ends at the next '%', before any blank.
        size_t close = k + 1;
        while (close < line.size() && line[close] != '%' && !blank(line[close])) ++close;
        // Without a closing % the sign stands for itself, and %% gives a single one.
        if (close >= line.size() || line[close] != '%') {
          word += c;
        } else if (close == k + 1) {
          word += '%';
          k = close;
        } else {
          // The name is looked up in upper case, so %home% asks for HOME. The value is not scanned
          // again: blanks or quotes in it neither split nor change the word.
          word += environment(UpperText(line.substr(k + 1, close - k - 1)));
          k = close;
        }
      } else {
        word += c;
      }
    }
    words.push_back(word);
  }
}

bool ReadBinkdConfig(FileSystem& fs, const PString& path, const EnvironmentLookup& environment, BinkdConfig& config,
                     ConfigProblem& problem, const ConfigFileHook& beforeReading) {
  config = BinkdConfig{};
  Reader reader{fs, environment, config, problem, beforeReading};
  if (!ReadFile(reader, path)) return false;
  if (config.domains.empty()) return Problem(reader, path, 0, "no domain line");
  if (config.addresses.empty()) return Problem(reader, path, 0, "no address line");
  return true;
}
