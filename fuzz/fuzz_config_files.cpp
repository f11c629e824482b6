// Configuration files and imported command files: their layout, the commands' round trip, the descriptor read
// from a file and its name, and an import merged into stored commands. The first byte picks the parser.
#include <QDir>
#include <QFileInfo>

#include "core/config/command_config.h"
#include "core/config/command_list_rules.h"
#include "core/config/configuration_file.h"
#include "core/config/configuration_file_layout.h"
#include "core/util/json.h"
#include "core/util/safe_file_name.h"
#include "fuzz_support.h"
#include "record_round_trip.h"

using fuzzsupport::check;

namespace {
std::optional<CommandList> commandsOf(const QByteArray& text) {
  const Json value = json::parse(text);
  if (value.is_discarded()) return std::nullopt;
  QString error;
  return configuration_file_layout::commandsOf(value, &error);
}

void layout(const QByteArray& text) {
  const Json value = json::parse(text);
  if (value.is_discarded()) return;
  configuration_file_layout::isConfigurationFile(value);
  if (value.is_array()) {
    for (const Json& entry : value) fuzzsupport::readAndRoundTrip<CommandConfig>(entry, "CommandConfig");
  }
  QString error;
  const std::optional<CommandList> commands = configuration_file_layout::commandsOf(value, &error);
  if (!commands) return;
  // The commands a file holds are what a file written of them holds.
  const Json written = configuration_file_layout::make({}, *commands);
  const std::optional<CommandList> again = configuration_file_layout::commandsOf(written, &error);
  check(again.has_value(), QStringLiteral("a written configuration file does not read: ") + error);
  check(*again == *commands, QStringLiteral("a written configuration file reads as other commands"));
}

void descriptor(fuzzsupport::InputPieces& parts) {
  // A name within what the file system takes.
  const QString name = safeFileName(QString::fromUtf8(parts.next()).left(100) + QStringLiteral(".json"));
  const QString path = fuzzsupport::writeFile(QStringLiteral("configs/") + name, parts.next());
  const ConfigurationFile file =
      ConfigurationFile::fromFile(path, {{1, QStringLiteral("QS600")}, {2, QString::fromUtf8(parts.next())}});
  check(QFileInfo(file.path) == QFileInfo(path), QStringLiteral("the descriptor names another file"));
  QFile::remove(path);
}

void import(fuzzsupport::InputPieces& parts) {
  const std::optional<CommandList> imported = commandsOf(parts.next());
  if (!imported) return;
  const CommandList stored = commandsOf(parts.next()).value_or(CommandList());
  const command_list_rules::ImportMerge merge = command_list_rules::mergeImported(stored, *imported);
  check(merge.added >= 0 && merge.added <= imported->size(), QStringLiteral("more commands taken than imported"));
  check(merge.merged.size() <= stored.size() + imported->size(), QStringLiteral("the merge made commands up"));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::init();
  fuzzsupport::InputPieces parts(data, size);
  switch (parts.choose(3)) {
    case 0: layout(parts.next()); break;
    case 1: descriptor(parts); break;
    default: import(parts); break;
  }
  return 0;
}
