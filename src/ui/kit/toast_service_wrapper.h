#pragma once
#include <QHash>
#include <QPointer>
#include <QWidget>

class ToastNotification;
class ToastNotificationManager;

// Places a window's content and, above it, the window's toast stack, which the window's CoreUi hands to
// ToastService. One per window, around everything else.
class ToastServiceWrapper : public QWidget {
  Q_OBJECT
 public:
  explicit ToastServiceWrapper(QWidget* child, QWidget* parent = nullptr);

  QWidget* child() const { return m_child; }
  ToastNotificationManager* manager() const { return m_manager; }
  // The card shown for an identity (tests, screenshots); nullptr when none.
  ToastNotification* card(const QString& identity) const { return m_cards.value(identity); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeCard(const QString& identity);

  QPointer<QWidget> m_child;
  ToastNotificationManager* m_manager;
  QHash<QString, ToastNotification*> m_cards;
};
