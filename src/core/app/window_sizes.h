#pragma once
#include <QList>
#include <QSizeF>

// Window size rules. Every window size is capped by the primary display: width ≤ 0.8 × display width,
// height ≤ 0.8 × display height − 40.
namespace window_sizes {

inline constexpr QSizeF kLoginBase{440, 546};
inline constexpr QSizeF kCalculatorBase{700, 720};
inline constexpr QSizeF kRecordBase{1200, 600};

QSizeF capped(QSizeF base, QSizeF primaryDisplay);
// The main window's work size from the sizes of all displays (the smallest width and the smallest height,
// each on its own): 1120 × 700 when they allow it, otherwise each 80 less, kept within 400…1120 × 400…700.
QSizeF workSize(const QList<QSizeF>& displays);

}  // namespace window_sizes
