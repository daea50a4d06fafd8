// The publisher's check of a live release endpoint: runs the shell's own check, download and
// verification with a build's settings and prints what the shell would do.
//
//   dovra-update-check --app-url URL [--pubkey BASE64 | --pubkey-file minisign.pub]
//       [--extra-ca FILE.pem] [--current-version V] [--system linux|macos] [--verbose]
//
// Without options the values of this build are used (its public key, extra authority and
// version). Exit status: 0 for no update or a verified offer, 1 for an update error, 2 for
// bad arguments.

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

#include "config/builtin_config.hpp"
#include "src/updates/check/updater.hpp"
#include "support/base64/base64.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace {

using namespace dovra;

// Also used for settings and files that cannot be read, so status 2 covers whatever stops the run
// before the check begins.
int usage(const std::string& message) {
  std::cerr << "dovra-update-check: " << message << "\n";
  return 2;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Trace leaves the switch for the final return, which also gives a result for a value outside the
// enumerators.
std::string_view level_name(log::Level level) {
  switch (level) {
    case log::Level::error:
      return "ERROR";
    case log::Level::warn:
      return "WARN";
    case log::Level::info:
      return "INFO";
    case log::Level::debug:
      return "DEBUG";
    case log::Level::trace:
      break;
  }
  return "TRACE";
}

}  // namespace

// Starts from the build's own settings, lets options replace them one by one, then hands the
// result to the updater for the check and the download. Nothing is requested until all the options
// have been accepted.
int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    // The one option without a value, so it is handled before the pair rule below, which would
    // otherwise take the next argument as its value.
    if (name == "--verbose") {
      verbose = true;
      continue;
    }
    if (!name.starts_with("--") || i + 1 >= argc) return usage("unexpected argument " + name);
    options[name.substr(2)] = argv[++i];
  }
  if (!options.contains("app-url")) return usage("--app-url is required");

  auto config = config::BuiltinConfig::create();
  if (!config) return usage(config.error().message);
  auto settings = updates::read_updater_settings(*config->service_settings("updater"));
  if (!settings) return usage(settings.error().message);

  auto app_url = url::parse(options["app-url"]);
  if (!app_url) return usage("--app-url must be an absolute URL: " + app_url.error().message);
  if (options.contains("pubkey")) settings->pubkey = options["pubkey"];
  // Read after --pubkey, so the file wins when both are given. The whole file is base64-encoded
  // here, while --pubkey is used exactly as passed and must already be in that form.
  if (options.contains("pubkey-file")) {
    std::string file;
    if (!read_file(options["pubkey-file"], file)) return usage("cannot read the public key");
    settings->pubkey = base64::encode(file);
  }
  // Begins as the build's authority; read_file assigns rather than appends, so --extra-ca replaces
  // it instead of adding to it.
  std::string extra_ca(config->updater_extra_ca_pem());
  if (options.contains("extra-ca") && !read_file(options["extra-ca"], extra_ca)) {
    return usage("cannot read " + options["extra-ca"]);
  }
  auto current = semver::parse(options.contains("current-version") ? options["current-version"]
                                                                   : config->identity().version);
  if (!current) return usage(current.error().message);
  // The system only decides which target keys are looked for, so a Linux machine can check the
  // macOS offer and the other way round.
  auto system = updates::this_desktop_system();
  if (options.contains("system")) {
    if (options["system"] != "linux" && options["system"] != "macos") {
      return usage("--system must be linux or macos");
    }
    system = options["system"] == "macos" ? updates::DesktopSystem::macos
                                          : updates::DesktopSystem::gnu_linux;
  }
  // Tested after both key options have been applied, so a build without a key can still be checked
  // with one given on the command line.
  if (settings->pubkey.empty()) {
    std::cout << "updates are off: this build has no public key (give --pubkey-file)\n";
    return 2;
  }

  const updates::Updater updater{
      .app_url = *app_url,
      .current_version = *current,
      .settings = *settings,
      .extra_ca_pem = extra_ca,
      .target_keys = updates::target_keys(system),
  };
  // The check's records, as the shell's log would show them.
  const log::ScopedSink records(
      [verbose](log::Level level, std::string_view target, std::string_view message) {
        // Relies on the order of the levels: debug and whatever ranks above it, such as trace,
        // needs --verbose, while errors, warnings and information are printed either way.
        if (level >= log::Level::debug && !verbose) return;
        std::cout << "[" << target << "][" << level_name(level) << "] " << message << "\n";
      });

  // Shared by the check and the download. The message goes through the log, so the sink above
  // prints it on standard output, unlike usage(), which writes to standard error.
  const auto failed = [](const Error& error) {
    // Exactly the record the shell's update cycle writes.
    log::write(log::Level::warn, log::target::updates, "update check failed: " + error.message);
    return 1;
  };
  std::cout << "checking " << app_url->href() << " as version " << current->to_string() << "\n";
  auto offer = updates::check_for_update(updater);
  // The result has two layers: the outer one holds an error, which ends with status 1, and the
  // inner one may be empty, which means no update and counts as success.
  if (!offer) return failed(offer.error());
  if (!offer->has_value()) {
    std::cout << "no update: nothing newer than " << current->to_string() << " is announced\n";
    return 0;
  }
  // The first star opens the result and the second the optional inside it; both were tested above.
  // The reference stays valid because offer lives until main returns.
  const auto& found = **offer;
  std::cout << "offer: version " << found.version << " from " << found.download_url.href();
  if (!found.target.empty()) std::cout << " (target " << found.target << ")";
  std::cout << "\n";
  // The archive stays in memory and only its size is used: nothing is saved or installed. An error
  // here gives status 1 even though an offer was already printed.
  auto archive = updates::download_update(updater, found);
  if (!archive) return failed(archive.error());
  log::write(log::Level::info, log::target::updates, "downloaded Dovra " + found.version);
  std::cout << "verified: " << archive->size() << " bytes; the shell would install version "
            << found.version << "\n";
  return 0;
}
