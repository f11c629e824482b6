/*
 * Turns a model's status records into card items and later cuts each item's value out of the
 * device's replies. fillCards stores the start and end flags in every item it builds; itemValue
 * reads them back from the item and hands them to between, which passes flags with placeholders on
 * to betweenTemplates. Because fillCards empties the cards first, the values on screen must be
 * collected with shownValues before it is called, and they are then put back item by item. Apart
 * from two patterns compiled once, no state is kept between calls.
 */
#include "core/device/status_values.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/api/language_provider.h"
#include "core/app/diagnostics.h"
#include "core/device/template.h"

namespace {
const QRegularExpression& placeholderPattern() {
  // Only digits between braces count: "{0}" and "{12}" are placeholders, "{}" and "{a}" are
  // literal text.
  static const QRegularExpression pattern(QStringLiteral("\\{\\d+\\}"));
  return pattern;
}

QString required(const std::optional<QString>& value, const char* name) {
  // Only an absent value throws; a value that is present but empty passes.
  if (!value) throw std::runtime_error(std::string("status without \"") + name + "\"");
  return *value;
}

QString itemKey(const QVariantMap& item) {
  QStringList parts;
  // A field the item lacks adds an empty part, so the five positions stay fixed. The value itself
  // is no part of the key, or a new build could not find the old one.
  for (const char* key : {"id", "code", "cmd", "startFlag", "endFlag"})
    parts << item.value(QLatin1String(key)).toString();
  // A unit separator: no status text holds it, so two items never share a key by how their texts are cut.
  return parts.join(QChar(0x1F));
}

}  // namespace

namespace status_values {

std::pair<QString, QString> styleFor(const QString& code) {
  struct Row {
    const char* word;
    const char* style;
    const char* icon;
  };
  // Row order decides when a code contains several of the words: "gnss_sim_status" takes the gnss
  // row, as it stands before sim_status.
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
  // A code that holds none of the words gets an empty style and an empty icon path.
  return {};
}

QString between(const QString& source, const QString& startFlag, const QString& endFlag) {
  try {
    const auto hasPlaceholder = [](const QString& flag) {
      // The search for a single brace spares plain flags the regular expression.
      return flag.contains(QLatin1Char('{')) && flag.contains(placeholderPattern());
    };
    if (hasPlaceholder(startFlag) || hasPlaceholder(endFlag)) {
      return betweenTemplates(source, startFlag, endFlag);
    }
    // With source "NET:12;VER:3", start flag "NET:" and end flag ";", a moves from 0 to 4, b is 6
    // and the value is "12".
    qsizetype a = source.indexOf(startFlag);
    if (a < 0) return {};
    a += startFlag.size();
    qsizetype b = source.indexOf(endFlag, a);
    // A reply without the end flag still yields a value: it ends at the first ";" after the start
    // flag, else at the first line feed, else at the end of the text. "BAT:87\nOK" with the flags
    // "BAT:" and "%" finds neither "%" nor ";" and stops at the line feed at 6, which gives "87".
    if (b < 0) b = source.indexOf(QLatin1Char(';'), a);
    if (b < 0) b = source.indexOf(QLatin1Char('\n'), a);
    if (b < 0) b = source.size();
    // Spaces around the value go here, whereas betweenTemplates returns its result untrimmed.
    return source.mid(a, b - a).trimmed();
  } catch (const std::exception& error) {
    diag(QStringLiteral("Error parsing value: ") + QString::fromUtf8(error.what()));
    return {};
  }
}

QString betweenTemplates(const QString& source, const QString& startFlag, const QString& endFlag) {
  try {
    QString text = source;
    // Line ends go first, so every position below counts in text and must not be used on source.
    text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    // The start flag's text before its first brace is literal and must open the reply: most lines are over here.
    if (!text.startsWith(QStringView(startFlag).left(startFlag.indexOf(QLatin1Char('{'))))) return {};
    const Template start(startFlag);
    // The match is tried at position 0 only. For "SERVER,1,host,80#" and the start flag
    // "SERVER,{0}," the placeholder takes "1" and m->end is 9, the position of "h".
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
    // The search begins where the start flag ended, so the end flag can't match inside it. In the
    // example above, the end flag ",{1}#" first matches at 13, and the text from 9 up to 13 is
    // "host". If it matched at 9 already, the result would be empty, which itemValue treats as
    // nothing found.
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
  // Printable here means the ASCII range from space to tilde, so accented letters and other
  // scripts are dropped too.
  static const QRegularExpression unprintable(QStringLiteral("[^\\x20-\\x7E]+"));
  const QString startFlag = item.value(QStringLiteral("startFlag")).toString();
  const QString endFlag = item.value(QStringLiteral("endFlag")).toString();
  // An item that lacks either flag can't be read from a reply, so it keeps what it shows.
  if (startFlag.isEmpty() || endFlag.isEmpty()) return std::nullopt;
  QString value = between(source, startFlag, endFlag);
  if (value.isEmpty()) return std::nullopt;
  value.remove(unprintable);
  // The cut is made at the last "#", so earlier ones survive: "12#34#" becomes "12#34", and
  // "12#34" becomes "12". A value that was only "#" is empty now and counts as nothing found.
  if (value.contains(QLatin1Char('#'))) value = value.left(value.lastIndexOf(QLatin1Char('#')));
  if (value.isEmpty()) return std::nullopt;
  // Runs after the cut above: "12#34#" is "12#34" by now and ends as "1234".
  if (item.value(QStringLiteral("code")).toString().contains(QLatin1String("connection_status")))
    value.remove(QLatin1Char('#'));
  return value;
}

ShownValues shownValues(const QList<InfoCard>& cards) {
  ShownValues shown;
  for (const InfoCard& card : cards) {
    for (const QVariantMap& item : card.items.value_or(QList<QVariantMap>())) {
      // Items that have no "value" yet are left out, so a later build doesn't give them an empty
      // one. When two items share a key, the later one's value is kept.
      const auto value = item.constFind(QStringLiteral("value"));
      if (value != item.constEnd()) shown.insert(itemKey(item), value->toString());
    }
  }
  return shown;
}

// The key is read from item itself, so its id, code, command and flags must be filled in before
// the call.
void keepShownValue(QVariantMap& item, const ShownValues& shown) {
  const auto value = shown.constFind(itemKey(item));
  if (value != shown.constEnd()) item.insert(QStringLiteral("value"), *value);
}

QStringList fillCards(QList<InfoCard>& cards, const QList<ModelStatus>& statuses, const LanguageProvider* language,
                      const ShownValues& shown) {
  cards.clear();
  // Without statuses there is nothing to ask for, so not even "CHECK" is returned.
  if (statuses.isEmpty()) return {};
  for (int i = 0; i < InfoCard::kCount; ++i) cards.append(InfoCard::byIndex(i, language));

  // Groups stand in the order in which their types first appear, not by number, and the command
  // cycle follows that order.
  QList<std::pair<int, QList<ModelStatus>>> groups;
  for (const ModelStatus& status : statuses) {
    bool isNumber = false;
    // A status without a type goes to the first card. One whose type is text that is no integer is
    // skipped on the next line and does not throw.
    const int type = status.type.value_or(QStringLiteral("1")).toInt(&isNumber);
    if (!isNumber) continue;
    auto group = std::find_if(groups.begin(), groups.end(), [type](const auto& g) { return g.first == type; });
    if (group == groups.end()) {
      groups.append({type, {status}});
    } else {
      group->second.append(status);
    }
  }

  QStringList commands = {QStringLiteral("CHECK")};
  for (auto& [type, group] : groups) {
    // A missing sort counts as 0, and equal sorts keep the order in which the statuses came: sorts
    // 2, none, 1 are placed as none, 1, 2.
    std::stable_sort(group.begin(), group.end(), [](const ModelStatus& a, const ModelStatus& b) {
      return a.sort.value_or(0) < b.sort.value_or(0);
    });
    for (const ModelStatus& status : group) {
      const QString code = required(status.code, "code");
      const QString cmd = required(status.cmd, "cmd");
      const QString displayContent = required(status.displayContent, "displayContent");
      // Guards the index type - 1 below. It stands inside the loop, so cards of groups handled
      // earlier are already filled when it throws.
      if (type < 1 || type > InfoCard::kCount) throw std::out_of_range("Invalid index for InfoCard");
      // Commands "A", "B", "A" give the cycle "CHECK", "A", "B": a repeat keeps its first place,
      // and one reply can serve several items.
      if (!commands.contains(cmd)) commands.append(cmd);
      const auto [styleType, iconPath] = styleFor(code);
      QVariantMap item{{QStringLiteral("id"), status.id.value_or(QString())},
                       {QStringLiteral("code"), code},
                       {QStringLiteral("configName"), status.configName.value_or(QString())},
                       // A label in plain text, not a translation key, shows as it is.
                       {QStringLiteral("displayContent"), translateOrKey(language, displayContent)},
                       {QStringLiteral("cmd"), cmd},
                       {QStringLiteral("startFlag"), status.startFlag.value_or(QString())},
                       {QStringLiteral("endFlag"), status.endFlag.value_or(QString())},
                       {QStringLiteral("type"), status.type.value_or(QString())},
                       {QStringLiteral("styleType"), styleType},
                       {QStringLiteral("iconPath"), iconPath},
                       {QStringLiteral("enable"), status.enable ? QVariant(*status.enable) : QVariant()}};
      // The key is left out when the status has no sort, so a reader can tell that from a sort of
      // 0.
      if (status.sort) item.insert(QStringLiteral("sort"), *status.sort);
      // Comes after the item is complete, as its key is built from the fields above, and before
      // addItem receives it.
      keepShownValue(item, shown);
      cards[type - 1].addItem(item);
    }
  }
  return commands;
}

}  // namespace status_values
