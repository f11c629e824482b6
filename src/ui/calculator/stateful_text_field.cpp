/*
 * A line edit that tells user edits from text set by the program. Edits pass through the filter
 * and are then reported; given texts replace the content silently and disturb the cursor as little
 * as possible. The last given text is remembered, so repeating it does not overwrite what the user
 * has typed since.
 */
#include "ui/calculator/stateful_text_field.h"

#include <QRegularExpression>

#include "core/calculator/calc_form.h"

StatefulTextField::StatefulTextField(const QString& text, std::function<void(const QString&)> onChanged, QString filter,
                                     QWidget* parent)
    : QLineEdit(text, parent), m_onChanged(std::move(onChanged)), m_filter(std::move(filter)), m_given(text) {
  setFrame(false);
  // An invalid pattern filters nothing; its console line is written once, here.
  if (!m_filter.isEmpty() && !QRegularExpression(m_filter).isValid()) {
    calc_form::filterByRegex(QString(), m_filter);
    // With the pattern cleared, edited skips filtering altogether.
    m_filter.clear();
  }
  // Qt emits textEdited for user edits only and not for setText, so neither setGivenText nor the
  // filter's own correction comes back into edited.
  connect(this, &QLineEdit::textEdited, this, &StatefulTextField::edited);
}

void StatefulTextField::setGivenText(const QString& text) {
  // The new text is remembered even when the next line returns early. If "5" was given, the user
  // made it "57" and "5" is given again, the field keeps "57".
  const QString previous = std::exchange(m_given, text);
  if (text == previous || text == this->text()) return;
  // This is -1 without a selection. Selection and cursor must be read before setText, which clears
  // the one and moves the other to the end.
  const int start = selectionStart();
  const int length = selectedText().size();
  const int cursor = cursorPosition();
  setText(text);
  // A selection from 1 of length 2 fits "123", as 1 + 2 <= 3, but not "12", where the cursor goes
  // to the end instead.
  if (start >= 0 && start + length <= text.size()) {
    setSelection(start, length);
  } else if (start < 0 && cursor <= text.size()) {
    setCursorPosition(cursor);
  } else {
    setCursorPosition(text.size());
  }
}

void StatefulTextField::edited(const QString& text) {
  if (!m_filter.isEmpty()) {
    const QString kept = calc_form::filterByRegex(text, m_filter);
    if (kept != text) {
      // The cursor stays after the characters kept before it.
      const int cursor = calc_form::filterByRegex(text.left(cursorPosition()), m_filter).size();
      setText(kept);
      setCursorPosition(cursor);
    }
  }
  // Reads the field again, since the parameter still holds the text before filtering. The report
  // also goes out when the filter undid the whole edit.
  if (m_onChanged) m_onChanged(this->text());
}
