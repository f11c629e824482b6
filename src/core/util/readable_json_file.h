#pragma once
#include <QByteArray>
#include <QString>

// Writing a JSON file the tool reads back: configuration files and the command stores.
namespace readable_json_file {

// Writes text atomically (atomic_file::write) only when the tool's own JSON reader takes it back (json::parse: its
// size, values, depth and width, checked in time linear in the text). A file it could not read back would turn every
// later read of it into a failure and hold what nobody can see: such a text is refused (false, *error says why) and
// the file left as it was.
bool write(const QString& path, const QByteArray& text, QString* error = nullptr);

}  // namespace readable_json_file
