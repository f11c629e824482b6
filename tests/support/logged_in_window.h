#pragma once
#include <QString>

#include "core/api/fake_server_process.h"
#include "core/api/view_models/user_view_model.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/preferences.h"
#include "support/await_task.h"
#include "support/service_set.h"
#include "ui/shell/window_startup.h"

namespace testsupport {

// The tool's own start-up of the work window against the fake server, then tech01's login: the root it made, or
// nullptr when the start-up or the login failed.
inline AppRoot* startLoggedIn(WindowStartup& startup, const FakeServerProcess& server) {
  if (!server.isRunning() || !Preferences::instance().setString(QStringLiteral("api_base_url"), server.baseUrl())) {
    return nullptr;
  }
  await(startup.run({QStringLiteral("korvane")}), 30000);
  AppRoot* root = services().root;
  auto* user = root ? root->get<UserViewModel>() : nullptr;
  if (!user) return nullptr;
  await(user->loginWithPassword(QStringLiteral("tech01"), kTech01Digest), 10000);
  return user->loginResponse().status == ApiStatus::success ? root : nullptr;
}

}  // namespace testsupport
