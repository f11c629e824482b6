#pragma once
#include <QString>
#include <QStringList>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "support/service_set.h"
#include "support/test_files.h"

namespace testsupport {

// The current root for the life of this object, holding the tool's built-in English and Chinese texts with the
// given language chosen: texts the core translates for itself read as a person would see them.
class BuiltInTexts {
 public:
  explicit BuiltInTexts(const QString& code) : m_previous(services().root) {
    m_root.registerInstance<LanguageProvider>(&m_language);
    useBuiltInTexts(m_language, QStringLiteral("en"));
    useBuiltInTexts(m_language, QStringLiteral("zh"));
    use(code);
    testsupport::setRoot(&m_root);
  }
  ~BuiltInTexts() { testsupport::setRoot(m_previous); }
  BuiltInTexts(const BuiltInTexts&) = delete;
  BuiltInTexts& operator=(const BuiltInTexts&) = delete;

  void use(const QString& code) { m_language.setCurrentLanguageCode(code); }

 private:
  AppRoot* m_previous;
  AppRoot m_root;
  LanguageProvider m_language{services()};
};

}  // namespace testsupport
