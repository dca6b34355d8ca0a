// The VIEW command.
#pragma once

#include <cstdint>
#include <vector>

#include "console/console.h"
#include "fido/address.h"
#include "host/file_system.h"
#include "outbound/binkd_config.h"
#include "outbound/link_state.h"
#include "outbound/zone_outbounds.h"
#include "text/text.h"

// What VIEW is asked for: the main address, the report's name (empty for
// standard output), a T-Mail packet directory (empty for none), the
// address group (empty or "ALL" for every link), the report's footer, and
// the program's name and version that a report read by machines names.
struct ViewRequest {
  FidoAddress mainAka;
  PString reportName;
  PString packetDirectory;
  PString group;
  PString footer;
  PString program;
  PString version;
  // The links' outbound file boxes, whose files are counted for them, and
  // the age from which a busy flag counts as stale.
  std::vector<BinkdFileBox> fileBoxes;
  int64_t staleFlagSeconds = DefaultStaleFlagSeconds;
  // Whether the directories beside the outbounds could be searched for
  // zone outbounds (said where they could not): if not, some may be missed.
  bool zoneOutboundsSearched = true;
};

// The framed report, or a format that machines read, chosen by the ending
// of the report's name in any letter case: ".json" or ".prom".
enum class ReportFormat { Framed, Json, Prometheus };
ReportFormat ReportFormatOfName(const PString& name);

// Fails when a file or directory could not be looked at, or the report
// could not be created or closed; stops at an I/O error that the program
// ends with.
// The outbounds are scanned in turn, each one that the console has not
// named yet named first.
CommandResult View(FileSystem& fs, const std::vector<ZoneOutbound>& outbounds, const ViewRequest& request);
