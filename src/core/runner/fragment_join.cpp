/*
 * Joins reply fragments without state of its own: the caller passes the returned kept text back in
 * with the next fragment.
 */
#include "core/runner/fragment_join.h"

namespace fragment_join {

Joined add(const QString& kept, const QString& fragment, qsizetype cap) {
  Joined joined;
  if (fragment.contains(QLatin1Char('#'))) {
    joined.reply = kept + fragment;
    return joined;
  }
  joined.kept = kept + fragment;
  if (joined.kept.size() > cap) {
    // With a cap of 4, "ab" and "cdef" leave "cdef" and drop 2.
    joined.dropped = joined.kept.size() - cap;
    joined.kept.remove(0, joined.dropped);
  }
  return joined;
}

}  // namespace fragment_join
