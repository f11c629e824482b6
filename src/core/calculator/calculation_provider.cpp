/*
 * Holds a JSON array of results and signals whenever it is replaced.
 */
#include "core/calculator/calculation_provider.h"

CalculationProvider::CalculationProvider(QObject* parent) : QObject(parent) {}

void CalculationProvider::setResults(Json results) {
  m_results = results.is_array() ? std::move(results) : Json::array();
  emit changed();
}
