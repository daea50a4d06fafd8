/*
 * Gives each GLib object a std::unique_ptr type whose deleter drops one reference, or frees a
 * GError, so a handle must be given a reference of its own to release.
 */
#pragma once

#include <glib-object.h>

#include <memory>

namespace dovra::test_service {

// Owning handles for the GLib objects the service keeps.
struct GObjectUnref {
  // unique_ptr does not call its deleter for a null pointer, so an empty handle never reaches
  // g_object_unref.
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectHandle = std::unique_ptr<T, GObjectUnref>;

struct MainContextUnref {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using MainContextHandle = std::unique_ptr<GMainContext, MainContextUnref>;

struct MainLoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using MainLoopHandle = std::unique_ptr<GMainLoop, MainLoopUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorFree>;

}  // namespace dovra::test_service
