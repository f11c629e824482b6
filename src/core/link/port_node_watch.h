#pragma once
#include <QObject>
#include <QStringList>

class QSocketNotifier;

// Tells when one of a few paths (an open port's device nodes) may have gone: it watches each node itself (and the
// node a link points to) for its removal, replacement or move, so an idle open port costs no wake-up at all, whatever
// else comes and goes in its folder. On Linux an inotify descriptor that the event loop watches; elsewhere, or when a
// watch cannot be set, isWatching() is false and the caller has to look itself.
class PortNodeWatch : public QObject {
  Q_OBJECT
 public:
  explicit PortNodeWatch(const QStringList& paths, QObject* parent = nullptr);
  ~PortNodeWatch() override;

  // Every path is watched. False from the start when a watch could not be set, and from the moment the system
  // drops one (its node gone, its file system unmounted, or events lost): no removal is missed silently.
  bool isWatching() const { return m_watching; }

 signals:
  // One of the paths may be gone, or the watch has ended (see isWatching): look at the port now.
  void mayHaveGone();

 private:
  void readEvents();

  int m_fd = -1;
  bool m_watching = false;
  QSocketNotifier* m_notifier = nullptr;
};
