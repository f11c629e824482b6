/*
 * Keeps a list of named entries beside a stacked layout: the list decides the order and what is on
 * top, the layout shows the page. Pushing adds to both, and drop() takes a page out of the layout
 * once its entry has left the list. The public operations combine these two steps and emit
 * routesChanged() after the change is complete.
 */
#include "ui/shell/navigator.h"

#include <QStackedLayout>
#include <optional>

Navigator* Navigator::of(const QObject* context) {
  const QObject* object = context;
  while (object && !object->isWidgetType()) object = object->parent();
  // The loop stopped at a widget or at null, which is what makes this static_cast valid.
  const auto* widget = static_cast<const QWidget*>(object);
  for (const QWidget* up = widget; up; up = up->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(const_cast<QWidget*>(up))) return navigator;
  }
  // A page off the navigator's stack or a dialog: the navigator of its window, or of the window that owns it.
  for (const QWidget* window = widget ? widget->window() : nullptr; window;
       window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
    if (auto* navigator = window->findChild<Navigator*>()) return navigator;
  }
  return nullptr;
}

Navigator::Navigator(RouteBuilder builder, QWidget* parent)
    : QWidget(parent), m_builder(std::move(builder)), m_stack(new QStackedLayout(this)) {
  m_stack->setContentsMargins(0, 0, 0, 0);
}

void Navigator::push(const QString& name, QWidget* page) {
  page->setProperty("routeName", name);
  m_stack->addWidget(page);
  m_stack->setCurrentWidget(page);
  m_entries.append({name, page});
}

void Navigator::drop(Entry entry) {
  // The entry holds a QPointer, so a page deleted elsewhere reads as null and needs no removal.
  if (!entry.page) return;
  m_stack->removeWidget(entry.page);
  // Removal from the layout leaves the page a child of the navigator, so it must be hidden until
  // its deferred deletion. The deletion is deferred because the page may itself have asked to be
  // closed.
  entry.page->hide();
  entry.page->deleteLater();
}

void Navigator::pushNamed(const QString& name) {
  push(name, m_builder(name));
  emit routesChanged();
}

void Navigator::pushPage(QWidget* page) {
  push(QString(), page);
  emit routesChanged();
}

void Navigator::pushNamedAndRemoveAll(const QString& name) {
  const QList<Entry> old = std::move(m_entries);
  m_entries.clear();
  push(name, m_builder(name));
  // The new page is already current, so removing the old ones does not bring another of them to
  // the front.
  for (const Entry& entry : old) drop(entry);
  emit routesChanged();
}

void Navigator::pushReplacementNamed(const QString& name) {
  const std::optional<Entry> old = m_entries.isEmpty() ? std::nullopt : std::optional<Entry>(m_entries.takeLast());
  push(name, m_builder(name));
  if (old) drop(*old);
  emit routesChanged();
}

bool Navigator::pop() {
  if (m_entries.size() <= 1) return false;
  drop(m_entries.takeLast());
  // The list, not the layout's own choice after a removal, decides which page shows next.
  if (QWidget* top = currentPage()) m_stack->setCurrentWidget(top);
  emit routesChanged();
  return true;
}

void Navigator::popUntil(const QStringList& names) {
  bool popped = false;
  // Pages from pushPage() have an empty name and are popped unless the names include it. With
  // "/home", "/connection", "/device" and the target "/home", two pages go but only one signal
  // follows.
  while (m_entries.size() > 1 && !names.contains(m_entries.last().name)) {
    drop(m_entries.takeLast());
    popped = true;
  }
  if (!popped) return;
  if (QWidget* top = currentPage()) m_stack->setCurrentWidget(top);
  emit routesChanged();
}

void Navigator::popUntilHomeThenPushConnection() {
  // If neither name is on the stack, the bottom page stays and "/connection" goes on top of it.
  popUntil({QStringLiteral("/home"), QStringLiteral("/")});
  pushNamed(QStringLiteral("/connection"));
}

QStringList Navigator::routeNames() const {
  QStringList out;
  for (const Entry& entry : m_entries) out << entry.name;
  return out;
}

QString Navigator::currentRouteName() const { return m_entries.isEmpty() ? QString() : m_entries.last().name; }

QWidget* Navigator::currentPage() const { return m_entries.isEmpty() ? nullptr : m_entries.last().page.data(); }
