#pragma once
#include <QString>

// Turns outside text (IMEI, model code, language code, cloud file name, zip entry) into one path part:
// letters and digits of any script, blank, ".", "_" and "-" are kept; separators, \ / : * ? " < > | and
// control characters become "_"; never empty, "." or "..", no trailing dot or blank. Deterministic.
// A text that needed any of these changes also gets "_" and a short hash of the original text (before the
// extension, when it ends in one), so "a/b", "a\b" and "a_b" keep three files; a text that was already safe
// keeps its name as it is, so files stored under it stay where they are.
QString safeFileName(const QString& text);

// "_" and the first 8 hex digits of the SHA-256 of text's UTF-8 bytes: tells apart texts that one
// replacement rule would otherwise merge.
QString originSuffix(const QString& text);
