// Starts the update checks once the start-up hook has run.
#pragma once

#include "app/app_settings.hpp"
#include "host/app_shell.hpp"

namespace vidloom {

void start_updates(const AppSettings& settings, AppShell& shell);

}  // namespace vidloom
