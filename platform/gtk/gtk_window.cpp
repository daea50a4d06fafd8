#include "platform/gtk/gtk_window.hpp"

#include <cmath>
#include <utility>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "platform/builtin_pages.hpp"
#include "platform/gtk/command_bridge_gtk.hpp"
#include "platform/gtk/policy.hpp"
#include "platform/gtk/web_view_hooks.hpp"
#include "platform/gtk/web_view_opener.hpp"

namespace dovra::platform::gtk {
namespace {

// Used when the description gives no inner size.
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;
// A page that takes its web process down again and again is left alone after this many
// reloads without a completed load in between.
constexpr int kMaxReloadsAfterCrash = 3;

int logical_pixels(double value) { return static_cast<int>(std::lround(value)); }

glib::GObjectPtr<WebKitUserContentManager> content_manager_with(
    const std::vector<std::string>& scripts) {
  auto manager =
      glib::GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const auto& source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager.get(), script);
    webkit_user_script_unref(script);
  }
  return manager;
}

glib::GObjectPtr<WebKitWebView> new_web_view(const WindowEnvironment& environment,
                                             WebKitUserContentManager* manager,
                                             WebKitWebView* related_view) {
  // A view for a new-window request must be related to the requesting view: the engine
  // then loads the request into it and the opening page gets its window object.
  gpointer view = related_view ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related_view,
                                              "user-content-manager", manager, "settings",
                                              environment.settings, nullptr)
                               : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                              environment.web_context, "user-content-manager",
                                              manager, "settings", environment.settings, nullptr);
  return glib::GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(view));
}

std::string initial_uri(const WindowUrl& url) {
  if (const auto* page = std::get_if<BuiltinPage>(&url)) return builtin_page_url(page->path);
  return std::get<url::Url>(url).href();
}

guint32 focus_timestamp(GtkWidget* window) {
  guint32 timestamp = gtk_get_current_event_time();
#ifdef GDK_WINDOWING_X11
  // Outside an input event X11 window managers refuse a focus request without a real time.
  GdkWindow* native = gtk_widget_get_window(window);
  if (timestamp == GDK_CURRENT_TIME && native && GDK_IS_X11_WINDOW(native)) {
    timestamp = gdk_x11_get_server_time(native);
  }
#else
  (void)window;
#endif
  return timestamp;
}

}  // namespace

struct GtkWebWindow::Callbacks {
  static GtkWebWindow& self(gpointer data) { return *static_cast<GtkWebWindow*>(data); }

  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    return self(data).close_prevented() ? TRUE : FALSE;
  }
  static void destroy(GtkWidget*, gpointer data) { self(data).on_destroyed(); }
  static gboolean key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    return self(data).on_key_press(*event) ? TRUE : FALSE;
  }
  static gboolean focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    WindowEvent event(WindowEvent::Kind::focused);
    self(data).deliver(event);
    return FALSE;
  }
  static gboolean configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    self(data).on_configure(*event);
    return FALSE;
  }
  static void page_close(WebKitWebView*, gpointer data) { self(data).close_unless_prevented(); }
  static void ready_to_show(WebKitWebView*, gpointer data) { self(data).on_ready_to_show(); }
  static void load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer data) {
    if (load_event == WEBKIT_LOAD_FINISHED) self(data).reloads_after_crash_ = 0;
  }
  static void web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
    self(data).on_web_process_terminated(reason);
  }
};

Result<std::shared_ptr<GtkWebWindow>> GtkWebWindow::create(const WindowEnvironment& environment,
                                                           WindowDescription description) {
  if (description.opener && !dynamic_cast<WebViewOpener*>(description.opener.get())) {
    return make_error("the opener of window " + description.label +
                      " comes from another window platform");
  }
  std::shared_ptr<GtkWebWindow> window(new GtkWebWindow(environment, std::move(description)));
  window->connect_signals();
  return window;
}

GtkWebWindow::GtkWebWindow(const WindowEnvironment& environment, WindowDescription description)
    : label_(description.label),
      main_thread_(environment.main_thread),
      host_(environment.host),
      opener_(description.opener) {
  auto manager = content_manager_with(description.top_frame_scripts);
  auto* opener = static_cast<WebViewOpener*>(opener_.get());
  view_ = new_web_view(environment, manager.get(), opener ? opener->view.get() : nullptr);
  connect_command_bridge(manager.get(), view_.get(), label_, environment.on_command);
  attach_hooks(view_.get(), std::make_shared<const WebViewHooks>(WebViewHooks{
                                std::move(description.on_navigation),
                                std::move(description.on_new_window),
                                std::move(description.on_download_requested),
                                std::move(description.on_download_finished),
                            }));
  connect_policies(view_.get());

  window_ = glib::GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(native_window(), environment.title.c_str());
  build_native_window(description);

  if (opener_) {
    // The engine loads the request itself and says when the page may be shown.
    show_when_ready_ = description.visible;
  } else {
    webkit_web_view_load_uri(view_.get(), initial_uri(description.url).c_str());
    if (description.visible) gtk_widget_show(window_.get());
  }
}

void GtkWebWindow::build_native_window(const WindowDescription& description) {
  auto size = description.inner_size.value_or(LogicalSize{kDefaultWidth, kDefaultHeight});
  gtk_window_set_default_size(native_window(), logical_pixels(size.width),
                              logical_pixels(size.height));
  if (description.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(view_.get()),
                                logical_pixels(description.min_inner_size->width),
                                logical_pixels(description.min_inner_size->height));
  }
  if (description.position) {
    gtk_window_move(native_window(), logical_pixels(description.position->x),
                    logical_pixels(description.position->y));
  } else {
    gtk_window_set_position(native_window(), GTK_WIN_POS_CENTER);
  }
  gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(view_.get()));
  gtk_widget_show(GTK_WIDGET(view_.get()));
}

void GtkWebWindow::connect_signals() {
  GtkWidget* window = window_.get();
  g_signal_connect(window, "delete-event", G_CALLBACK(Callbacks::delete_event), this);
  g_signal_connect(window, "destroy", G_CALLBACK(Callbacks::destroy), this);
  g_signal_connect(window, "key-press-event", G_CALLBACK(Callbacks::key_press), this);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(Callbacks::focus_in), this);
  g_signal_connect(window, "configure-event", G_CALLBACK(Callbacks::configure), this);

  WebKitWebView* view = view_.get();
  g_signal_connect(view, "close", G_CALLBACK(Callbacks::page_close), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(Callbacks::load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(Callbacks::web_process_terminated),
                   this);
  if (opener_) g_signal_connect(view, "ready-to-show", G_CALLBACK(Callbacks::ready_to_show), this);
}

GtkWebWindow::~GtkWebWindow() {
  // The platform's label table holds every window whose native window still exists, so the
  // last reference can only go with a living native window when the application ends, on the
  // main thread.
  if (window_) discard();
}

template <class Operation>
Result<void> GtkWebWindow::on_main_thread(Operation operation) {
  Result<void> result = make_error("the application has ended");
  main_thread_->run_and_wait([&] {
    if (!window_) {
      result = make_error("window " + label_ + " is gone");
      return;
    }
    result = operation();
  });
  return result;
}

Result<void> GtkWebWindow::show() {
  return on_main_thread([this]() -> Result<void> {
    // A view for a new-window request is shown once the engine has filled it.
    if (opener_) {
      show_when_ready_ = true;
      return {};
    }
    // Some window managers forget where a hidden window was.
    if (auto position = std::exchange(position_when_hidden_, std::nullopt)) {
      gtk_window_move(native_window(), position->x, position->y);
    }
    gtk_widget_show(window_.get());
    return {};
  });
}

Result<void> GtkWebWindow::hide() {
  return on_main_thread([this]() -> Result<void> {
    if (gtk_widget_get_visible(window_.get())) {
      GdkPoint position{};
      gtk_window_get_position(native_window(), &position.x, &position.y);
      position_when_hidden_ = position;
    }
    gtk_widget_hide(window_.get());
    return {};
  });
}

Result<void> GtkWebWindow::unminimise() {
  return on_main_thread([this]() -> Result<void> {
    gtk_window_deiconify(native_window());
    return {};
  });
}

Result<void> GtkWebWindow::focus() {
  return on_main_thread([this]() -> Result<void> {
    gtk_window_present_with_time(native_window(), focus_timestamp(window_.get()));
    return {};
  });
}

Result<void> GtkWebWindow::load_url(const url::Url& url) {
  return on_main_thread([this, &url]() -> Result<void> {
    webkit_web_view_load_uri(view_.get(), url.href().c_str());
    return {};
  });
}

Result<void> GtkWebWindow::listen(WindowEventListener listener) {
  return on_main_thread([this, &listener]() -> Result<void> {
    listeners_.push_back(std::move(listener));
    return {};
  });
}

bool GtkWebWindow::awaits_opener(const OpenerState* opener) const {
  return opener && opener_.get() == opener && window_;
}

void GtkWebWindow::discard() {
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  gtk_widget_destroy(window_.get());
  window_.reset();
  view_.reset();
  opener_.reset();
}

void GtkWebWindow::deliver(WindowEvent& event) {
  // A listener may add listeners; deliver to the ones registered when the event arose.
  auto listeners = listeners_;
  for (const auto& listener : listeners) listener(event);
}

bool GtkWebWindow::close_prevented() {
  WindowEvent event(WindowEvent::Kind::close_requested);
  deliver(event);
  return event.close_prevented();
}

void GtkWebWindow::close_unless_prevented() {
  if (!window_ || close_prevented()) return;
  if (window_) gtk_widget_destroy(window_.get());
}

void GtkWebWindow::on_destroyed() {
  // Dropping the label below may release the last reference to this object.
  auto keep_alive = shared_from_this();
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  window_.reset();
  view_.reset();
  opener_.reset();

  WindowEvent event(WindowEvent::Kind::destroyed);
  deliver(event);
  listeners_.clear();  // they may hold handles to this window
  host_->window_destroyed(label_);
}

void GtkWebWindow::on_ready_to_show() {
  // window.open's features reach the view's properties only after the view was created, so
  // the geometry the page asked for is applied here rather than when the window was built.
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view_.get()),
                                        &geometry);
  if (geometry.width > 0 && geometry.height > 0) {
    gtk_window_resize(native_window(), geometry.width, geometry.height);
  }
  if (geometry.x != 0 || geometry.y != 0) gtk_window_move(native_window(), geometry.x, geometry.y);
  opener_.reset();
  if (show_when_ready_)
    gtk_window_present_with_time(native_window(), focus_timestamp(window_.get()));
}

void GtkWebWindow::on_web_process_terminated(WebKitWebProcessTerminationReason reason) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (reloads_after_crash_ >= kMaxReloadsAfterCrash) return;
  // The view forgets its page once the handlers have run, so a plain reload would find
  // nothing to load; the page is loaded again by its address.
  const char* uri = webkit_web_view_get_uri(view_.get());
  if (!uri || !*uri) return;
  ++reloads_after_crash_;
  webkit_web_view_load_uri(view_.get(), uri);
}

void GtkWebWindow::on_configure(const GdkEventConfigure& configure) {
  GdkRectangle geometry{configure.x, configure.y, configure.width, configure.height};
  auto previous = std::exchange(last_geometry_, geometry);
  if (!previous || previous->x != geometry.x || previous->y != geometry.y) {
    WindowEvent event(WindowEvent::Kind::moved);
    deliver(event);
  }
  if (!window_) return;  // a listener may have closed the window
  if (!previous || previous->width != geometry.width || previous->height != geometry.height) {
    WindowEvent event(WindowEvent::Kind::resized);
    deliver(event);
  }
}

bool GtkWebWindow::on_key_press(const GdkEventKey& key) {
  if ((key.state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return false;
  switch (gdk_keyval_to_lower(key.keyval)) {
    case GDK_KEY_w:
      close_unless_prevented();
      return true;
    case GDK_KEY_q:
      host_->quit_requested();
      return true;
    default:
      return false;
  }
}

}  // namespace dovra::platform::gtk
