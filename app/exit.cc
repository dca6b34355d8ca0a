#include "app/exit.h"

#include <new>

#include "host/process.h"

void ProgramExit(int code) {
  ConsoleFinish();
  HostExit(code);
}

void ProgramStop(const IoStop& stop) {
  // The command that stopped has let go of its busy flag already.
  ProgramExit(ShowIoStop(stop));
}

void ProgramOutOfMemory(int code) {
  // Unwinding gave back what the run had taken, so the line finds room as
  // a rule; should it not, or should the console fail, the exit status
  // alone tells.
  try {
    ConsoleGatherLines(false);
    ConsoleEndPartialLine();
    SetTextColour(ColourError);
    ConsoleWriteLine("Not enough memory");
    ConsoleFinish();
  } catch (const std::bad_alloc&) {
  } catch (const IoStop&) {
  }
  HostExit(code);
}
