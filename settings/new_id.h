// NEWID: makes the personal key, a GUID written as 32 upper-case
// hexadecimal digits (its usual text form without braces and hyphens).
#pragma once

#include <string>

#include "platform/guid.h"

namespace qb {

class NEWID {
 public:
  explicit NEWID(GuidSource& source) : source_(source) {}

  /// Makes a new identifier and keeps its text; when the system cannot
  /// give one, the kept text stays as it was.
  void Generate();

  /// The text kept by the last successful Generate(), or empty.
  const std::string& Value() const { return value_; }

  /// `guid` as 32 upper-case hexadecimal digits.
  static std::string Text(const Guid& guid);

 private:
  GuidSource& source_;
  std::string value_;
};

}  // namespace qb
