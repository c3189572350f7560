/*
 * Turns an errno value into a Failure: KindOfSystemError picks the kind and strerror supplies the
 * reason, so ENOENT for "Cannot read a" gives kNotFound with "Cannot read a: No such file or
 * directory".
 */
#include "platform/system_failure.h"

#include <cerrno>
#include <cstring>

namespace qb {

FailureKind KindOfSystemError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return FailureKind::kNotFound;
    case EAGAIN:
    case EINTR:
    case EBUSY:
    case ETIMEDOUT:
    case ENOMEM:
    case ENOBUFS:
    case EMFILE:
    case ENFILE:
    case ENOSPC:
    case EDQUOT:
      return FailureKind::kTemporary;
    default:
      return FailureKind::kPermanent;
  }
}

Failure SystemFailure(const std::string& what, int error) {
  return Fail(KindOfSystemError(error), what + ": " + std::strerror(error));
}

}  // namespace qb
