/*
 * Stores each line's UTF-8 bytes at the end of the last block and remembers their running offset
 * in an entry. Reading goes from the line's index to its entry, and from the offset to the block
 * that holds it.
 */
#include "core/debug/debug_log.h"

#include <algorithm>
#include <cstring>

void DebugLog::append(int msecsOfDay, const QString& text, bool isSend) {
  const QByteArray utf8 = text.toUtf8();
  const qsizetype length = utf8.size();
  if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < length) {
    // The next block starts at the used end of the last one, not at its capacity: after a block
    // with start 0 and 100 bytes used, it starts at 100. So offsets have no gaps, and a line is
    // never split over two blocks.
    const qint64 start = m_blocks.empty() ? 0 : m_blocks.back().start + m_blocks.back().used;
    // A line longer than kBlockSize gets a block of its own length.
    const qsizetype capacity = std::max(kBlockSize, length);
    // Not zeroed: a block's pages are only taken as lines fill them.
    m_blocks.push_back({std::make_unique_for_overwrite<char[]>(static_cast<size_t>(capacity)), start, capacity, 0});
  }
  Block& block = m_blocks.back();
  if (length > 0) std::memcpy(block.data.get() + block.used, utf8.constData(), static_cast<size_t>(length));
  m_entries.push_back({block.start + block.used, static_cast<qint32>(length), msecsOfDay, isSend, false, false});
  block.used += length;
}

void DebugLog::clear() {
  m_entries.clear();
  m_entries.shrink_to_fit();
  m_blocks.clear();
}

const char* DebugLog::at(qint64 offset) const {
  // The last block whose start is not after offset.
  auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), offset,
                             [](qint64 value, const Block& block) { return value < block.start; });
  // The first block starts at 0, so a stored offset has a block before it.
  const Block& block = *(it - 1);
  return block.data.get() + (offset - block.start);
}

QString DebugLog::text(qsizetype index) const {
  const Entry& entry = m_entries[static_cast<size_t>(index)];
  if (entry.length == 0) return QString(QLatin1String(""));
  return QString::fromUtf8(at(entry.offset), entry.length);
}

DebugLogItem DebugLog::item(qsizetype index) const {
  const Entry& entry = m_entries[static_cast<size_t>(index)];
  return {DebugLogItem::formatTime(entry.msecsOfDay), text(index), entry.isSend, entry.isHovered, entry.sendFailed};
}
