#pragma once
#include <QWidget>
#include <functional>
#include <optional>

// What a route hands the page it opens.
struct PageArguments {
  std::optional<QString> languageCode;
  std::function<void(const QString&)> onLanguageChange;
  std::optional<int> railIndex;
};

// Stands for a page whose own build has not landed yet: shows the page and its route name and keeps the
// arguments its route gives.
class PlaceholderPage : public QWidget {
  Q_OBJECT
 public:
  PlaceholderPage(const QString& pageClass, const QString& routeName, PageArguments arguments,
                  QWidget* parent = nullptr);

  QString pageClass() const { return m_pageClass; }
  QString routeName() const { return m_routeName; }
  const PageArguments& arguments() const { return m_arguments; }

 private:
  QString m_pageClass;
  QString m_routeName;
  PageArguments m_arguments;
};
