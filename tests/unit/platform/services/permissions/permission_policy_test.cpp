/*
 * Checks the rules that turn a permission request into allow, deny or ask, and the wording shown
 * to people. decide_permission takes the service's origin, the request and the remembered answers,
 * and is run over a table of requests, once with those answers and once with none. remember_answer
 * fills the same map, so its effect is read back through decide_permission. The remaining tests
 * cover kind names, query names, the text of a question and the display of origins.
 */
#include "platform/services/permissions/permission_policy.hpp"

#include <gtest/gtest.h>

namespace dovra::platform::permissions {
namespace {

constexpr std::string_view kService = "https://svc.example";

TEST(PermissionPolicy, OnlyTheServiceTopFrameIsEverAskedOrAllowed) {
  using K = PermissionKind;
  const RememberedAnswers remembered{
      {"https://svc.example",
       {{K::notifications, Answer::allow},
        {K::camera, Answer::deny},
        {K::microphone, Answer::allow}}},
      // A grant for another origin (an older app URL, or a hand-edited file) counts for nothing.
      {"https://other.example", {{K::notifications, Answer::allow}}},
  };
  struct Case {
    std::string name;
    PermissionAsk ask;
    Verdict verdict;
  };
  // Origin, frame and an empty request are settled before remembered answers count, so a stored
  // grant for other.example still gives deny. For several kinds, one refusal outweighs a grant:
  // microphone allowed with camera denied is deny. Microphone allowed with pointer lock unanswered
  // is ask, because a grant has to cover the whole request.
  const Case cases[] = {
      {"remembered grant", {"https://svc.example", true, {K::notifications}}, Verdict::allow},
      {"remembered refusal", {"https://svc.example", true, {K::camera}}, Verdict::deny},
      {"never answered", {"https://svc.example", true, {K::geolocation}}, Verdict::ask},
      {"one of two refused",
       {"https://svc.example", true, {K::microphone, K::camera}},
       Verdict::deny},
      {"one of two unknown",
       {"https://svc.example", true, {K::microphone, K::pointer_lock}},
       Verdict::ask},
      {"a frame of the service", {"https://svc.example", false, {K::notifications}}, Verdict::deny},
      {"another origin, granted in the file",
       {"https://other.example", true, {K::notifications}},
       Verdict::deny},
      {"another origin, never answered",
       {"https://evil.example", true, {K::geolocation}},
       Verdict::deny},
      {"http twin of the service", {"http://svc.example", true, {K::notifications}}, Verdict::deny},
      {"service with a port",
       {"https://svc.example:8443", true, {K::notifications}},
       Verdict::deny},
      {"opaque origin", {"null", true, {K::notifications}}, Verdict::deny},
      {"unknown origin", {"", true, {K::notifications}}, Verdict::deny},
      {"nothing asked", {"https://svc.example", true, {}}, Verdict::deny},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decide_permission(kService, c.ask, remembered), c.verdict);
    // With nothing remembered, the service's top frame is asked and everyone else denied.
    const bool service_top = c.ask.origin == kService && c.ask.top_frame && !c.ask.kinds.empty();
    // For example, the remembered refusal of the camera turns into ask here, while a request with
    // no kinds stays at deny.
    EXPECT_EQ(decide_permission(kService, c.ask, {}), service_top ? Verdict::ask : Verdict::deny);
  }
}

TEST(PermissionPolicy, WithoutAServiceOriginEverythingIsDenied) {
  // Browsers write an opaque origin as the text null. Were the service's origin also null, plain
  // equality would match unrelated pages, so equal strings are not enough for this value.
  const PermissionAsk ask{"null", true, {PermissionKind::notifications}};
  EXPECT_EQ(decide_permission("", {"", true, {PermissionKind::notifications}}, {}), Verdict::deny);
  EXPECT_EQ(decide_permission("null", ask, {}), Verdict::deny);
}

TEST(PermissionPolicy, AnAnswerIsRememberedForEveryKindAsked) {
  RememberedAnswers remembered;
  const PermissionAsk both{
      "https://svc.example", true, {PermissionKind::camera, PermissionKind::microphone}};
  remember_answer(remembered, both, Answer::allow);
  EXPECT_EQ(decide_permission(kService, both, remembered), Verdict::allow);
  EXPECT_EQ(decide_permission(kService, {"https://svc.example", true, {PermissionKind::camera}},
                              remembered),
            Verdict::allow);
  // Replaces the microphone's answer and leaves the camera's at allow; the pair is then denied
  // because of the one refusal.
  remember_answer(remembered, {"https://svc.example", true, {PermissionKind::microphone}},
                  Answer::deny);
  EXPECT_EQ(decide_permission(kService, both, remembered), Verdict::deny);
}

TEST(PermissionPolicy, KindNamesRoundTrip) {
  // The kinds are listed by hand, so a new one has to be added here before its name and purpose
  // are checked.
  for (auto kind :
       {PermissionKind::notifications, PermissionKind::geolocation, PermissionKind::camera,
        PermissionKind::microphone, PermissionKind::screen_sharing, PermissionKind::clipboard_read,
        PermissionKind::media_keys, PermissionKind::pointer_lock, PermissionKind::device_info}) {
    EXPECT_EQ(kind_from_name(kind_name(kind)), kind) << kind_name(kind);
    EXPECT_FALSE(kind_purpose(kind).empty());
  }
  // Names match by exact case, so the capital N makes this one unknown.
  EXPECT_EQ(kind_from_name("Notifications"), std::nullopt);
}

TEST(PermissionPolicy, TheQuestionNamesEveryPurpose) {
  using K = PermissionKind;
  EXPECT_EQ(purposes({K::camera}), "use your camera");
  // Two purposes are joined by and alone; with three, a comma comes in between the first two.
  EXPECT_EQ(purposes({K::camera, K::microphone}), "use your camera and use your microphone");
  EXPECT_EQ(purposes({K::geolocation, K::camera, K::microphone}),
            "know your location, use your camera and use your microphone");
}

TEST(PermissionPolicy, QueriesOfKindsTheShellDecidesAreAnsweredByIt) {
  EXPECT_EQ(kind_of_query("clipboard-read"), PermissionKind::clipboard_read);
  EXPECT_EQ(kind_of_query("notifications"), PermissionKind::notifications);
  // Names the engine answers itself.
  EXPECT_EQ(kind_of_query("persistent-storage"), std::nullopt);
  // The shell has a screen_sharing kind, yet a query by this name is still not mapped to it.
  EXPECT_EQ(kind_of_query("screen-sharing"), std::nullopt);
}

TEST(PermissionPolicy, OriginsReadAsAPersonWouldReadThem) {
  // The https scheme is dropped for display but a port is kept, since it is part of what tells two
  // origins apart.
  EXPECT_EQ(readable_origin("https://app.dovra.example"), "app.dovra.example");
  EXPECT_EQ(readable_origin("https://app.dovra.example:8443"), "app.dovra.example:8443");
  // An unencrypted origin keeps its scheme, so the list shows it for what it is.
  EXPECT_EQ(readable_origin("http://localhost:47600"), "http://localhost:47600");
  EXPECT_EQ(kind_label(PermissionKind::geolocation), "Location");
}

}  // namespace
}  // namespace dovra::platform::permissions
