#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/calculator/calculation_record.h"
#include "core/calculator/device.h"
#include "core/calculator/xlsx_workbook.h"

class CalculationRecordService;
class CoreUi;
class OptionsService;
class TranslationService;

// The record window's state: the configured devices and modes, the records of the chosen device and mode as a
// table, clearing them, and exporting a device's records as a workbook. The page only draws it.
class CalcResultsRecordState : public QObject {
  Q_OBJECT
 public:
  // The table of some records: input columns, then result columns, each with its title.
  struct Table {
    QStringList inputKeys;
    QStringList resultKeys;
    QStringList titles;
  };
  // What the page tells the user after an action.
  struct Notice {
    enum Kind { None, SnackBar, Success, Error };
    Kind kind = None;
    QString text;
  };

  // Reads the window's label table and option lists and the records of its records file. An empty language counts
  // as none: "en".
  // ui: the window's screen, whose picker chooses where an export goes (none without it).
  CalcResultsRecordState(TranslationService& labels, OptionsService& options, CalculationRecordService& records,
                         CoreUi* ui, QString language, QObject* parent = nullptr);

  // Loads the labels of the language, then the devices and records.
  void _initializeServices();
  void _loadRecords(bool forceReload = false);
  void _updateModesForDevice();
  void _updateDisplayRecords();

  // Taps on a device name or a mode tab.
  void chooseDevice(int index);
  void chooseMode(int index);

  // The channel's messages. calcResultUpdate reads the records again and keeps the choice.
  void setLanguage(const QString& language);
  void calcResultUpdate();

  // The page text of key with %1, %2 … replaced by words in order; english when the label lacks one of them.
  QString sentence(const QString& key, const QString& english, const QStringList& words) const;
  // The confirmation's question naming the device and the mode, then the clear of the chosen mode of the chosen device.
  QString clearPrompt() const;
  QCoro::Task<Notice> clear();
  // Asks for a path through the file pickers and writes all records of the chosen device, one sheet per mode.
  Notice exportChosenDevice();

  // The workbook's sheets for records of one device: grouped by mode, most recently used mode first.
  QList<xlsx_workbook::Sheet> sheetsFor(const QList<CalculationRecord>& records) const;
  // "<device>_record_YYYYMMDD_hhmmss.xlsx" at the clock's now.
  static QString suggestedFileName(const QString& deviceName);

  // Columns for records (newest first): input keys and result keys each in order of first appearance from the
  // newest record, so every value stands under its own title.
  Table tableFor(const QList<CalculationRecord>& records) const;
  QStringList cellTexts(const CalculationRecord& record, const Table& table) const;
  // False for a looked-up text that is a whole section of the label file.
  static bool _isValidTranslation(const QString& text);
  QString pageText(const QString& key) const;
  QString modeLabel(const QString& modeName) const;

  QString language() const { return m_language; }
  bool loading() const { return m_loading; }
  const QStringList& deviceNames() const { return m_deviceNames; }
  const QStringList& modeNames() const { return m_modeNames; }
  int deviceIndex() const { return m_deviceIndex; }
  int modeIndex() const { return m_modeIndex; }
  QString chosenDevice() const;
  QString chosenMode() const;
  const QList<CalculationRecord>& records() const { return m_records; }
  const QList<CalculationRecord>& shownRecords() const { return m_shown; }
  const Table& table() const { return m_table; }

 signals:
  // Anything shown changed: the page is drawn again.
  void changed();

 private:
  // The form of the record's mode in the configuration; empty when the configuration has no such mode.
  QList<UIElement> formOf(const CalculationRecord& record) const;

  TranslationService& m_labels;
  OptionsService& m_options;
  CalculationRecordService& m_recordsFile;
  CoreUi* m_ui;
  QString m_language;
  bool m_loading = true;
  QList<Device> m_devices;
  QStringList m_deviceNames;
  QStringList m_modeNames;
  int m_deviceIndex = 0;
  int m_modeIndex = 0;
  QList<CalculationRecord> m_records;
  QList<CalculationRecord> m_shown;
  Table m_table;
};
