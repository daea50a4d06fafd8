#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "platform/services/dialog/dialog_service.hpp"

namespace dovra::platform::gtk {

// Message dialogs as GtkMessageDialogs. A dialog is transient for its parent window but not
// modal: it runs in the ordinary event loop, so every other window keeps working meanwhile.
class GtkDialogs final : public DialogService {
 protected:
  void present(const MessageDialog& dialog, const std::optional<Window>& parent,
               DialogAnswer answered) override;
  void dismiss_all() override;

 private:
  static void forget(GtkWidget* dialog, gpointer self);
  std::vector<GtkWidget*> open_;  // main thread only
};

}  // namespace dovra::platform::gtk
