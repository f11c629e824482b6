/*
 * Finds the texts a person could read in a window by painting every visible widget into a paint
 * device that draws nothing and notes the text items it receives. visibleTexts() sends root
 * through collect(), which walks down the widget tree, and then does the same for other visible
 * windows whose chain of parents leads to root. Each widget gets a recorder of its own, so a text
 * is credited to the widget that painted it. Tool tips, titles and combo box items are read from
 * properties instead.
 */
#include "support/visible_texts.h"

#include <QApplication>
#include <QComboBox>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

namespace testsupport {
namespace {

// A paint engine that draws nothing and keeps the text of every text item handed to it.
class TextRecordingEngine : public QPaintEngine {
 public:
  // Claiming all features keeps QPainter from emulating what an engine lacks, so text arrives here
  // as text items.
  TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  // The base class turns shapes into one another; nothing but text is kept here.
  void drawRects(const QRect*, int) override {}
  void drawRects(const QRectF*, int) override {}
  void drawLines(const QLine*, int) override {}
  void drawLines(const QLineF*, int) override {}
  void drawEllipse(const QRectF&) override {}
  void drawEllipse(const QRect&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPoints(const QPointF*, int) override {}
  void drawPoints(const QPoint*, int) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
  Type type() const override { return QPaintEngine::User; }

  QStringList texts;
};

class TextRecordingDevice : public QPaintDevice {
 public:
  // At least 1 x 1: a widget of size 0 x 0 still gives a device that can be painted on.
  explicit TextRecordingDevice(QSize size) : m_size(size.expandedTo(QSize(1, 1))) {}
  ~TextRecordingDevice() override = default;
  QPaintEngine* paintEngine() const override { return &m_engine; }
  QStringList texts() const { return m_engine.texts; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return m_size.width();
      case PdmHeight: return m_size.height();
      // Millimetres at the 96 dpi reported below, in whole numbers: 960 px * 254 / 960 = 254 mm,
      // which is 10 inches.
      case PdmWidthMM: return m_size.width() * 254 / 960;
      case PdmHeightMM: return m_size.height() * 254 / 960;
      case PdmNumColors: return INT_MAX;
      case PdmDepth: return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  QSize m_size;
  // Mutable because paintEngine() is const in QPaintDevice but must return an engine that can be
  // written to.
  mutable TextRecordingEngine m_engine;
};

QString describe(const QWidget* widget) {
  return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('#') + widget->objectName();
}

void collect(QWidget* widget, QList<VisibleText>& out) {
  // A child of a hidden widget is not visible either, so returning here drops the whole subtree.
  if (!widget->isVisible()) return;
  TextRecordingDevice device(widget->size());
  // DrawChildren is left out of the flags: with it, a child's text would also count as its
  // parent's.
  widget->render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  // One string can arrive as several items, so they are joined without a separator: "Sa" and "ve"
  // give "Save".
  const QString painted = device.texts().join(QString()).trimmed();
  const QString name = describe(widget);
  if (!painted.isEmpty()) out.append({name, painted});
  if (!widget->toolTip().isEmpty()) out.append({name + QStringLiteral(" (tool tip)"), widget->toolTip()});
  if (widget->isWindow() && !widget->windowTitle().isEmpty()) {
    out.append({name + QStringLiteral(" (title)"), widget->windowTitle()});
  }
  if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
    for (int i = 0; i < combo->count(); ++i) out.append({name + QStringLiteral(" (item)"), combo->itemText(i)});
  }
  for (QObject* child : widget->children()) {
    // Child windows are left to visibleTexts(), which finds them among the top-level widgets;
    // entering them here would list them twice.
    if (auto* childWidget = qobject_cast<QWidget*>(child); childWidget && !childWidget->isWindow()) {
      collect(childWidget, out);
    }
  }
}

}  // namespace

QList<VisibleText> visibleTexts(QWidget* root) {
  QList<VisibleText> out;
  collect(root, out);
  // Dialogs, menus and tool windows shown over it.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top == root || !top->isVisible()) continue;
    // Climbing the whole chain also finds a window opened from another dialog of root.
    for (QWidget* owner = top->parentWidget(); owner; owner = owner->parentWidget()) {
      if (owner == root) {
        collect(top, out);
        break;
      }
    }
  }
  return out;
}

bool holdsCjk(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // Compares UTF-16 units: U+4E2D lies in the first range, the full-width A (U+FF21) in the
    // second, and a plain A (U+0041) in neither.
    if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
  }
  return false;
}

}  // namespace testsupport
