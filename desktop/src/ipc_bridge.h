// The page's way to the native side: `window.__VORNIC_IPC__.invoke(command, args)` returns a
// promise of the command's result. The bridge and the host's namespace object
// `window.__VORNIC__` are put on the page's window by a user script that runs at document
// start, before the page's own scripts.
#pragma once

#include <webkit2/webkit2.h>

#include "commands.h"

namespace vornic::desktop {

// The script message channel behind the bridge (window.webkit.messageHandlers.<name>).
inline constexpr const char* kIpcChannel = "vornicIpc";

// Adds the bridge script and the reply-capable message handler to `manager`. Messages are
// answered only while `view` shows a page of the host's own origin.
void install_ipc_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                        CommandRouter& router);

// The script that sets the two page flags, `isDesktopApp` and then `isLinuxDesktop`.
const char* page_flag_script();

}  // namespace vornic::desktop
