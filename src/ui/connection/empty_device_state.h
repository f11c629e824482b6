#pragma once
#include <QWidget>
#include <functional>

class AppRoot;
class QAbstractButton;
class QLabel;

// What the model list shows when no model passes: a crossed-out magnifier, the message and a button that
// refreshes, or a disabled "searching" button with a progress ring while a search runs.
class EmptyDeviceState : public QWidget {
  Q_OBJECT
 public:
  // root: the language of the button's text.
  EmptyDeviceState(AppRoot* root, const QString& message, bool isSearching, std::function<void()> onRefresh,
                   QWidget* parent = nullptr);

  void setSearching(bool isSearching);
  // A new message; the button's text follows the current language.
  void setMessage(const QString& message);
  bool isSearching() const { return m_isSearching; }
  QAbstractButton* button() const { return m_button; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_isSearching = false;
  QLabel* m_message;
  QAbstractButton* m_button;
};
