/*
 * Tests the local web service over real HTTP: page types, headers, recorded requests, reports,
 * queued actions, and stopping and starting again. The fixture starts a fresh service on a free
 * port for each test, and Client sends blocking requests to it from the test's thread. Tests check
 * the Response that came back, what service_.record() kept, or both.
 */
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <string>

#include "tests/web_service/glib_handles.hpp"
#include "tests/web_service/pages.hpp"
#include "tests/web_service/test_service.hpp"

namespace dovra::test_service {
namespace {

using namespace std::chrono_literals;

struct Response {
  guint status = 0;
  std::string body;
  std::string content_type;
  std::string content_disposition;
  std::string set_cookie;
};

std::string response_header(SoupMessage* message, const char* name) {
  const char* value =
      soup_message_headers_get_one(soup_message_get_response_headers(message), name);
  // A header the response lacks reads as an empty string; a std::string must not be built from
  // null.
  return value != nullptr ? value : "";
}

// A plain HTTP client without a cookie jar: cookies are sent only when a test says so.
class Client {
 public:
  Result<Response> get(const std::string& url, const std::string& cookie = "") {
    GObjectHandle<SoupMessage> message(soup_message_new("GET", url.c_str()));
    // With an empty cookie no Cookie header is sent at all.
    if (!cookie.empty()) {
      soup_message_headers_append(soup_message_get_request_headers(message.get()), "Cookie",
                                  cookie.c_str());
    }
    return send(message.get());
  }

  Result<Response> post(const std::string& url, std::string_view json) {
    GObjectHandle<SoupMessage> message(soup_message_new("POST", url.c_str()));
    // g_bytes_new copies the JSON, and the message keeps its own reference, so ours is dropped
    // right away.
    GBytes* body = g_bytes_new(json.data(), json.size());
    soup_message_set_request_body_from_bytes(message.get(), "application/json", body);
    g_bytes_unref(body);
    return send(message.get());
  }

 private:
  // An error result means no HTTP exchange was completed. An answer with status 404 or 500 is
  // still ok(), with the number in Response::status.
  Result<Response> send(SoupMessage* message) {
    GError* raw_error = nullptr;
    GBytes* body = soup_session_send_and_read(session_.get(), message, nullptr, &raw_error);
    if (body == nullptr) {
      const ErrorHandle error(raw_error);
      return make_error(error->message);
    }
    gsize size = 0;
    // g_bytes_get_data may give null for an empty body, hence the fallback below. The bytes are
    // copied into Response before body is released.
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    Response response{
        .status = soup_message_get_status(message),
        .body = std::string(data != nullptr ? data : "", size),
        .content_type = response_header(message, "Content-Type"),
        .content_disposition = response_header(message, "Content-Disposition"),
        .set_cookie = response_header(message, "Set-Cookie"),
    };
    g_bytes_unref(body);
    return response;
  }

  GObjectHandle<SoupSession> session_{soup_session_new()};
};

class TestServiceTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs against a service
  // that did not start.
  void SetUp() override { ASSERT_TRUE(service_.start().ok()); }

  std::string url(std::string_view path) const { return service_.origin() + std::string(path); }

  // Port 0 lets the system choose, so tests do not compete for a fixed port. client_ is declared
  // later and is therefore destroyed first.
  TestService service_{0};
  Client client_;
};

TEST_F(TestServiceTest, ServesEachPageWithItsType) {
  struct Case {
    std::string_view path;
    guint status;
    std::string_view content_type;
  };
  const Case cases[] = {
      {"/icon.svg", 200, "image/svg+xml"},
      {"/app", 200, "text/html; charset=utf-8"},
      {"/app/frame", 200, "text/html; charset=utf-8"},
      {"/app/child", 200, "text/html; charset=utf-8"},
      {"/app/second", 200, "text/html; charset=utf-8"},
      {"/pricing", 200, "text/html; charset=utf-8"},
      {"/elsewhere", 200, "text/html; charset=utf-8"},
      {"/app/files/report.pdf", 200, "application/pdf"},
      {"/nothing-here", 404, "text/plain"},
  };
  for (const Case& c : cases) {
    // Names the path in a failure below, as the cases share the same assertions.
    SCOPED_TRACE(c.path);
    const Result<Response> response = client_.get(url(c.path));
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->content_type, c.content_type);
  }
}

TEST_F(TestServiceTest, AppSetsTheSessionCookieAndTheDownloadIsAnAttachment) {
  const Result<Response> app = client_.get(url("/app"));
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app->set_cookie, "session=abc; Max-Age=86400; Path=/; SameSite=Lax");

  const Result<Response> file = client_.get(url("/app/files/report.pdf"));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->content_disposition, "attachment; filename=\"report.pdf\"");
  EXPECT_EQ(file->body, report_pdf_bytes());
}

TEST_F(TestServiceTest, TheIconCanAnswerWithAnErrorStatus) {
  service_.set_icon_status(500);
  const Result<Response> icon = client_.get(url("/icon.svg"));
  ASSERT_TRUE(icon.ok());
  EXPECT_EQ(icon->status, 500u);
}

TEST_F(TestServiceTest, RecordsMethodHostPathQueryAndCookie) {
  ASSERT_TRUE(client_.get(url("/app?tab=2"), "dovra_shell=linux").ok());

  // The query is split from the path, so the wait looks for "/app" while "tab=2" is checked apart.
  const auto request = service_.record().wait_for_path("/app", 5s);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(request->host, "localhost:" + std::to_string(service_.port()));
  EXPECT_EQ(request->query, "tab=2");
  EXPECT_EQ(request->cookie, "dovra_shell=linux");
}

TEST_F(TestServiceTest, AnswersOnTheOtherSiteAddressToo) {
  ASSERT_TRUE(client_.get(service_.other_origin() + "/elsewhere").ok());

  const auto request = service_.record().wait_for_path("/elsewhere", 5s);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->host, "127.0.0.1:" + std::to_string(service_.port()));
}

TEST_F(TestServiceTest, ComesBackOnTheSamePortAndKeepsItsRecord) {
  const std::uint16_t port = service_.port();
  ASSERT_TRUE(client_.get(url("/icon.svg")).ok());

  service_.stop();
  // A new Client has no connection left open from before, so the failure shows that nothing
  // listens any more.
  EXPECT_FALSE(Client().get(url("/icon.svg")).ok()) << "a stopped service still answered";

  ASSERT_TRUE(service_.start().ok());
  EXPECT_EQ(service_.port(), port);
  ASSERT_TRUE(Client().get(url("/app")).ok());

  const auto requests = service_.record().requests();
  // The request sent while the service was stopped never reached it, so there are two entries, one
  // from before the restart and one from after.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/icon.svg");
  EXPECT_EQ(requests[1].path, "/app");
}

TEST_F(TestServiceTest, ATakenPortIsAnErrorThatNamesIt) {
  // Asks for the port the fixture's service already holds, so start() has to fail.
  TestService second(service_.port());
  const Result<void> started = second.start();
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().message.find(std::to_string(service_.port())), std::string::npos)
      << started.error().message;
}

TEST_F(TestServiceTest, KeepsJsonObjectReportsAndRefusesTheRest) {
  EXPECT_EQ(client_.post(url("/report"), "not json")->status, 400u);
  // Valid JSON, but an array: parsing succeeds and the object check refuses it.
  EXPECT_EQ(client_.post(url("/report"), "[1, 2]")->status, 400u);
  EXPECT_EQ(client_.post(url("/report"), R"({"page":"app","cookie":"a=b"})")->status, 200u);

  const auto report = service_.record().wait_for_page_report("app", 5s);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->body.at("cookie"), "a=b");
  // The two refused posts left no entry.
  EXPECT_EQ(service_.record().report_count(), 1u);
}

TEST_F(TestServiceTest, HandsOutQueuedActionsOneAtATimeInOrder) {
  service_.queue_action("pricing");
  service_.queue_action("download");

  std::vector<std::string> answers;
  // Three polls for two actions: the last finds the queue empty and gets null.
  for (int i = 0; i < 3; ++i) answers.push_back(client_.get(url("/poll"))->body);

  EXPECT_EQ(answers, (std::vector<std::string>{R"({"action":"pricing"})",
                                               R"({"action":"download"})", R"({"action":null})"}));
}

TEST_F(TestServiceTest, WaitingLooksOnlyAtEntriesFromTheGivenIndex) {
  ASSERT_TRUE(client_.get(url("/pricing")).ok());
  ASSERT_TRUE(service_.record().wait_for_path("/pricing", 5s).has_value());

  // The one request sits at index 0, so a search from 1 finds nothing and the full 50 ms pass.
  EXPECT_FALSE(service_.record().wait_for_path("/pricing", 50ms, 1).has_value());
  EXPECT_FALSE(service_.record().wait_for_page_report("app", 50ms).has_value());
}

}  // namespace
}  // namespace dovra::test_service
