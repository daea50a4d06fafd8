/*
 * Answers the test service's HTTP requests and records them. respond() records a request first,
 * then either parks it, if its path is on hold, or passes it to answer(), which picks a page,
 * file, redirect or status by path. Parked messages wait paused, each with a reference, until
 * release() has them answered on the server thread or drop_held() lets them go. held_mutex_ guards
 * the held paths, the parked messages and the server context. Two downloads bypass send() and fill
 * the response body themselves: one stops after its first part, the other is fed by a timer.
 */
#include "tests/web_service/site.hpp"

#include <string>
#include <string_view>

#include "tests/web_service/pages.hpp"

namespace dovra::test_service {

namespace {

// Tests restart the shell and expect this cookie to come back with its first request.
// Where the hostile redirects point: a file no web page may read.
constexpr const char* kLocalFile = "file:///etc/passwd";

// Max-Age makes the cookie persistent for 86400 seconds, which is 24 hours; without it a client
// would drop the cookie when its session ends.
constexpr const char* kSessionCookie = "session=abc; Max-Age=86400; Path=/; SameSite=Lax";

void send(SoupServerMessage* message, guint status, const char* content_type,
          std::string_view content) {
  soup_server_message_set_status(message, status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  // Every request must reach the service, or the record would miss it.
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  // Copied, so content may be a temporary that ends with the caller.
  soup_server_message_set_response(message, content_type, SOUP_MEMORY_COPY, content.data(),
                                   content.size());
}

void redirect(SoupServerMessage* message, const char* location) {
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Location",
                               location);
  send(message, SOUP_STATUS_FOUND, "text/plain", "");
}

void send_html(SoupServerMessage* message, std::string_view html) {
  send(message, SOUP_STATUS_OK, "text/html; charset=utf-8", html);
}

// Starts an answer that the engine saves as a file of that name.
SoupMessageHeaders* start_attachment(SoupServerMessage* message, const char* name,
                                     const char* content_type) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_replace(headers, "Content-Disposition",
                               (std::string("attachment; filename=\"") + name + "\"").c_str());
  soup_message_headers_replace(headers, "Content-Type", content_type);
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  return headers;
}

std::string header(SoupServerMessage* message, const char* name) {
  const char* value =
      soup_message_headers_get_one(soup_server_message_get_request_headers(message), name);
  return value != nullptr ? value : "";
}

}  // namespace

void ActionQueue::push(std::string action) {
  std::lock_guard lock(mutex_);
  actions_.push_back(std::move(action));
}

// Takes the oldest action out, so each is handed over once: after pushes of "a" and "b" the calls
// give "a", "b", then nullopt.
std::optional<std::string> ActionQueue::pop() {
  std::lock_guard lock(mutex_);
  if (actions_.empty()) return std::nullopt;
  std::string action = std::move(actions_.front());
  actions_.pop_front();
  return action;
}

Site::Site(ServiceRecord& record, ActionQueue& actions, Clock::time_point started)
    : record_(record), actions_(actions), started_(started) {}

void Site::respond(SoupServerMessage* message) {
  // Recorded before the hold is checked, so a test can wait for a request to arrive while its
  // answer is still held back.
  record_request(message);
  if (held_back(message)) return;
  answer(message);
}

// Affects requests that arrive from now on. One release() ends the hold, however often the path
// was added.
void Site::hold(std::string path) {
  std::lock_guard lock(held_mutex_);
  held_paths_.insert(std::move(path));
}

void Site::release(const std::string& path) {
  // Filled under the lock but used after it is let go: g_main_context_invoke_full may run the
  // callback at once on this thread, and answer() can lock held_mutex_ again through
  // send_first_part().
  std::vector<SoupServerMessage*> waiting;
  GMainContext* context = nullptr;
  {
    std::lock_guard lock(held_mutex_);
    // Erased under the same lock that takes the messages, so no request can be parked in between
    // and left behind.
    held_paths_.erase(path);
    if (auto found = held_requests_.find(path); found != held_requests_.end()) {
      waiting = std::move(found->second);
      held_requests_.erase(found);
    }
    context = server_context_;
  }
  if (waiting.empty() || context == nullptr) return;
  struct Release {
    Site* site;
    std::vector<SoupServerMessage*> messages;
  };
  // Answered on the server thread, where the messages live.
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* release = static_cast<Release*>(data);
        for (SoupServerMessage* message : release->messages) {
          // Calls answer() and not respond(), which would record the request a second time.
          release->site->answer(message);
          soup_server_message_unpause(message);
          g_object_unref(message);
        }
        return G_SOURCE_REMOVE;
      },
      new Release{this, std::move(waiting)},
      [](gpointer data) { delete static_cast<Release*>(data); });
}

std::size_t Site::held_count(const std::string& path) {
  std::lock_guard lock(held_mutex_);
  const auto found = held_requests_.find(path);
  return found == held_requests_.end() ? 0 : found->second.size();
}

// Gives up the parked messages unanswered. Clearing server_context_ keeps a later release() from
// posting to a context that may be gone; held_paths_ stays, so the holds remain in force.
void Site::drop_held() {
  std::lock_guard lock(held_mutex_);
  for (auto& [path, messages] : held_requests_) {
    for (SoupServerMessage* message : messages) g_object_unref(message);
  }
  held_requests_.clear();
  server_context_ = nullptr;
}

bool Site::held_back(SoupServerMessage* message) {
  const std::string path = g_uri_get_path(soup_server_message_get_uri(message));
  std::lock_guard lock(held_mutex_);
  // Runs on the server thread, whose default context is the one release() needs later. It is
  // stored for each request, held or not.
  server_context_ = g_main_context_get_thread_default();
  if (!held_paths_.contains(path)) return false;
  // Without the pause libsoup would send the response as soon as the handler returns.
  soup_server_message_pause(message);
  held_requests_[path].push_back(SOUP_SERVER_MESSAGE(g_object_ref(message)));
  return true;
}

// The order of the checks matters: exact /app/... paths come before the prefix test near the end,
// which would otherwise answer them with the app page. A GET of /report matches nothing and ends
// in the 404.
void Site::answer(SoupServerMessage* message) {
  const std::string_view method = soup_server_message_get_method(message);
  const std::string_view path = g_uri_get_path(soup_server_message_get_uri(message));

  if (path == "/report" && method == "POST") return receive_report(message);
  if (path == "/poll") return answer_poll(message);
  if (path == "/") return send_html(message, index_page());
  if (path == "/icon.svg") return send(message, icon_status_, "image/svg+xml", icon_svg());
  // Tested before the plain /app case, so that the flag replaces the app page and its cookie with
  // a redirect.
  if (path == "/app/to-local-file" || (path == "/app" && app_redirects_to_local_file_)) {
    return redirect(message, kLocalFile);
  }
  // A hostile or broken service: a page that redirects to itself for ever.
  if (path == "/app/loop") return redirect(message, "/app/loop");
  if (path == "/app") {
    soup_message_headers_append(soup_server_message_get_response_headers(message), "Set-Cookie",
                                kSessionCookie);
    return send_html(message, app_page());
  }
  if (path == "/app/frame") return send_html(message, app_frame_page());
  if (path == "/app/child") return send_html(message, child_page());
  if (path == "/app/second") return send_html(message, second_page());
  if (path == "/app/files/report.pdf") {
    soup_message_headers_replace(soup_server_message_get_response_headers(message),
                                 "Content-Disposition", "attachment; filename=\"report.pdf\"");
    return send(message, SOUP_STATUS_OK, "application/pdf", report_pdf_bytes());
  }
  // A download that never ends: the first part of report.pdf, then nothing more.
  if (path == "/app/files/stalled.pdf") return send_first_part(message);
  if (path == "/app/files/large.bin") return send_slowly(message);
  if (path == "/app/files/long-name") {
    std::string encoded;
    // Percent-encodes the bytes outside ASCII, as filename* needs: "é" is C3 A9 in UTF-8 and
    // becomes %C3%A9. The 454 bytes grow to 150 * 6 + 154 = 1054 characters. unsigned char keeps
    // the shift below from working on a negative value.
    for (const unsigned char c : long_file_name()) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      if (c < 0x80) {
        encoded += static_cast<char>(c);
      } else {
        encoded += {'%', kHex[c >> 4], kHex[c & 0xF]};
      }
    }
    soup_message_headers_replace(soup_server_message_get_response_headers(message),
                                 "Content-Disposition",
                                 ("attachment; filename*=UTF-8''" + encoded).c_str());
    return send(message, SOUP_STATUS_OK, "application/pdf", report_pdf_bytes());
  }
  // Shown inline unless the link that asks for it carries the download attribute.
  if (path == "/files/notes.txt") return send(message, SOUP_STATUS_OK, "text/plain", notes_text());
  if (path == "/pricing") return send_html(message, pricing_page());
  if (path == "/elsewhere") return send_html(message, elsewhere_page());
  // The app's own pages (/app/inbox, ...): links into the app land on the app page.
  if (path.starts_with("/app/")) return send_html(message, app_page());
  send(message, SOUP_STATUS_NOT_FOUND, "text/plain", "not found\n");
}

void Site::send_first_part(SoupServerMessage* message) {
  SoupMessageHeaders* headers = start_attachment(message, "report.pdf", "application/pdf");
  soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
  const std::string part(64 * 1024, 'x');
  soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY,
                           part.data(), part.size());
  // Kept, unfinished, until the service stops.
  std::lock_guard lock(held_mutex_);
  held_requests_["stalled"].push_back(SOUP_SERVER_MESSAGE(g_object_ref(message)));
}

namespace {

constexpr std::size_t kSlowChunkBytes = 128 * 1024;
constexpr guint kSlowTickMs = 125;  // 64 chunks of 128 KiB: about eight seconds

// State of one slow download, owned by its timer source. The timer and the "finished" handler both
// run on the server thread, so it needs no lock.
struct Trickle {
  SoupServerMessage* message;
  std::size_t sent = 0;
  bool over = false;  // the client went away
  gulong finished_handler = 0;
};

gboolean send_next_chunk(gpointer data) {
  auto& trickle = *static_cast<Trickle*>(data);
  if (trickle.over) return G_SOURCE_REMOVE;
  // Each chunk repeats one letter taken from the offset: 0 gives 'a', 131072 gives 'g' (remainder
  // 6), 262144 gives 'm'.
  const std::string chunk(kSlowChunkBytes, static_cast<char>('a' + trickle.sent % 26));
  SoupMessageBody* body = soup_server_message_get_response_body(trickle.message);
  soup_message_body_append(body, SOUP_MEMORY_COPY, chunk.data(), chunk.size());
  trickle.sent += chunk.size();
  // Has to come before the unpause, so that the last chunk, which brings sent to 8388608, goes out
  // with the end of the body marked.
  if (trickle.sent >= kLargeFileBytes) soup_message_body_complete(body);
  soup_server_message_unpause(trickle.message);
  return trickle.sent >= kLargeFileBytes ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

}  // namespace

void Site::send_slowly(SoupServerMessage* message) {
  SoupMessageHeaders* headers = start_attachment(message, "large.bin", "application/octet-stream");
  // The length is promised up front, so the chunks must add up to it exactly: 64 * 131072 =
  // 8388608.
  soup_message_headers_set_content_length(headers, kLargeFileBytes);
  auto* trickle = new Trickle{.message = SOUP_SERVER_MESSAGE(g_object_ref(message))};
  trickle->finished_handler =
      g_signal_connect(message, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
                         static_cast<Trickle*>(data)->over = true;
                       }),
                       trickle);
  soup_server_message_pause(message);
  GSource* source = g_timeout_source_new(kSlowTickMs);
  g_source_set_callback(source, send_next_chunk, trickle, [](gpointer data) {
    auto* ended = static_cast<Trickle*>(data);
    // Disconnected before the delete, because the handler holds a pointer to this Trickle.
    g_signal_handler_disconnect(ended->message, ended->finished_handler);
    g_object_unref(ended->message);
    delete ended;
  });
  g_source_attach(source, g_main_context_get_thread_default());
  g_source_unref(source);
}

void Site::record_request(SoupServerMessage* message) {
  GUri* uri = soup_server_message_get_uri(message);
  const char* query = g_uri_get_query(uri);
  record_.add(RecordedRequest{
      .method = soup_server_message_get_method(message),
      .host = header(message, "Host"),
      .path = g_uri_get_path(uri),
      .query = query != nullptr ? query : "",
      .cookie = header(message, "Cookie"),
      .since_start = Clock::now() - started_,
  });
}

void Site::receive_report(SoupServerMessage* message) {
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  const std::string_view text(body->data != nullptr ? body->data : "",
                              static_cast<std::size_t>(body->length));
  // With exceptions turned off by the last argument, bad JSON comes back as a discarded value,
  // which the next check turns into a 400.
  nlohmann::json report = nlohmann::json::parse(text, nullptr, false);
  if (report.is_discarded() || !report.is_object()) {
    return send(message, SOUP_STATUS_BAD_REQUEST, "text/plain", "a report is a JSON object\n");
  }
  record_.add(PageReport{.body = std::move(report), .since_start = Clock::now() - started_});
  send(message, SOUP_STATUS_OK, "text/plain", "");
}

void Site::answer_poll(SoupServerMessage* message) {
  const std::optional<std::string> action = actions_.pop();
  // An empty queue is answered with {"action":null}, so both answers have the same shape.
  const nlohmann::json answer = {{"action", action ? nlohmann::json(*action) : nullptr}};
  send(message, SOUP_STATUS_OK, "application/json", answer.dump());
}

}  // namespace dovra::test_service
