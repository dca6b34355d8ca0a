// The error-and-usage screen.
#include "app/usage.h"

#include "app/build.h"
#include "app/exit.h"
#include "console/console.h"

namespace {

// A code page 437 byte; ShowText turns it into UTF-8 on output.
constexpr char CheckMark = '\xFB';

}  // namespace

void ShowUsage() {
  SetTextColour(ColourNormal);
  const PString usage = PString("  ") + BuildUsageName + " <Outbound> Command[(argument[,argument,...])] ...";
  for (const PString& line :
       {PString(""), PString("Usage:"), PString(""), usage, PString(""), PString("Commands:"), PString(""),
        PString("  LOST(MainAKA[,Flavour])      - reattach lost bundles with defined flavour"),
        PString("  VIEW(MainAKA[,Report.Txt][,T-Mail's packets][,Address Group])"),
        PString("                               - view binkoutbound sizes"),
        PString("  CHECK(MainAKA[,Report])      - find mail that will never be sent")}) {
    ConsoleWriteLine(line);
  }
}

void FailWithUsage(const PString& message) {
  SetTextColour(ColourError);
  // Ends a line left open; otherwise the empty write below would only finish that line and leave
  // no gap.
  ConsoleEndPartialLine();
  ConsoleWriteLine("");
  // The limit counts the prefix too, so an overlong typed address loses its tail.
  ConsoleWriteLine((PString("[") + CheckMark + "] Error: " + message).substr(0, ShownTextLimit));
  // Sets the normal colour first, so only the error line is red.
  ShowUsage();
  ProgramExit(1);
}
