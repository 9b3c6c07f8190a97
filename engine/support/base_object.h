// The root of every engine object. Construction is layered: each class's constructor runs its
// parent's first and goes on only when the parent left its own value in `tag`; the destructor
// is the object's `Done`.
#pragma once

#include <cstdint>

namespace telq {

inline constexpr uint32_t TagBaseObject = 0x0001;
inline constexpr uint32_t TagObjectList = 0x1000;
inline constexpr uint32_t TagOpenFileList = 0x1400;
inline constexpr uint32_t TagDiskFile = 0x2000;
inline constexpr uint32_t TagDbfFile = 0x2111;
inline constexpr uint32_t TagDbfTable = 0x2101;
inline constexpr uint32_t TagMemoFile = 0x2121;
inline constexpr uint32_t TagFoxMemoFile = 0x2122;

class TBaseObject {
 public:
  TBaseObject() : tag(TagBaseObject) {}
  TBaseObject(const TBaseObject&) = delete;
  TBaseObject& operator=(const TBaseObject&) = delete;
  // Slot 0: Done.
  virtual ~TBaseObject() = default;

  uint32_t tag = 0;
};

// Runs the most derived Done and gives the memory back.
inline void FreeObject(TBaseObject* object) {
  delete object;
}

}  // namespace telq
