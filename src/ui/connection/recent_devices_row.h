#pragma once
#include <QAbstractButton>
#include <QWidget>

class AppRoot;
class QHBoxLayout;
class QLabel;
class WiredConnectionContentState;

// One recent model as a text link, underlined while the pointer is over it.
class RecentDeviceLink : public QAbstractButton {
  Q_OBJECT
 public:
  RecentDeviceLink(WiredConnectionContentState* state, const QString& name, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  WiredConnectionContentState* m_state;
};

// The wired tab's row of recently connected models: the label (also with no entries), then one link per entry.
class RecentDevicesRow : public QWidget {
  Q_OBJECT
 public:
  // root: the language of the label.
  RecentDevicesRow(AppRoot* root, WiredConnectionContentState* state, QWidget* parent = nullptr);
  // Rebuilds the links when the state's list changed, repaints them otherwise.
  void redraw();
  QList<RecentDeviceLink*> links() const { return m_links; }

 private:
  AppRoot* m_root;
  WiredConnectionContentState* m_state;
  QLabel* m_label;
  QHBoxLayout* m_row;
  QStringList m_shown;
  QList<RecentDeviceLink*> m_links;
};
