#include "core/api/api_service_provider.h"

#include "core/api/user_api_service.h"
#include "core/app/app_root.h"

ApiServiceProvider::ApiServiceProvider(QObject* parent) : QObject(parent) { UserApiService::instance(); }

void ApiServiceProvider::registerProviders(AppRoot& root) {
  root.registerLazy<ApiServiceProvider>([] { return new ApiServiceProvider(); });
}
