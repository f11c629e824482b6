// The command stores in both layouts: the model's own files, the older files in the root that are migrated, and
// the start-up rewrite of a list file. The first byte picks the file.
#include <QDir>
#include <QFile>

#include "core/config/command_store.h"
#include "core/config/command_store_rewrite.h"
#include "core/util/json.h"
#include "fuzz_support.h"

using fuzzsupport::check;

namespace {
const QString kModel = QStringLiteral("QS600");
const QString kRoot = QStringLiteral("korvane_configs");

// A list the store loaded is the list it loads again after saving it.
void loadSaveLoad(int file, const QByteArray& content) {
  static const QStringList files = {kRoot + QStringLiteral("/QS600/default_custom_commands.json"),
                                    kRoot + QStringLiteral("/QS600/quick_commands.json"),
                                    kRoot + QStringLiteral("/custom_commands_QS600.json"),
                                    kRoot + QStringLiteral("/quick_commands_QS600.json")};
  fuzzsupport::writeFile(files[file], content);
  CommandStore store;
  store.loadModel(kModel);
  const QString key = CommandStore::customKey(kModel, std::nullopt);
  const CommandList custom = *store.customListFor(key);
  const CommandList quick = *store.quickListFor(kModel);
  check(store.saveCustomCommands(kModel, std::nullopt).isEmpty(), QStringLiteral("custom commands not saved"));
  check(store.saveQuickCommands(kModel).isEmpty(), QStringLiteral("quick commands not saved"));
  CommandStore again;
  again.loadModel(kModel);
  check(*again.customListFor(key) == custom, QStringLiteral("saved custom commands load as another list"));
  check(*again.quickListFor(kModel) == quick, QStringLiteral("saved quick commands load as another list"));
}

// The rewrite keeps only what it keeps, and a second rewrite changes nothing.
void rewrite(const QByteArray& content) {
  const QString path = fuzzsupport::writeFile(kRoot + QStringLiteral("/QS600/quick_commands.json"), content);
  if (!command_store_rewrite::pruneListFile(path)) {
    QFile file(path);
    check(file.open(QIODevice::ReadOnly) && file.readAll() == content, QStringLiteral("a file not processed changed"));
    return;
  }
  const Json kept = json::readFile(path);
  check(kept.is_array(), QStringLiteral("a rewritten list file is no list"));
  for (const Json& element : kept) {
    check(command_store_rewrite::keptByStartupRewrite(element), QStringLiteral("the rewrite kept a server command"));
  }
  QFile file(path);
  check(file.open(QIODevice::ReadOnly), QStringLiteral("a rewritten file cannot be opened"));
  const QByteArray once = file.readAll();
  file.close();
  check(command_store_rewrite::pruneListFile(path), QStringLiteral("a rewritten file is no list file"));
  check(file.open(QIODevice::ReadOnly) && file.readAll() == once, QStringLiteral("a second rewrite changed the file"));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  QDir(fuzzsupport::workDir() + QLatin1Char('/') + kRoot).removeRecursively();
  fuzzsupport::InputPieces parts(data, size);
  const int file = parts.choose(5);
  if (file < 4) {
    loadSaveLoad(file, parts.next());
  } else {
    rewrite(parts.next());
  }
  return 0;
}
