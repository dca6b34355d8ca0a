#include "app/exit.h"

#include "host/process.h"

void ProgramExit(int code) {
  ConsoleFinish();
  HostExit(code);
}

void ProgramStop(const IoStop& stop) {
  // A busy flag still held goes before anything else can fail.
  HostDropFlag();
  ProgramExit(ShowIoStop(stop));
}
