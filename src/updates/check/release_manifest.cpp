/*
 * Turns the release endpoint's body into a checked manifest and picks the archive for this system.
 * parse_release_json notes the first repeated key beside the JSON, because the finished value
 * holds each key once and no longer shows the repeat; read_release_manifest rejects it before
 * reading fields. Reading stops at the first fault, so the order of the checks decides which
 * message comes back. A manifest read with success has either platforms or flat set, not both, and
 * choose_archive relies on that.
 */
#include "src/updates/check/release_manifest.hpp"

#include <set>
#include <vector>

#include "support/rfc3339/rfc3339.hpp"

namespace dovra::updates {
namespace {

using nlohmann::json;

Error missing_field(std::string_view key) {
  return make_error("missing field `" + std::string(key) + "`");
}

Error invalid_type(std::string_view key, std::string_view expected) {
  return make_error("invalid type for `" + std::string(key) + "`: expected " +
                    std::string(expected));
}

// nlohmann prefixes its messages with an exception id; the rest reads on its own.
std::string without_exception_id(std::string message) {
  if (message.starts_with("[json.exception.")) {
    if (const auto end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

// "version" and its alias "name" are one field.
std::string field_name(const std::string& key, std::size_t depth) {
  // depth counts the open objects, so 1 is the manifest itself. A "name" deeper down, such as
  // inside a platform entry, stays a key of its own.
  return depth == 1 && key == "name" ? "version" : key;
}

Result<std::optional<std::string>> optional_string(const json& object, std::string_view key) {
  const auto found = object.find(key);
  // A missing key and an explicit null both give an empty optional; only a value of another type
  // is an error.
  if (found == object.end() || found->is_null()) return std::optional<std::string>{};
  if (!found->is_string()) return invalid_type(key, "a string or null");
  return std::optional<std::string>{found->get<std::string>()};
}

Result<url::Url> read_url(const json& object) {
  // at() throws when the key is missing, so the caller must have checked for "url" first, as
  // read_platform_entry does.
  const auto& text = object.at("url");
  if (!text.is_string()) return invalid_type("url", "a string");
  auto parsed = url::parse(text.get<std::string>());
  if (!parsed) return make_error("invalid value for `url`: " + parsed.error().message);
  return parsed;
}

Result<PlatformEntry> read_platform_entry(const json& entry) {
  if (!entry.is_object()) return invalid_type("platforms", "objects as platform entries");
  // Both keys are looked for before either value is read, so an entry with a numeric signature and
  // no url is reported as missing `url`.
  for (const auto* key : {"url", "signature"}) {
    if (!entry.contains(key)) return missing_field(key);
  }
  auto archive_url = read_url(entry);
  if (!archive_url) return archive_url.error();
  const auto& signature = entry.at("signature");
  if (!signature.is_string()) return invalid_type("signature", "a string");
  return PlatformEntry{.url = std::move(*archive_url), .signature = signature.get<std::string>()};
}

// The manifest object itself serves as the entry. Both keys are checked here first, so that a flat
// manifest gets its own messages and not the "missing field" wording of a platform entry.
Result<PlatformEntry> read_flat_entry(const json& manifest) {
  if (!manifest.contains("url")) {
    return make_error("the `url` field was not set on the updater response");
  }
  if (!manifest.contains("signature")) {
    return make_error("the `signature` field was not set on the updater response");
  }
  return read_platform_entry(manifest);
}

}  // namespace

Result<ReleaseJson> parse_release_json(std::string_view body) {
  ReleaseJson out;
  // One set of keys per open object; any key an object repeats rejects the manifest later.
  std::vector<std::set<std::string>> open_objects;
  const json::parser_callback_t watch_keys = [&](int /*depth*/, json::parse_event_t event,
                                                 json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key: {
        if (open_objects.empty()) break;
        const auto name = field_name(parsed.get<std::string>(), open_objects.size());
        // insert reports false for a name already in the set. For {"version": "1.0.0", "name":
        // "1.1.0"} the second key is also stored as "version", so duplicate_key becomes "version";
        // later repeats do not replace it.
        if (!open_objects.back().insert(name).second && !out.duplicate_key) {
          out.duplicate_key = name;
        }
        break;
      }
      default:
        break;
    }
    // True keeps the value in the result: the callback only watches and filters nothing out.
    return true;
  };
  try {
    // A syntax error anywhere in the body wins over a repeated key, since the catch below returns
    // without out.
    out.value = json::parse(body.begin(), body.end(), watch_keys);
  } catch (const json::exception& error) {
    return make_error("error decoding response body: " + without_exception_id(error.what()));
  }
  return out;
}

Result<ReleaseManifest> read_release_manifest(const ReleaseJson& json_text) {
  if (json_text.duplicate_key) {
    return make_error("duplicate field `" + *json_text.duplicate_key + "`");
  }
  const auto& object = json_text.value;
  if (!object.is_object()) return make_error("invalid type: expected a release manifest object");

  ReleaseManifest manifest;
  // With both spellings present the duplicate check above has already failed, so at most one is
  // left here. If neither is there, the error speaks of "version".
  const auto version_key = object.contains("version") ? "version" : "name";
  if (!object.contains(version_key)) return missing_field("version");
  const auto& version_text = object.at(version_key);
  if (!version_text.is_string()) return invalid_type("version", "a string");
  auto version = semver::parse_release(version_text.get<std::string>());
  if (!version) return version.error();
  manifest.version = std::move(*version);

  auto notes = optional_string(object, "notes");
  if (!notes) return notes.error();
  manifest.notes = std::move(*notes);

  auto pub_date = optional_string(object, "pub_date");
  if (!pub_date) return pub_date.error();
  // The parsed time is dropped, as parsing serves only to check the text. Of the two stars below,
  // one opens the Result and the other the optional.
  if (*pub_date) {
    if (auto parsed = rfc3339::parse(**pub_date); !parsed) {
      return make_error("invalid value for `pub_date`: " + parsed.error().message);
    }
  }
  manifest.pub_date = std::move(*pub_date);

  // Null counts as missing and leads to the flat form. An empty object does not: it gives an empty
  // map, a top-level "url" is then not read, and choose_archive finds no match.
  if (const auto platforms = object.find("platforms");
      platforms != object.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return invalid_type("platforms", "an object or null");
    std::map<std::string, PlatformEntry> entries;
    for (const auto& [target, entry] : platforms->items()) {
      auto read = read_platform_entry(entry);
      // One bad entry rejects the whole manifest, even if it belongs to a target this shell does
      // not ask for.
      if (!read) return read.error();
      entries.emplace(target, std::move(*read));
    }
    manifest.platforms = std::move(entries);
    return manifest;
  }

  auto flat = read_flat_entry(object);
  if (!flat) return flat.error();
  manifest.flat = std::move(*flat);
  return manifest;
}

Result<ChosenArchive> choose_archive(const ReleaseManifest& manifest,
                                     const std::vector<std::string>& target_keys) {
  // flat is opened without a check, so the manifest must come from read_release_manifest, which
  // sets it whenever platforms is absent.
  if (!manifest.platforms) return ChosenArchive{.target = "", .entry = *manifest.flat};
  // The order of target_keys is the preference: on Linux "linux-x86_64-app" wins over
  // "linux-x86_64" when the manifest has both.
  for (const auto& key : target_keys) {
    if (const auto found = manifest.platforms->find(key); found != manifest.platforms->end()) {
      return ChosenArchive{.target = key, .entry = found->second};
    }
  }
  // Builds the list for the message, for example ["linux-x86_64-app", "linux-x86_64"].
  std::string list = "[";
  for (std::size_t i = 0; i < target_keys.size(); ++i) {
    if (i > 0) list += ", ";
    list += "\"" + target_keys[i] + "\"";
  }
  list += "]";
  return make_error("None of the fallback platforms `" + list +
                    "` were found in the response `platforms` object");
}

}  // namespace dovra::updates
