#include "core/link/port_node_watch.h"

#include <QFile>
#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#endif

PortNodeWatch::PortNodeWatch(const QStringList& paths, QObject* parent) : QObject(parent) {
#ifdef Q_OS_LINUX
  if (paths.isEmpty()) return;
  m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fd < 0) return;
  // An unlink or a rename over a node changes its link count (IN_ATTRIB); a node nobody holds is then freed
  // (IN_DELETE_SELF). Reads and writes of the port (IN_ACCESS, IN_MODIFY) are left out, and so is the folder:
  // /tmp, where a simulator's link lives, sees files come and go all the time.
  constexpr uint32_t kMask = IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
  bool all = true;
  for (const QString& path : paths) {
    const QByteArray name = QFile::encodeName(path);
    // The path itself (a link, not what it points to), then what it points to (the same node when it is no link).
    all = all && ::inotify_add_watch(m_fd, name.constData(), kMask | IN_DONT_FOLLOW) >= 0 &&
          ::inotify_add_watch(m_fd, name.constData(), kMask) >= 0;
  }
  if (!all) {
    ::close(m_fd);
    m_fd = -1;
    return;
  }
  m_watching = true;
  m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &PortNodeWatch::readEvents);
#else
  Q_UNUSED(paths);
#endif
}

PortNodeWatch::~PortNodeWatch() {
#ifdef Q_OS_LINUX
  delete m_notifier;
  if (m_fd >= 0) ::close(m_fd);
#endif
}

// Every event is about a watched node: the caller looks whether it is still there.
void PortNodeWatch::readEvents() {
#ifdef Q_OS_LINUX
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // The watch is gone with its node, or events were lost: from here on nothing would tell of a removal.
      if (event->mask & (IN_IGNORED | IN_Q_OVERFLOW)) m_watching = false;
    }
  }
  if (!m_watching) m_notifier->setEnabled(false);
  emit mayHaveGone();
#endif
}
