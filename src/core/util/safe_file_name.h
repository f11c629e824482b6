#pragma once
#include <QString>

// Turns outside text (IMEI, model code, language code, cloud file name, zip entry) into one path part:
// letters and digits of any script, blank, ".", "_" and "-" are kept; separators, \ / : * ? " < > | and
// control characters become "_"; never empty, "." or "..", no trailing dot or blank. Deterministic.
// A Windows device name ("CON", "nul.json", "COM1", "LPT¹") is unsafe too, and so is a name of more than
// kMaxSafeNameBytes bytes of UTF-8: it is cut to that length, its extension kept.
// A text that needed any of these changes also gets "_" and a short hash of the original text (before the
// extension, when it ends in one; before the first dot for a device name), so "a/b", "a\b" and "a_b" keep three
// files; a text that was already safe keeps its name as it is, so files stored under it stay where they are.
QString safeFileName(const QString& text);

// The longest name safeFileName gives: file systems take 255 bytes (Linux) or 255 UTF-16 units (Windows) per name,
// and callers add up to about 30 more (an image's "_<hash>.png", a saved log's "_<time>.js", ".bad.<time>").
inline constexpr qsizetype kMaxSafeNameBytes = 200;

// "_" and the first 8 hex digits of the SHA-256 of text's UTF-8 bytes: tells apart texts that one
// replacement rule would otherwise merge.
QString originSuffix(const QString& text);
