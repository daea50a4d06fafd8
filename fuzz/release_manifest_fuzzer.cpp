// The release manifest reader: any body the release endpoint sends. An accepted manifest
// offers one consistent archive: the flat form only without platforms, and the chosen
// archive is the entry its target names.
#include "fuzz/property.hpp"
#include "src/updates/check/release_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace dovra;
  // A key that appears twice does not have to fail the parse; the result carries a duplicate_key
  // mark, and the first check below holds the reader to refusing a marked document.
  const auto json = updates::parse_release_json(fuzz::as_text(data, size));
  if (!json) return 0;
  const auto manifest = updates::read_release_manifest(*json);
  if (!manifest) return 0;
  DOVRA_FUZZ_CHECK(!json->duplicate_key, "a manifest with a repeated key is refused");
  // Comparing the two has_value results for inequality breaks on both forms together as well as on
  // neither.
  DOVRA_FUZZ_CHECK(manifest->platforms.has_value() != manifest->flat.has_value(),
                   "exactly one form of archive is read");
  DOVRA_FUZZ_CHECK(semver::parse(manifest->version.to_string()).ok(),
                   "the version is a semantic version");

  // Order is preference: if both keys are offered, "linux-x86_64-app" must win, and "linux-x86_64"
  // may be chosen only when the first is absent.
  const std::vector<std::string> targets = {"linux-x86_64-app", "linux-x86_64"};
  const auto chosen = updates::choose_archive(*manifest, targets);
  if (manifest->flat) {
    // The flat form has no platform keys, so the chosen target stays empty.
    DOVRA_FUZZ_CHECK(chosen.ok() && chosen->target.empty(), "the flat form is always chosen");
    DOVRA_FUZZ_CHECK(chosen->entry.url == manifest->flat->url &&
                         chosen->entry.signature == manifest->flat->signature,
                     "the flat archive is the one offered");
    return 0;
  }
  // A valid manifest may offer platforms but neither of these targets, so finding no archive
  // breaks no property.
  if (!chosen) return 0;
  const auto offered = manifest->platforms->find(chosen->target);
  DOVRA_FUZZ_CHECK(offered != manifest->platforms->end(), "the chosen target is offered");
  DOVRA_FUZZ_CHECK(offered->second.url == chosen->entry.url &&
                       offered->second.signature == chosen->entry.signature,
                   "the chosen archive is its target's entry");
  DOVRA_FUZZ_CHECK(chosen->target == targets[0] || !manifest->platforms->contains(targets[0]),
                   "the first target key wins");
  return 0;
}
