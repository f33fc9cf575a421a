// The values this executable was built with; the build defines them.
#include "app/app_settings.hpp"

// Test builds name a folder of stand-ins.
#ifndef VIDLOOM_PACKAGE_TOOLS_FOLDER
#define VIDLOOM_PACKAGE_TOOLS_FOLDER "/usr/bin"
#endif
// Milliseconds; test builds shorten them.
#ifndef VIDLOOM_SPLASH_DURATION
#define VIDLOOM_SPLASH_DURATION 5000
#endif
#ifndef VIDLOOM_ANSWER_TIMEOUT
#define VIDLOOM_ANSWER_TIMEOUT 30000
#endif

namespace vidloom {

CompiledValues compiled_values() {
  return CompiledValues{
      .home_address = VIDLOOM_HOME_ADDRESS,
      .update_endpoint = VIDLOOM_UPDATE_ENDPOINT,
      .update_public_key = VIDLOOM_UPDATE_PUBLIC_KEY,
      .package_tools_folder = VIDLOOM_PACKAGE_TOOLS_FOLDER,
      .self_update = VIDLOOM_SELF_UPDATE != 0,
      .splash_duration = std::chrono::milliseconds{VIDLOOM_SPLASH_DURATION},
      .answer_timeout = std::chrono::milliseconds{VIDLOOM_ANSWER_TIMEOUT},
  };
}

}  // namespace vidloom
