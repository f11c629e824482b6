#pragma once
#include <QString>
#include <memory>
#include <vector>

#include "core/debug/debug_log_item.h"

// The debug log's lines, oldest first, without a limit. A long session logs millions of lines, so a line is kept
// as its UTF-8 text in large shared blocks plus a small index entry (time, flags, place), not as one allocated
// string per field; item() builds the DebugLogItem of a line when it is asked for.
class DebugLog {
 public:
  qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
  bool isEmpty() const { return m_entries.empty(); }
  void append(int msecsOfDay, const QString& text, bool isSend);
  void clear();

  DebugLogItem item(qsizetype index) const;
  QString text(qsizetype index) const;
  bool isSend(qsizetype index) const { return m_entries[static_cast<size_t>(index)].isSend; }
  bool isHovered(qsizetype index) const { return m_entries[static_cast<size_t>(index)].isHovered; }
  void setHovered(qsizetype index, bool hovered) { m_entries[static_cast<size_t>(index)].isHovered = hovered; }
  // A sent line whose command the device link did not take.
  bool sendFailed(qsizetype index) const { return m_entries[static_cast<size_t>(index)].sendFailed; }
  void setSendFailed(qsizetype index) { m_entries[static_cast<size_t>(index)].sendFailed = true; }

 private:
  static constexpr qsizetype kBlockSize = 4 * 1024 * 1024;
  struct Entry {
    qint64 offset;  // into the blocks, counted as if they were one run
    qint32 length;
    qint32 msecsOfDay;
    bool isSend;
    bool isHovered;
    bool sendFailed;
  };
  struct Block {
    std::unique_ptr<char[]> data;
    qint64 start;  // offset of its first byte
    qsizetype capacity;
    qsizetype used;
  };
  const char* at(qint64 offset) const;

  std::vector<Entry> m_entries;
  std::vector<Block> m_blocks;
};
