/*
 * Maps a switch state to one of the parameter's choices and a text back to a state, holding
 * nothing between calls. choiceFor judges the choices through meaning and saysState; readState
 * asks choiceFor for both states and compares what commandText would write, so reading follows the
 * same selection as writing. The pointers handed out point into the parameter's own choice list
 * and last no longer than it does.
 */
#include "core/config/switch_choices.h"

namespace switch_choices {
namespace {

// What a choice says of itself: its name first (a device may code off as 1, and its choice is then named Off),
// else its value.
std::optional<bool> meaning(const ParamItemVO& choice) {
  if (const std::optional<bool> byName = saysState(choice.name.value_or(QString()))) return byName;
  return saysState(choice.value.value_or(QString()));
}

}  // namespace

std::optional<bool> saysState(const QString& text) {
  QString word = text.trimmed().toLower();
  // Cuts the 12 characters of the head, so "instruction_off" is looked up as "off".
  if (word.startsWith(QLatin1String("instruction_"))) word = word.mid(12);
  static const QStringList onWords{QStringLiteral("1"),    QStringLiteral("on"),     QStringLiteral("true"),
                                   QStringLiteral("open"), QStringLiteral("enable"), QStringLiteral("enabled"),
                                   QStringLiteral("yes"),  QStringLiteral("开"),     QStringLiteral("开启"),
                                   QStringLiteral("打开")};
  static const QStringList offWords{QStringLiteral("0"),     QStringLiteral("off"),     QStringLiteral("false"),
                                    QStringLiteral("close"), QStringLiteral("disable"), QStringLiteral("disabled"),
                                    QStringLiteral("no"),    QStringLiteral("关"),      QStringLiteral("关闭")};
  if (onWords.contains(word)) return true;
  if (offWords.contains(word)) return false;
  return std::nullopt;
}

const ParamItemVO* choiceFor(const InstructionParamVO& param, bool on) {
  if (!param.paramItemVO) return nullptr;
  const QList<ParamItemVO>& choices = *param.paramItemVO;
  bool anySays = false;
  for (const ParamItemVO& choice : choices) {
    const std::optional<bool> says = meaning(choice);
    // An optional without a value never equals a bool, so a choice that says nothing is passed
    // over for either state; the first match in list order wins.
    if (says == on) return &choice;
    anySays = anySays || says.has_value();
  }
  if (anySays) {
    // One choice names the other state: the state asked for is the choice that names none.
    for (const ParamItemVO& choice : choices) {
      // With "Off" and "Blink", on gives "Blink"; with two choices that both say off, on gives
      // nullptr and the sorts are not consulted.
      if (!meaning(choice)) return &choice;
    }
    return nullptr;
  }
  const qint64 wanted = on ? 1 : 2;
  for (const ParamItemVO& choice : choices) {
    if (choice.sort == wanted) return &choice;
  }
  return nullptr;
}

QString commandText(const ParamItemVO& choice) {
  const QString value = choice.value.value_or(QString());
  if (!value.isEmpty()) return value;
  return choice.sort ? QString::number(*choice.sort) : QString();
}

std::optional<bool> readState(const InstructionParamVO& param, const QString& value) {
  const QString text = value.trimmed();
  // On is tried first, so a text that both states would write reads as on.
  for (const bool on : {true, false}) {
    const ParamItemVO* choice = choiceFor(param, on);
    if (choice && commandText(*choice).compare(text, Qt::CaseInsensitive) == 0) return on;
  }
  const QString upper = text.toUpper();
  if (upper == QLatin1String("1") || upper == QLatin1String("ON") || upper == QLatin1String("TRUE")) return true;
  if (upper == QLatin1String("0") || upper == QLatin1String("OFF") || upper == QLatin1String("FALSE")) return false;
  return std::nullopt;
}

bool stateOf(const InstructionParamVO& param, const QString& value) { return readState(param, value).value_or(false); }

}  // namespace switch_choices
