#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// A workbook of text cells, one sheet per entry, written as an .xlsx file.
namespace xlsx_workbook {

struct Sheet {
  QString name;             // as wished; made valid and unique by write
  QList<QStringList> rows;  // row 0 first; every cell a text cell
};

// A valid sheet name for wish that none of taken holds (compared without case, as spreadsheet programs do):
// [ ] : * ? / \ become "_", an apostrophe at either end too, at most 31 characters, and a taken name gets
// " (2)", " (3)" … within those 31.
QString sheetName(const QString& wish, const QStringList& taken);

// Builds the workbook (SpreadsheetML parts in a zip, every cell a shared text) in memory and puts it at path in
// one rename, so a failure leaves no file and no half-written one; false with *error when it cannot.
// (Written by hand over QuaZip: libxlsxwriter's bundled zip functions clash with QuaZip's in one process.)
bool write(const QString& path, const QList<Sheet>& sheets, QString* error);

}  // namespace xlsx_workbook
