/*
 * Passes the command line to RunProgram, which ends the process itself.
 */
#include "app/entry.h"

int main(int argc, char** argv) {
  return RunProgram(argc, argv);
}
