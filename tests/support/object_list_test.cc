// The list of object references: its growth and its limit, bad indexes reported with the list
// left as it was, inserts and removals, finding an item, and owning lists that free their items
// against reference lists that leave them alive.
#include "engine/support/object_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/helpers/error_capture.h"

namespace telq {
namespace {

using test::TErrorCapture;
using test::TReport;

// The report for a bad index, and also for an append or insert that finds no room: code 213,
// subcode -1 and no text.
const TReport BadIndex{213, -1, "", false};

// An item that counts how many of its kind are alive.
class TProbe : public TBaseObject {
 public:
  // The counter is held by reference, so it must outlive the probe, whose destructor writes to it.
  explicit TProbe(int& alive) : alive_(alive) { ++alive_; }
  ~TProbe() override { --alive_; }

 private:
  int& alive_;
};

// Items owned by the test, for lists that must not free them.
class TProbes {
 public:
  explicit TProbes(int n) {
    for (int i = 0; i < n; ++i) items_.push_back(std::make_unique<TProbe>(alive_));
  }
  // Lends the pointer; items_ keeps ownership. A list that freed it would cause a second delete
  // when the TProbes object goes.
  TBaseObject* operator[](int i) { return items_[i].get(); }
  int Alive() const { return alive_; }

 private:
  // Declared before items_ on purpose: members are destroyed in reverse order, so the probes can
  // still count themselves down while they are freed. Swapping the two would have them write to a
  // dead counter.
  int alive_ = 0;
  std::vector<std::unique_ptr<TProbe>> items_;
};

TEST(ObjectList, ConstructionStampsItsTag) {
  TReferenceList list(4, 2);
  EXPECT_EQ(list.tag, TagObjectList);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 4);
}

TEST(ObjectList, GrowsByItsStepWhenFull) {
  // 32 items fill the first capacity exactly; the 33rd makes the list grow by its step, 32 + 16 =
  // 48, with the earlier items kept in order.
  TProbes probes(33);
  TReferenceList list(32, 16);
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(list.AppendItem(probes[i]));
  EXPECT_EQ(list.Capacity(), 32);
  ASSERT_TRUE(list.AppendItem(probes[32]));
  EXPECT_EQ(list.Capacity(), 48);
  EXPECT_EQ(list.Count(), 33);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(list.ItemAt(i), probes[i]);
}

TEST(ObjectList, SetCapacityStaysBetweenCountAndLimit) {
  TProbes probes(5);
  TReferenceList list(32, 16);
  for (int i = 0; i < 5; ++i) list.AppendItem(probes[i]);
  // Requests below the count are raised to it, so 0 and -3 both give 5 and no item is lost. 20000
  // is cut to the limit.
  list.SetCapacity(0);
  EXPECT_EQ(list.Capacity(), 5);
  list.SetCapacity(-3);
  EXPECT_EQ(list.Capacity(), 5);
  list.SetCapacity(20000);
  EXPECT_EQ(list.Capacity(), 16380);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list.ItemAt(i), probes[i]);
}

TEST(ObjectList, BadIndexesAreReportedAndChangeNothing) {
  TProbes probes(3);
  TReferenceList list(4, 4);
  for (int i = 0; i < 2; ++i) list.AppendItem(probes[i]);

  // Created after the valid appends, so it holds only the seven bad calls below. With the capture
  // in place the hook returns, which lets each call go on to its own result, nullptr or false.
  TErrorCapture capture;
  EXPECT_EQ(list.ItemAt(2), nullptr);
  EXPECT_EQ(list.ItemAt(-1), nullptr);
  EXPECT_FALSE(list.RemoveAt(2));
  EXPECT_FALSE(list.RemoveAt(-1));
  // Index 2 equals the count and would be a valid place to insert, so the first bad index here is
  // 3, unlike for ItemAt and RemoveAt.
  EXPECT_FALSE(list.InsertAt(3, probes[2]));
  EXPECT_FALSE(list.InsertAt(-1, probes[2]));
  // Removing an item that is not in the list is reported just like a bad index.
  EXPECT_FALSE(list.RemoveItem(probes[2]));
  EXPECT_EQ(capture.Reports(), std::vector<TReport>(7, BadIndex));

  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Capacity(), 4);
  capture.Clear();
  EXPECT_EQ(list.ItemAt(0), probes[0]);
  EXPECT_EQ(list.ItemAt(1), probes[1]);
  EXPECT_TRUE(capture.Empty());
}

TEST(ObjectList, EmptyListReportsEveryIndex) {
  TErrorCapture capture;
  TReferenceList list(0, 4);
  EXPECT_EQ(list.ItemAt(0), nullptr);
  EXPECT_FALSE(list.RemoveAt(0));
  EXPECT_EQ(capture.Reports().size(), 2u);
}

TEST(ObjectList, InsertAtCountIsAnAppend) {
  TProbes probes(3);
  // Capacity 1 and step 1 force growth on the second and third insert. The order goes from 0 to 0,
  // 1 and then 2, 0, 1, so the last insert also has to move both items up.
  TReferenceList list(1, 1);
  ASSERT_TRUE(list.InsertAt(0, probes[0]));
  ASSERT_TRUE(list.InsertAt(list.Count(), probes[1]));
  ASSERT_TRUE(list.InsertAt(0, probes[2]));
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.ItemAt(0), probes[2]);
  EXPECT_EQ(list.ItemAt(1), probes[0]);
  EXPECT_EQ(list.ItemAt(2), probes[1]);
}

TEST(ObjectList, RemoveMovesTheRestDownAndNeverFrees) {
  // Must be declared before the list: b is still in the list at the end of the test and counts
  // itself down when the list's destructor frees it.
  int alive = 0;
  TObjectList list(4, 4);
  TProbe* a = new TProbe(alive);
  TProbe* b = new TProbe(alive);
  TProbe* c = new TProbe(alive);
  list.AppendItem(a);
  list.AppendItem(b);
  list.AppendItem(c);
  ASSERT_TRUE(list.RemoveAt(0));
  ASSERT_TRUE(list.RemoveItem(c));
  // Even an owning list hands a removed item back to the caller, who must then free it, as is done
  // below for a and c.
  EXPECT_EQ(alive, 3);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.ItemAt(0), b);
  EXPECT_EQ(list.Capacity(), 4);
  FreeObject(a);
  FreeObject(c);
  EXPECT_EQ(alive, 1);
}

TEST(ObjectList, FindItemGivesTheFirstSlotOfTheSameReference) {
  TProbes probes(3);
  TReferenceList list(4, 4);
  list.AppendItem(probes[0]);
  list.AppendItem(probes[1]);
  list.AppendItem(probes[1]);
  EXPECT_EQ(list.FindItem(probes[1]), 1);
  EXPECT_EQ(list.FindItem(probes[2]), -1);
  EXPECT_EQ(list.FindItem(nullptr), -1);
  // Removes only the first of the two equal references. The second moves down from slot 2 to slot
  // 1, where the next search finds it.
  ASSERT_TRUE(list.RemoveItem(probes[1]));
  EXPECT_EQ(list.FindItem(probes[1]), 1);
}

TEST(ObjectList, OwningListFreesItsItems) {
  int alive = 0;
  {
    TObjectList list(2, 2);
    for (int i = 0; i < 5; ++i) list.AppendItem(new TProbe(alive));
    // The null takes up a slot like any other item: six appends with step 2 take the capacity from
    // 2 through 4 to 6. DisposeAll empties the list but keeps that capacity.
    list.AppendItem(nullptr);  // disposing of none does nothing
    EXPECT_EQ(alive, 5);
    list.DisposeAll();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 6);
    // The emptied list can be used again, and this probe is left for the destructor to free at the
    // end of the block.
    list.AppendItem(new TProbe(alive));
  }
  EXPECT_EQ(alive, 0);
}

TEST(ObjectList, ReferenceListLeavesItsItemsAlive) {
  TProbes probes(3);
  {
    TReferenceList list(2, 2);
    for (int i = 0; i < 3; ++i) list.AppendItem(probes[i]);
    list.DisposeAll();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(probes.Alive(), 3);
    // Filled again so that the destructor, too, is tested with items in the list.
    for (int i = 0; i < 3; ++i) list.AppendItem(probes[i]);
  }
  EXPECT_EQ(probes.Alive(), 3);
}

TEST(ObjectList, FreeObjectRunsTheMostDerivedDone) {
  TProbes probes(2);
  // Held through the base type on purpose. If the owning type's clean-up ran instead, it would
  // free probes that still belong to the test.
  TObjectList* list = new TReferenceList(2, 2);
  list->AppendItem(probes[0]);
  list->AppendItem(probes[1]);
  FreeObject(list);  // a reference list: the items stay
  EXPECT_EQ(probes.Alive(), 2);
}

TEST(ObjectList, FullListRefusesAnAppend) {
  TProbes probes(1);
  TReferenceList list(ListCapacityLimit, 16);
  // One probe is enough for every slot, since a list accepts the same reference many times.
  for (int i = 0; i < ListCapacityLimit; ++i) ASSERT_TRUE(list.AppendItem(probes[0]));
  TErrorCapture capture;
  EXPECT_FALSE(list.AppendItem(probes[0]));
  // Index 0 is valid in itself; the insert is refused only because the list is full.
  EXPECT_FALSE(list.InsertAt(0, probes[0]));
  EXPECT_EQ(capture.Reports(), std::vector<TReport>(2, BadIndex));
  EXPECT_EQ(list.Count(), ListCapacityLimit);
  EXPECT_EQ(list.Capacity(), ListCapacityLimit);
}

TEST(ObjectList, GrowthStopsAtTheLimit) {
  // A large step must neither pass the limit nor wrap the DOS program's 16-bit count.
  TProbes probes(1);
  // 1 + 32767 is 32768, one more than a signed 16-bit number can hold, so the sum must be limited
  // before it is stored in one.
  TReferenceList list(1, 32767);
  ASSERT_TRUE(list.AppendItem(probes[0]));
  ASSERT_TRUE(list.AppendItem(probes[0]));
  EXPECT_EQ(list.Capacity(), ListCapacityLimit);

  TReferenceList near(ListCapacityLimit - 4, 16);
  // The last of these appends finds the list full at four below the limit. A whole step would end
  // 12 above the limit, so the growth is cut short.
  for (int i = 0; i < ListCapacityLimit - 3; ++i) ASSERT_TRUE(near.AppendItem(probes[0]));
  EXPECT_EQ(near.Capacity(), ListCapacityLimit);
}

TEST(ObjectList, ListThatDoesNotGrowRefusesWhenFull) {
  TProbes probes(3);
  TReferenceList list(2, 0);
  ASSERT_TRUE(list.AppendItem(probes[0]));
  ASSERT_TRUE(list.AppendItem(probes[1]));
  TErrorCapture capture;
  EXPECT_FALSE(list.AppendItem(probes[2]));
  EXPECT_EQ(capture.Reports(), std::vector<TReport>{BadIndex});
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.ItemAt(1), probes[1]);

  // With no capacity and no step, even the first append is refused. The capture is still in place
  // and takes this report as well.
  TReferenceList empty(0, 0);
  EXPECT_FALSE(empty.AppendItem(probes[0]));
  EXPECT_EQ(empty.Count(), 0);
}

TEST(ObjectList, NegativeStepNeverShrinksBelowCount) {
  TProbes probes(2);
  // Growing would give 1 - 5 = -4. The capacity is held at the count instead, which leaves no
  // room, so the append is refused and the first item stays.
  TReferenceList list(1, -5);
  ASSERT_TRUE(list.AppendItem(probes[0]));
  TErrorCapture capture;
  EXPECT_FALSE(list.AppendItem(probes[1]));
  EXPECT_EQ(list.Capacity(), 1);
  EXPECT_EQ(list.ItemAt(0), probes[0]);
}

// A list whose items take themselves out of it while they are freed.
class TSelfRemoving : public TBaseObject {
 public:
  TSelfRemoving(TObjectList& list, int& freed) : list_(list), freed_(freed) {}
  // RemoveItem reports an item it cannot find, so the item must still be in the list while its
  // destructor runs.
  ~TSelfRemoving() override {
    ++freed_;
    list_.RemoveItem(this);
  }

 private:
  TObjectList& list_;
  int& freed_;
};

TEST(ObjectList, DisposeAllFreesItemsThatLeaveTheListThemselves) {
  int freed = 0;
  TObjectList list(4, 4);
  for (int i = 0; i < 4; ++i) list.AppendItem(new TSelfRemoving(list, freed));
  TErrorCapture capture;
  // The list shrinks under DisposeAll with each item freed. It must neither skip an item that has
  // moved down nor remove one that has already left: four freed and no report prove both.
  list.DisposeAll();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(freed, 4);
  EXPECT_TRUE(capture.Empty());
}

}  // namespace
}  // namespace telq
