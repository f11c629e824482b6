#pragma once
#include <QString>
#include <functional>
#include <optional>

#include "core/api/models/device_model.h"
#include "core/link/device_item.h"

// How a server model record becomes the DeviceItem of a list row or a connection. The wired tab's rule is the
// default; the other pages that build items differ only in the options below.
class DeviceItemRule {
 public:
  enum class TypeLabels {
    translated,    // "gui_wireless", "gui_wired", "DVR" by type id, else "gui_unknown" (translated once)
    fixedChinese,  // "无线", "有线", "DVR", else "未知"
    idListText,    // one label: the id list as text, "[1, 2]"
    modelCode,     // one label: the model code (none without one)
  };
  struct Options {
    QString missingDescription = QStringLiteral("Default description");
    QString missingImage = QStringLiteral("assets/img_device_default_78@2x.png");  // model and serial-port image
    QString missingBaudRate = QStringLiteral("921600");
    bool portNameFallsBackToSerialPort = true;
    QString missingPortName = QStringLiteral("COM1");
    TypeLabels typeLabels = TypeLabels::translated;
    // Set: the item takes the record's Bluetooth protocol, or this one. Unset: the protocol stays unset.
    std::optional<int> protocolDefault;
  };
  using Translate = std::function<QString(const QString& key)>;

  static Options wiredTab();
  static Options modelPicker();
  static Options bluetoothTab();
  static Options applyPage();
  static Options fileEditor();

  DeviceItemRule(Options options, Translate translate);

  // The items, in order, that carry typeLabel (any item when it is empty) and whose name (or, with
  // searchDescription, description) holds search, ignoring case (any item when search is empty).
  static QList<DeviceItemPtr> filter(const QList<DeviceItemPtr>& items, const QString& search, const QString& typeLabel,
                                     bool searchDescription);

  DeviceItemPtr build(const DeviceModel& model) const;
  // The port to suggest for a model's port name on this system: the server names Windows ports ("COM5"), which
  // elsewhere become the usual USB serial adapter's name.
  static QString suggestedPortName(const QString& portName);
  QStringList typeLabels(const DeviceModel& model) const;

 private:
  QString translate(const QString& key) const;

  Options m_options;
  Translate m_translate;
};
