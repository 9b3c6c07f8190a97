// The layered construction of engine objects: each layer goes on only when its parent left its
// tag, so a layer that fails leaves the tag of the last part completed.
#include "engine/support/base_object.h"

#include <gtest/gtest.h>

#include <string>

namespace telq {
namespace {

// A chain of three layers built by the engine's protocol: each layer goes on only when its
// parent left its own tag, and stamps its own tag as its last step.
constexpr uint32_t TagOuter = 0x0A00;
constexpr uint32_t TagMiddle = 0x0B00;
constexpr uint32_t TagInner = 0x0C00;

struct TLog {
  std::string events;
};

class TOuter : public TBaseObject {
 public:
  explicit TOuter(TLog& log) : log_(log) {
    if (tag != TagBaseObject) return;
    outerReady = true;
    tag = TagOuter;
  }
  ~TOuter() override { log_.events += "outer;"; }
  bool outerReady = false;

 protected:
  TLog& log_;
};

class TMiddle : public TOuter {
 public:
  TMiddle(TLog& log, bool fail) : TOuter(log) {
    if (tag != TagOuter) return;
    if (fail) return;  // a failure part-way: the outer part's tag stays
    middleReady = true;
    tag = TagMiddle;
  }
  ~TMiddle() override { log_.events += "middle;"; }
  bool middleReady = false;
};

class TInner : public TMiddle {
 public:
  TInner(TLog& log, bool failMiddle) : TMiddle(log, failMiddle) {
    if (tag != TagMiddle) return;
    innerReady = true;
    tag = TagInner;
  }
  ~TInner() override { log_.events += "inner;"; }
  bool innerReady = false;
};

TEST(BaseObject, RootStampsItsTag) {
  TBaseObject object;
  EXPECT_EQ(object.tag, TagBaseObject);
}

TEST(BaseObject, CompleteChainCarriesTheLastTag) {
  TLog log;
  TBaseObject* object = new TInner(log, false);
  EXPECT_EQ(object->tag, TagInner);
  FreeObject(object);
  EXPECT_EQ(log.events, "inner;middle;outer;");
}

TEST(BaseObject, FailedMiddleLayerLeavesTheTagOfTheLastCompletedPart) {
  TLog log;
  auto* inner = new TInner(log, true);
  EXPECT_EQ(inner->tag, TagOuter);
  EXPECT_TRUE(inner->outerReady);
  EXPECT_FALSE(inner->middleReady);
  EXPECT_FALSE(inner->innerReady);  // the layer above did not go on either
  // The half-built object is still one that FreeObject frees, from its most derived Done.
  FreeObject(inner);
  EXPECT_EQ(log.events, "inner;middle;outer;");
}

}  // namespace
}  // namespace telq
