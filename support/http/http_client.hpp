#pragma once

// A thin, blocking libcurl wrapper for GET requests with time and size limits. One request,
// one client: nothing (connections, cookies, TLS sessions) is kept between calls.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/result.hpp"
#include "support/url/url.hpp"

namespace dovra::http {

struct Limits {
  std::chrono::milliseconds connect_timeout{30'000};
  // Whole request, body included; zero for none.
  std::chrono::milliseconds total_timeout{0};
  // The transfer is abandoned when it stays below this rate for low_speed_time; zero for none.
  std::uint64_t low_speed_bytes_per_second = 0;
  std::chrono::seconds low_speed_time{0};
  // Larger bodies are refused, whether or not the server announces their length.
  std::uint64_t max_body_bytes = 0;
  long max_redirects = 10;
};

enum class Schemes { https_only, http_and_https };

struct Request {
  url::Url url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Applies to the request and to every redirect.
  Schemes schemes = Schemes::https_only;
  Limits limits;
  // PEM certificates trusted beside the system store; verification is never switched off.
  std::string extra_ca_pem;
};

struct ResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // as announced, if at all
};

// Takes the final response's body as it arrives.
class BodyReceiver {
 public:
  virtual ~BodyReceiver() = default;
  // Called once, before any body byte (also for an empty body). Returning false ends the
  // transfer without reading the body; the request still counts as answered.
  virtual bool start(const ResponseHead& head) = 0;
  virtual void append(std::span<const std::uint8_t> piece) = 0;
};

// Sends a GET request. An error (one line) means no usable response: name resolution,
// connection, TLS, proxy, redirect limit, time or size limit.
Result<ResponseHead> get(const Request& request, BodyReceiver& receiver);

struct Response {
  long status = 0;
  std::string body;
};
// The same, with the whole body in memory.
Result<Response> get(const Request& request);

// "512 MiB", "64 KiB", "100 bytes": how size limits read in messages.
std::string describe_size(std::uint64_t bytes);

}  // namespace dovra::http
