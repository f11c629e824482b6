#pragma once
#include <QString>
#include <QWidget>
#include <functional>

class AppRoot;
class CommonButton;
class ConfiguarionApplyPageState;
class QLabel;

// One row of the apply page's record table: the number, the IMEI and a chip with the IMEI's result; while the
// pointer is over it the row turns grey and offers the button that opens the IMEI's records.
class ConfigRecordRow : public QWidget {
  Q_OBJECT
 public:
  // The table's columns, header and rows alike: number, IMEI and status by share, then a gap and the button.
  static constexpr int kNumberShare = 1;
  static constexpr int kImeiShare = 3;
  static constexpr int kStatusShare = 1;
  static constexpr int kGap = 8;
  static constexpr int kButtonWidth = 150;

  // index: the place in the page's list (shown from 1); status: "success", "failed", else still configuring.
  ConfigRecordRow(AppRoot* root, int index, QString imei, QString status,
                  std::function<void(const QString&)> onShowRecords, QWidget* parentContext);

  int index() const { return m_index; }
  QString imei() const { return m_imei; }
  QString status() const { return m_status; }
  bool isHovered() const { return _isHovered; }
  // The records button; shown only while the pointer is over the row.
  CommonButton* recordButton() const { return m_button; }
  QLabel* chip() const { return m_chip; }

  // The text key of a result's chip.
  static QString statusKey(const QString& status);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setHovered(bool hovered);

  AppRoot* m_root;
  int m_index;
  QString m_imei;
  QString m_status;
  std::function<void(const QString&)> m_onShowRecords;
  bool _isHovered = false;
  QLabel* m_chip = nullptr;
  CommonButton* m_button = nullptr;
};

// The apply page's record table at windowWidth: the title with the counts of failed and completed devices, then a box
// with the column header and one ConfigRecordRow per IMEI run, in the order of their first run.
QWidget* buildConfigurationRecordsList(AppRoot* root, const ConfiguarionApplyPageState& state, int windowWidth,
                                       const std::function<void(const QString&)>& onShowRecords, QWidget* parent);
