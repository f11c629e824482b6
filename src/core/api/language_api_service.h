#pragma once
#include <QList>

#include "core/api/base_api_service.h"
#include "core/api/models/language_item.h"
#include "core/api/models/language_support_lists.h"

// "/lang/queryKey" and "/lang/queryLang".
class LanguageApiService : public BaseApiService {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance(const AppServices& services);
  static void freeInstance();
  static LanguageApiService& instance();

  QCoro::Task<ApiResponse<QList<LanguageItem>>> queryLanguageKeys(const QString& lang);
  QCoro::Task<ApiResponse<LanguageSupportLists>> queryLanguageSupportList();

 private:
  explicit LanguageApiService(const AppServices& services) : BaseApiService(services) {}
  QCoro::Task<ApiResult<LanguageSupportLists>> requestLanguageSupportList();
  // The list in the answer's "data" object (an empty list without one).
  ApiResult<LanguageSupportLists> readLanguageSupportList(const Json& body) const;
};
