/*
 * Turns a server model record into the DeviceItem that lists and connections use, and narrows such
 * items by text and type. Each preset starts from the default Options and overrides only what
 * differs; build() then consults those options, mostly where the record lacks a value. The labels
 * build() stores through typeLabels() are what filter() later compares, so a caller must filter
 * with the same wording and language the items were built with.
 */
#include "core/connection/device_item_rule.h"

#include <QRegularExpression>

namespace {
// An absent list and an empty one both give the fallback, so first() is never called on an empty
// list.
QString firstOr(const std::optional<QStringList>& list, const QString& fallback) {
  return list && !list->isEmpty() ? list->first() : fallback;
}
}  // namespace

DeviceItemRule::Options DeviceItemRule::wiredTab() { return Options(); }

DeviceItemRule::Options DeviceItemRule::modelPicker() {
  Options options;
  // The one difference from the wired tab: a record without a baud rate gives "8000" here instead
  // of "921600".
  options.missingBaudRate = QStringLiteral("8000");
  return options;
}

DeviceItemRule::Options DeviceItemRule::bluetoothTab() {
  Options options;
  options.missingDescription = QString();
  options.missingImage = QString();
  options.portNameFallsBackToSerialPort = false;
  options.missingPortName = QString();
  options.typeLabels = TypeLabels::idListText;
  // Beyond filling in a missing protocol, having a default is what makes build() copy the record's
  // own one.
  options.protocolDefault = 1;
  return options;
}

DeviceItemRule::Options DeviceItemRule::applyPage() {
  Options options;
  options.missingDescription = QString();
  options.missingImage = QString();
  options.missingPortName = QString();
  options.typeLabels = TypeLabels::fixedChinese;
  return options;
}

DeviceItemRule::Options DeviceItemRule::fileEditor() {
  Options options;
  options.missingDescription = QString();
  options.missingImage = QString();
  options.missingBaudRate = QString();
  options.missingPortName = QString();
  options.typeLabels = TypeLabels::modelCode;
  return options;
}

DeviceItemRule::DeviceItemRule(Options options, Translate translate)
    : m_options(std::move(options)), m_translate(std::move(translate)) {}

// Without a translate function the key itself becomes the text.
QString DeviceItemRule::translate(const QString& key) const { return m_translate ? m_translate(key) : key; }

QStringList DeviceItemRule::typeLabels(const DeviceModel& model) const {
  const QList<qint64>& ids = model.deviceTypeId;
  switch (m_options.typeLabels) {
    case TypeLabels::idListText: {
      QStringList texts;
      for (qint64 id : ids) texts << QString::number(id);
      // Ids 1 and 2 give the single label "[1, 2]"; an empty id list gives "[]", not an empty
      // label list.
      return {QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']')};
    }
    case TypeLabels::modelCode: return model.modelCode ? QStringList{*model.modelCode} : QStringList();
    case TypeLabels::translated:
    case TypeLabels::fixedChinese: break;
  }
  const bool chinese = m_options.typeLabels == TypeLabels::fixedChinese;
  QStringList labels;
  // The checks are independent and their order is fixed here: ids 3 and 1 give the wireless label
  // first, then "DVR".
  if (ids.contains(1)) labels << (chinese ? QStringLiteral("无线") : translate(QStringLiteral("gui_wireless")));
  if (ids.contains(2)) labels << (chinese ? QStringLiteral("有线") : translate(QStringLiteral("gui_wired")));
  if (ids.contains(3)) labels << QStringLiteral("DVR");
  // Reached for an empty id list as well as for ids outside 1 to 3.
  if (labels.isEmpty()) labels << (chinese ? QStringLiteral("未知") : translate(QStringLiteral("gui_unknown")));
  return labels;
}

DeviceItemPtr DeviceItemRule::build(const DeviceModel& model) const {
  auto item = std::make_shared<DeviceItem>();
  item->id = model.id ? QString::number(*model.id) : QString();
  item->name = model.modelCode.value_or(QString());
  // Only an absent description is replaced; one that is present but empty stays empty. The baud
  // rate below follows the same rule.
  item->description = model.modelDescription.value_or(m_options.missingDescription);
  item->image = firstOr(model.modelImages, m_options.missingImage);
  item->mcTypeAlias = model.mcTypeAlias.value_or(QStringList());
  item->openLogCmd = model.openLogCmd.value_or(QString());
  // Split at every comma and not trimmed: "" gives one empty tag.
  item->tags = model.tags ? model.tags->split(QLatin1Char(',')) : QStringList();
  item->typeLabels = typeLabels(model);
  item->portImage = firstOr(model.serialPortImage, m_options.missingImage);
  item->baudRate = model.baudRate.value_or(m_options.missingBaudRate);
  // A present serialPortName wins even when it is empty; serialPort is looked at only when the
  // name is absent.
  if (model.serialPortName) {
    item->portName = *model.serialPortName;
  } else if (m_options.portNameFallsBackToSerialPort && model.serialPort) {
    item->portName = *model.serialPort;
  } else {
    item->portName = m_options.missingPortName;
  }
  item->drivers = model.drivers.value_or(QStringList());
  if (model.prefixSuffixEnabled) item->prefixSuffixEnabled = static_cast<int>(*model.prefixSuffixEnabled);
  item->commandPrefix = model.commandPrefix;
  item->commandSuffix = model.commandSuffix;
  item->updateTime = model.updateTime;
  item->modelCode = item->name;
  if (model.protocol) {
    // With a default of 1, a record's 2 gives 2 and a missing protocol gives 1. With no default,
    // the record's value is not copied.
    if (m_options.protocolDefault) item->protocol = static_cast<int>(*model.protocol);
  } else {
    item->protocol = m_options.protocolDefault;
  }
  return item;
}

QList<DeviceItemPtr> DeviceItemRule::filter(const QList<DeviceItemPtr>& items, const QString& search,
                                            const QString& typeLabel, bool searchDescription) {
  const QString text = search.toLower();
  QList<DeviceItemPtr> shown;
  for (const DeviceItemPtr& item : items) {
    const bool found = text.isEmpty() || item->name.toLower().contains(text) ||
                       (searchDescription && item->description.toLower().contains(text));
    // The type must equal a whole label, case included, while the search text may match any part
    // of the name in either case.
    if (found && (typeLabel.isEmpty() || item->typeLabels.contains(typeLabel))) shown.append(item);
  }
  return shown;
}

QString DeviceItemRule::suggestedPortName(const QString& portName) {
#ifdef Q_OS_WIN
  return portName;
#else
  // Anchored at both ends and matched on the trimmed name: " com5 " becomes "/dev/ttyUSB0", while
  // "COM" or "/dev/ttyS1" comes back unchanged.
  static const QRegularExpression windowsName(QStringLiteral("^COM\\d+$"), QRegularExpression::CaseInsensitiveOption);
  return windowsName.match(portName.trimmed()).hasMatch() ? QStringLiteral("/dev/ttyUSB0") : portName;
#endif
}
