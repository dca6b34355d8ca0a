#include "app/exit.h"

#include "host/process.h"

void ProgramExit(int code) {
  ConsoleFinish();
  HostExit(code);
}

void ProgramStop(const IoStop& stop) {
  // The command that stopped has let go of its busy flag already.
  ProgramExit(ShowIoStop(stop));
}
