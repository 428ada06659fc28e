#pragma once

#include "Parts.h"

// The part every choice starts from when nothing chose one: the first row of
// the table, the original's chip. Code that means "the default part" names
// this, never the part itself, so that the table's order is the one place
// that says which it is.
inline constexpr const CPart* kDefaultPart = &kParts[0];
inline constexpr const CChipTiming& kDefaultTiming = kParts[0].timing;
