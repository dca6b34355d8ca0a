// Program entry: the banner, the outbound directory, and every further
// parameter dispatched as a command in turn.
#include "app/entry.h"

#include <vector>

#include "app/args.h"
#include "app/build.h"
#include "app/console.h"
#include "app/stop.h"
#include "host/process.h"
#include "outbound/lost.h"
#include "report/link_table.h"
#include "report/view.h"

PString OutboundPath;
PString CommandText;
PString CommandTyped;
PString ReportFooter;
uint8_t DefaultOpenMode = 0;

namespace {

constexpr char SmallBullet = '\xF9';
constexpr char CheckMark = '\xFB';
constexpr char RightTriangle = '\x10';
constexpr char LeftTriangle = '\x11';

// Every command reads its arguments from the character behind "LOST(" or
// "VIEW(".
constexpr size_t ArgumentStart = 6;

const char* const CreditsLine = "Lost ArcMail bundles and outbound statistics for BinkleyTerm-style outbounds";

}  // namespace

PString ExpandDirectoryPath(const PString& parameter, const PString& currentDirectory) {
  PString path = parameter;
  if (path.empty() || path.back() != '/') path += '/';
  if (path[0] != '/') path = currentDirectory + "/" + path;

  std::vector<PString> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == PString::npos) end = path.size();
    PString part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  PString result = "/";
  for (const PString& part : parts) result += part + "/";
  return result;
}

void FailWithUsage(const PString& message) {
  SetTextColour(ColourError);
  ConsoleEndPartialLine();
  ConsoleWriteLine("");
  ConsoleWriteLine((PString("[") + CheckMark + "] Error: " + message).substr(0, ShownTextLimit));
  SetTextColour(ColourNormal);
  const PString usage = PString("  ") + BuildUsageName + " <Outbound> Command[(argument[,argument,...])] ...";
  for (const PString& line : {PString(""), PString("Usage:"), PString(""), usage, PString(""),
                              PString("Commands:"), PString(""),
                              PString("  LOST(MainAKA[,Flavour])      - reattach lost bundles with defined flavour"),
                              PString("  VIEW(MainAKA[,Report.Txt][,T-Mail's packets][,Address Group])"),
                              PString("                               - view binkoutbound sizes")}) {
    ConsoleWriteLine(line);
  }
  ProgramExit(1);
}

int RunProgram(int argc, char** argv) {
  HostStartUp();
  ConsoleStartUp();
  DetectHost();
  ClearScreen();

  SetTextColour(ColourBanner);
  ReportFooter = PString(1, RightTriangle) + " " + BuildBannerName + LeftTriangle;
  ConsoleWriteLine(PString(BuildBannerName) + SmallBullet + " binkoutbound utility " + SmallBullet + " 20-Aug-97");
  SetTextColour(ColourCredits);
  ConsoleWriteLine(CreditsLine);

  if (argc < 2 || argv[1][0] == '\0') FailWithUsage("required argument missing");

  DefaultOpenMode = OpenReadWriteDenyNone;
  OutboundPath = ExpandDirectoryPath(argv[1], HostCurrentDirectory());
  SetTextColour(ColourNormal);
  ConsoleWrite("Outbound: ");
  SetTextColour(ColourHighlight);
  ConsoleWriteLine(OutboundPath);

  for (int i = 2; i < argc; ++i) {
    CommandTyped = argv[i];
    CommandText = UpperText(CommandTyped);
    if (CommandText.find("LOST(") != PString::npos) {
      ParseCommandArgs(ArgumentStart, 0);
      ReattachLostBundles(OutboundPath);
    } else if (CommandText.find("VIEW(") != PString::npos) {
      if (ParseCommandArgs(ArgumentStart, LinkTableRequirement)) View(CommandArgs.argCount);
    } else {
      FailWithUsage("invalid command");
    }
  }

  SetTextColour(ColourNormal);
  ConsoleWriteLine("Done");
  ProgramExit(0);
}
