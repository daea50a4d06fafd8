#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace dovra::platform::gtk {

// Saves the target of a link with the download attribute. The engine hands such a click to
// the navigation policy as a plain navigation, so scripts catch the click and the shell
// starts the download itself, through the usual download hooks.
//
// On the service's own pages (`service_origin`, top frame), every click counts, a page
// script's `a.click()` on a link it never put in the document included, for the service's
// own URLs, its blob: URLs and data: URLs. The script runs beside the page's, so each
// request carries a secret of this view that only that script knows, and the shell checks
// natively that the view shows a service page and that the URL is one of those.
//
// On other pages only a person's click on a same-origin link counts; that script runs in a
// world of its own, which pages can neither see nor fake.
void connect_download_links(WebKitUserContentManager* manager, WebKitWebView* view,
                            const std::string& service_origin);

}  // namespace dovra::platform::gtk
