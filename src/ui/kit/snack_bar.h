#pragma once
#include <QPointer>
#include <QTimer>
#include <QWidget>

// A short message at the bottom of a window: white text on a dark (plain) or red (error) card, wrapped onto up to
// three lines when the card is too narrow for it, shown
// for a few seconds. A window shows at most one: a newer message replaces the shown one and restarts its time.
// The card lets the mouse through, so it never blocks the page under it.
class SnackBar : public QWidget {
  Q_OBJECT
 public:
  enum class Tone { plain, error };
  static constexpr int kDefaultDurationMs = 4000;
  // The card's height for one line; wrapped lines make it taller.
  static constexpr int kHeight = 48;
  static constexpr int kMargin = 24;
  // The tallest card (three lines): a page keeps a control it needs above kMargin + this.
  static int maxHeight();

  // Shows the text in the window that holds the anchor. A null anchor shows nothing (the page has gone).
  static SnackBar* showMessage(QWidget* anchor, const QString& text, Tone tone = Tone::plain,
                               int durationMs = kDefaultDurationMs);
  // The snack bar shown in that window, or null when none is showing.
  static SnackBar* shownIn(const QWidget* window);

  QString text() const { return m_text; }
  Tone tone() const { return m_tone; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit SnackBar(QWidget* window);
  void setMessage(const QString& text, Tone tone, int durationMs);
  void place();
  QString shownText() const;

  QString m_text;
  Tone m_tone = Tone::plain;
  QTimer m_hideTimer;
};
