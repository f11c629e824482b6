#pragma once
#include <QHash>
#include <QList>
#include <QString>

#include "core/util/json.h"

// The named option lists of "CalcConfig/ui_options.json" (never written by the tool), one instance per window.
class OptionsService {
 public:
  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static OptionsService& instance();

  // Replaces the lists from the local file; a missing, unreadable or broken local file gives the lists of the
  // default asset (not copied). Fails (an error text, the lists left empty) only when the asset itself does.
  QString loadOptions();
  // The list under key (each option an object with "label" and "value"), or an empty list.
  QList<Json> getOptions(const QString& key) const { return m_lists.value(key); }

 private:
  OptionsService() = default;
  QHash<QString, QList<Json>> m_lists;
};
