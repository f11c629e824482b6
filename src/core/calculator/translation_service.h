#pragma once
#include <QString>
#include <optional>

#include "core/util/json.h"

// The calculator's label table of one language, one instance per window, and its dot-path lookups.
class TranslationService {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static TranslationService& instance();

  // The local label file of language, else its default asset (then copied to the local folder), else the English
  // labels (local, then the asset, never copied), else an empty table. Never fails. A language code that is not
  // plain (letters, digits, "_", "-", at most 20) reads and writes no file of its own.
  void loadTranslations(const QString& language);
  // True once a load has completed, even when the table is empty.
  bool hasLabels() const { return m_table.has_value(); }

  // The label at a dot path ("UI.battery.Label"); fallback when there is none or it is null.
  QString translate(const QString& path, const QString& fallback) const;

  QString getFormulaName(const QString& formulaName) const;
  QString getUnit(const QString& unitKey) const;
  QString getUILabel(const QString& elementId) const;
  QString getOptionLabel(const QString& elementId, const QString& optionText) const;
  QString getComboOptionLabel(const QString& elementId, const QString& optionKey) const;
  QString getComboInputLabel(const QString& elementId, const QString& optionKey, const QString& variable) const;
  QString getModeName(const QString& modeName) const;
  QString getPageText(const QString& key) const;
  // Looks up the trimmed tip; a miss (with labels loaded) writes two diagnostic lines.
  QString getTip(const QString& tip) const;

 private:
  TranslationService() = default;
  bool loadLocal(const QString& path, const QString& failureLine);
  bool loadAsset(const QString& language, const QString& fileName);

  std::optional<Json> m_table;
};
