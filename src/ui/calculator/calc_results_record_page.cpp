#include "ui/calculator/calc_results_record_page.h"

CalcResultsRecordPage::CalcResultsRecordPage(const QString& language, QWidget* parent)
    : QWidget(parent), m_language(language) {}
