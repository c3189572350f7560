// The thin GMime layer every GMime user here builds on: library start-up
// once per process, and owning handles for GObjects.
//
// Ownership: a function that returns a new reference (g_mime_*_new,
// g_mime_parser_construct_message, ...) is wrapped in GPtr at once, and the
// handle unrefs it.  Pointers GMime lends (g_mime_message_get_mime_part,
// g_mime_object_get_content_type, ...) are borrowed: never wrapped, never
// kept past the object that lent them.
#pragma once

#include <glib-object.h>

#include <memory>

namespace qb::gmime {

/// Initialises GMime for this process; safe to call any number of times.
void EnsureInitialized();

struct GObjectUnref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};

/// Owns one reference to a GObject (a GMimeMessage, a GMimeStream, ...).
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

/// Takes over a new reference.
template <typename T>
GPtr<T> Adopt(T* object) {
  return GPtr<T>(object);
}

}  // namespace qb::gmime
