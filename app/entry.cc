// Program entry: the banner, the outbound directory, and every further
// parameter dispatched as a command in turn.
#include "app/entry.h"

#include "app/args.h"
#include "app/build.h"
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

const char* const CreditsLine = "Lost ArcMail bundles and outbound statistics for BinkleyTerm-style outbounds";

}  // namespace

int RunProgram(int argc, char** argv) {
  HostStartUp();
  ConsoleStartUp();
  DetectHost();
  ClearScreen();

  SetTextColour(ColourBanner);
  const PString reportFooter = PString(1, RightTriangle) + " " + BuildBannerName + LeftTriangle;
  ConsoleWriteLine(PString(BuildBannerName) + SmallBullet + " binkoutbound utility " + SmallBullet + " 20-Aug-97");
  SetTextColour(ColourCredits);
  ConsoleWriteLine(CreditsLine);

  if (argc < 2 || argv[1][0] == '\0') FailWithUsage("required argument missing");

  const PString outboundPath = ExpandDirectoryPath(argv[1], HostCurrentDirectory());
  SetTextColour(ColourNormal);
  ConsoleWrite("Outbound: ");
  SetTextColour(ColourHighlight);
  ConsoleWriteLine(outboundPath);

  for (int i = 2; i < argc; ++i) {
    PString commandTyped = argv[i];
    PString commandText = UpperText(commandTyped);
    CommandArgsRecord args;
    if (commandText.find("LOST(") != PString::npos) {
      ParseCommandArgs(commandText, commandTyped, ArgumentStart, 0, args);
      ReattachLostBundles(outboundPath, args.mainAka, args.flavour);
    } else if (commandText.find("VIEW(") != PString::npos) {
      if (ParseCommandArgs(commandText, commandTyped, ArgumentStart, LinkTableRequirement, args)) {
        View(outboundPath, ViewRequest{args.mainAka, args.args[1], args.args[2], args.args[3], reportFooter,
                                       BuildProgramName, ProgramVersion});
      }
    } else {
      FailWithUsage("invalid command");
    }
  }

  SetTextColour(ColourNormal);
  ConsoleWriteLine("Done");
  ProgramExit(0);
}
