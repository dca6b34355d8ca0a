// binkd's configuration, as far as it tells where the node's mail waits
// and whom binkd calls for it: the domains and their outbounds, the node's
// addresses, the links of the node lines and their file boxes, the default
// node, and the age after which binkd kills a busy flag.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "fido/address.h"
#include "host/file_system.h"
#include "text/text.h"

// A domain with an outbound of its own (an alias has none): the outbound
// of its default zone, as the configuration names it, without the
// separator at its end.
struct BinkdDomain {
  PString name;
  PString outbound;
  int16_t zone = 0;
};

// A link's outbound file box (binkd's node ... obox) and the flavour that
// its files are sent with: normal (f) where none is given, as binkd has it.
struct BinkdFileBox {
  FidoAddress address;
  PString path;
  char flavour = 'f';
};

// A link that a node line names, with the domain whose outbounds binkd
// looks in for its mail: the one after '@' (an alias taken for the domain
// that it stands for), else the domain that binkd finds for its zone.
// binkd calls a link only where a node line (or the default node) gives
// it, whatever mail waits for it.
struct BinkdNode {
  FidoAddress address;
  PString domain;
};

struct BinkdConfig {
  std::vector<BinkdDomain> domains;    // in the configuration's order
  std::vector<FidoAddress> addresses;  // the main one first
  std::vector<BinkdFileBox> fileBoxes;
  std::vector<BinkdNode> nodes;  // each link once, in the order first named
  // A defnode line gives hosts: binkd calls every link that no node line
  // names by them (a defnode line of options only lets it call none).
  bool defaultNodeCalls = false;
  int64_t killOldBusySeconds = 0;  // 0 when binkd keeps old busy flags
};

// Where a configuration could not be read, and why.
struct ConfigProblem {
  PString file;
  int line = 0;  // 0 when the file itself could not be read
  PString message;
};

// The value of an environment variable (%NAME% in a configuration line);
// empty when it is not set.
using EnvironmentLookup = std::function<PString(const PString& name)>;

// Called before each file of the configuration is read, with its path and
// what the files before it told; false, with the problem, stops the
// reading.
using ConfigFileHook = std::function<bool(const PString& path, const BinkdConfig& readSoFar, ConfigProblem& problem)>;

// Reads the configuration and the files that it includes, as binkd reads
// them: words parted by blanks, double quotes around blanks, backslash
// escapes, %NAME% for the environment, # before a comment. The keywords
// domain, address, include, node, defnode and kill-old-bsy count; every
// other line is passed over. False, with the problem, where a file cannot be read or
// a line of those keywords makes no sense; a configuration without a
// domain or an address is a problem too, and so are includes nested more
// than 8 deep (binkd's own limit) or more than 256 files in all.
bool ReadBinkdConfig(FileSystem& fs, const PString& path, const EnvironmentLookup& environment, BinkdConfig& config,
                     ConfigProblem& problem, const ConfigFileHook& beforeReading = {});

// The words of one configuration line, as binkd parts them.
std::vector<PString> ConfigWords(const PString& line, const EnvironmentLookup& environment);
