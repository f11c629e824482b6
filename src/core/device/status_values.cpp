#include "core/device/status_values.h"

#include <QRegularExpression>
#include <stdexcept>

#include "core/app/diagnostics.h"
#include "core/device/template.h"

namespace {
const QRegularExpression& placeholderPattern() {
  static const QRegularExpression pattern(QStringLiteral("\\{\\d+\\}"));
  return pattern;
}

}  // namespace

namespace status_values {

std::pair<QString, QString> styleFor(const QString& code) {
  struct Row {
    const char* word;
    const char* style;
    const char* icon;
  };
  static constexpr Row kRows[] = {
      {"model", "gray_box", ""},
      {"battery_level", "icon_with_text", "assets/icon_battery_24@2x.png"},
      {"external_voltage", "icon_with_text", "assets/icon_voltage@2x.png"},
      {"gnss", "icon_with_text", "assets/icon_location_24@2x.png"},
      {"connection_status", "icon_with_highlight", "assets/icon_connection_24@2x.png"},
      {"sim_status", "icon_with_highlight", "assets/icon_sim@2x.png"},
  };
  for (const Row& row : kRows) {
    if (code.contains(QLatin1String(row.word))) return {QString::fromLatin1(row.style), QString::fromLatin1(row.icon)};
  }
  return {};
}

QString between(const QString& source, const QString& startFlag, const QString& endFlag) {
  try {
    const auto hasPlaceholder = [](const QString& flag) {
      return flag.contains(QLatin1Char('{')) && flag.contains(placeholderPattern());
    };
    if (hasPlaceholder(startFlag) || hasPlaceholder(endFlag)) {
      return betweenTemplates(source, startFlag, endFlag);
    }
    qsizetype a = source.indexOf(startFlag);
    if (a < 0) return {};
    a += startFlag.size();
    qsizetype b = source.indexOf(endFlag, a);
    if (b < 0) b = source.indexOf(QLatin1Char(';'), a);
    if (b < 0) b = source.indexOf(QLatin1Char('\n'), a);
    if (b < 0) b = source.size();
    return source.mid(a, b - a).trimmed();
  } catch (const std::exception& error) {
    diag(QStringLiteral("Error parsing value: ") + QString::fromUtf8(error.what()));
    return {};
  }
}

QString betweenTemplates(const QString& source, const QString& startFlag, const QString& endFlag) {
  try {
    QString text = source;
    text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    // The start flag's text before its first brace is literal and must open the reply: most lines are over here.
    if (!text.startsWith(QStringView(startFlag).left(startFlag.indexOf(QLatin1Char('{'))))) return {};
    const Template start(startFlag);
    const std::optional<TemplateMatch> m = start.match(text);
    // Only a reply of the kind the flags describe is logged: a talkative device would otherwise put four log lines
    // in for every line it sends.
    if (!m) return {};
    diag(QStringLiteral("Source string: ") + text);
    diag(QStringLiteral("Start flag: ") + startFlag);
    diag(QStringLiteral("End flag: ") + endFlag);
    diag(QStringLiteral("Start flag matched successfully: ") + m->text);
    diag(QStringLiteral("Start flag end position: ") + QString::number(m->end));
    bool tooComplex = false;
    const std::optional<qsizetype> p = Template(endFlag).firstMatchFrom(text, m->end, &tooComplex);
    if (!p) {
      diag(tooComplex ? QStringLiteral("End flag template: the reply is too complex to search, not read")
                      : QStringLiteral("Unable to match end flag template"));
      return {};
    }
    const QString result = text.mid(m->end, *p - m->end);
    diag(QStringLiteral("Extracted result: ") + result);
    return result;
  } catch (const std::exception& error) {
    diag(QStringLiteral("Error processing placeholder: ") + QString::fromUtf8(error.what()));
    return {};
  }
}

// What the reply of one kind gives an item: none when the flags find nothing there (the item keeps its value), else
// the value as shown.
std::optional<QString> itemValue(const QString& source, const QVariantMap& item) {
  static const QRegularExpression unprintable(QStringLiteral("[^\\x20-\\x7E]+"));
  const QString startFlag = item.value(QStringLiteral("startFlag")).toString();
  const QString endFlag = item.value(QStringLiteral("endFlag")).toString();
  if (startFlag.isEmpty() || endFlag.isEmpty()) return std::nullopt;
  QString value = between(source, startFlag, endFlag);
  if (value.isEmpty()) return std::nullopt;
  value.remove(unprintable);
  if (value.contains(QLatin1Char('#'))) value = value.left(value.lastIndexOf(QLatin1Char('#')));
  if (value.isEmpty()) return std::nullopt;
  if (item.value(QStringLiteral("code")).toString().contains(QLatin1String("connection_status")))
    value.remove(QLatin1Char('#'));
  return value;
}

}  // namespace status_values
