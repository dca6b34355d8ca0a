// The LOST command: ArcMail bundles that no flow file of their destination
// names are attached again.
#pragma once

#include "fido/address.h"
#include "text/text.h"

// Answers false when something failed: a bundle that could not be
// attached ("error"), or an outbound that could not be searched.
bool ReattachLostBundles(const PString& directory, const FidoAddress& mainAka, char flavour);
