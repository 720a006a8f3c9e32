// The window chrome page script of window `main`: title-bar controls, drag region,
// desktop-client markers and navigation keys. Pure ASCII JavaScript, generated at
// build time from src/window/chrome/chrome_script.js with the deployment host names.
#pragma once

namespace veluna {

extern const char CHROME_SCRIPT[];

}  // namespace veluna
