#pragma once
#include <QByteArray>
#include <QString>

namespace atomic_file {

// Writes the whole file or nothing (QSaveFile): a crash or a full disk never leaves a half-written file.
// Creates missing parent folders. Returns false and sets *error on failure.
bool write(const QString& path, const QByteArray& content, QString* error = nullptr);

}  // namespace atomic_file
