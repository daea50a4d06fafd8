#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_bridge.hpp"

namespace dovra::config {

// What a grant could name for one service: for each page command one permission that allows
// it and one that denies it ("allow-message", "deny-message"), and a default set. Nothing
// grants or reads one while the shell runs; they only name what a grant could refer to.
struct Permission {
  std::string identifier;          // "dialog:allow-message"
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
};

struct ServicePermissions {
  std::string service;
  std::vector<Permission> permissions;
  // The permissions a grant of "<service>:default" would bring: none, so that naming a
  // service's default never opens a command by accident.
  std::vector<std::string> default_set;
};

// The permissions of every service in the page-command table.
std::vector<ServicePermissions> service_permissions();

// Whom a grant or a denial applies to.
struct GrantTarget {
  bool local_pages = false;              // the shell's built-in pages
  std::vector<std::string> remote_urls;  // glob patterns over a remote page's URL
  std::vector<std::string> windows;      // glob patterns over window labels
  std::vector<std::string> web_views;    // glob patterns over web view labels
  std::optional<std::uint64_t> scope;    // a key of AccessTables::scopes
};

struct AccessTables {
  std::map<std::string, std::vector<GrantTarget>, std::less<>> grants;   // by command name
  std::map<std::string, std::vector<GrantTarget>, std::less<>> denials;  // same form
  std::map<std::uint64_t, std::string> scopes;                           // JSON text by reference
  std::map<std::string, std::vector<std::uint64_t>, std::less<>> service_scopes;
  bool app_manifest = false;  // whether the application declared its own commands
};

// The tables of this shell: all empty, the manifest flag clear.
AccessTables builtin_access_tables();

// Who asks: the requesting web view and its page.
struct AccessRequester {
  std::string_view window_label;
  std::string_view web_view_label;
  platform::PageOrigin origin;
  std::string_view page_url;
};

// The grants for the command that match the requester, or nothing when none does or when a
// matching denial exists (a denial wins over any grant).
std::optional<std::vector<GrantTarget>> look_up_access(const AccessTables& tables,
                                                       std::string_view command,
                                                       const AccessRequester& requester);

// `*` any run of characters, `?` one character; everything else stands for itself.
bool glob_matches(std::string_view pattern, std::string_view text);

// The command gate of the running shell: the lookup over the tables, under one lock that all
// web views share and that is held for the lookup only.
class AccessControl final : public platform::CommandGate {
 public:
  explicit AccessControl(AccessTables tables)
      : app_manifest_(tables.app_manifest), tables_(std::move(tables)) {}
  bool allows(const platform::CommandRequest& request, platform::PageOrigin origin) const override;
  // Fixed when the tables are built, so reading it needs no lock.
  bool has_app_manifest() const override { return app_manifest_; }

 private:
  const bool app_manifest_;
  mutable std::mutex mutex_;
  AccessTables tables_;
};

}  // namespace dovra::config
