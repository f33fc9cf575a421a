// Owners for GLib and GObject handles. Needs: glib-2.0, gobject-2.0.
#pragma once

#include <glib-object.h>

#include <memory>

namespace vidloom {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Boxed, reference-counted engine types that are not GObjects.
template <typename T, void (*Unref)(T*)>
struct BoxedUnref {
  void operator()(T* boxed) const {
    if (boxed != nullptr) Unref(boxed);
  }
};

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};

using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const {
    if (error != nullptr) g_error_free(error);
  }
};

using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace vidloom
