// What the table keeps of the record search between calls: the walk over the read cache that a
// search prepared (its text, field and acceptance worked out once), so that a look-up that goes
// on call after call with the same ones prepares them once. Only the walk itself
// (cache_walk.cc) knows what it holds.
#pragma once

#include <memory>

namespace telq {

struct TCacheWalk;
struct TCacheWalkDelete {
  void operator()(TCacheWalk* walk) const;
};
using TKeptCacheWalk = std::unique_ptr<TCacheWalk, TCacheWalkDelete>;

}  // namespace telq
