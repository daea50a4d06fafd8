/*
 * Downloads run from start to end against an HTTP server inside the test process. The server and
 * the web view share one main loop, so pumping it while waiting moves both sides forward. The
 * window's hooks write down what they are given and answer from fields that a test sets
 * beforehand, such as a refusal or another destination. On top of this base, one group of tests
 * reads and clicks the widgets of the download bar, and another navigates to responses that must
 * turn into downloads.
 */
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/download_indicator.hpp"
#include "tests/unit/platform/gtk/gtk_test_support.hpp"

namespace dovra::platform::gtk::testing {
namespace {

namespace fs = std::filesystem;

// A local HTTP service on the test's main context, answering every path with one response.
class LocalService {
 public:
  LocalService(std::string content_type, std::optional<std::string> disposition)
      : content_type_(std::move(content_type)), disposition_(std::move(disposition)) {
    server_ = soup_server_new(nullptr, nullptr);
    // The path "/" matches every request. The handler is given this object's address, so the
    // service must stay where it was built; the fixture makes it in place inside an optional.
    soup_server_add_handler(server_, "/", respond, this, nullptr);
    GError* error = nullptr;
    // Port 0 lets the system pick a free port, so test runs side by side do not collide. The port
    // chosen is read back from the server's own address below.
    EXPECT_TRUE(soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error));
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    // Both the list and the addresses in it belong to the caller, so both are freed.
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~LocalService() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  static void respond(SoupServer*, SoupServerMessage* message, const char*, GHashTable*,
                      gpointer data) {
    auto* self = static_cast<LocalService*>(data);
    // The body is 28 bytes long, and the bar test expects exactly that size on its lines.
    static constexpr std::string_view body = "%PDF-1.4 not really a report";
    // Without a disposition the header is left out altogether, so the file name has to come from
    // the address.
    if (self->disposition_) {
      soup_message_headers_replace(soup_server_message_get_response_headers(message),
                                   "Content-Disposition", self->disposition_->c_str());
    }
    soup_server_message_set_response(message, self->content_type_.c_str(), SOUP_MEMORY_COPY,
                                     body.data(), body.size());
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  }

  std::string content_type_;
  std::optional<std::string> disposition_;
  SoupServer* server_ = nullptr;
  int port_ = 0;
};

class GtkDownloads : public ::testing::Test {
 protected:
  void SetUp() override {
    // Files left by an earlier test would change the unique names, and the first download would no
    // longer be plain "report.txt".
    fs::remove_all(downloads());
    auto description = hidden_window("downloads", url::parse("about:blank").value());
    description.on_download_requested = [this](DownloadRequested& request) {
      // Recorded before any redirect, so requested_ holds the destination the shell proposed and
      // not the one the hook put in its place.
      requested_.push_back(request);
      if (redirect_) request.destination = *redirect_;
      return allow_;
    };
    description.on_download_finished = [this](const DownloadFinished& finished) {
      finished_.push_back(finished);
    };
    description.open_download = [this](const fs::path& path, auto done) {
      opened_.push_back(path);
      // Opening fails every time, so that the bar has a failure to show; revealing succeeds.
      done(make_error("no application for it"));
    };
    description.reveal_download = [this](const fs::path& path, auto done) {
      revealed_.push_back(path);
      done({});
    };
    auto window = build(std::move(description));
    ASSERT_TRUE(window);
    window_ = *window;
  }

  // Downloads asked for by the shell come from a plain text file of a local service.
  std::string file_url() {
    // Made on first use and then kept, so repeated downloads in one test have the same address.
    // The response tests put in a service of their own instead.
    if (!service_) service_.emplace("text/plain", std::nullopt);
    return service_->url("/files/report.txt");
  }

  void TearDown() override { gtk_widget_destroy(GTK_WIDGET(native_window_of(*window_))); }

  static fs::path downloads() { return home_folder() / "Downloads"; }

  void download(const std::string& url) {
    // Earlier downloads may already have finished, so the wait is for one more than before, not
    // for the first. A refused or failed download counts too, as it is also reported as finished.
    const auto before = finished_.size();
    WebKitDownload* started = webkit_web_view_download_uri(view_of(*window_), url.c_str());
    ASSERT_TRUE(pump_until([&] { return finished_.size() > before; }));
    // The call that starts a download gives the caller a reference, which is held until the
    // download has finished.
    g_object_unref(started);
  }

  bool allow_ = true;
  std::optional<fs::path> redirect_;
  std::vector<DownloadRequested> requested_;
  std::vector<DownloadFinished> finished_;
  std::optional<Window> window_;
  std::optional<LocalService> service_;
  std::vector<fs::path> opened_;
  std::vector<fs::path> revealed_;
};

TEST_F(GtkDownloads, GoToUniqueNamesInTheDownloadsFolder) {
  const auto url = file_url();
  download(url);
  download(url);

  ASSERT_EQ(requested_.size(), 2u);
  EXPECT_EQ(requested_[0].url, url);
  EXPECT_EQ(requested_[0].destination, downloads() / "report.txt");
  // The first file already has the plain name, so the second gets a number before its extension.
  EXPECT_EQ(requested_[1].destination, downloads() / "report (1).txt");
  ASSERT_EQ(finished_.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(finished_[i].url, url);
    EXPECT_TRUE(finished_[i].success);
    EXPECT_EQ(finished_[i].path, requested_[i].destination);
    EXPECT_TRUE(fs::is_regular_file(requested_[i].destination));
  }
}

TEST_F(GtkDownloads, GoWhereTheHookSends) {
  redirect_ = home_folder() / "elsewhere.txt";
  download(file_url());
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_TRUE(finished_[0].success);
  EXPECT_EQ(finished_[0].path, *redirect_);
  EXPECT_TRUE(fs::is_regular_file(*redirect_));
  // The folder first proposed must be left without a file, not even an empty one.
  EXPECT_FALSE(fs::exists(downloads() / "report.txt"));
}

TEST_F(GtkDownloads, RefusedByTheHookFinishUnsuccessfully) {
  allow_ = false;
  download(file_url());
  ASSERT_EQ(requested_.size(), 1u);
  ASSERT_EQ(finished_.size(), 1u);
  // A refusal is still reported to the finished hook, as a failure; without that report the wait
  // in download() would run out.
  EXPECT_FALSE(finished_[0].success);
  EXPECT_FALSE(fs::exists(downloads() / "report.txt"));
}

// Adds the widget itself and then goes down into its children in order, so a parent comes before
// what it holds. A widget that is no container ends its branch.
void collect_named(GtkWidget* widget, const char* name, std::vector<GtkWidget*>& found) {
  if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) found.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child != nullptr; child = child->next) {
    collect_named(static_cast<GtkWidget*>(child->data), name, found);
  }
  // Frees the list only; the children still belong to their container.
  g_list_free(children);
}

// The widgets of that name under `root`, in the order they are laid out.
std::vector<GtkWidget*> named(GtkWidget* root, const char* name) {
  std::vector<GtkWidget*> found;
  collect_named(root, name, found);
  return found;
}

// Null when the name is missing and also when it occurs more than once, so a line with a doubled
// part does not pass unnoticed.
GtkWidget* part(GtkWidget* line, const char* name) {
  const auto found = named(line, name);
  return found.size() == 1 ? found[0] : nullptr;
}

std::string text_of(GtkWidget* label) { return gtk_label_get_text(GTK_LABEL(label)); }

// The bar at the window's bottom: a line per download, its buttons handing the saved file to
// the window's hooks.
class GtkDownloadBar : public GtkDownloads {
 protected:
  std::vector<GtkWidget*> lines() {
    return named(GTK_WIDGET(native_window_of(*window_)), kDownloadRowName);
  }
};

TEST_F(GtkDownloadBar, ShowsEachDownloadWithItsSizeAndHandsTheSavedFileOn) {
  EXPECT_TRUE(lines().empty());
  download(file_url());
  download(file_url());

  const auto shown = lines();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(text_of(part(shown[0], kDownloadTitleName)), "report.txt");
  EXPECT_EQ(text_of(part(shown[1], kDownloadTitleName)), "report (1).txt");
  // Looked up while a line still exists, since the lines are gone by the time the bar is checked
  // again at the end of the test.
  auto* bar = gtk_widget_get_ancestor(shown[0], GTK_TYPE_REVEALER);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(gtk_revealer_get_reveal_child(GTK_REVEALER(bar)));
  for (auto* line : shown) {
    EXPECT_EQ(text_of(part(line, kDownloadStatusName)), "28 bytes");
    // A finished download can no longer be cancelled, so that button gives way to the ones for
    // opening and revealing.
    EXPECT_FALSE(gtk_widget_get_visible(part(line, kDownloadCancelName)));
    EXPECT_TRUE(gtk_widget_get_visible(part(line, kDownloadOpenName)));
    EXPECT_TRUE(gtk_widget_get_visible(part(line, kDownloadRevealName)));
  }

  // One button is pressed on the second line and the other on the first, so a button that acted on
  // the wrong line's file would be caught.
  gtk_button_clicked(GTK_BUTTON(part(shown[1], kDownloadOpenName)));
  gtk_button_clicked(GTK_BUTTON(part(shown[0], kDownloadRevealName)));
  EXPECT_EQ(opened_, std::vector<fs::path>{downloads() / "report (1).txt"});
  EXPECT_EQ(revealed_, std::vector<fs::path>{downloads() / "report.txt"});
  // A failure to open is told on the line.
  EXPECT_EQ(text_of(part(shown[1], kDownloadStatusName)), "Could not open report (1).txt");

  // Closing the lines hides the bar.
  for (auto* line : shown) gtk_button_clicked(GTK_BUTTON(part(line, kDownloadCloseName)));
  EXPECT_TRUE(lines().empty());
  EXPECT_FALSE(gtk_revealer_get_reveal_child(GTK_REVEALER(bar)));
}

TEST_F(GtkDownloadBar, SaysSoWhenADownloadFails) {
  // The hook allows the download but sends it to a folder that does not exist, so it fails on
  // writing the file and not by a refusal.
  redirect_ = home_folder() / "no-such-folder" / "elsewhere.txt";
  download(file_url());
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_FALSE(finished_[0].success);
  const auto shown = lines();
  ASSERT_EQ(shown.size(), 1u);
  // The title names the file the hook chose, not the "report.txt" first proposed.
  EXPECT_EQ(text_of(part(shown[0], kDownloadTitleName)), "Download failed: elsewhere.txt");
  EXPECT_FALSE(gtk_widget_get_visible(part(shown[0], kDownloadOpenName)));
  EXPECT_FALSE(gtk_widget_get_visible(part(shown[0], kDownloadCancelName)));
  EXPECT_TRUE(gtk_widget_get_visible(part(shown[0], kDownloadCloseName)));
}

// Responses a page navigates to become downloads when they are attachments or cannot be shown.
struct ResponseCase {
  // Becomes the last part of the test's name, where googletest takes only letters, digits and
  // underscores.
  const char* name;
  const char* content_type;
  std::optional<std::string> disposition;
  const char* saved_as;
};

class GtkResponseDownloads : public GtkDownloads,
                             public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(GtkResponseDownloads, BecomeDownloads) {
  service_.emplace(GetParam().content_type, GetParam().disposition);
  const auto url = service_->url("/files/report");
  // An ordinary navigation, with no call that asks for a download: the response alone makes it
  // one.
  ASSERT_TRUE(window_->load_url(url::parse(url).value()));
  ASSERT_TRUE(pump_until([&] { return !finished_.empty(); }));

  ASSERT_EQ(requested_.size(), 1u);
  EXPECT_EQ(requested_[0].url, url);
  // The address ends in "report" in both cases. The attachment is saved as "report.pdf", the name
  // in its header; the other response has no such header and keeps "report".
  EXPECT_EQ(requested_[0].destination, downloads() / GetParam().saved_as);
  EXPECT_TRUE(finished_[0].success);
  EXPECT_TRUE(fs::is_regular_file(downloads() / GetParam().saved_as));
}

INSTANTIATE_TEST_SUITE_P(
    Responses, GtkResponseDownloads,
    ::testing::Values(ResponseCase{"attachment", "text/plain",
                                   "attachment; filename=\"report.pdf\"", "report.pdf"},
                      ResponseCase{"unshowable_type", "application/x-dovra-test", std::nullopt,
                                   "report"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace dovra::platform::gtk::testing
