// Language files: a text table read from the language file of the working folder (the offline fall-back of a
// language switch), and texts looked up in it with arguments.
#include <qcoro/qcorotask.h>

#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/app/app_services.h"
#include "core/util/json.h"
#include "fuzz_support.h"

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  // No server: the switch falls back to the file at once.
  fuzzsupport::services().apiConfig->setOfflineMode(true);
  fuzzsupport::InputPieces parts(data, size);
  const QByteArray text = parts.next();
  fuzzsupport::writeFile(QStringLiteral("assets/lang/xf.json"), text);
  LanguageProvider language(fuzzsupport::services());
  QCoro::waitFor(language.setLanguage(QStringLiteral("xf")));
  const Json table = json::parse(text);
  const bool taken =
      table.is_object() && std::all_of(table.begin(), table.end(), [](const Json& v) { return v.is_string(); });
  check(taken == language.languageConfigs().contains(QStringLiteral("xf")),
        QStringLiteral("a language file taken or refused against its content"));
  if (taken) {
    // Every text of the file is what its key translates to (a text equal to its key counts as none).
    for (auto it = table.begin(); it != table.end(); ++it) {
      const QString key = QString::fromStdString(it.key());
      const QString value = QString::fromStdString(it->get<std::string>());
      if (value != key) check(language.translate(key) == value, QStringLiteral("a text of the file is lost: ") + key);
    }
  }
  QStringList args;
  while (!parts.atEnd()) args.append(QString::fromUtf8(parts.next()));
  language.translateOrKey(args.value(0), args.mid(1));
  return 0;
}
