// Opening a web page in the user's browser: the browser command line registered for
// "http" (or for "htmlfile"), with "%1" replaced by the address or the address
// appended; without either, the system's own browser.
#pragma once

#include <string>

// The launch result as the system's launch functions report it: greater than 32 when
// the browser was started. Null address: 0. The show command is not used: the browser
// starts in the normal show state.
int OpenUrlInBrowser(const char* url, int showCommand);

// The registered command line with every "%1" replaced by the address, or with a
// blank and the address appended when it has no "%1".
std::string BrowserCommandLine(const std::string& registered, const std::string& url);
