// The ways out of the program.
#include "app/stop.h"

#include "app/console.h"
#include "host/process.h"

void ProgramExit(int code) {
  ConsoleFinish();
  HostExit(code);
}

void IoErrorStop(int error, bool writing) {
  int number = HostDosError(error, writing);
  // The held busy flag goes before anything else can fail.
  HostDropFlag();
  ConsoleEndPartialLine();
  ConsoleWriteLine("Runtime error " + std::to_string(number));
  ProgramExit(number);
}
