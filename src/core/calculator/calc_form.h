#pragma once
#include <QList>
#include <QString>
#include <optional>

#include "core/calculator/calc_value.h"
#include "core/calculator/ui_element.h"

class OptionsService;
class TranslationService;

// The calculator form's rules over plain values: initial values, option lists, how a control reads its value.
// The form's widgets (DynamicUIBuilder) and the page state use them; no widget here.
namespace calc_form {

// Fresh values for a mode's elements: every variable of an element gets its default (input elements: a number
// becomes its decimal text, null the empty text), then every sub-input of every combo option its own default.
OrderedMap<Json> initializeValues(const QList<UIElement>& elements);

// The value a control shows: values[variable], or fallback when the map holds none or null.
Json currentValue(const OrderedMap<Json>& values, const QString& variable, const Json& fallback);
// The text form of a value in a text field: texts bare, numbers in decimal, null empty.
QString textOf(const Json& value);
// A switch: booleans as they are; otherwise on only for the number 1 and the text "true".
bool readSwitch(const Json& value);
// The parts of text that match pattern, joined in order; an invalid pattern filters nothing (one console line).
QString filterByRegex(const QString& text, const QString& pattern);

// The options ({"label": text, "value": any}) of a dropdown or radio element: inline options (labels looked up by
// label), else the named list of the options file, else the built-in list for its optionsKey (both looked up by
// value). Without labels loaded, the lists' own labels. A label that is not a text shows its text form.
QList<Json> elementOptions(const UIElement& element, const TranslationService& labels, const OptionsService& lists);
// The options of a combo sub-input: inline, else the named list, else the two placeholder options; no lookup.
QList<Json> comboInputOptions(const ComboInput& input, const OptionsService& lists);
// The built-in list chosen by an optionsKey ("UserMode", "PowerSaving", "WorkMode" tested in this order).
QList<Json> builtInOptions(const QString& optionsKey);
// The label text of an option as shown (a non-text label in its text form).
QString optionLabel(const Json& option);
// Index of the option whose "value" equals value; -1 when none does.
int indexOfValue(const QList<Json>& options, const Json& value);

// Caption of an element: the element's label when labels are loaded, else its labelKey.
QString caption(const UIElement& element, const TranslationService& labels);
// Unit shown in a text field; empty when the unit key is absent or empty.
QString unitText(const std::optional<QString>& unitKey, const TranslationService& labels);
// Label of a combo option: its label from the labels when loaded, else the option's own.
QString comboOptionLabel(const UIElement& element, const QString& optionKey, const ComboOption& option,
                         const TranslationService& labels);
// Caption of a combo sub-input: its label from the labels when loaded (else its variable), else its labelKey.
QString comboInputCaption(const UIElement& element, const QString& optionKey, const ComboInput& input,
                          const TranslationService& labels);

// Where a recorded variable sits in a mode's form: its element and, for a sub-input of a combo option, that
// option's key and the sub-input.
struct FormPlace {
  const UIElement* element = nullptr;
  QString optionKey;
  const ComboInput* input = nullptr;
};
// The first element (or combo sub-input) that sets variable; no element when none does.
FormPlace placeOf(const QList<UIElement>& elements, const QString& variable);
// The caption the form shows for the variable at that place.
QString placeCaption(const FormPlace& place, const TranslationService& labels);
// The unit key the form gives the variable at that place.
std::optional<QString> placeUnitKey(const FormPlace& place);
// The label the form shows for a stored value of the variable at that place (a combo option, a list or radio
// option); none when the value is no option there.
std::optional<QString> placeValueLabel(const FormPlace& place, const Json& value, const TranslationService& labels,
                                       const OptionsService& lists);

// The number a text box holds: a finite decimal number, blanks around it allowed; none for any other text.
std::optional<double> readNumber(const QString& text);

// How the text of a text box stands. A box with a range hint must not be empty (one without counts as its
// default); a text that is no number is refused in every box, so it is never counted as 0; a number must satisfy
// the hint.
enum class BoxCheck { ok, empty, notNumber, outOfRange };
BoxCheck checkBox(const QString& text, const std::optional<QString>& rangeHint);

// A text box that stops Calculate. A combo sub-input is named with its option, which may not be the chosen one:
// then the box is not on screen and only the message can tell the technician.
struct BoxProblem {
  QString variable;
  QString caption;
  QString option;  // empty for an element's own box
  bool hidden = false;
  BoxCheck check = BoxCheck::ok;
};
// Every text box of the elements whose text fails checkBox, in form order: the input elements' first variables and
// the text sub-inputs of every combo option, chosen or not.
QList<BoxProblem> boxProblems(const QList<UIElement>& elements, const OrderedMap<Json>& values,
                              const TranslationService& labels);
// The message of a Calculate that these boxes stop, in the labels' language (English without a label).
QString blockedMessage(const QList<BoxProblem>& problems, const TranslationService& labels);

}  // namespace calc_form
