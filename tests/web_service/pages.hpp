#pragma once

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

}  // namespace dovra::test_service
