/*
 * Serves the tray menu over D-Bus: GDBus hands incoming calls to Calls, which answers from the
 * current item list. Hosts see a tree one level deep, with a root under id 0, passed around here
 * as a null item, and the items directly beneath it. show swaps in a new list and raises the
 * revision, which hosts get both in the LayoutUpdated signal and in the GetLayout reply. Clicks
 * come back as Event or EventGroup and go through act to the callback. Changes shown before attach
 * are kept and served once the object is registered.
 */
#include "platform/gtk/tray_menu_dbus.hpp"

#include <string_view>
#include <utility>

namespace dovra::platform::gtk {
namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";
// GDBus checks incoming arguments against these signatures before Calls::method runs, so a type
// changed here must also change in the format string that unpacks or builds it there.
constexpr const char* kInterfaceXml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="as" direction="in"/>
      <arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" direction="in"/><arg type="as" direction="in"/>
      <arg type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="in"/><arg type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" direction="in"/><arg type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" direction="in"/><arg type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" direction="in"/><arg type="ai" direction="out"/><arg type="ai" direction="out"/>
    </method>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
    <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
    <signal name="ItemActivationRequested"><arg type="i"/><arg type="u"/></signal>
  </interface>
</node>)xml";

// Parsed once and kept for the life of the process; the interface belongs to the node, so callers
// must not release it.
GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
  return node ? node->interfaces[0] : nullptr;
}

// A null item stands for the root, which carries just the submenu hint. An enabled item leaves
// "enabled" out, as true is the protocol's default; a disabled one sends it as false. The result
// is floating, for the caller to sink or hand to a container.
GVariant* properties_of(const presence::TrayMenuItem* item) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (!item) {
    g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else if (item->separator) {
    g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string("separator"));
  } else {
    g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(item->label.c_str()));
    if (!item->enabled) {
      g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(FALSE));
    }
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

struct TrayMenuObject::Calls {
  // `data` is the TrayMenuObject given at registration. Each branch answers exactly once, because
  // answering consumes the invocation.
  static void method(GDBusConnection*, const char*, const char*, const char*, const char* name,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& menu = *static_cast<TrayMenuObject*>(data);
    const std::string_view method = name;
    if (method == "GetLayout") {
      gint32 parent = 0;
      g_variant_get_child(parameters, 0, "i", &parent);
      const presence::TrayMenuItem* item = parent == 0 ? nullptr : menu.find(parent);
      if (parent != 0 && !item) return unknown_item(invocation);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u@(ia{sv}av))", menu.revision_, menu.layout_of(item)));
    } else if (method == "GetGroupProperties") {
      GVariantIter* ids = nullptr;
      g_variant_get(parameters, "(ai@as)", &ids, nullptr);
      GVariantBuilder found;
      g_variant_builder_init(&found, G_VARIANT_TYPE("a(ia{sv})"));
      gint32 id = 0;
      // An id without an item is skipped rather than failing the whole call: with ids 0 and 99 and
      // no item 99, the reply holds the root alone.
      while (g_variant_iter_next(ids, "i", &id)) {
        const auto* item = id == 0 ? nullptr : menu.find(id);
        if (id == 0 || item) g_variant_builder_add(&found, "(i@a{sv})", id, properties_of(item));
      }
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &found));
    } else if (method == "GetProperty") {
      gint32 id = 0;
      const char* property = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &property);
      const auto* item = id == 0 ? nullptr : menu.find(id);
      if (id != 0 && !item) return unknown_item(invocation);
      // Sinking the floating dictionary makes it ours to release. The looked-up value has its own
      // reference, so it outlives the dictionary, and the reply takes another, which is why both
      // are released here.
      GVariant* all = g_variant_ref_sink(properties_of(item));
      GVariant* value = g_variant_lookup_value(all, property, nullptr);
      g_variant_unref(all);
      if (!value) return unknown_item(invocation);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else if (method == "Event") {
      gint32 id = 0;
      const char* event = nullptr;
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      // The event name is borrowed from the parameters, so it is compared before the reply
      // consumes the invocation. The action runs after the reply, so the host does not wait for
      // it.
      const bool clicked = std::string_view(event) == "clicked";
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (clicked) menu.act(id);
    } else if (method == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(parameters, "(a(isvu))", &events);
      // Clicked ids are gathered first, so that one reply covers the group before the first action
      // starts; they then run in the order received.
      std::vector<int> clicked;
      gint32 id = 0;
      const char* event = nullptr;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
        if (std::string_view(event) == "clicked") clicked.push_back(id);
      }
      g_variant_iter_free(events);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
      for (int item : clicked) menu.act(item);
    } else if (method == "AboutToShow") {
      // FALSE tells the host it need not fetch the menu again before opening it: show has already
      // announced each change.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (method == "AboutToShowGroup") {
      GVariantBuilder updates;
      GVariantBuilder errors;
      g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
    } else {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    }
  }

  static GVariant* property(GDBusConnection*, const char*, const char*, const char*,
                            const char* name, GError** error, gpointer) {
    const std::string_view property = name;
    if (property == "Version") return g_variant_new_uint32(3);
    if (property == "TextDirection") return g_variant_new_string("ltr");
    if (property == "Status") return g_variant_new_string("normal");
    if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
    return nullptr;
  }

  static void unknown_item(GDBusMethodInvocation* invocation) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                               "no such menu item");
  }
};

// The first items come from product_, not from the parameter, which has been moved from by then.
// This relies on product_ being declared before items_.
TrayMenuObject::TrayMenuObject(std::string product,
                               std::function<void(presence::TrayAction)> on_action)
    : product_(std::move(product)),
      on_action_(std::move(on_action)),
      items_(presence::tray_menu(product_, {})) {}

// bus_ is set only after a successful registration, so null means there is nothing to undo.
// Unregistering matters because the connection holds a bare pointer to this object.
TrayMenuObject::~TrayMenuObject() {
  if (!bus_) return;
  if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
  g_object_unref(bus_);
}

// A second call after success does nothing, even with another bus. On failure bus_ stays null, so
// attach can be called again.
Result<void> TrayMenuObject::attach(GDBusConnection* bus) {
  if (bus_) return {};
  static const GDBusInterfaceVTable vtable{&Calls::method, &Calls::property, nullptr, {}};
  GError* error = nullptr;
  registration_ = g_dbus_connection_register_object(bus, kPath, interface_info(), &vtable, this,
                                                    nullptr, &error);
  if (!registration_) {
    auto failure = make_error(std::string("the tray menu cannot be offered: ") + error->message);
    g_error_free(error);
    return failure;
  }
  bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  return {};
}

// An unchanged menu returns early, so hosts are not made to reload it. The first real change takes
// the revision from 1 to 2 and signals (2, 0), where 0 names the root and so the whole menu.
void TrayMenuObject::show(const presence::Badge& badge) {
  auto items = presence::tray_menu(product_, badge);
  if (items == items_) return;
  items_ = std::move(items);
  ++revision_;
  if (bus_) {
    g_dbus_connection_emit_signal(bus_, nullptr, kPath, kInterface, "LayoutUpdated",
                                  g_variant_new("(ui)", revision_, 0), nullptr);
  }
}

// The recursion ends after one level, since a non-null item gets an empty child list. The result
// is floating and is consumed by the enclosing child list or reply.
GVariant* TrayMenuObject::layout_of(const presence::TrayMenuItem* item) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (!item) {
    for (const auto& child : items_) {
      g_variant_builder_add(&children, "v", layout_of(&child));
    }
  }
  return g_variant_new("(i@a{sv}av)", item ? item->id : 0, properties_of(item), &children);
}

// The pointer leads into items_ and is valid only until show replaces the list. Callers handle the
// root's id 0 themselves before looking here.
const presence::TrayMenuItem* TrayMenuObject::find(int id) const {
  for (const auto& item : items_) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

}  // namespace dovra::platform::gtk
