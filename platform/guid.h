// Globally unique identifiers from the system's random source.
#pragma once

#include <array>
#include <cstdint>

#include "platform/result.h"

namespace qb {

/// A GUID in its usual fields: 32-bit, 16-bit, 16-bit, then eight bytes.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
};

class GuidSource {
 public:
  virtual ~GuidSource() = default;
  /// A new random (version 4) identifier, or a failure when the system's
  /// random source cannot be read.
  virtual Result<Guid> NewGuid() = 0;
};

}  // namespace qb
