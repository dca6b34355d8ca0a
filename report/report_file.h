// The report: a file, or standard output when the name is empty. Lines
// are code page 437 ended by CR LF; a terminal gets them as UTF-8.
#pragma once

#include <string>

#include "host/errors.h"
#include "text/text.h"

struct ReportFile {
  PString name;  // empty for standard output
  int fd = -1;
  bool toStandardOutput = false;  // the name was empty
  bool toTerminal = false;        // standard output is a terminal: UTF-8
  std::string pending;
};

// 0 or the error of the creation.
HostError ReportCreate(const PString& name, ReportFile& report);
// A failed write is the I/O-error stop.
void ReportWriteLine(ReportFile& report, const PString& line);
// Writes what is pending; 0 or the error of the close.
HostError ReportClose(ReportFile& report);
