/*
 * Pins down which page may call which command. The tests start from the built-in data, checking
 * the permissions named for each service and that the built-in tables grant none of them.
 * Hand-made tables then exercise the lookup: grants, denials and the glob patterns they are
 * matched with. The last tests put the access control behind a command dispatcher and check the
 * text a page receives, and that the gate can be asked again from inside a reply.
 */
#include "config/access_control.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "config/builtin_config.hpp"
#include "platform/services/page_commands.hpp"

namespace dovra::config {
namespace {

using platform::PageOrigin;

constexpr const char* kServicePage = "https://svc.example/app";
constexpr const char* kBuiltinPage = "dovra-shell://shell/index.html";
constexpr const char* kServiceOrigin = "https://svc.example";
constexpr const char* kBuiltinOrigin = "dovra-shell://shell";

// The origin and the address are separate inputs and nothing here ties them together, so a local
// requester has to be given the built-in page explicitly; the default address is the service's
// page.
AccessRequester requester(PageOrigin origin, const char* url = kServicePage,
                          const char* window = "main", const char* web_view = "main") {
  return {.window_label = window, .web_view_label = web_view, .origin = origin, .page_url = url};
}

TEST(ServicePermissions, EachServiceNamesAnAllowAndADenyPerCommandAndAnEmptyDefault) {
  // Written out by hand on purpose: comparing against the code's own table alone would let a
  // command be added or dropped unnoticed. The order within a service counts too, because the
  // permissions below are located by position.
  const std::map<std::string, std::vector<std::string>> offered = {
      {"deep-link", {"get_current", "is_registered", "register", "unregister"}},
      {"dialog", {"message", "open", "save"}},
      {"log", {"log"}},
      {"opener", {"open_url", "reveal_item_in_dir", "open_path"}},
      {"single-instance", {}},
      {"updater", {"check", "download", "install", "download_and_install"}},
      {"window-state", {"filename", "restore_state", "save_window_state"}},
  };
  const auto config = BuiltinConfig::create();
  ASSERT_TRUE(config.ok());
  const auto& all = config->service_permissions();
  // Equal sizes plus the contains check in the loop catch both a missing service and an unexpected
  // one.
  ASSERT_EQ(all.size(), offered.size());
  for (const auto& service : all) {
    SCOPED_TRACE(service.service);
    ASSERT_TRUE(offered.contains(service.service));
    const auto& commands = offered.at(service.service);
    EXPECT_EQ(platform::page_commands_of(service.service), commands);
    // Permissions come in allow and deny pairs in command order. For "dialog" the three commands
    // give six entries, and "open", at index 1, has its allow at 2 and its deny at 3. The size is
    // asserted first because the loop indexes without further checks.
    ASSERT_EQ(service.permissions.size(), 2 * commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const auto& allow = service.permissions[2 * i];
      const auto& deny = service.permissions[2 * i + 1];
      EXPECT_EQ(allow.identifier, service.service + ":allow-" + commands[i]);
      EXPECT_EQ(allow.allow, std::vector<std::string>{commands[i]});
      EXPECT_TRUE(allow.deny.empty());
      EXPECT_EQ(deny.identifier, service.service + ":deny-" + commands[i]);
      EXPECT_EQ(deny.deny, std::vector<std::string>{commands[i]});
      EXPECT_TRUE(deny.allow.empty());
    }
    // Naming a permission must not grant it: a service's default set stays empty.
    EXPECT_TRUE(service.default_set.empty());
  }
}

// Looks up every offered command for a local and a remote page, so a grant slipping into the
// built-in tables fails here even if the emptiness checks were relaxed.
TEST(AccessTables, TheBuiltInTablesAreEmptyAndGrantNothingToAnyPage) {
  const auto config = BuiltinConfig::create();
  ASSERT_TRUE(config.ok());
  const auto& tables = config->access_tables();
  EXPECT_TRUE(tables.grants.empty());
  EXPECT_TRUE(tables.denials.empty());
  EXPECT_TRUE(tables.scopes.empty());
  EXPECT_TRUE(tables.service_scopes.empty());
  EXPECT_FALSE(tables.app_manifest);
  for (const auto& service : config->service_permissions()) {
    for (const auto& command : platform::page_commands_of(service.service)) {
      // Commands of a service are keyed as "plugin:service|command", for example
      // "plugin:dialog|open"; a command outside any service, such as "greet" below, is looked up
      // by its bare name.
      const std::string name = "plugin:" + service.service + "|" + command;
      EXPECT_FALSE(look_up_access(tables, name, requester(PageOrigin::local, kBuiltinPage)));
      EXPECT_FALSE(look_up_access(tables, name, requester(PageOrigin::remote)));
    }
  }
  EXPECT_FALSE(look_up_access(tables, "greet", requester(PageOrigin::local, kBuiltinPage)));
}

TEST(AccessLookup, GrantsMatchOriginWindowAndWebViewAndADenialWinsOverThem) {
  AccessTables tables;
  // Covers the service's remote pages in the main window and in windows named "child-...", but has
  // no local pages.
  const GrantTarget service_pages{.remote_urls = {"https://svc.example/*"},
                                  .windows = {"main", "child-*"},
                                  .web_views = {"*"},
                                  .scope = 7};
  // The counterpart for the built-in page: local pages, main window only, and no remote addresses.
  // The two targets don't overlap, so a matching request for "plugin:log|log" finds one grant and
  // not two.
  const GrantTarget builtin_pages{.local_pages = true, .windows = {"main"}, .web_views = {"main"}};
  tables.grants["plugin:log|log"] = {service_pages, builtin_pages};
  tables.grants["plugin:dialog|open"] = {service_pages};
  // This denial accepts any remote address but just one character after "child-". Window "child-1"
  // is therefore denied although "child-*" grants it, while "child-12" keeps its grant.
  tables.denials["plugin:dialog|open"] = {
      GrantTarget{.remote_urls = {"*"}, .windows = {"child-?"}, .web_views = {"*"}}};

  struct Case {
    const char* command;
    AccessRequester who;
    std::size_t grants;  // 0: nothing found
  };
  // Each row changes one thing from a request that succeeds. The built-in page in "child-1" gets
  // nothing, since its own target names only "main" and the target that allows child windows
  // doesn't cover local pages.
  const Case cases[] = {
      {"plugin:log|log", requester(PageOrigin::remote), 1},
      {"plugin:log|log", requester(PageOrigin::local, kBuiltinPage), 1},
      {"plugin:log|log", requester(PageOrigin::local, kBuiltinPage, "child-1"), 0},
      {"plugin:log|log", requester(PageOrigin::remote, "https://other.example/app"), 0},
      // A look-alike host is not the service.
      {"plugin:log|log", requester(PageOrigin::remote, "https://svc.example.evil/"), 0},
      {"plugin:log|log", requester(PageOrigin::remote, kServicePage, "child-12"), 1},
      {"plugin:log|log", requester(PageOrigin::remote, kServicePage, "other"), 0},
      {"plugin:dialog|open", requester(PageOrigin::remote), 1},
      {"plugin:dialog|open", requester(PageOrigin::remote, kServicePage, "child-1"), 0},
      {"plugin:dialog|open", requester(PageOrigin::remote, kServicePage, "child-12"), 1},
      {"plugin:dialog|save", requester(PageOrigin::remote), 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.command) + " " + std::string(test.who.page_url) + " " +
                 std::string(test.who.window_label));
    const auto found = look_up_access(tables, test.command, test.who);
    // No result counts as 0 here, so the table can state refusals and numbers of grants in one
    // column.
    EXPECT_EQ(found ? found->size() : 0, test.grants);
  }
}

TEST(AccessLookup, GlobPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // A "*" may stand for nothing, while "?" needs exactly one character. In "a*b*c" against
  // "axxbyyc" the stars take "xx" and "yy"; without the final "c" the pattern has to fail, as it
  // must match the whole text. "**a" checks that adjacent stars act like one.
  const Case cases[] = {
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything", true},
      {"main", "main", true},
      {"main", "mainx", false},
      {"child-?", "child-1", true},
      {"child-?", "child-12", false},
      {"child-*", "child-", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*.example/*", "x.example/", true},
      {"**a", "ba", true},
      {"a?", "a", false},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(glob_matches(test.pattern, test.text), test.matches)
        << test.pattern << " / " << test.text;
  }
}

// The exact outcome every page gets with the tables of this shell and its registered commands.
TEST(AccessControl, EveryPageGetsTheRefusalOrTheNotFoundTextOfTheBuiltInTables) {
  // Collects the dispatcher's known commands from the table itself, so a newly listed command is
  // tested for refusal without editing this test. The names "greet" and "plugin:missing|x" are
  // deliberately not among them.
  std::set<std::string, std::less<>> offered;
  for (const auto& row : platform::kServicePageCommands) {
    for (const auto command : row.commands) {
      offered.insert("plugin:" + std::string(row.service) + "|" + std::string(command));
    }
  }
  const platform::CommandDispatcher dispatcher(
      std::make_shared<AccessControl>(builtin_access_tables()), offered);
  // Sends one command from the main window and returns the reply as text. The initial "no answer"
  // shows up in the failure message if the callback isn't run. The callback writes to a local
  // variable, so the reply has to arrive before dispatch returns.
  auto failure = [&](const char* page, const char* origin, const std::string& command) {
    std::string text = "no answer";
    dispatcher.dispatch({.window_label = "main",
                         .web_view_label = "main",
                         .from_top_frame = true,
                         .page_url = page,
                         .page_origin = origin,
                         .command = command,
                         .arguments_json = R"({"message":"hi"})"},
                        [&](Result<std::string> reply) {
                          text = reply ? "answered " + *reply : reply.error().message;
                        });
    return text;
  };
  for (const auto& command : offered) {
    EXPECT_EQ(failure(kServicePage, kServiceOrigin, command),
              "Command " + command + " not allowed by ACL");
    EXPECT_EQ(failure(kBuiltinPage, kBuiltinOrigin, command),
              "Command " + command + " not allowed by ACL");
  }
  // An unknown service command reads the same as a known one, so a page can't learn from the text
  // which commands exist.
  EXPECT_EQ(failure(kServicePage, kServiceOrigin, "plugin:missing|x"),
            "Command plugin:missing|x not allowed by ACL");
  EXPECT_EQ(failure(kServicePage, kServiceOrigin, "greet"), "Command greet not allowed by ACL");
  // The built-in page gets a different answer for "greet": "not found" instead of the access
  // refusal that remote pages see. Changing either text or the order of the two checks changes
  // what pages observe.
  EXPECT_EQ(failure(kBuiltinPage, kBuiltinOrigin, "greet"), "Command greet not found");
  EXPECT_EQ(failure("https://other.example/", "https://other.example", "greet"),
            "Command greet not allowed by ACL");
}

TEST(AccessControl, TheLockIsReleasedBeforeTheCommandIsDispatched) {
  AccessTables tables;
  // Grants the command to local pages in any window and web view, so that the request reaches the
  // dispatch step instead of being refused first.
  tables.grants["plugin:log|log"] = {
      GrantTarget{.local_pages = true, .windows = {"*"}, .web_views = {"*"}}};
  // Shared between the dispatcher and the callback below, which must ask the very same gate, since
  // the lock in question belongs to it.
  auto gate = std::make_shared<AccessControl>(std::move(tables));
  const platform::CommandDispatcher dispatcher(gate, {"plugin:log|log"});
  const platform::CommandRequest request{.window_label = "main",
                                         .web_view_label = "main",
                                         .from_top_frame = true,
                                         .page_url = kBuiltinPage,
                                         .page_origin = kBuiltinOrigin,
                                         .command = "plugin:log|log",
                                         .arguments_json = "{}"};
  // The answer asks the gate again; with the lock still held this would never return.
  bool asked_again = false;
  dispatcher.dispatch(request, [&](Result<std::string>) {
    asked_again = gate->allows(request, platform::PageOrigin::local);
  });
  // True needs both things to have happened: the callback ran, and the nested question was
  // answered with yes. The content of the reply itself doesn't matter.
  EXPECT_TRUE(asked_again);
}

}  // namespace
}  // namespace dovra::config
