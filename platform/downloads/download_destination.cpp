#include "platform/downloads/download_destination.hpp"

#include <system_error>

#include "support/text/utf8.hpp"

namespace dovra::platform {
namespace {

struct NameParts {
  std::string_view stem;
  std::string_view extension;  // from the first "."; empty without one
};

NameParts split_at_first_dot(std::string_view name) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

// stem + suffix + extension, with the stem cut at a character boundary so the whole fits the
// file system's name limit with the engine's suffix added. An extension too long to leave room for
// the name is shortened to the part after its last ".", or dropped, and the rest cut like the stem.
std::string fitted_name(std::string_view stem, std::string_view suffix,
                        std::string_view extension) {
  const std::size_t room = kMaxDownloadNameBytes - suffix.size();
  std::string whole_stem(stem);
  if (extension.size() > room / 2) {
    auto tail = extension.substr(extension.rfind('.'));
    if (tail.size() > room / 2) tail = {};
    whole_stem += extension.substr(0, extension.size() - tail.size());
    extension = tail;
  }
  std::string name(text::utf8_prefix(whole_stem, room - extension.size()));
  name += suffix;
  name += extension;
  return name;
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  if (auto slash = suggested.find_last_of('/'); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  name.reserve(suggested.size());
  for (char c : suggested) {
    if (c != '\0') name += c;
  }
  if (name.empty() || name == "." || name == "..") return "download";
  const auto [stem, extension] = split_at_first_dot(name);
  return fitted_name(stem, "", extension);
}

std::string numbered_name(std::string_view name, unsigned long n) {
  const auto [stem, extension] = split_at_first_dot(name);
  if (n == 0) return fitted_name(stem, "", extension);
  return fitted_name(stem, " (" + std::to_string(n) + ")", extension);
}

std::filesystem::path unique_destination(
    const std::filesystem::path& folder, std::string_view name,
    const std::function<bool(const std::filesystem::path&)>& exists) {
  std::filesystem::path candidate = folder / numbered_name(name, 0);
  for (unsigned long n = 1; exists(candidate); ++n) candidate = folder / numbered_name(name, n);
  return candidate;
}

std::filesystem::path default_download_destination(const std::filesystem::path& folder,
                                                   std::string_view suggested_name) {
  // A dangling link counts as taken too, so nothing is ever written through it.
  // An unreadable folder ends the search too: the write then fails and is reported.
  auto exists = [](const std::filesystem::path& path) {
    std::error_code error;
    const auto type = std::filesystem::symlink_status(path, error).type();
    return type != std::filesystem::file_type::not_found &&
           type != std::filesystem::file_type::none;
  };
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  return unique_destination(folder, safe_file_name(suggested_name), exists);
}

}  // namespace dovra::platform
