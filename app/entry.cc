// Program entry: the banner, the outbound directory, and every further
// parameter dispatched as a command in turn.
#include "app/entry.h"

#include <initializer_list>
#include <new>
#include <string_view>
#include <vector>

#include "app/args.h"
#include "app/build.h"
#include "app/exit.h"
#include "app/usage.h"
#include "console/console.h"
#include "host/paths.h"
#include "host/process.h"
#include "host/system.h"
#include "outbound/binkd_config.h"
#include "outbound/lost.h"
#include "report/check.h"
#include "report/link_table.h"
#include "report/view.h"

namespace {

constexpr char SmallBullet = '\xF9';
constexpr char RightTriangle = '\x10';
constexpr char LeftTriangle = '\x11';

// Every command reads its arguments from the character behind "LOST(",
// "VIEW(" or "CHECK(".
constexpr size_t ArgumentStart = 6;

// The exit status of a run that went to its end but in which something
// failed; the runtime-error stops keep their DOS error numbers.
constexpr int ExitSomethingFailed = 8;

bool OnlyParameterIs(int argc, char** argv, std::initializer_list<std::string_view> names) {
  if (argc != 2) return false;
  for (std::string_view name : names) {
    if (argv[1] == name) return true;
  }
  return false;
}

const char* const CreditsLine = "Lost ArcMail bundles and outbound statistics for BinkleyTerm-style outbounds";

// What a finished command leaves for the run: the stop ends it at once.
bool Failed(const CommandResult& result) {
  if (result.stop) ProgramStop(*result.stop);
  return result.failed;
}

// What the first parameter names: an outbound directory, or binkd's
// configuration, whose domains name the outbounds.
struct Node {
  PString outbound;  // the outbound directory given, named on the console
  bool configured = false;
  BinkdConfig config;
};

// The configuration's problem, on a line in light red; the run ends with
// nothing written.
[[noreturn]] void FailWithConfigProblem(const ConfigProblem& problem) {
  SetTextColour(ColourError);
  PString where = problem.file;
  if (problem.line > 0) where += ", line " + std::to_string(problem.line);
  ConsoleWriteLine("Bad configuration: " + where + ": " + problem.message);
  SetTextColour(ColourNormal);
  ProgramExit(ExitSomethingFailed);
}

// A user and a group of the host.
struct Account {
  uint32_t user = 0;
  uint32_t group = 0;
};

// Whose a path is, as far as anyone but root could change what it leads
// to: the owner of what it names, or else the nearest owner other than
// root of a name on the way to it (a directory, or a symbolic link), who
// could put anything in its place. Root where every one is root's.
Account OwnerOfPath(const PString& path) {
  FileSystem& fs = HostFileSystem();
  FileFacts facts;
  if (fs.Stat(AsGiven, path, true, facts) == HostOk && facts.owner != 0) return {facts.owner, facts.group};
  PString at = path;
  while (at.size() > 1) {
    while (at.size() > 1 && at.back() == PathSeparator) at.pop_back();
    if (fs.Stat(AsGiven, at, false, facts) == HostOk && facts.owner != 0) return {facts.owner, facts.group};
    at = DirectoryPart(at);
  }
  return {};
}

// Run as root, the run goes on as the account given for good, before it
// reaches anything that this account may change: what KELVA does then,
// that account could have done itself. A run whose account is root's stays
// as it is.
void RunAs(const Account& account) {
  if (!HostIsSuperuser() || account.user == 0) return;
  if (HostError error = HostBecomeUser(account.user, account.group)) {
    SetTextColour(ColourError);
    ConsoleWriteLine("Can't run as user " + std::to_string(account.user) + ", group " + std::to_string(account.group) +
                     " (" + HostErrorText(error) + ")");
    SetTextColour(ColourNormal);
    ProgramExit(ExitSomethingFailed);
  }
}

// Before a file of the configuration is read by root: a file that only
// root may change is read as root; any other as the owner of the first
// domain's outbound, or where none is known yet as the file's owner.
bool BeforeConfigFile(const PString& path, const BinkdConfig& readSoFar, ConfigProblem& problem) {
  if (!HostIsSuperuser()) return true;
  constexpr uint32_t OthersWrite = 0022;
  const PString file = ExpandDirectoryPath(path, HostCurrentDirectory());
  const Account owner = OwnerOfPath(file.substr(0, file.size() - 1));
  FileFacts facts;
  const bool othersWrite =
      HostFileSystem().Stat(AsGiven, path, true, facts) == HostOk && (facts.permissions & OthersWrite) != 0;
  if (owner.user == 0 && !othersWrite) return true;
  Account account = owner;
  if (!readSoFar.domains.empty()) {
    account = OwnerOfPath(ExpandDirectoryPath(readSoFar.domains[0].outbound, HostCurrentDirectory()));
  }
  if (account.user == 0) {
    problem = ConfigProblem{path, 0, "others than root may change it"};
    return false;
  }
  RunAs(account);
  return true;
}

// Reads the first parameter: a regular file is binkd's configuration, read
// whole before any command runs; anything else is the outbound. Run as
// root, the run then goes on as the outbound's owner (the first domain's).
Node ReadNode(const char* parameter) {
  Node node;
  const PString path = ExpandDirectoryPath(parameter, HostCurrentDirectory());
  FileFacts facts;
  if (HostFileSystem().Stat(AsGiven, parameter, true, facts) != HostOk || !facts.IsRegular()) {
    node.outbound = path;
    RunAs(OwnerOfPath(path));
    SayOutbound(node.outbound);
    return node;
  }
  node.configured = true;
  const PString file = path.substr(0, path.size() - 1);
  SayPath("Configuration: ", file);
  ConfigProblem problem;
  if (!ReadBinkdConfig(HostFileSystem(), file, HostEnvironmentValue, node.config, problem, BeforeConfigFile)) {
    FailWithConfigProblem(problem);
  }
  RunAs(OwnerOfPath(ExpandDirectoryPath(node.config.domains[0].outbound, HostCurrentDirectory())));
  return node;
}

// Adds an outbound and the zone outbounds beside it, its own zone being
// baseZone, of binkd's domain given (none where empty). A directory that
// could not be searched for them is said, and the run fails.
void AddZoneOutbounds(const PString& outbound, int16_t baseZone, const PString& domain,
                      std::vector<ZoneOutbound>& outbounds, bool& failed) {
  ZoneOutbounds found = FindZoneOutbounds(HostFileSystem(), outbound, baseZone);
  for (ZoneOutbound& zone : found.outbounds) zone.domain = domain;
  if (found.failure != HostOk) {
    SetTextColour(ColourError);
    ConsoleWriteLine("Can't search: " + found.unsearched + HostReasonText(found.failure));
    failed = true;
  }
  // Each is opened once, here, and nothing below it is reached through a
  // symbolic link; one that cannot be opened is said when it is walked.
  for (const ZoneOutbound& zone : found.outbounds) HostFileSystem().Confine(zone.path);
  outbounds.insert(outbounds.end(), found.outbounds.begin(), found.outbounds.end());
}

// The outbounds that a command walks, found again for each command, as
// one may make a zone outbound that the next one must see: the outbound
// given and the zone outbounds beside it, its zone the main address's; or
// those of each domain of the configuration, its zone the domain's. A
// domain's outbound that is not there holds no mail yet: it is said and
// passed over. Where the node has an address of that domain's zone, its
// mail has nowhere to wait: the mailer was set up with a wrong path, and
// the run fails (a stock configuration's unused domain stays quiet).
std::vector<ZoneOutbound> CommandOutbounds(const Node& node, int16_t mainZone, bool& failed) {
  std::vector<ZoneOutbound> outbounds;
  if (!node.configured) {
    AddZoneOutbounds(node.outbound, mainZone, "", outbounds, failed);
    outbounds[0].shown = true;
    return outbounds;
  }
  const PString current = HostCurrentDirectory();
  for (const BinkdDomain& domain : node.config.domains) {
    const PString path = ExpandDirectoryPath(domain.outbound, current);
    FileFacts facts;
    const HostError error = HostFileSystem().Stat(AsGiven, path, true, facts);
    if (IsAbsence(error)) {
      SayPath("No outbound: ", path);
      for (const FidoAddress& address : node.config.addresses) failed |= address.zone == domain.zone;
      continue;
    }
    AddZoneOutbounds(path, domain.zone, domain.name, outbounds, failed);
  }
  return outbounds;
}

[[noreturn]] void RunCommands(int argc, char** argv) {
  ConsoleStartUp();
  DetectHost();
  ClearScreen();

  SetTextColour(ColourBanner);
  const PString reportFooter = PString(1, RightTriangle) + " " + BuildBannerName + LeftTriangle;
  ConsoleWriteLine(PString(BuildBannerName) + SmallBullet + " binkoutbound utility " + SmallBullet + " 20-Aug-97");
  if (OnlyParameterIs(argc, argv, {"--version", "-V"})) ProgramExit(0);
  SetTextColour(ColourCredits);
  ConsoleWriteLine(CreditsLine);
  if (OnlyParameterIs(argc, argv, {"--help", "-h", "-?", "/?"})) {
    ShowUsage();
    ProgramExit(0);
  }

  if (argc < 2 || argv[1][0] == '\0') FailWithUsage("required argument missing");

  const Node node = ReadNode(argv[1]);
  const FidoAddress* configuredAka = node.configured ? &node.config.addresses[0] : nullptr;
  const int64_t staleFlagSeconds =
      node.config.killOldBusySeconds > 0 ? node.config.killOldBusySeconds : DefaultStaleFlagSeconds;

  bool failed = false;
  for (int i = 2; i < argc; ++i) {
    PString commandTyped = argv[i];
    PString commandText = UpperText(commandTyped);
    CommandArgsRecord args;
    if (commandText.rfind("CHECK(", 0) == 0) {
      // Its name is one letter longer than the others'.
      ParseCommandArgs(commandText, commandTyped, ArgumentStart + 1, 0, args, configuredAka);
      const std::vector<ZoneOutbound> outbounds = CommandOutbounds(node, args.mainAka.zone, failed);
      failed |= Failed(
          Check(HostFileSystem(), outbounds,
                CheckRequest{args.mainAka, args.args[1], BuildProgramName, ProgramVersion, node.config.addresses,
                             staleFlagSeconds, node.configured, node.config.nodes, node.config.defaultNodeCalls}));
    } else if (commandText.find("LOST(") != PString::npos) {
      ParseCommandArgs(commandText, commandTyped, ArgumentStart, 0, args, configuredAka);
      const std::vector<ZoneOutbound> outbounds = CommandOutbounds(node, args.mainAka.zone, failed);
      failed |= Failed(ReattachLostBundles(HostFileSystem(), outbounds,
                                           {args.mainAka, args.flavour, staleFlagSeconds, node.config.addresses}));
    } else if (commandText.find("VIEW(") != PString::npos) {
      if (ParseCommandArgs(commandText, commandTyped, ArgumentStart, LinkTableRequirement, args, configuredAka)) {
        bool unsearched = false;
        const std::vector<ZoneOutbound> outbounds = CommandOutbounds(node, args.mainAka.zone, unsearched);
        failed |= unsearched;
        for (const BinkdFileBox& box : node.config.fileBoxes) HostFileSystem().Confine(AsDirectory(box.path));
        ViewRequest request{args.mainAka,     args.args[1],   args.args[2],          args.args[3],    reportFooter,
                            BuildProgramName, ProgramVersion, node.config.fileBoxes, staleFlagSeconds};
        request.zoneOutboundsSearched = !unsearched;
        failed |= Failed(View(HostFileSystem(), outbounds, request));
      } else {
        failed = true;  // refused for want of memory
      }
    } else {
      FailWithUsage("invalid command");
    }
  }

  SetTextColour(ColourNormal);
  ConsoleWriteLine("Done");
  ProgramExit(failed ? ExitSomethingFailed : 0);
}

}  // namespace

int RunProgram(int argc, char** argv) {
  HostStartUp();
  try {
    // A console write that fails outside a command stops the program too.
    try {
      RunCommands(argc, argv);
    } catch (const IoStop& stop) {
      ProgramStop(stop);
    }
  } catch (const std::bad_alloc&) {
    // Memory ran out: in a command, between commands, or in telling a stop.
    ProgramOutOfMemory(ExitSomethingFailed);
  }
}
