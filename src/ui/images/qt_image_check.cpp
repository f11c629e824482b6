#include "ui/images/qt_image_check.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSvgRenderer>

#include "core/util/self_contained_picture.h"

namespace {

// The warnings the image readers write while one picture is decoded. The readers report damage they decode past
// (a JPEG scan of garbage, data missing before the end marker) only as warnings of their logging categories.
// Everything runs on the UI thread: one collector at a time, each message still handed on to the handler before.
class ReaderComplaints {
 public:
  ReaderComplaints() : m_outer(s_current) {
    s_current = this;
    m_previous = qInstallMessageHandler(&ReaderComplaints::handle);
  }
  ~ReaderComplaints() {
    qInstallMessageHandler(m_previous);
    s_current = m_outer;
  }
  ReaderComplaints(const ReaderComplaints&) = delete;
  ReaderComplaints& operator=(const ReaderComplaints&) = delete;

  // The first warning, or "".
  QString first() const { return m_first; }

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    ReaderComplaints* self = s_current;
    // libpng's own notes (an ancillary chunk's checksum) come as information; damage as a warning.
    const bool complaint = (type == QtWarningMsg || type == QtCriticalMsg) && context.category &&
                           QByteArray(context.category).startsWith("qt.gui.imageio");
    if (self && complaint && self->m_first.isEmpty()) self->m_first = message;
    if (self && self->m_previous) self->m_previous(type, context, message);
  }

  static inline ReaderComplaints* s_current = nullptr;
  ReaderComplaints* m_outer;
  QtMessageHandler m_previous = nullptr;
  QString m_first;
};

QString sizeRefusal(QSize size) {
  if (!size.isValid() || size.isEmpty()) return QStringLiteral("a picture that declares no size");
  if (size.width() <= ImageCheck::kMaxSidePixels && size.height() <= ImageCheck::kMaxSidePixels) return {};
  return QStringLiteral("a picture of %1 × %2 pixels, larger than %3 × %3")
      .arg(size.width())
      .arg(size.height())
      .arg(ImageCheck::kMaxSidePixels);
}

}  // namespace

QString QtImageCheck::refusal(const QByteArray& bytes, bool svg) {
  // The SVG reader opens what a document refers to while it parses, and the image readers take SVG content
  // whatever the name: nothing reaches a reader before it is known to refer to nothing outside itself.
  if (const QString why = self_contained_picture::refusal(bytes); !why.isEmpty()) return why;
  const QByteArray format = self_contained_picture::rasterFormat(bytes);
  if (svg || format.isEmpty()) {
    // Drawn at the view's size, whatever size the document gives itself.
    return QSvgRenderer(bytes).isValid() ? QString() : QStringLiteral("an SVG picture the SVG reader cannot draw");
  }
  QByteArray data = bytes;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  // The reader of the format the bytes begin with, never one that guesses from the content.
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);
  reader.setAllocationLimit(kMaxDecodeMegabytes);
  if (!reader.canRead()) return QStringLiteral("no picture the image reader knows");
  if (const QString tooLarge = sizeRefusal(reader.size()); !tooLarge.isEmpty()) return tooLarge;
  const ReaderComplaints complaints;
  const QImage image = reader.read();
  if (image.isNull()) return QStringLiteral("a picture the image reader cannot decode (%1)").arg(reader.errorString());
  if (!complaints.first().isEmpty()) {
    return QStringLiteral("a picture the image reader decodes only in part (%1)").arg(complaints.first());
  }
  return {};
}
