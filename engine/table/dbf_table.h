// The table: orders (always none in this system), the read cache and the record search, on the
// table's fields (dbf_fields.h); the class the work areas build on. Its slots follow the fields'.
//
// The members are defined in
//   table_build.cc         building and closing
//   navigation.cc          Read through the read cache, GoTo and Skip
//   record_writing.cc      Write, which keeps the read cache in step
//   table_orders.cc        the order hooks: HasOrders, LockOrders, Find, FindWithTag, and
//                          Append, WriteRecord, Notify and SetLockScheme around the orders
//   search/search.cc       Search, SearchAccepted and Accepts
//   search/cache_walk.cc   CacheWalkFor
// and here, inline, what every move passes through: SetReadCache and AcceptRecord.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/support/base_object.h"
#include "engine/table/dbf_fields.h"
#include "engine/table/read_cache.h"
#include "engine/table/search/cache_walk.h"
#include "engine/table/search/search_types.h"

namespace telq {

class TDbfTable : public TDbfFields {
 public:
  TDbfTable(const std::string& fileName, uint8_t openMode);
  ~TDbfTable() override;

  // Replaced slots.
  bool Close() override;
  bool Read(int32_t position, void* buffer, int32_t count) override;
  void SetLockScheme(uint8_t scheme) override;
  bool Write(int32_t position, const void* buffer, int32_t count) override;
  bool Append() override;
  bool Notify(int32_t code, int32_t value) override;
  bool GoTo(int32_t code) override;
  bool WriteRecord(int32_t n) override;
  bool HasOrders() override;

  // Slots 62-66.
  virtual bool Find(const std::string& key);
  virtual int32_t FindWithTag(const std::string& tagName, const std::string& key);
  virtual void Skip(int32_t n);
  virtual bool AcceptRecord();
  virtual bool LockOrders();

  // Plain operations.
  void SetReadCache(bool on);
  uint16_t Search(const std::string& text, uint16_t& fieldNo, int32_t& recNo, int32_t lastRec);
  // Search, called again after each hit that acceptance does not take (each call going on after
  // the last hit), until a hit it takes or none; fieldNo is passed in anew to every call. When
  // the owner vouches that no slot or hook of this object differs from this class's
  // (ownSlots), the walk over the cache passes over the hits it does not take without leaving its
  // walk, and ends in the same state.
  uint16_t SearchAccepted(const std::string& text, uint16_t& fieldNo, int32_t& recNo,
                          int32_t lastRec, const TSearchAcceptance& acceptance, bool ownSlots);
  // Whether acceptance takes the current record, found at result: the position, then each
  // prefix against RawTextByName of its field, in order.
  bool Accepts(const TSearchAcceptance& acceptance, uint16_t result);

  // Orders: always none in this system.
  static constexpr int OrderSlots = 63;
  TBaseObject* ActiveOrder = nullptr;
  std::array<TBaseObject*, OrderSlots + 1> Orders{};

  // The read cache (read_cache.h); its fields keep their names (CacheStart, CacheEnd, CacheOn
  // and the rest) inside it.
  TReadCache Cache;

  uint16_t SearchOptions = SearchDefaultOptions;

 private:
  // What the walk that looks through the read cache where it lies has prepared for a search of
  // text in field fieldNo with these options and flags, passing over the hits that acceptance
  // (none: every hit is taken) does not take; none when that walk cannot take the search.
  const TCacheWalk* CacheWalkFor(const std::string& text, uint16_t fieldNo,
                                 const TSearchAcceptance* acceptance);

  TKeptCacheWalk keptCacheWalk_;
};

// What every move passes through, defined here so that callers and a class above inline it.
inline void TDbfTable::SetReadCache(bool on) {
  Cache.Switch(on, RecordLength);
}

inline bool TDbfTable::AcceptRecord() {
  return true;
}

}  // namespace telq
