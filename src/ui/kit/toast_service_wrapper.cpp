/*
 * Keeps the window's content stretched over the whole wrapper and shows the manager's toasts as
 * cards above it. The manager's signals carry only an identity, which is looked up in shown() for
 * the data and offset and in m_cards for the widget. A card is made on toastCreated, starts its
 * fade on toastFadingOut and is removed on toastDisposed; a click on its close button goes back to
 * the manager as dismiss().
 */
#include "ui/kit/toast_service_wrapper.h"

#include <QResizeEvent>

#include "core/app/toast_notification_manager.h"
#include "ui/kit/toast_notification.h"

// Resources of a static library must be registered by hand.
static void registerToastIcons() { Q_INIT_RESOURCE(toast_icons); }

ToastServiceWrapper::ToastServiceWrapper(QWidget* child, QWidget* parent)
    : QWidget(parent), m_child(child), m_manager(new ToastNotificationManager(this)) {
  registerToastIcons();
  setLayoutDirection(Qt::LeftToRight);
  if (m_child) {
    m_child->setParent(this);
    m_child->setGeometry(rect());
  }
  connect(m_manager, &ToastNotificationManager::toastCreated, this, [this](const QString& identity) {
    for (const auto& shown : m_manager->shown()) {
      if (shown.identity != identity) continue;
      auto* card = new ToastNotification(shown.data, this);
      connect(card, &ToastNotification::closeClicked, m_manager, [this, identity] { m_manager->dismiss(identity); });
      m_cards.insert(identity, card);
      // Placed before show(), so the first frame is already at the right offset; raise() then puts
      // the card over the content.
      placeCard(identity);
      card->show();
      card->raise();
      card->appear();
    }
  });
  connect(m_manager, &ToastNotificationManager::toastUpdated, this, [this](const QString& identity) {
    for (const auto& shown : m_manager->shown()) {
      if (shown.identity == identity && m_cards.contains(identity)) m_cards[identity]->setToastData(shown.data);
    }
    placeCard(identity);
  });
  connect(m_manager, &ToastNotificationManager::toastFadingOut, this, [this](const QString& identity) {
    if (ToastNotification* card = m_cards.value(identity)) card->fadeOut();
  });
  connect(m_manager, &ToastNotificationManager::toastDisposed, this, [this](const QString& identity) {
    // take() drops the entry first, so a later resize or update no longer finds this card.
    // Deletion waits for the event loop because this can run inside a signal of the card itself.
    if (ToastNotification* card = m_cards.take(identity)) {
      card->hide();
      card->deleteLater();
    }
  });
}

void ToastServiceWrapper::placeCard(const QString& identity) {
  ToastNotification* card = m_cards.value(identity);
  if (!card) return;
  for (const auto& shown : m_manager->shown()) {
    if (shown.identity == identity) card->place(shown.topOffset, width());
  }
}

void ToastServiceWrapper::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_child) m_child->setGeometry(rect());
  for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) placeCard(it.key());
}
