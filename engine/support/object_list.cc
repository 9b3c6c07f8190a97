#include "engine/support/object_list.h"

#include <algorithm>
#include <cstddef>

#include "engine/base/error_codes.h"
#include "engine/support/error_hook.h"

namespace telq {

namespace {

void ReportBadIndex() {
  EngineError(CodeBadIndex, SubObjectList, nullptr);
}

}  // namespace

TObjectList::TObjectList(TListIndex initialCapacity, TListIndex growBy) : growBy(growBy) {
  SetCapacity(initialCapacity);
  tag = TagObjectList;
}

TObjectList::~TObjectList() {
  DisposeAll();
  SetCapacity(0);
}

void TObjectList::DisposeItem(TBaseObject* item) {
  if (item != nullptr) FreeObject(item);
}

TListIndex TObjectList::FindItem(const TBaseObject* item) const {
  for (TListIndex i = 0; i < count; ++i) {
    if (items[i] == item) return i;
  }
  return -1;
}

bool TObjectList::AppendItem(TBaseObject* item) {
  return InsertAt(count, item);
}

void TObjectList::SetCapacity(TListIndex n) {
  n = std::clamp<TListIndex>(n, count, ListCapacityLimit);
  if (n == capacity) return;
  std::vector<TBaseObject*> fresh(static_cast<std::size_t>(n));
  std::copy_n(items.begin(), count, fresh.begin());
  items.swap(fresh);
  capacity = n;
}

TBaseObject* TObjectList::ItemAt(TListIndex index) const {
  if (index < 0 || index >= count) {
    ReportBadIndex();
    return nullptr;
  }
  return items[index];
}

bool TObjectList::InsertAt(TListIndex index, TBaseObject* item) {
  if (index < 0 || index > count) {
    ReportBadIndex();
    return false;
  }
  if (count == capacity) {
    // Summed wide, so that a large step cannot wrap the narrow DOS count.
    const int32_t wanted = std::min<int32_t>(int32_t{capacity} + growBy, ListCapacityLimit);
    SetCapacity(static_cast<TListIndex>(wanted));
  }
  // Full at the limit, or a list that does not grow: the item is refused, never written past
  // the array.
  if (static_cast<std::size_t>(count) >= items.size()) {
    ReportBadIndex();
    return false;
  }
  std::copy_backward(items.begin() + index, items.begin() + count, items.begin() + count + 1);
  items[index] = item;
  ++count;
  return true;
}

bool TObjectList::RemoveAt(TListIndex index) {
  if (index < 0 || index >= count) {
    ReportBadIndex();
    return false;
  }
  std::copy(items.begin() + index + 1, items.begin() + count, items.begin() + index);
  --count;
  items[count] = nullptr;
  return true;
}

bool TObjectList::RemoveItem(TBaseObject* item) {
  return RemoveAt(FindItem(item));
}

void TObjectList::DisposeAll() {
  // An item whose Done takes itself out of this list shifts the rest down; the loop then stays
  // on the same index, so that no item is skipped and none is read past the count.
  TListIndex i = 0;
  while (i < count) {
    TBaseObject* item = items[i];
    DisposeItem(item);
    if (i < count && items[i] == item) ++i;
  }
  count = 0;
}

TReferenceList::~TReferenceList() {
  // Emptied here, while DisposeItem is still this class's: the base part's Done would free.
  DisposeAll();
}

void TReferenceList::DisposeItem(TBaseObject*) {}

}  // namespace telq
