#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// How a device's own words about who it is are read: the IMEI it names and whether its version names a model.
// Both read one whole line of a reply; a line still being sent is never handed here.
namespace device_identity_rules {

// The digits of an IMEI.
constexpr qsizetype kImeiDigits = 15;

// The IMEI in the text that follows "IMEI:", up to the first ";", "," or line end: 15 digits, blanks and dashes
// between them aside, or the first 15 of a longer run of digits that opens it. Fewer digits (a cut or short
// number) or any other character among them: no IMEI.
std::optional<QString> imeiIn(const QString& value);
// The IMEI named after the first "IMEI:" of a line, as imeiIn reads it.
std::optional<QString> imeiAfterKey(const QString& line);

// Whether a device's version text names the model modelCode, or one of its aliases, whole: the name stands in it
// with neither a letter nor a digit right before or after it (case and blanks inside the name aside). A part of
// the name (a cut line, a single letter) names nothing; an empty name never matches.
bool namesModel(const QString& version, const QString& modelCode, const QStringList& aliases);

}  // namespace device_identity_rules
