// WebView2.h includes "EventToken.h"; mingw-w64 names the header in lower
// case, which a case-sensitive file system does not match.
#pragma once

#include <eventtoken.h>
