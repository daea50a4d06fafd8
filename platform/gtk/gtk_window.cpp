#include "platform/gtk/gtk_window.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "platform/builtin_pages.hpp"
#include "platform/gtk/command_bridge_gtk.hpp"
#include "platform/gtk/download_indicator.hpp"
#include "platform/gtk/download_links.hpp"
#include "platform/gtk/help_windows.hpp"
#include "platform/gtk/new_window_request.hpp"
#include "platform/gtk/notifications_gtk.hpp"
#include "platform/gtk/permissions_gtk.hpp"
#include "platform/gtk/policy_decisions.hpp"
#include "platform/gtk/web_process_recovery.hpp"
#include "platform/gtk/web_view_hooks.hpp"

namespace dovra::platform::gtk {
namespace {

// Used when the description gives no inner size.
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

int logical_pixels(double value) { return static_cast<int>(std::lround(value)); }

// Physical pixels to the toolkit's: positions round down, sizes to the nearest pixel.
int logical_coordinate(std::int32_t physical, int scale) {
  return static_cast<int>(std::floor(static_cast<double>(physical) / scale));
}
int logical_length(std::uint32_t physical, int scale) {
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(physical) / scale)));
}
PhysicalPosition physical_position(int x, int y, int scale) {
  return {static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale)};
}
PhysicalSize physical_size(int width, int height, int scale) {
  return {static_cast<std::uint32_t>(std::max(0, width) * scale),
          static_cast<std::uint32_t>(std::max(0, height) * scale)};
}

WindowStateFlags flags_of(GdkWindowState state) {
  return {
      .maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0,
      .minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0,
      .fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0,
  };
}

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

// The engine puts a text view of its own inside each web view and leaves it behind, with its
// buffer and layout, when the web view goes (about 20 KB per closed window). Destroyed while
// the web view still holds it, it is released with it.
void destroy_engine_text_views(WebKitWebView* view) {
  std::vector<GtkWidget*> found;
  gtk_container_forall(
      GTK_CONTAINER(view),
      [](GtkWidget* child, gpointer list) {
        if (GTK_IS_TEXT_VIEW(child)) static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
      },
      &found);
  for (GtkWidget* child : found) gtk_widget_destroy(child);
}

}  // namespace

struct GtkWebWindow::Callbacks {
  static GtkWebWindow& self(gpointer data) { return *static_cast<GtkWebWindow*>(data); }

  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    return self(data).keeps_open() ? TRUE : FALSE;
  }
  static void destroy(GtkWidget*, gpointer data) { self(data).on_destroyed(); }
  static gboolean key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    return self(data).on_key_press(*event) ? TRUE : FALSE;
  }
  static gboolean focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    self(data).report(WindowEvent::focused());
    return FALSE;
  }
  static gboolean configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    self(data).report_when_settled();
    return FALSE;
  }
  static gboolean settled(gpointer data) {
    auto& window = self(data);
    window.settled_report_ = 0;
    window.report_settled();
    return G_SOURCE_REMOVE;
  }
  static gboolean window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    self(data).on_window_state(*event);
    return FALSE;
  }
  static void page_close(WebKitWebView*, gpointer data) { self(data).close_unless_prevented(); }
  static void ready_to_show(WebKitWebView*, gpointer data) { self(data).on_ready_to_show(); }
  static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_FINISHED && uri) {
      self(data).reload_budget_.page_loaded(uri, ReloadBudget::Clock::now());
    }
  }
  static void web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
    self(data).on_web_process_terminated(reason);
  }
};

Result<std::shared_ptr<GtkWebWindow>> GtkWebWindow::create(const WindowEnvironment& environment,
                                                           WindowDescription description,
                                                           std::weak_ptr<WindowCore> core) {
  if (description.new_window_request &&
      !dynamic_cast<WebViewNewWindowRequest*>(description.new_window_request.get())) {
    return make_error("the new-window request of window " + description.label +
                      " comes from another window platform");
  }
  const std::string service_origin = description.service_origin;
  std::shared_ptr<GtkWebWindow> window(
      new GtkWebWindow(environment, std::move(description), std::move(core)));
  window->connect_signals();
  if (environment.page_facilities) {
    std::weak_ptr<GtkWebWindow> weak = window;
    std::weak_ptr<PageFacilities> facilities = environment.page_facilities;
    environment.page_facilities->notifier().connect(
        window->web_view(),
        [weak] {
          if (auto alive = weak.lock()) alive->bring_forward();
        },
        // The engine keeps the answer it was given at its start; the user may have changed
        // it since in the Permissions window.
        [facilities, service_origin](WebKitWebView* view) {
          auto alive = facilities.lock();
          return alive && alive->permissions().may_notify(view, service_origin);
        });
  }
  return window;
}

GtkWebWindow::GtkWebWindow(const WindowEnvironment& environment, WindowDescription description,
                           std::weak_ptr<WindowCore> core)
    : NativeWindow(std::move(core)),
      label_(description.label),
      host_(environment.host),
      new_window_request_(description.new_window_request) {
  auto manager = content_manager_with(description.top_frame_scripts);
  auto* request = static_cast<WebViewNewWindowRequest*>(new_window_request_.get());
  view_ = new_web_view(environment, manager.get(), request ? request->view.get() : nullptr);
  connect_command_bridge(manager.get(), label_, environment.on_command);
  connect_download_links(manager.get(), view_.get(), description.service_origin);
  connect_app_badge(manager.get(), description.service_origin, environment.on_badge);
  attach_hooks(view_.get(), std::make_shared<const WebViewHooks>(WebViewHooks{
                                std::move(description.on_navigation),
                                std::move(description.on_new_window),
                                std::move(description.on_download_requested),
                                std::move(description.on_download_finished),
                                std::move(description.open_download),
                                std::move(description.reveal_download),
                            }));
  connect_policies(view_.get());
  connect_page_facilities(environment, description);
  if (environment.identity && !description.service_origin.empty()) {
    connection_ = std::make_unique<ConnectionRecovery>(view_.get(), label_, environment.identity,
                                                       description.service_origin,
                                                       description.service_answer_timeout);
  }

  // Every hook is in place: the first page starts loading now, and the engine starts its web
  // process while the window is built around the view.
  if (!new_window_request_) {
    webkit_web_view_load_uri(view_.get(), initial_uri(description.url).c_str());
  }

  window_ = glib::GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(native_window(), environment.title.c_str());
  build_menu(environment, description);
  build_native_window(description);
  reported_geometry_ = logical_geometry();
  if (new_window_request_) {
    // The engine loads the request itself and says when the page may be shown.
    show_when_ready_ = description.visible;
  } else if (description.visible) {
    gtk_widget_show(window_.get());
  }
}

void GtkWebWindow::build_native_window(const WindowDescription& description) {
  auto size = description.inner_size.value_or(LogicalSize{kDefaultWidth, kDefaultHeight});
  gtk_window_set_default_size(native_window(), logical_pixels(size.width),
                              logical_pixels(size.height));
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The least size of the whole content, the menu's bar included.
  if (description.min_inner_size) {
    gtk_widget_set_size_request(content, logical_pixels(description.min_inner_size->width),
                                logical_pixels(description.min_inner_size->height));
  }
  if (description.position) {
    gtk_window_move(native_window(), logical_pixels(description.position->x),
                    logical_pixels(description.position->y));
  } else {
    gtk_window_set_position(native_window(), GTK_WIN_POS_CENTER);
  }
  gtk_box_pack_start(GTK_BOX(content), menu_->header_bar(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), with_download_bar(view_.get(), controls_->widget()), TRUE,
                     TRUE, 0);
  gtk_widget_show(content);
  gtk_container_add(GTK_CONTAINER(window_.get()), content);
  gtk_widget_show(GTK_WIDGET(view_.get()));
}

void GtkWebWindow::connect_page_facilities(const WindowEnvironment& environment,
                                           const WindowDescription& description) {
  PageControls::Options options;
  // A window opened for a page's request starts empty; its first page is its home.
  if (!new_window_request_) options.home_uri = initial_uri(description.url);
  options.dialog_title = environment.title;
  if (auto facilities = environment.page_facilities) {
    facilities->permissions().connect(view_.get(), description.service_origin);
    options.zoom = facilities->zoom().starting_zoom();
    options.last_find_term = facilities->last_find_term();
    options.on_zoom_changed = [facilities, label = label_](double level) {
      facilities->zoom().zoom_changed(label, level);
    };
  }
  controls_ = std::make_unique<PageControls>(view_.get(), std::move(options));
}

void GtkWebWindow::build_menu(const WindowEnvironment& environment,
                              const WindowDescription& description) {
  AppMenu::Handlers handlers{
      .about =
          [this, product = environment.title, version = environment.version,
           address = description.service_origin] {
            show_about(native_window(), product, version, address);
          },
      .shortcuts = [this] { show_shortcuts(native_window()); },
      .permissions =
          [this, facilities = std::weak_ptr<PageFacilities>(environment.page_facilities)] {
            if (auto alive = facilities.lock()) alive->permissions().show_answers(native_window());
          },
      .toggle_fullscreen = [this] { (void)set_fullscreen_impl(!state_.fullscreen); },
      .minimize = [this] { (void)minimize_impl(); },
      .close = [this] { close_unless_prevented(); },
      .quit =
          [this] {
            if (host_) host_->quit_requested();
          },
      .page =
          [this](PageCommand command) {
            if (controls_) controls_->run(command);
          },
  };
  menu_ = std::make_unique<AppMenu>(native_window(), view_.get(), environment.title,
                                    std::move(handlers));
}

void GtkWebWindow::bring_forward() {
  if (!window_) return;
  (void)show_impl();
  (void)unminimize_impl();
  (void)focus_impl();
}

void GtkWebWindow::connect_signals() {
  GtkWidget* window = window_.get();
  g_signal_connect(window, "delete-event", G_CALLBACK(Callbacks::delete_event), this);
  g_signal_connect(window, "destroy", G_CALLBACK(Callbacks::destroy), this);
  g_signal_connect(window, "key-press-event", G_CALLBACK(Callbacks::key_press), this);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(Callbacks::focus_in), this);
  g_signal_connect(window, "configure-event", G_CALLBACK(Callbacks::configure), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(Callbacks::window_state), this);

  WebKitWebView* view = view_.get();
  g_signal_connect(view, "close", G_CALLBACK(Callbacks::page_close), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(Callbacks::web_process_terminated),
                   this);
  g_signal_connect(view, "load-changed", G_CALLBACK(Callbacks::load_changed), this);
  if (new_window_request_)
    g_signal_connect(view, "ready-to-show", G_CALLBACK(Callbacks::ready_to_show), this);
}

GtkWebWindow::~GtkWebWindow() {
  // The platform's label table holds every window whose native window still exists, so the
  // last reference can only go with a living native window when the application ends, on the
  // main thread.
  if (window_) discard_impl();
}

Result<void> GtkWebWindow::request_state(bool WindowStateFlags::*flag, bool on,
                                         void (*request)(GtkWindow*)) {
  auto requested = state_;
  requested.*flag = on;
  request(native_window());
  // A window on screen reports the change when the window manager has made it; one that is
  // not takes the request at once (GTK applies it when the window is shown).
  if (!gtk_widget_get_mapped(window_.get())) report_changes(requested);
  return {};
}

Result<void> GtkWebWindow::show_impl() {
  // A view for a new-window request is shown once the engine has filled it.
  if (new_window_request_) {
    show_when_ready_ = true;
    return {};
  }
  // Some window managers forget where a hidden window was.
  if (auto position = std::exchange(position_when_hidden_, std::nullopt)) {
    gtk_window_move(native_window(), position->x, position->y);
  }
  gtk_widget_show(window_.get());
  return {};
}

Result<void> GtkWebWindow::hide_impl() {
  if (gtk_widget_get_visible(window_.get())) {
    GdkPoint position{};
    gtk_window_get_position(native_window(), &position.x, &position.y);
    position_when_hidden_ = position;
  }
  gtk_widget_hide(window_.get());
  return {};
}

Result<void> GtkWebWindow::unminimize_impl() {
  return request_state(&WindowStateFlags::minimized, false, gtk_window_deiconify);
}

Result<void> GtkWebWindow::minimize_impl() {
  return request_state(&WindowStateFlags::minimized, true, gtk_window_iconify);
}

Result<void> GtkWebWindow::set_maximized_impl(bool maximized) {
  return request_state(&WindowStateFlags::maximized, maximized,
                       maximized ? gtk_window_maximize : gtk_window_unmaximize);
}

Result<void> GtkWebWindow::set_fullscreen_impl(bool fullscreen) {
  return request_state(&WindowStateFlags::fullscreen, fullscreen,
                       fullscreen ? gtk_window_fullscreen : gtk_window_unfullscreen);
}

Result<void> GtkWebWindow::set_decorations_impl(bool decorated) {
  gtk_window_set_decorated(native_window(), decorated ? TRUE : FALSE);
  if (menu_) menu_->set_decorated(decorated);
  return {};
}

PhysicalSize GtkWebWindow::inner_size_impl() {
  auto geometry = logical_geometry();
  return physical_size(geometry.width, geometry.height, scale());
}

PhysicalPosition GtkWebWindow::outer_position_impl() {
  auto position = logical_position();
  return physical_position(position.x, position.y, scale());
}

double GtkWebWindow::scale_factor_impl() { return scale(); }

Result<void> GtkWebWindow::set_inner_size_impl(PhysicalSize size) {
  const int factor = scale();
  gtk_window_resize(native_window(), logical_length(size.width, factor),
                    logical_length(size.height, factor));
  if (!gtk_widget_get_mapped(window_.get())) report_changes(std::nullopt);
  return {};
}

Result<void> GtkWebWindow::set_outer_position_impl(PhysicalPosition position) {
  const int factor = scale();
  const GdkPoint logical{logical_coordinate(position.x, factor),
                         logical_coordinate(position.y, factor)};
  if (position_when_hidden_) position_when_hidden_ = logical;
  gtk_window_move(native_window(), logical.x, logical.y);
  if (!gtk_widget_get_mapped(window_.get())) report_changes(std::nullopt);
  return {};
}

bool GtkWebWindow::is_decorated_impl() {
  return gtk_window_get_decorated(native_window()) != FALSE;
}

bool GtkWebWindow::is_visible_impl() { return gtk_widget_get_visible(window_.get()) != FALSE; }

bool GtkWebWindow::is_resizable_impl() {
  return gtk_window_get_resizable(native_window()) != FALSE;
}

Result<void> GtkWebWindow::focus_impl() {
  gtk_window_present_with_time(native_window(), focus_timestamp(window_.get()));
  return {};
}

Result<void> GtkWebWindow::load_url_impl(const url::Url& url) {
  webkit_web_view_load_uri(view_.get(), url.href().c_str());
  return {};
}

bool GtkWebWindow::awaits_request(const NewWindowRequest* request) const {
  return request && new_window_request_.get() == request && window_;
}

// What both ways a window ends share, while the window and its view still exist.
void GtkWebWindow::let_go_of_page_parts() {
  cancel_settled_report();
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  menu_.reset();
  controls_.reset();
  connection_.reset();
  destroy_engine_text_views(view_.get());
}

void GtkWebWindow::discard_impl() {
  if (!window_) return;
  let_go_of_page_parts();
  gtk_widget_destroy(window_.get());
  window_.reset();
  view_.reset();
  new_window_request_.reset();
}

bool GtkWebWindow::keeps_open() {
  settle_impl();
  if (!window_) return true;  // a listener of the report closed it
  return close_prevented();
}

void GtkWebWindow::close_unless_prevented() {
  if (!window_ || keeps_open()) return;
  if (window_) gtk_widget_destroy(window_.get());
}

void GtkWebWindow::on_destroyed() {
  // Dropping the label below may release the last reference to this object.
  auto keep_alive = shared_from_this();
  let_go_of_page_parts();
  window_.reset();
  view_.reset();
  new_window_request_.reset();

  report_destroyed();
}

void GtkWebWindow::on_ready_to_show() {
  // window.open's features reach the view's properties only after the view was created, so
  // the geometry the page asked for is applied here rather than when the window was built.
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view_.get()),
                                        &geometry);
  if (geometry.width > 0 && geometry.height > 0) {
    // The page asked for the size of its own area; the menu's bar comes on top of it.
    int bar_height = 0;
    if (GtkWidget* bar = menu_->header_bar(); gtk_widget_get_visible(bar)) {
      gtk_widget_get_preferred_height(bar, nullptr, &bar_height);
    }
    gtk_window_resize(native_window(), geometry.width, geometry.height + bar_height);
  }
  // The engine reports a position the page did not give as 0,0, exactly like a request for
  // 0,0 ("left=0,top=0"), so such a request keeps the window's own placement.
  if (geometry.x != 0 || geometry.y != 0) gtk_window_move(native_window(), geometry.x, geometry.y);
  new_window_request_.reset();
  if (show_when_ready_)
    gtk_window_present_with_time(native_window(), focus_timestamp(window_.get()));
}

void GtkWebWindow::on_web_process_terminated(WebKitWebProcessTerminationReason reason) {
  recover_web_process(view_.get(), label_, reload_budget_, reason);
}

int GtkWebWindow::scale() const { return std::max(1, gtk_widget_get_scale_factor(window_.get())); }

GdkPoint GtkWebWindow::logical_position() const {
  // A hidden window is shown again where it was (see show()).
  if (position_when_hidden_ && !gtk_widget_get_visible(window_.get())) {
    return *position_when_hidden_;
  }
  // With the default gravity this is the frame's top-left corner, the point gtk_window_move
  // places, so a saved position comes back to the same place.
  GdkPoint position{};
  gtk_window_get_position(native_window(), &position.x, &position.y);
  return position;
}

GdkRectangle GtkWebWindow::logical_geometry() const {
  const auto position = logical_position();
  GdkRectangle geometry{position.x, position.y, 0, 0};
  // The content area, without the window manager's frame or client-side decorations.
  gtk_window_get_size(native_window(), &geometry.width, &geometry.height);
  return geometry;
}

void GtkWebWindow::report_changes(std::optional<WindowStateFlags> native_state) {
  if (native_state && *native_state != state_) {
    state_ = *native_state;
    if (menu_) menu_->set_fullscreen(state_.fullscreen);
    report(WindowEvent::state_changed(state_));
    if (!window_) return;  // a listener may have closed the window
  }
  const int factor = scale();
  const auto now = logical_geometry();
  const auto before = std::exchange(reported_geometry_, now);
  if (now.x != before.x || now.y != before.y) {
    report(WindowEvent::moved(physical_position(now.x, now.y, factor)));
    if (!window_) return;
  }
  if (now.width != before.width || now.height != before.height) {
    report(WindowEvent::resized(physical_size(now.width, now.height, factor)));
  }
}

void GtkWebWindow::report_when_settled() {
  // Below the priority of the display's events, so the whole burst is read first.
  if (!settled_report_) {
    settled_report_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, Callbacks::settled, this, nullptr);
  }
}

void GtkWebWindow::report_settled() {
  if (!window_) return;
  GdkWindow* native = gtk_widget_get_window(window_.get());
  std::optional<WindowStateFlags> state;
  if (native && !(gdk_window_get_state(native) & GDK_WINDOW_STATE_WITHDRAWN)) {
    state = flags_of(gdk_window_get_state(native));
  }
  report_changes(state);
}

void GtkWebWindow::settle_impl() {
  if (!settled_report_) return;
  cancel_settled_report();
  report_settled();
}

void GtkWebWindow::cancel_settled_report() {
  if (settled_report_) g_source_remove(std::exchange(settled_report_, 0));
}

void GtkWebWindow::on_window_state(const GdkEventWindowState& event) {
  // Hiding withdraws the window and the window manager drops its states; the window keeps
  // the ones it had and gets them back when shown.
  if (event.new_window_state & GDK_WINDOW_STATE_WITHDRAWN) return;
  // The state at once, so a size that comes with it is read in its light; the geometry
  // once the window manager's burst is over.
  if (const auto state = flags_of(event.new_window_state); state != state_) {
    state_ = state;
    if (menu_) menu_->set_fullscreen(state_.fullscreen);
    report(WindowEvent::state_changed(state_));
  }
  report_when_settled();
}

bool GtkWebWindow::on_key_press(const GdkEventKey& key) {
  if (menu_ && menu_->handle_key(key)) return true;
  if ((key.state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) {
    return controls_ && controls_->handle_key(key);
  }
  switch (gdk_keyval_to_lower(key.keyval)) {
    case GDK_KEY_w:
      close_unless_prevented();
      return true;
    case GDK_KEY_q:
      if (host_) host_->quit_requested();
      return true;
    default:
      return controls_ && controls_->handle_key(key);
  }
}

}  // namespace dovra::platform::gtk
