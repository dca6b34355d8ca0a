// The VIEW command.
#pragma once

#include "fido/address.h"
#include "text/text.h"

// What VIEW is asked for: the main address, the report's name (empty for
// standard output), a T-Mail packet directory (empty for none), the
// address group (empty or "ALL" for every link), and the report's footer.
struct ViewRequest {
  FidoAddress mainAka;
  PString reportName;
  PString packetDirectory;
  PString group;
  PString footer;
};

// Answers false when something failed: a file or directory that could not
// be looked at, or a report that could not be created or closed.
bool View(const PString& outbound, const ViewRequest& request);
