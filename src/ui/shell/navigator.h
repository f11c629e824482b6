#pragma once
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QStackedLayout;

// The main window's stack of named pages. A name decides the page (the route table of the builder); the
// page keeps the name it was opened with. The bottom page is never popped.
class Navigator : public QWidget {
  Q_OBJECT
 public:
  using RouteBuilder = std::function<QWidget*(const QString& name)>;

  explicit Navigator(RouteBuilder builder, QWidget* parent = nullptr);

  // The navigator a widget acts on: the nearest one among context and its ancestors, else the one in the window
  // of context (or of the window that owns it, for a dialog); nullptr when there is none.
  static Navigator* of(const QObject* context);

  void pushNamed(const QString& name);
  // Pushes a page its caller built (a route without a name); the navigator takes it.
  void pushPage(QWidget* page);
  // Replaces the top page by the page of that name.
  void pushReplacementNamed(const QString& name);
  // Replaces the whole stack by the page of that name.
  void pushNamedAndRemoveAll(const QString& name);
  // Removes the top page; false when it is the only one.
  bool pop();
  // Pops until the top page carries one of the names, or only one page is left.
  void popUntil(const QStringList& names);
  // The way back after a lost link: pop until "/home" or "/", then push "/connection".
  void popUntilHomeThenPushConnection();

  // Bottom first.
  QStringList routeNames() const;
  QString currentRouteName() const;
  QWidget* currentPage() const;

 signals:
  void routesChanged();

 private:
  struct Entry {
    QString name;
    QPointer<QWidget> page;
  };
  void push(const QString& name, QWidget* page);
  void drop(Entry entry);

  RouteBuilder m_builder;
  QStackedLayout* m_stack;
  QList<Entry> m_entries;
};
