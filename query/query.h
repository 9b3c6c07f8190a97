// A look-up as a value: the criteria and the two settings that a command line gives and a
// look-up takes. It rests on no front end, so that every one of them can build one.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/build.h"

namespace telq {

// One criterion: a field name and the text its value must begin with.
struct TField {
  std::string Name;
  std::string Value;
};

// Lines to list; 0 means no limit. The DOS program keeps it in 16 bits.
using TPageLimit = std::conditional_t<IsDos, int16_t, int32_t>;

struct TQuery {
  // In the order given; the head is the main criterion, which drives the record search, the
  // others are the extra criteria, prefixes of their fields.
  std::vector<TField> Criteria;
  // The organisations table and its listing, where the head's text may stand anywhere.
  bool OrgMode = false;
  TPageLimit PageLimit = 0;
};

}  // namespace telq
