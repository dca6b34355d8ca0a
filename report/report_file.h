// The report: a file, or standard output when the name is empty. Lines
// are code page 437 ended by CR LF; a terminal gets them as UTF-8.
//
// A report under a name that is missing, names a regular file or a
// symbolic link is written to a temporary file beside it, in its directory
// as opened once, and renamed onto the name when it is whole, so that a
// reader never sees half a report and a failed report leaves the one
// before it as it was. A link is replaced, never followed: whoever may
// change the directory could have made it lead anywhere. Only a link that
// root alone could have put there (root's, in root's directory that no one
// else may change, as /dev/stdout) is written through. A device, a pipe or
// any other special file is written directly.
#pragma once

#include <string>
#include <string_view>

#include "host/errors.h"
#include "host/file_system.h"
#include "text/text.h"

struct ReportFile {
  FileSystem* fs = nullptr;  // that the report is written on
  PString name;              // empty for standard output
  OpenFile file;
  bool toStandardOutput = false;  // the name was empty
  bool toTerminal = false;        // standard output is a terminal: UTF-8
  std::string pending;
  OpenFile directory;     // the report's directory, while a temporary file is written there
  std::string base;       // the name in it that the finished report takes
  std::string temporary;  // the name of the file written until then; empty when written directly
};

// 0 or the error of the creation.
HostError ReportCreate(FileSystem& fs, const PString& name, ReportFile& report);
// A failed write is the I/O-error stop; the report is abandoned first.
void ReportWriteLine(ReportFile& report, const PString& line);
// Bytes as they are, line ends included: the formats read by machines.
void ReportWriteText(ReportFile& report, std::string_view text);
// Writes what is pending and puts the report under its name; 0 or the
// error of the close or the rename (then the temporary file is gone and
// an older report is left as it was).
HostError ReportClose(ReportFile& report);
// Closes the report without putting it under its name: the temporary file
// goes, and an older report stays as it was.
void ReportAbandon(ReportFile& report);
