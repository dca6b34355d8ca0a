// The LOST command: ArcMail bundles that no flow file of their destination
// names are attached again.
#pragma once

#include "console/console.h"
#include "fido/address.h"
#include "host/file_system.h"
#include "text/text.h"

// Fails when a bundle could not be attached ("error") or an outbound could
// not be searched; stops at an I/O error that the program ends with.
CommandResult ReattachLostBundles(FileSystem& fs, const PString& directory, const FidoAddress& mainAka, char flavour);
