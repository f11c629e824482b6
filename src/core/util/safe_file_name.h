#pragma once
#include <QString>

// Turns outside text (IMEI, model code, language code, cloud file name, zip entry) into one path part:
// letters and digits of any script, blank, ".", "_" and "-" are kept; separators, \ / : * ? " < > | and
// control characters become "_"; never empty, "." or "..", no trailing dot or blank. Deterministic.
QString safeFileName(const QString& text);
