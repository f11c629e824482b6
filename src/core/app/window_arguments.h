#pragma once
#include <QString>
#include <memory>
#include <optional>

#include "core/util/json.h"

// The kind of a window, carried by its argument text: empty text → the main window, otherwise a JSON object
// whose "businessId" names the kind, followed by the kind's data map.
class WindowArguments {
 public:
  virtual ~WindowArguments() = default;

  virtual QString businessId() const = 0;
  // The kind's data map, keys in their fixed order; absent values are JSON null.
  virtual Json toJson() const = 0;

  // Reads an argument text; nullptr with *error on an unknown kind or a text that is not a JSON object.
  static std::shared_ptr<const WindowArguments> fromArguments(const QString& text, QString* error = nullptr);
  // The argument text for the host: "businessId" first, then the data map.
  QString toArguments() const;
  // "WindowArguments(businessId: <id>, data: {key: value, …})".
  QString toString() const;
};

// The main and sub kinds carry no data.
class MainWindowArguments : public WindowArguments {
 public:
  QString businessId() const override { return QStringLiteral("main"); }
  Json toJson() const override { return Json::object(); }
};

class SubWindowArguments : public WindowArguments {
 public:
  QString businessId() const override { return QStringLiteral("sub"); }
  Json toJson() const override { return Json::object(); }
};

class CalculationWindowArguments : public WindowArguments {
 public:
  CalculationWindowArguments(std::optional<QString> language, std::optional<QString> title,
                             std::optional<QString> recordText);
  // Missing or null values read as empty texts; a value that is not a text fails with *error.
  static std::shared_ptr<const CalculationWindowArguments> fromJson(const Json& map, QString* error = nullptr);

  QString businessId() const override { return QStringLiteral("calculation"); }
  Json toJson() const override;

  const std::optional<QString>& language() const { return m_language; }
  const std::optional<QString>& title() const { return m_title; }
  const std::optional<QString>& recordText() const { return m_recordText; }

 private:
  std::optional<QString> m_language;
  std::optional<QString> m_title;
  std::optional<QString> m_recordText;
};

class RecordWindowArguments : public WindowArguments {
 public:
  explicit RecordWindowArguments(std::optional<QString> language);
  static std::shared_ptr<const RecordWindowArguments> fromJson(const Json& map, QString* error = nullptr);

  QString businessId() const override { return QStringLiteral("record"); }
  Json toJson() const override;

  const std::optional<QString>& language() const { return m_language; }

 private:
  std::optional<QString> m_language;
};
