// The engine's growable list of object references. A bad index is reported as error 213,
// subcode -1, through the error road; the list is then unchanged. An insert that finds no room
// (full at ListCapacityLimit, or a list that does not grow) is refused the same way.
#pragma once

#include <vector>

#include "engine/build.h"
#include "engine/support/base_object.h"

namespace telq {

inline constexpr TListIndex ListCapacityLimit = 16380;

class TObjectList : public TBaseObject {
 public:
  TObjectList(TListIndex initialCapacity, TListIndex growBy);

  // Virtual operations in slot order.
  ~TObjectList() override;
  virtual void DisposeItem(TBaseObject* item);
  virtual TListIndex FindItem(const TBaseObject* item) const;
  virtual bool AppendItem(TBaseObject* item);
  virtual void SetCapacity(TListIndex n);

  TBaseObject* ItemAt(TListIndex index) const;
  bool InsertAt(TListIndex index, TBaseObject* item);
  bool RemoveAt(TListIndex index);
  bool RemoveItem(TBaseObject* item);
  void DisposeAll();

  TListIndex Count() const { return count; }
  TListIndex Capacity() const { return capacity; }

 protected:
  std::vector<TBaseObject*> items;
  TListIndex count = 0;
  TListIndex capacity = 0;
  TListIndex growBy = 0;
};

// A list of references to objects owned elsewhere: disposing of an item does nothing. A class
// that replaces DisposeItem empties the list in its own destructor, since the base part's Done
// runs with the base DisposeItem.
class TReferenceList : public TObjectList {
 public:
  using TObjectList::TObjectList;
  ~TReferenceList() override;
  void DisposeItem(TBaseObject* item) override;
};

}  // namespace telq
