// The LOST command: ArcMail bundles that no flow file of their destination
// names are attached again.
#pragma once

#include "fido/address.h"
#include "text/text.h"

void ReattachLostBundles(const PString& directory, const FidoAddress& mainAka, char flavour);
