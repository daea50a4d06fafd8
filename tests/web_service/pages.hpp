#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dovra::test_service {

// The service's pages. They report what they see to /report as JSON with a "page" member.
std::string_view index_page();
std::string_view app_page();  // the app the shell hands over to; polls /poll for actions
std::string_view app_frame_page();
std::string_view child_page();
std::string_view second_page();  // for going back and forward
std::string_view pricing_page();
std::string_view elsewhere_page();  // stands for another site when reached via 127.0.0.1
std::string_view icon_svg();

// The bytes of the file behind the app page's download link.
const std::string& report_pdf_bytes();
std::string_view notes_text();
// What the page's Export button saves (export.csv, from a blob: URL).
std::string_view export_csv_text();

// The name the service gives /app/files/long-name: 150 "é", 150 "z" and ".pdf" (304
// characters, 454 bytes); its bytes are report_pdf_bytes().
std::string long_file_name();
// The slow download, /app/files/large.bin: this many bytes over about eight seconds.
inline constexpr std::size_t kLargeFileBytes = 8 * 1024 * 1024;

}  // namespace dovra::test_service
