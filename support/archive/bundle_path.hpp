#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dovra::archive {

// Paths inside an archive whose entries all start with one bundle folder. The checks are on
// the text alone; they hold because entries are never written through symbolic links.

// The entry's place inside the bundle: the first component dropped, "." and empty steps
// removed. Empty for the bundle folder itself. Absolute paths, ".." steps and paths deeper
// than any real bundle are refused.
Result<std::string> place_in_bundle(std::string_view entry_path);

// Accepts the target of a symbolic link placed at `link_place` (a place in the bundle) only
// when following it cannot leave the bundle: a relative path whose ".." steps all come first
// and climb no higher than the bundle folder. Every link passing this check resolves inside
// the bundle, so chains of such links do too.
Result<void> check_link_target(std::string_view link_place, std::string_view target);

}  // namespace dovra::archive
