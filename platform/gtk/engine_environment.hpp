#pragma once

// What the toolkit and the web engine read from the environment when they start, set by the
// shell for the machine it runs on.

#include <vector>

namespace dovra::platform::gtk {

struct EnvironmentSetting {
  const char* name;
  const char* value;
};

// The settings for a machine with or without a GPU (a render node).
std::vector<EnvironmentSetting> engine_environment(bool has_gpu);

// Sets each setting the environment does not hold already: the user's own value wins. Only
// while the process has a single thread, before the toolkit or the engine starts.
void apply_engine_environment(const std::vector<EnvironmentSetting>& settings);

// The settings for this machine, applied.
void prepare_engine_environment();

}  // namespace dovra::platform::gtk
