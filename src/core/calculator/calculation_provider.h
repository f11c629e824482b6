#pragma once
#include <QObject>

#include "core/util/json.h"

// The record window's list of formula results; empty at creation.
class CalculationProvider : public QObject {
  Q_OBJECT
 public:
  explicit CalculationProvider(QObject* parent = nullptr);

  const Json& results() const { return m_results; }
  // Replaces the list (a JSON array of result objects) and notifies.
  void setResults(Json results);

 signals:
  void changed();

 private:
  Json m_results = Json::array();
};
