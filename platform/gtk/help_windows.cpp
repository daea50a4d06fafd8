/*
 * Puts up the two help windows of the GTK shell: an about dialog filled from the caller's strings,
 * and a window listing the keyboard shortcuts. The functions share no state, and both take the
 * parent window the help belongs to. The about path turns its arguments into C strings and hands
 * them to GTK as property pairs. The shortcuts path parses a constant XML description with a
 * GtkBuilder, fetches the finished window by its id, ties it to the parent and presents it. Both
 * return without waiting for the user to close anything, and like other GTK calls they belong on
 * the main thread.
 */
#include "platform/gtk/help_windows.hpp"

#include <string>

#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::platform::gtk {
namespace {

// The shell's keys, grouped as a person looks for them.
constexpr const char* kShortcutsUi = R"xml(<interface>
<object class="GtkShortcutsWindow" id="shortcuts">
  <property name="modal">1</property>
  <child><object class="GtkShortcutsSection">
    <property name="visible">1</property>
    <property name="section-name">shortcuts</property>
    <child><object class="GtkShortcutsGroup">
      <property name="visible">1</property>
      <property name="title">General</property>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">F10</property><property name="title">Open the menu</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;ctrl&gt;question F1</property><property name="title">Keyboard shortcuts</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;ctrl&gt;comma</property><property name="title">Permissions</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;ctrl&gt;w</property><property name="title">Close the window</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;ctrl&gt;q</property><property name="title">Quit</property></object></child>
    </object></child>
    <child><object class="GtkShortcutsGroup">
      <property name="visible">1</property>
      <property name="title">Page</property>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">F5 &lt;ctrl&gt;r</property><property name="title">Reload</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;shift&gt;F5 &lt;ctrl&gt;&lt;shift&gt;r</property><property name="title">Reload without the cache</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;alt&gt;Left</property><property name="title">Back</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;alt&gt;Right</property><property name="title">Forward</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;ctrl&gt;f</property><property name="title">Find in the page</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;ctrl&gt;g &lt;ctrl&gt;&lt;shift&gt;g</property><property name="title">Next and previous match</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;ctrl&gt;p</property><property name="title">Print</property></object></child>
    </object></child>
    <child><object class="GtkShortcutsGroup">
      <property name="visible">1</property>
      <property name="title">View</property>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;ctrl&gt;plus</property><property name="title">Zoom in</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;ctrl&gt;minus</property><property name="title">Zoom out</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;ctrl&gt;0</property><property name="title">Actual size</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">F11</property><property name="title">Full screen</property></object></child>
    </object></child>
    <child><object class="GtkShortcutsGroup">
      <property name="visible">1</property>
      <property name="title">Editing</property>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;ctrl&gt;z</property><property name="title">Undo</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;ctrl&gt;&lt;shift&gt;z</property><property name="title">Redo</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;ctrl&gt;x</property><property name="title">Cut</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;ctrl&gt;c</property><property name="title">Copy</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;ctrl&gt;v</property><property name="title">Paste</property></object></child>
      <child><object class="GtkShortcutsShortcut"><property name="visible">1</property>
        <property name="accelerator">&lt;ctrl&gt;a</property><property name="title">Select all</property></object></child>
    </object></child>
  </object></child>
</object>
</interface>)xml";

}  // namespace

// GTK ties the dialog to the parent and reuses it, so a later call for the same parent presents
// the existing dialog with the texts it was first given. The property list is read in name and
// value pairs up to a null name. That is why it finishes with two nulls: the first is the value of
// logo-icon-name, the second ends the list.
void show_about(GtkWindow* parent, std::string_view product_name, std::string_view version,
                std::string_view service_address) {
  // A string_view need not end in a null byte, but GTK reads these values as C strings. The copies
  // supply the terminator and must outlive the dialog call below, which takes pointers into them.
  const std::string product(product_name);
  const std::string version_text(version);
  // Used twice below, as the link's target and as its visible text, so the reader sees the address
  // itself.
  const std::string address(service_address);
  // With a product name of "Example" this reads "The desktop app of the Example service".
  const std::string comments = "The desktop app of the " + product + " service";
  // Modal to its window and gone when closed; a second About replaces nothing.
  gtk_show_about_dialog(parent, "program-name", product.c_str(), "version", version_text.c_str(),
                        "comments", comments.c_str(), "website", address.c_str(), "website-label",
                        address.c_str(), "logo-icon-name", nullptr, nullptr);
}

// Builds a new window on each call. The XML only displays keys and binds none, so a shortcut
// changed where keys are handled must be changed in kShortcutsUi too. An accelerator entry may
// hold alternatives separated by a space: the one for Reload shows both F5 and Ctrl+R.
void show_shortcuts(GtkWindow* parent) {
  GtkBuilder* builder = gtk_builder_new();
  // Must start null, as GLib expects of an error location; it is filled only when the parse fails.
  GError* error = nullptr;
  // The length of -1 tells GTK to read up to the terminating null. A return of zero means failure,
  // for instance from malformed XML or an unknown class or property.
  if (!gtk_builder_add_from_string(builder, kShortcutsUi, -1, &error)) {
    // The message belongs to the error, so it is copied into the log text before the error is
    // freed.
    log::write(log::Level::error, log::target::window,
               std::string("cannot build the keyboard shortcuts: ") + error->message);
    // This early exit has to release both the error and the builder, since the unref at the end of
    // the function is not reached.
    g_error_free(error);
    g_object_unref(builder);
    // The caller is not told of the failure; the log entry is its only trace, and no window
    // appears.
    return;
  }
  // The id has to match the one in kShortcutsUi. The pointer is borrowed from the builder, so it
  // is not unreferenced here.
  GtkWindow* window = GTK_WINDOW(gtk_builder_get_object(builder, "shortcuts"));
  // The XML marks the window modal; this names the window it belongs to, so the window manager can
  // keep it above that parent.
  gtk_window_set_transient_for(window, parent);
  // The XML sets no title on the window itself, only on its groups and shortcuts.
  gtk_window_set_title(window, "Keyboard Shortcuts");
  gtk_window_present(window);
  // The window is a toplevel GTK keeps until it is closed.
  g_object_unref(builder);
}

}  // namespace dovra::platform::gtk
