/*
 * Registers with the root a factory that makes a provider without a parent.
 */
#include "core/api/api_service_provider.h"

#include "core/app/app_root.h"

ApiServiceProvider::ApiServiceProvider(QObject* parent) : QObject(parent) {}

void ApiServiceProvider::registerProviders(AppRoot& root) {
  root.registerLazy<ApiServiceProvider>([] { return new ApiServiceProvider(); });
}
