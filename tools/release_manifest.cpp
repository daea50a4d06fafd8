// Writes the release manifest that the service publishes at /api/desktop/releases/latest:
// the flat form, or one target of the per-platform form (merged into an existing manifest).
//
//   dovra-release-manifest --version V --url URL --signature-file FILE.minisig
//       [--target KEY] [--notes-file FILE] [--pub-date RFC3339] [--merge MANIFEST] --out FILE

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "support/base64/base64.hpp"
#include "support/rfc3339/rfc3339.hpp"
#include "support/semver/semver.hpp"
#include "support/url/url.hpp"

namespace {

int fail(const std::string& message) {
  std::cerr << "dovra-release-manifest: " << message << "\n";
  return 1;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

// Options are collected first, then checked, and the manifest is built in memory. A refusal before
// the output is opened leaves an existing --out file as it was.
int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    // Every option here takes a value, so a name at the end of the line is refused. The value is
    // taken as it stands, even if it starts with dashes, and a repeated option keeps its last
    // value.
    if (!name.starts_with("--") || i + 1 >= argc) return fail("unexpected argument " + name);
    options[name.substr(2)] = argv[++i];
  }
  for (const auto* required : {"version", "url", "signature-file", "out"}) {
    if (!options.contains(required)) return fail(std::string("--") + required + " is required");
  }

  const auto& version = options["version"];
  // The parsed result serves only as a check; the manifest gets the version text as it was given.
  if (auto parsed = dovra::semver::parse_release(version); !parsed) {
    return fail(parsed.error().message);
  }
  if (auto parsed = dovra::url::parse(options["url"]); !parsed) {
    return fail("--url must be an absolute URL: " + parsed.error().message);
  }
  std::string signature_file;
  if (!read_file(options["signature-file"], signature_file)) {
    return fail("cannot read " + options["signature-file"]);
  }
  // The manifest carries the whole signature file, base64-encoded.
  const auto signature = dovra::base64::encode(signature_file);

  // The ordered type keeps keys in insertion order, so a merged manifest keeps its layout and new
  // keys go at the end.
  nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
  if (options.contains("merge")) {
    std::string existing;
    if (!read_file(options["merge"], existing)) return fail("cannot read " + options["merge"]);
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
    // and so ends in the same message as a flat manifest.
    manifest = nlohmann::ordered_json::parse(existing, nullptr, false);
    if (!manifest.is_object() || !manifest.contains("platforms")) {
      return fail(options["merge"] + " is not a per-platform manifest");
    }
    // All targets share the one top-level version, so merging across versions would relabel the
    // entries already there. A missing version is compared as an empty string.
    if (manifest.value("version", "") != version) {
      return fail(options["merge"] + " announces another version");
    }
  }
  manifest["version"] = version;
  // Without this option, notes from a merged manifest stay; the same goes for the publication date
  // below.
  if (options.contains("notes-file")) {
    std::string notes;
    if (!read_file(options["notes-file"], notes)) return fail("cannot read notes");
    manifest["notes"] = notes;
  }
  if (options.contains("pub-date")) {
    if (auto parsed = dovra::rfc3339::parse(options["pub-date"]); !parsed) {
      return fail(parsed.error().message);
    }
    manifest["pub_date"] = options["pub-date"];
  }
  const nlohmann::ordered_json entry = {{"url", options["url"]}, {"signature", signature}};
  if (options.contains("target")) {
    // Creates the platforms object if there is none, replaces an entry with the same key and
    // leaves the other targets alone.
    manifest["platforms"][options["target"]] = entry;
  } else {
    manifest["url"] = entry["url"];
    manifest["signature"] = entry["signature"];
  }

  // The merged manifest has been read in full by now, so --out may name the same file as --merge.
  std::ofstream out(options["out"], std::ios::binary | std::ios::trunc);
  out << manifest.dump(2) << "\n";
  if (!out) return fail("cannot write " + options["out"]);
  return 0;
}
