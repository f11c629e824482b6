#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A workbook, one sheet per entry, written as an .xlsx file: a cell whose text is a plain number is a number cell
// (so a spreadsheet can sum it), any other a text cell.
namespace xlsx_workbook {

struct Sheet {
  QString name;             // as wished; made valid and unique by write
  QList<QStringList> rows;  // row 0 first
};

// For a cell text that a number cell shows unchanged ("12.50", "-3", "0.125"): its count of decimals, which the
// cell's display format keeps (12.50 stays 12.50). Anything else stays text: other notations ("1e-05", "+3",
// " 3"), leading zeros ("007", an identifier), more than 15 significant digits (a spreadsheet keeps no more), more
// than 30 decimals (none shows more), a negative zero.
std::optional<int> numberDecimals(const QString& text);

// A valid sheet name for wish that none of taken holds (compared without case, as spreadsheet programs do):
// [ ] : * ? / \ become "_", an apostrophe at either end too, at most 31 characters, and a taken name gets
// " (2)", " (3)" … within those 31.
QString sheetName(const QString& wish, const QStringList& taken);

// Builds the workbook (SpreadsheetML parts in a zip, texts shared) in memory and puts it at path in one rename, so
// a failure leaves no file and no half-written one; false with *error when it cannot.
// Written by hand over QuaZip: libxlsxwriter cannot share a process with QuaZip on Linux. Both export minizip's
// zip functions under the same names with different arguments (QuaZip's take a QIODevice), and one library's take
// every call, so either the workbook writer crashes or QuaZip writes to a file named by a pointer's bytes.
bool write(const QString& path, const QList<Sheet>& sheets, QString* error);

}  // namespace xlsx_workbook
