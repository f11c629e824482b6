/*
 * Turns lists of cell texts into an .xlsx package. For each sheet, write settles a unique name,
 * then walks the rows and turns each cell into XML, asking numberDecimals whether it is a number
 * or a shared text. That pass also fills the lists of shared texts and of decimal counts, and the
 * XML refers to both by position, so the shared strings and styles parts are built only after the
 * last sheet. The parts are then zipped into a memory buffer, whose bytes go to the path as the
 * last step.
 */
#include "core/calculator/xlsx_workbook.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include "core/util/atomic_file.h"

namespace xlsx_workbook {

namespace {

// Counted in code points, with a suffix such as " (2)" included.
constexpr int kMaxSheetName = 31;
// A spreadsheet keeps 15 significant digits of a number and shows at most 30 decimals.
constexpr int kMaxSignificantDigits = 15;
constexpr int kMaxDecimals = 30;
// The first number format id a workbook may define for itself; lower ones are the spreadsheet's own.
constexpr int kFirstCustomFormat = 164;
// The parts carry Unix attributes (host 3 in "version made by"), those of an ordinary file (0644): without them
// an unpacked workbook's files can be read by nobody.
constexpr uint kUnixHost = 3;
constexpr QFile::Permissions kPartPermissions =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

// The first n characters (code points, so a surrogate pair stays whole).
QString leftChars(const QString& text, int n) {
  // Counted in UCS-4 because a QString's own size counts UTF-16 units, of which one emoji takes
  // two.
  const QList<uint> chars = text.toUcs4();
  if (chars.size() <= n) return text;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), n);
}

int charCount(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

// An XML declaration is valid only at the very start of a document, so each part begins with this.
const QByteArray kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Text for XML content or an attribute; characters XML cannot carry are dropped.
QByteArray escaped(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // XML 1.0 allows no other characters below 0x20, not even escaped; a single one would make the
    // whole part unreadable.
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') continue;
    if (u == 0xFFFE || u == 0xFFFF) continue;
    switch (u) {
      case '&': out += QStringLiteral("&amp;"); break;
      case '<': out += QStringLiteral("&lt;"); break;
      case '>': out += QStringLiteral("&gt;"); break;
      // Needed for the sheet name, which stands inside a double-quoted attribute.
      case '"': out += QStringLiteral("&quot;"); break;
      default: out += c;
    }
  }
  return out.toUtf8();
}

// "A", "B", … "Z", "AA", … for a column counted from 0.
QByteArray columnName(int column) {
  QByteArray name;
  // Base 26 without a zero digit, hence the n - 1 in both places. Column 27 starts with n = 28: 27
  // % 26 = 1 gives "B", then n = 27 / 26 = 1 gives "A", so the name is "AB".
  for (int n = column + 1; n > 0; n = (n - 1) / 26) name.prepend(char('A' + (n - 1) % 26));
  return name;
}

bool isTaken(const QString& name, const QStringList& taken) { return taken.contains(name, Qt::CaseInsensitive); }

// The styles part: the default cell format, then one per count of decimals in styledDecimals ("0.00" for 2).
QByteArray stylesXml(const QList<int>& styledDecimals) {
  QByteArray formats;
  // Cell format 0 serves the cells that name no style, which moves the formats of styledDecimals
  // to 1 and up.
  QByteArray cellFormats = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
  for (qsizetype i = 0; i < styledDecimals.size(); ++i) {
    // For the counts {2, 4} this gives id 164 with "0.00" and id 165 with "0.0000", used by cell
    // formats 1 and 2. The order of the list must stay as the sheets' cells recorded it.
    const QByteArray id = QByteArray::number(kFirstCustomFormat + i);
    formats += "<numFmt numFmtId=\"" + id + "\" formatCode=\"0." + QByteArray(styledDecimals[i], '0') + "\"/>";
    cellFormats +=
        "<xf numFmtId=\"" + id + "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
  }
  const QByteArray count = QByteArray::number(styledDecimals.size());
  // The schema fixes the order of these elements, and numFmts is left out altogether when there is
  // no format to list.
  return kXmlHead + "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
         (styledDecimals.isEmpty() ? QByteArray() : "<numFmts count=\"" + count + "\">" + formats + "</numFmts>") +
         "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
         "<cellXfs count=\"" +
         QByteArray::number(styledDecimals.size() + 1) + "\">" + cellFormats +
         "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
         "</styleSheet>";
}

}  // namespace

std::optional<int> numberDecimals(const QString& text) {
  // Group 1 is the whole part, a lone 0 or digits without a leading zero; group 2 is the fraction
  // without its point. A point needs digits on both sides, so "5." and ".5" stay text.
  static const QRegularExpression plain(QStringLiteral("^-?(0|[1-9][0-9]*)(?:\\.([0-9]+))?$"));
  const QRegularExpressionMatch match = plain.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const QString fraction = match.captured(2);
  // Checked on the fraction as written, so 0.1 followed by 30 more zeros is refused although it
  // has one significant digit.
  if (fraction.size() > kMaxDecimals) return std::nullopt;
  // Trailing zeros of the fraction come back from the display format, not from the stored value.
  QString digits = match.captured(1) + fraction;
  while (digits.endsWith(QLatin1Char('0')) && digits.size() > match.captured(1).size()) digits.chop(1);
  // Leading zeros are not significant either: "0.00125" gives the digits "000125", first stops at
  // 3, and 3 digits count.
  qsizetype first = 0;
  while (first < digits.size() && digits[first] == QLatin1Char('0')) ++first;
  if (digits.size() - first > kMaxSignificantDigits) return std::nullopt;
  // Only zeros were found, as in "-0.00"; a number cell would lose the sign.
  if (first == digits.size() && text.startsWith(QLatin1Char('-'))) return std::nullopt;
  // The untrimmed fraction counts here: "12.50" gives 2, though only the digits 125 were
  // significant.
  return static_cast<int>(fraction.size());
}

QString sheetName(const QString& wish, const QStringList& taken) {
  QString name = wish;
  for (QChar& c : name) {
    // Replaced one for one, so the name keeps its length and different wishes can end up equal;
    // the check against taken therefore comes after this.
    if (QStringLiteral("[]:*?/\\").contains(c)) c = QLatin1Char('_');
  }
  if (name.startsWith(QLatin1Char('\''))) name[0] = QLatin1Char('_');
  if (name.endsWith(QLatin1Char('\''))) name[name.size() - 1] = QLatin1Char('_');
  if (name.isEmpty()) name = QStringLiteral("_");
  name = leftChars(name, kMaxSheetName);
  if (!isTaken(name, taken)) return name;
  // The suffix takes its room from the name: a taken name of 31 characters keeps 27 before " (2)"
  // and 26 before " (10)". Each n gives another candidate and taken is finite, so a free one turns
  // up.
  for (int n = 2;; ++n) {
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    QString base = leftChars(name, kMaxSheetName - charCount(suffix));
    // A cut can leave an apostrophe at the end, which is no more allowed there than at the whole name's end.
    while (base.endsWith(QLatin1Char('\''))) base.chop(1);
    const QString candidate = base + suffix;
    if (!isTaken(candidate, taken)) return candidate;
  }
}

bool write(const QString& path, const QList<Sheet>& sheets, QString* error) {
  const auto fail = [error](const QString& text) {
    if (error) *error = text;
    return false;
  };
  // A text's place in this list is the number its cells store, so entries are only appended;
  // sharedIndex finds that place without a search through the list.
  QStringList shared;
  QHash<QString, int> sharedIndex;
  QList<int> styledDecimals;  // a number cell with decimals has the cell format at its place here + 1
  QStringList taken;
  QList<QByteArray> sheetXml;
  QByteArray workbookSheets;
  QByteArray workbookRels;
  QByteArray contentSheets;
  for (const Sheet& sheet : sheets) {
    const QString name = sheetName(sheet.name, taken);
    taken.append(name);
    // The name is already appended, so this counts from 1. The same number serves as sheetId, as
    // relationship id and in the part's file name, which must agree for the sheet to be found.
    const QByteArray n = QByteArray::number(taken.size());
    workbookSheets += "<sheet name=\"" + escaped(name) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    workbookRels += "<Relationship Id=\"rId" + n +
                    "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                    "Target=\"worksheets/sheet" +
                    n + ".xml\"/>";
    contentSheets +=
        "<Override PartName=\"/xl/worksheets/sheet" + n +
        ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    QByteArray xml =
        kXmlHead + "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 0; r < sheet.rows.size(); ++r) {
      const QByteArray rowNumber = QByteArray::number(r + 1);
      xml += "<row r=\"" + rowNumber + "\">";
      for (int c = 0; c < sheet.rows[r].size(); ++c) {
        const QString& text = sheet.rows[r][c];
        const QByteArray reference = columnName(c) + rowNumber;
        if (const std::optional<int> decimals = numberDecimals(text)) {
          QByteArray style;
          // Whole numbers need no style, since the default format shows them without decimals.
          if (*decimals > 0) {
            qsizetype format = styledDecimals.indexOf(*decimals);
            if (format < 0) {
              styledDecimals.append(*decimals);
              format = styledDecimals.size() - 1;
            }
            // The + 1 steps over the default cell format: the first count of decimals met in the
            // workbook gets s="1".
            style = " s=\"" + QByteArray::number(format + 1) + '"';
          }
          // The text is already a number in the notation the file stores.
          xml += "<c r=\"" + reference + '"' + style + "><v>" + text.toLatin1() + "</v></c>";
          continue;
        }
        // Cells with equal texts share one entry, across sheets too. An empty text is no number
        // and becomes a text cell here.
        auto at = sharedIndex.constFind(text);
        if (at == sharedIndex.constEnd()) {
          at = sharedIndex.insert(text, static_cast<int>(shared.size()));
          shared.append(text);
        }
        xml += "<c r=\"" + reference + "\" t=\"s\"><v>" + QByteArray::number(*at) + "</v></c>";
      }
      xml += "</row>";
    }
    xml += "</sheetData></worksheet>";
    sheetXml.append(xml);
  }
  QByteArray strings = kXmlHead + "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
                       QByteArray::number(shared.size()) + "\" uniqueCount=\"" + QByteArray::number(shared.size()) +
                       "\">";
  // Written in list order, which the cells' numbers rely on. Without xml:space a reader may drop
  // blanks at either end of a text.
  for (const QString& text : shared) strings += "<si><t xml:space=\"preserve\">" + escaped(text) + "</t></si>";
  strings += "</sst>";

  QList<QPair<QString, QByteArray>> parts;
  parts.append(
      {QStringLiteral("[Content_Types].xml"),
       kXmlHead +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/sharedStrings.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>" +
           contentSheets + "</Types>"});
  parts.append({QStringLiteral("_rels/.rels"),
                kXmlHead +
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" "
                    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                    "Target=\"xl/workbook.xml\"/></Relationships>"});
  parts.append({QStringLiteral("xl/workbook.xml"),
                kXmlHead +
                    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>" +
                    workbookSheets + "</sheets></workbook>"});
  // The sheets hold rId1 up to their count, so the two fixed parts take the next ids: with three
  // sheets, rId4 for the shared strings and rId5 for the styles.
  parts.append({QStringLiteral("xl/_rels/workbook.xml.rels"),
                kXmlHead + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                    workbookRels + "<Relationship Id=\"rId" + QByteArray::number(sheets.size() + 1) +
                    "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
                    "Target=\"sharedStrings.xml\"/><Relationship Id=\"rId" +
                    QByteArray::number(sheets.size() + 2) +
                    "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                    "Target=\"styles.xml\"/></Relationships>"});
  parts.append({QStringLiteral("xl/sharedStrings.xml"), strings});
  parts.append({QStringLiteral("xl/styles.xml"), stylesXml(styledDecimals)});
  // Numbered from 1 in sheet order, matching the targets and part names collected in the loop
  // above.
  for (qsizetype i = 0; i < sheetXml.size(); ++i)
    parts.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), sheetXml[i]});

  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  {
    // The block ends the archive's life before the buffer's bytes are used.
    QuaZip zip(&buffer);
    zip.setOsCode(kUnixHost);
    if (!zip.open(QuaZip::mdCreate)) return fail(QStringLiteral("the workbook cannot be made"));
    for (const auto& [name, bytes] : parts) {
      QuaZipFile file(&zip);
      QuaZipNewInfo info(name);
      info.setPermissions(kPartPermissions);
      // A write that takes fewer bytes than the part holds counts as a failure too.
      if (!file.open(QIODevice::WriteOnly, info) || file.write(bytes) != bytes.size()) {
        return fail(QStringLiteral("the workbook part ") + name + QStringLiteral(" cannot be written"));
      }
      // A zip archive takes one entry at a time, so this one must be closed before the next opens.
      file.close();
    }
    // Closing writes the archive's central directory, without which the zip cannot be read, so the
    // error is checked after it.
    zip.close();
    if (zip.getZipError() != 0) return fail(QStringLiteral("the workbook cannot be closed"));
  }
  QString writeError;
  // The path is first touched here, once the archive is complete; any earlier failure leaves an
  // existing file as it was.
  if (!atomic_file::write(path, buffer.data(), &writeError)) return fail(writeError);
  return true;
}

}  // namespace xlsx_workbook
