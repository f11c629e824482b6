#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace regular_file {

// The whole content of a regular file of at most maxBytes bytes. Anything else (a FIFO, a device, a folder, a
// socket, a larger file) is refused without a read of it: opening a FIFO to read would wait for a writer for ever.
// nullopt with *error (why, then the path) otherwise.
std::optional<QByteArray> read(const QString& path, qint64 maxBytes, QString* error = nullptr);

}  // namespace regular_file
