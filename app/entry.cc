// Program entry: the banner, the outbound directory, and every further
// parameter dispatched as a command in turn.
#include "app/entry.h"

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "app/args.h"
#include "app/build.h"
#include "app/exit.h"
#include "app/usage.h"
#include "console/console.h"
#include "host/paths.h"
#include "host/process.h"
#include "host/system.h"
#include "outbound/lost.h"
#include "report/link_table.h"
#include "report/view.h"

namespace {

constexpr char SmallBullet = '\xF9';
constexpr char RightTriangle = '\x10';
constexpr char LeftTriangle = '\x11';

// Every command reads its arguments from the character behind "LOST(" or
// "VIEW(".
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

// The outbound given and the zone outbounds beside it, for a command
// whose main address is of mainZone; the outbound given is named on the
// console already. A directory that could not be searched for them is
// said, and the run fails.
std::vector<ZoneOutbound> CommandOutbounds(const PString& outbound, int16_t mainZone, bool& failed) {
  ZoneOutbounds found = FindZoneOutbounds(HostFileSystem(), outbound, mainZone);
  found.outbounds[0].shown = true;
  if (found.failure != HostOk) {
    SetTextColour(ColourError);
    ConsoleWriteLine("Can't search: " + found.unsearched);
    failed = true;
  }
  return std::move(found.outbounds);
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

  const PString outboundPath = ExpandDirectoryPath(argv[1], HostCurrentDirectory());
  SayOutbound(outboundPath);

  bool failed = false;
  for (int i = 2; i < argc; ++i) {
    PString commandTyped = argv[i];
    PString commandText = UpperText(commandTyped);
    CommandArgsRecord args;
    if (commandText.find("LOST(") != PString::npos) {
      ParseCommandArgs(commandText, commandTyped, ArgumentStart, 0, args);
      const std::vector<ZoneOutbound> outbounds = CommandOutbounds(outboundPath, args.mainAka.zone, failed);
      failed |= Failed(ReattachLostBundles(HostFileSystem(), outbounds, {args.mainAka, args.flavour}));
    } else if (commandText.find("VIEW(") != PString::npos) {
      if (ParseCommandArgs(commandText, commandTyped, ArgumentStart, LinkTableRequirement, args)) {
        const std::vector<ZoneOutbound> outbounds = CommandOutbounds(outboundPath, args.mainAka.zone, failed);
        failed |= Failed(View(HostFileSystem(), outbounds,
                              ViewRequest{args.mainAka, args.args[1], args.args[2], args.args[3], reportFooter,
                                          BuildProgramName, ProgramVersion}));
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
  // A console write that fails outside a command stops the program too.
  try {
    RunCommands(argc, argv);
  } catch (const IoStop& stop) {
    ProgramStop(stop);
  }
}
