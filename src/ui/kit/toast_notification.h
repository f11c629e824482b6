#pragma once
#include <QImage>
#include <QWidget>

#include "core/app/toast_data.h"

class QVariantAnimation;

// One shown toast: a white 48 px card with the type's icon, the message on one line and a close button.
// It slides in from half its height above its place while fading in (300 ms, ease-out) and runs the same
// way back when it is dismissed.
class ToastNotification : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCardHeight = 48;
  static constexpr int kBandMargin = 12;

  explicit ToastNotification(const ToastData& data, QWidget* parent = nullptr);

  const ToastData& toastData() const { return m_data; }
  void setToastData(const ToastData& data);
  // The card's place: its top edge, centred in the band 12 px in from both sides of the given width.
  void place(int topOffset, int availableWidth);
  void appear();
  void fadeOut();
  // 0 hidden … 1 fully shown (after the easing curve).
  qreal shownAmount() const { return m_amount; }
  QRect cardRect() const;
  QRect closeButtonRect() const;

 signals:
  void closeClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void relayout();
  // The message as shown (cut to the band) and its width, measured when the message, the band or the font changes
  // rather than at every step of the slide.
  void measureText();
  int textWidthLimit() const;
  // The card as shown at full opacity (shadow, card, icons, text, the close button's look), drawn again only when
  // one of them changes: a step of the slide or the fade draws this image.
  const QImage& card();
  void redrawCard();

  ToastData m_data;
  QVariantAnimation* m_animation;
  qreal m_amount = 0;
  int m_topOffset = 0;
  int m_availableWidth = 0;
  bool m_closeHovered = false;
  bool m_closePressed = false;
  QString m_shownText;
  int m_textWidth = 0;
  QImage m_card;
};
