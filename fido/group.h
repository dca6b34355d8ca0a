// Address masks and address groups ("1:*/*.* !1:23/45.*").
#pragma once

#include "fido/address.h"
#include "text/text.h"

// {'!', '~'}: a mask that starts with one of these takes addresses out.
extern const CharSet ExcludePrefixSet;

bool MatchAddressMask(const FidoAddress& address, const PString& mask);
// Masks from left to right: an inclusion adds, an exclusion removes.
bool MatchAddressGroup(const FidoAddress& address, const PString& group);
