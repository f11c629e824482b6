#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/link/link_callback.h"
#include "core/runner/quiet_end.h"
#include "core/runner/reply_assembler.h"
#include "core/util/deadline_timer.h"

class CommunicationManager;

// Puts what a device sends the status page together into whole replies, as a command run reads them. Bluetooth
// replies end at "#". A serial device ends its lines with CR or LF, or frames its replies with "#" and sends no line
// end at all ("IMEI:…;VERSION:…;#"): until a line end has come on this stream of bytes a "#" ends a reply too; once
// one has, a "#" inside a line is part of its value ("NET:12#34#"). Text that no ending closes is whole once the
// device has gone quiet after it (and bytes the link still held then have come in: they may be more of it).
class StatusReplyReader : public QObject {
  Q_OBJECT
 public:
  // Longer than the gaps between the pieces of one reply; the device's time, never scaled.
  static constexpr int kQuietMs = 500;

  // link: whose received bytes are added (its held bytes delay the quiet's end).
  explicit StatusReplyReader(const CommunicationManager* link, QObject* parent = nullptr);

  // Adds bytes as received (one character per byte) and gives the replies they make whole. streamBreaks: the link's
  // count of broken streams; another count means another stream (a port lost, another device): what was gathered
  // before is never finished by what comes now.
  QStringList add(const QByteArray& bytes, bool bluetooth, quint64 streamBreaks);
  // A reply still being sent.
  QString unfinished() const { return m_assembler.unfinished(); }
  void clear();

 signals:
  // The device went quiet after text without an ending: that text is a whole reply.
  void quietReply(const QString& reply);

 private:
  void onQuiet();

  ReplyAssembler m_assembler{ReplyAssembler::Ending::lineEndOrHash};
  quint64 m_stream = 0;
  // The device has ended a line with CR or LF on this stream.
  bool m_endsLines = false;
  const CommunicationManager* m_link;
  ChunkArrival m_lastBytes;
  QuietEnd m_quietEnd;
  DeadlineTimer m_quiet;
};
