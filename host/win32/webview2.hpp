// The WebView2 SDK's interfaces, as mingw-w64 compiles them: WebView2.h
// defines the interface identifiers itself (as selectany constants), so no
// GUID library is linked; its "EventToken.h" is found through sdk-compat/.
#pragma once

#include <windows.h>
// After windows.h:
#include <objbase.h>

#include "WebView2.h"
