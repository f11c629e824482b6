#pragma once
#include <QWidget>

#include "core/app/app_services.h"
#include "core/app/window_channel.h"

class WindowHostClient;
class CalcResultsRecordState;
class SubWindowFrame;
class QTableView;

// Home page of the record window: the records of one device and mode as a table, with Clear and Export. Answers
// "setLanguage" and "calcresultupdate" on "my_channel_record".
class CalcResultsRecordPage : public QWidget {
  Q_OBJECT
 public:
  // Its state reads the window's label table, option lists and records file.
  CalcResultsRecordPage(const AppServices& services, const QString& language, QWidget* parent = nullptr);
  ~CalcResultsRecordPage() override;

  QString language() const;
  CalcResultsRecordState& state() const { return *m_state; }
  // The table while one is shown (tests).
  QTableView* table() const { return m_table; }

  ChannelReply handleMethodCall(const QString& method, const Json& arguments);
  // The Clear button's dialog; confirmed directly by tests through clearConfirmed.
  void _onClear();
  void clearConfirmed();
  void _onExport();

 private:
  void rebuild();
  QWidget* buildRecordsView();

  // The window's; its title bar's.
  AppServices m_services;
  WindowHostClient& m_windows;
  CalcResultsRecordState* m_state;
  SubWindowFrame* m_frame;
  QTableView* m_table = nullptr;
};
