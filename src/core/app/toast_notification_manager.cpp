/*
 * Keeps two lists in step: m_toasts holds the entries wanted, m_slots what is on show with its
 * timers. showToast and removeToast edit the first, then rebuild matches the second to it by
 * identity and emits the signals. A toast leaves by itself along dismiss, fadeFinished and
 * removeToast, each step started by a timer of its slot.
 */
#include "core/app/toast_notification_manager.h"

#include <QTimer>
#include <algorithm>

#include "core/util/clock.h"

namespace {
// The place is part of the identity: a toast made at 5000 ms in place 1 is "toast_5000_1" and
// becomes "toast_5000_0" once the one before it goes, which rebuild treats as another toast.
QString identityOf(const ToastData& data, int index) {
  return QStringLiteral("toast_") + QString::number(data.createdAt().toMSecsSinceEpoch()) + QLatin1Char('_') +
         QString::number(index);
}
}  // namespace

// Stopped first, since the timer lives on until the event loop deletes it and could still fire
// until then.
void ToastNotificationManager::TimerRelease::operator()(QTimer* timer) const {
  timer->stop();
  timer->deleteLater();
}

ToastNotificationManager::ToastNotificationManager(QObject* parent) : QObject(parent) {}

ToastNotificationManager::~ToastNotificationManager() = default;

void ToastNotificationManager::showToast(const QString& text, ToastType type) {
  const ToastData entry(text, type, clock_source::now());
  // Found by message and type, so m_toasts never holds two equal entries.
  const int existing = m_toasts.indexOf(entry);
  if (existing < 0) {
    if (m_toasts.size() >= kMaxToasts) m_toasts.removeFirst();
    m_toasts.append(entry);
  } else {
    // Keeps its place but takes the new creation time, which normally makes a new identity with a
    // full countdown.
    m_toasts[existing] = entry;
  }
  rebuild();
}

// Rebuilds even when nothing matched, so changed() is emitted and the unchanged toasts start their
// countdown again.
void ToastNotificationManager::removeToast(const ToastData& data) {
  const int i = m_toasts.indexOf(data);
  if (i >= 0) m_toasts.removeAt(i);
  rebuild();
}

QList<ToastNotificationManager::Shown> ToastNotificationManager::shown() const {
  QList<Shown> out;
  for (const auto& slot : m_slots) {
    // Places 0, 1 and 2 lie at 80, 136 and 192.
    out.append({slot->identity, slot->data, slot->index, kFirstTopOffset + kTopOffsetStep * slot->index, slot->fading});
  }
  return out;
}

ToastNotificationManager::Slot* ToastNotificationManager::find(const QString& identity) {
  for (auto& slot : m_slots) {
    if (slot->identity == identity) return slot.get();
  }
  return nullptr;
}

const ToastNotificationManager::Slot* ToastNotificationManager::find(const QString& identity) const {
  for (const auto& slot : m_slots) {
    if (slot->identity == identity) return slot.get();
  }
  return nullptr;
}

void ToastNotificationManager::startDismissTimer(Slot& slot) {
  if (!slot.dismissTimer) {
    slot.dismissTimer = SlotTimer(new QTimer);
    slot.dismissTimer->setSingleShot(true);
    // The timer captures the identity and not the slot, so dismiss looks the slot up again when it
    // fires.
    const QString identity = slot.identity;
    connect(slot.dismissTimer.get(), &QTimer::timeout, this, [this, identity] { dismiss(identity); });
  }
  slot.dismissTimer->start(clock_source::scaledMs(kDismissMs));
}

void ToastNotificationManager::rebuild() {
  std::vector<std::unique_ptr<Slot>> next;
  QStringList created;
  QStringList updated;
  for (int i = 0; i < m_toasts.size(); ++i) {
    const ToastData& entry = m_toasts[i];
    const QString identity = identityOf(entry, i);
    // Slots already taken over are null here, hence the test of s before its identity is read.
    auto old = std::find_if(m_slots.begin(), m_slots.end(),
                            [&identity](const std::unique_ptr<Slot>& s) { return s && s->identity == identity; });
    if (old != m_slots.end()) {
      std::unique_ptr<Slot> slot = std::move(*old);
      // Compared before the entry is overwritten below.
      const bool same = slot->data == entry;
      slot->data = entry;
      slot->index = i;
      if (same) startDismissTimer(*slot);
      updated << identity;
      next.push_back(std::move(slot));
    } else {
      auto slot = std::make_unique<Slot>(Slot{identity, entry, i, false, SlotTimer(), SlotTimer()});
      startDismissTimer(*slot);
      created << identity;
      next.push_back(std::move(slot));
    }
  }
  QStringList disposed;
  for (const auto& slot : m_slots) {
    if (slot) disposed << slot->identity;
  }
  // Timers of dropped slots die with them.
  m_slots = std::move(next);
  // Emitted only after m_slots is replaced, so a listener that calls shown() sees the new stack.
  for (const QString& id : disposed) emit toastDisposed(id);
  for (const QString& id : updated) emit toastUpdated(id);
  for (const QString& id : created) emit toastCreated(id);
  emit changed();
}

void ToastNotificationManager::dismiss(const QString& identity) {
  Slot* slot = find(identity);
  if (!slot || slot->fading) return;
  slot->fading = true;
  if (slot->dismissTimer) slot->dismissTimer->stop();
  slot->fadeTimer = SlotTimer(new QTimer);
  slot->fadeTimer->setSingleShot(true);
  connect(slot->fadeTimer.get(), &QTimer::timeout, this, [this, identity] { fadeFinished(identity); });
  slot->fadeTimer->start(clock_source::scaledMs(kFadeMs));
  emit toastFadingOut(identity);
}

void ToastNotificationManager::fadeFinished(const QString& identity) {
  const Slot* slot = find(identity);
  if (!slot) return;
  // The reference points into the slot; removeToast has finished with it before its rebuild
  // destroys that slot.
  removeToast(slot->data);
}

int ToastNotificationManager::remainingMs(const QString& identity) const {
  const Slot* slot = find(identity);
  if (!slot || !slot->dismissTimer || !slot->dismissTimer->isActive()) return -1;
  return slot->dismissTimer->remainingTime();
}
