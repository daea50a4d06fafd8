#pragma once

#include <gtk/gtk.h>

#include "platform/services/permissions/permission_answers.hpp"
#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {

// The "Permissions" window: every remembered answer (site, kind, allowed or not) with a check
// box to change it and a button to forget it. Changes apply at once. Main thread only.
class PermissionsWindow {
 public:
  explicit PermissionsWindow(permissions::PermissionAnswers& answers) : answers_(answers) {}
  ~PermissionsWindow();
  PermissionsWindow(const PermissionsWindow&) = delete;
  PermissionsWindow& operator=(const PermissionsWindow&) = delete;

  // Shows the window in front of parent (may be null), building it the first time.
  void present(GtkWindow* parent);
  // Lists the answers again, when the window is open.
  void refresh();

 private:
  struct Callbacks;
  struct Row;
  void fill();
  void changed(const Row& row, bool allowed);
  void forget(const Row& row);

  permissions::PermissionAnswers& answers_;
  glib::GObjectPtr<GtkWidget> window_;
  GtkWidget* content_ = nullptr;  // owned by window_; replaced by fill()
  guint refill_ = 0;
};

}  // namespace dovra::platform::gtk
