/*
 * Builds a horizontal row whose title is either an OverflowText that stretches or a plain label
 * followed by a stretch. Leading items are inserted by index before the title, while actions are
 * appended at the end. The count of leading items therefore also locates the title and the stretch
 * after it.
 */
#include "ui/kit/page_header.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/kit/overflow_text.h"

namespace {
OverflowText::Options cutTitle(const QString& text, const TextStyle& style) {
  OverflowText::Options options;
  options.text = text;
  options.style = style;
  options.maxLines = 1;
  return options;
}
}  // namespace

PageHeader::PageHeader(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_row(new QHBoxLayout(this)) {
  setObjectName(QStringLiteral("pageHeader"));
  if (m_options.height > 0) setFixedHeight(m_options.height);
  if (m_options.background) {
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, *m_options.background);
    setPalette(ground);
  }
  m_row->setContentsMargins(m_options.margins);
  m_row->setSpacing(m_options.spacing);
  if (m_options.elideTitle) {
    m_title = new OverflowText(cutTitle(m_options.title, m_options.titleStyle), this);
    m_row->addWidget(m_title, 1);
  } else {
    m_title = m_options.titleStyle.label(m_options.title, this);
    m_row->addWidget(m_title);
    m_row->addStretch(1);
    m_freeSpace = true;
  }
}

// Widgets and spacings both advance m_leading, which is thus always the title's index.
void PageHeader::addLeading(QWidget* widget) { m_row->insertWidget(m_leading++, widget); }

void PageHeader::addLeadingSpacing(int size) { m_row->insertSpacing(m_leading++, size); }

void PageHeader::addAction(QWidget* widget, int stretch) {
  // A stretching action takes the free space in place of the stretch after the title.
  if (stretch > 0 && m_freeSpace) {
    // With two leading items the title is at index 2 and the stretch at 3. takeAt only detaches
    // the item, so it is deleted here.
    delete m_row->takeAt(m_leading + 1);
    m_freeSpace = false;
  }
  m_row->addWidget(widget, stretch);
}

void PageHeader::setTitle(const QString& title) {
  if (auto* label = qobject_cast<QLabel*>(m_title)) {
    label->setText(title);
  } else if (auto* cut = qobject_cast<OverflowText*>(m_title)) {
    cut->setOptions(cutTitle(title, m_options.titleStyle));
  }
}
