/*
 * Turns one Params value into the whole setup face. The constructor and setParams both store the
 * value and call rebuild, which throws away the old content widget and lays out a new one from the
 * picture row down to the guide. The build methods only read m_params, so a change shows once
 * setParams has been called again. Button actions leave through afterEvent, because the rebuild
 * they may cause deletes the button that sent them. The two picker fields open their menus from
 * the lists held in m_params at the moment of the click.
 */
#include "ui/connection/wired_connection_setup.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "core/app/toast_service.h"
#include "core/connection/serial_port_pickers.h"
#include "ui/connection/async_image_widget.h"
#include "ui/connection/driver_status_widget.h"
#include "ui/connection/icon_label.h"
#include "ui/connection/serial_picker_field.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/text_style.h"

namespace {

// The section's notes (connected, failed, the guide's heading).
TextStyle connectionNote() { return TextStyle::of(14, QFont::Medium, kit_palette::neutralText); }

// SourceIn keeps the icon's alpha and replaces its colour, so the shape survives in one flat tint.
// The painter works in logical units, hence the division: a 28 px pixmap with a pixel ratio of 2
// is filled over 14 x 14.
QPixmap tintedIcon(const QString& path, int size, const QColor& color) {
  QPixmap out = scaledIcon(path, size);
  QPainter painter(&out);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRect(QPoint(), out.size() / out.devicePixelRatio()), color);
  return out;
}

// Twelve small grey dots spread evenly over the width.
class DottedLine : public QWidget {
 public:
  explicit DottedLine(QWidget* parent) : QWidget(parent) { setFixedSize(160, 44); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit_palette::neutralSoft);
    // The centres run from 4 to width - 4, which leaves room for the 2 px radius. At 160 wide the
    // step is 152 / 11, about 13.8, and the twelfth dot sits at 156.
    const double step = (width() - 8) / 11.0;
    for (int i = 0; i < 12; ++i) painter.drawEllipse(QPointF(4 + i * step, height() / 2.0), 2, 2);
  }
};

}  // namespace

// An action of a button inside the view may rebuild the view at once (the tab redraws on every change), which
// would delete the button inside its own click: such actions run from the event loop instead.
std::function<void()> WiredConnectionSetup::afterEvent(std::function<void()> action) {
  // An empty action stays an empty function, so callers can still test for it. Otherwise the view
  // is the timer's context: if it is destroyed before the event loop turns, the pending call is
  // dropped.
  if (!action) return {};
  return [this, action = std::move(action)] { QTimer::singleShot(0, this, action); };
}

WiredConnectionSetup::WiredConnectionSetup(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)), m_outer(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("wiredConnectionSetup"));
  m_outer->setContentsMargins(16, 16, 16, 16);
  rebuild();
}

// Replaces every value at once; nothing is merged with the earlier params, so the caller must fill
// in all the fields it needs on each call.
void WiredConnectionSetup::setParams(Params params) {
  m_params = std::move(params);
  rebuild();
}

void WiredConnectionSetup::rebuild() {
  // The build methods and openBaudRateMenu dereference currentDevice without a check. A null one
  // becomes an empty item here, and params() then returns that item too.
  if (!m_params.currentDevice) m_params.currentDevice = std::make_shared<DeviceItem>();
  // Deleted at once, with all the fields and buttons in it, so no pointer to a child may be kept
  // across a rebuild. The layout lets go of a deleted widget by itself, and on the first call the
  // pointer is null, which delete accepts.
  delete m_content;
  m_content = new QWidget(this);
  auto* row = new QHBoxLayout(m_content);
  row->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget(m_content);
  column->setMaximumWidth(540);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildPictureRow(column));
  layout->addSpacing(16);
  layout->addWidget(buildModelBar(column));
  layout->addSpacing(16);
  auto* card = new DriverStatusWidget(m_params.root, m_params.driverStatus, m_params.isDriverBusy,
                                      afterEvent(m_params.onInstallDriver), column);
  layout->addWidget(card);
  // No spacing before this one: the section has only its bottom corners rounded and joins the
  // driver card above it.
  layout->addWidget(buildSerialSection(column));
  layout->addSpacing(16);
  layout->addWidget(buildConnectButton(column));
  layout->addSpacing(20);
  layout->addWidget(buildGuide(column));
  layout->addStretch(1);
  row->addStretch(1);
  // The stretch of 100 against 1 on each side gives the column nearly all the width until it
  // reaches its 540 px limit; what is left is then shared by the sides. With 1000 px, that is
  // about 230 on the left and on the right.
  row->addWidget(column, 100);
  row->addStretch(1);
  m_outer->addWidget(m_content);
  // At once, not at the next turn of the event loop: a rebuild must never leave a frame without content.
  if (isVisible()) m_content->show();
}

QWidget* WiredConnectionSetup::buildPictureRow(QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setFixedHeight(44);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addStretch(1);
  row->addWidget(iconLabel(QStringLiteral(":/assets/logo@2x.png"), 44, box));
  row->addWidget(new DottedLine(box));
  auto* model =
      new AsyncImageWidget(m_params.images, m_params.currentDevice->image, m_params.currentDevice->id, 44, 44, box);
  model->setObjectName(QStringLiteral("setupModelImage"));
  row->addWidget(model);
  row->addStretch(1);
  return box;
}

QWidget* WiredConnectionSetup::buildModelBar(QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setObjectName(QStringLiteral("currentModelBar"));
  bar->setFixedHeight(45);
  // A plain QWidget does not paint its palette's Window colour unless this is set.
  bar->setAutoFillBackground(true);
  QPalette palette = bar->palette();
  palette.setColor(QPalette::Window, kit_palette::neutralFill);
  bar->setPalette(palette);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 0, 8, 0);
  row->addWidget(TextStyle::body(kit_palette::neutralText)
                     .label(rootText(m_params.root, QStringLiteral("gui_currentSelectedModel")), bar));
  row->addStretch(1);
  QLabel* name = TextStyle::of(14, QFont::Bold, kit_palette::neutralText).label(m_params.currentDevice->name, bar);
  name->setObjectName(QStringLiteral("currentModelName"));
  row->addWidget(name);
  CommonButton::Options options = CommonButton::toolbar(rootText(m_params.root, QStringLiteral("gui_switchmodel")));
  // Normal, hover and pressed get the same values here and below, so the button looks like a plain
  // text link in each of these states.
  options.textColor = options.hoverTextColor = options.pressedTextColor = kit_palette::brand;
  options.backgroundColor = options.hoverBackgroundColor = options.pressedBackgroundColor = Qt::transparent;
  options.borderSide = {Qt::transparent, 0};
  options.hoverBorderSide = options.pressedBorderSide = options.borderSide;
  options.noShadow = true;
  options.onPressed = afterEvent(m_params.onSwitchModel);
  auto* switchModel = new CommonButton(options, bar);
  switchModel->setObjectName(QStringLiteral("switchModelButton"));
  row->addWidget(switchModel);
  return bar;
}

// Picks one of four faces and records it in the "face" property: detecting, connected, failed or
// pickers. The order matters: detecting is tested first and wins over connected, and both return
// before the pickers are made. The failed face is the pickers face with a warning line on top.
QWidget* WiredConnectionSetup::buildSerialSection(QWidget* parent) {
  auto* section = new QFrame(parent);
  section->setObjectName(QStringLiteral("serialSection"));
  // A new detection during a live connection shows the spinner but keeps the white background;
  // only a detection without a connection turns the section grey.
  const bool grey = m_params.isDetecting && !m_params.isConnected;
  // The #serialSection selector keeps the border and background on the frame itself; without it
  // the labels inside would take them as well.
  section->setStyleSheet(QStringLiteral("#serialSection { background: %1; border: 1px solid %2;"
                                        " border-bottom-left-radius: 8px; border-bottom-right-radius: 8px; }")
                             .arg(grey ? kit_palette::css(kit_palette::neutralFill) : QStringLiteral("white"),
                                  kit_palette::css(kit_palette::neutralLine)));
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);
  // The row of the section's icon and note.
  const auto addHead = [column] {
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    column->addLayout(head);
    return head;
  };
  if (m_params.isDetecting) {
    QHBoxLayout* head = addHead();
    auto* ring = new LoadingSpinner(16, kit_palette::neutralHint, section);
    ring->setFixedSize(16, 16);
    head->addWidget(ring);
    head->addWidget(TextStyle::body(kit_palette::neutralHint)
                        .label(rootText(m_params.root, QStringLiteral("gui_connectionDetection")), section),
                    1);
    section->setProperty("face", QStringLiteral("detecting"));
    return section;
  }
  if (m_params.isConnected) {
    QHBoxLayout* head = addHead();
    head->addWidget(iconLabel(QStringLiteral(":/assets/icon_check_20@2x.png"), 20, section));
    head->addWidget(connectionNote().label(rootText(m_params.root, QStringLiteral("gui_status2")), section), 1);
    section->setProperty("face", QStringLiteral("connected"));
    return section;
  }
  // The failure line only after an attempt failed: a technician who has not tried yet is not told of a failure.
  const bool failed = m_params.attemptFailed;
  section->setProperty("face", failed ? QStringLiteral("failed") : QStringLiteral("pickers"));
  // 28 is the 20 px warning icon plus the 8 px head spacing, so the pickers and the prompt line up
  // under the failure text.
  const int indent = failed ? 28 : 0;
  if (failed) {
    QHBoxLayout* head = addHead();
    head->addWidget(iconLabel(QStringLiteral(":/assets/icon_warning_20@2x.png"), 20, section));
    QLabel* failure =
        connectionNote().label(rootText(m_params.root, QStringLiteral("gui_baudrateOrSerialportConnectionfailure")),
                               section, {.wordWrap = true});
    failure->setObjectName(QStringLiteral("connectionFailure"));
    head->addWidget(failure, 1);
  }

  auto* pickers = new QHBoxLayout;
  pickers->setContentsMargins(indent, 0, 0, 0);
  pickers->setSpacing(8);
  const SerialPortPickers::Translate translate = [root = m_params.root](const QString& key) {
    return rootText(root, key);
  };
  // With no rate chosen the field shows the caption text instead of a value, and the same flag is
  // passed on to the field.
  const bool noBaud = m_params.selectedBaudRate.isEmpty();
  auto* baud = new SerialPickerField(
      noBaud ? rootText(m_params.root, QStringLiteral("gui_baudrate")) : m_params.selectedBaudRate, noBaud, true,
      section);
  baud->setObjectName(QLatin1String(kBaudRateField));
  // The captured field is also the sender, so the connection ends with it when a rebuild deletes
  // the field.
  connect(baud, &QAbstractButton::clicked, this, [this, baud] { openBaudRateMenu(baud); });
  const QString port = m_params.selectedPort;
  // An empty port shows the caption; any other goes through the display text made from
  // portDevices. The flag beside it is worked out from the raw port value, not from the text
  // shown.
  auto* portField = new SerialPickerField(
      port.isEmpty() ? rootText(m_params.root, QStringLiteral("gui_serialport"))
                     : SerialPortPickers::_getDisplayTextForPort(port, m_params.portDevices, translate),
      SerialPortPickers::_isSpecialSerialPortValue(port, translate), true, section);
  portField->setObjectName(QLatin1String(kPortField));
  connect(portField, &QAbstractButton::clicked, this, [this, portField] { openPortMenu(portField); });
  pickers->addWidget(baud, 1);
  pickers->addWidget(portField, 1);
  column->addLayout(pickers);
  QLabel* prompt = TextStyle::caption(kit_palette::neutralHint)
                       .label(rootText(m_params.root, QStringLiteral("gui_baudrateAndSerialportSettingPrompts")),
                              section, {.wordWrap = true});
  prompt->setContentsMargins(indent, 0, 0, 0);
  column->addWidget(prompt);
  return section;
}

// Has two forms. Busy, it is grey, disabled, without an action and with a spinner; otherwise it is
// in the brand colour and reads gui_retry, before a first attempt as well as after a failed one.
QWidget* WiredConnectionSetup::buildConnectButton(QWidget* parent) {
  const bool busy = m_params.isConnecting;
  CommonButton::Options options = CommonButton::primary(
      rootText(m_params.root, busy ? QStringLiteral("gui_connecting") : QStringLiteral("gui_retry")));
  if (busy) {
    const QColor& grey = kit_palette::neutralLine;
    options.backgroundColor = options.hoverBackgroundColor = options.pressedBackgroundColor = grey;
    options.borderSide = {grey, 1};
    options.hoverBorderSide = options.pressedBorderSide = options.borderSide;
  } else {
    options.backgroundColor = options.hoverBackgroundColor = kit_palette::brand;
    options.borderSide = {kit_palette::brand, 1};
    // This wrapper is never empty, so afterEvent always returns a callable and the test for a
    // missing onConnect has to sit inside. The callback is captured by copy and does not depend on
    // m_params when it runs.
    options.onPressed = afterEvent([onConnect = m_params.onConnect] {
      if (onConnect) onConnect(true);
    });
  }
  options.textColor = options.hoverTextColor = options.pressedTextColor = kit_palette::onAccent;
  options.noShadow = true;
  auto* button = new CommonButton(options, parent);
  button->setObjectName(QStringLiteral("connectButton"));
  button->setFixedHeight(40);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->setEnabled(!busy);
  if (busy) {
    auto* ring = new LoadingSpinner(16, kit_palette::onAccent, button);
    ring->setFixedSize(16, 16);
    // The button has no layout for the ring, so it is placed by hand: (40 - 16) / 2 = 12 centres
    // it in the 40 px height, with the same distance from the left edge.
    ring->move(12, 12);
  }
  return button;
}

QWidget* WiredConnectionSetup::buildGuide(QWidget* parent) {
  auto* guide = new QWidget(parent);
  auto* column = new QVBoxLayout(guide);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(connectionNote().label(
      rootText(m_params.root, QStringLiteral("gui_guidelinesforTroubleshootingConnectionIssues")), guide));
  const QPixmap info = tintedIcon(QStringLiteral(":/assets/icon_info_24@2x.png"), 14, kit_palette::faintIcon);
  // The number becomes part of the text key, gui_portIssue1 to gui_portIssue5, so another tip
  // needs both a new text and a higher limit here.
  for (int i = 1; i <= 5; ++i) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* icon = new QLabel(guide);
    icon->setFixedSize(14, 14);
    icon->setPixmap(info);
    QLabel* tip =
        TextStyle::caption(kit_palette::neutralHint)
            .label(rootText(m_params.root, QStringLiteral("gui_portIssue%1").arg(i)), guide, {.wordWrap = true});
    // Top alignment keeps the icon beside the first line when a tip wraps.
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(tip, 1);
    column->addLayout(row);
  }
  return guide;
}

// The refresh is only posted here, so it cannot replace m_params or delete the field while the
// lists below are being read. The callback is tested first because afterEvent returns an empty
// function for an empty action, and calling that would throw.
void WiredConnectionSetup::openPortMenu(SerialPickerField* field) {
  // The refresh runs on; the menu shows the names of now.
  if (m_params.onRefreshPorts) afterEvent(m_params.onRefreshPorts)();
  if (m_params.portNames.isEmpty()) {
    ToastService::showInfo(m_params.screen, rootText(m_params.root, QStringLiteral("gui_noValilSerialport")));
    return;
  }
  // One text for each port name, in the same order: the menu receives the two lists side by side,
  // so an entry must not be skipped in one alone.
  QStringList texts;
  for (const QString& name : std::as_const(m_params.portNames)) {
    texts << SerialPortPickers::menuRowText(name, m_params.portDevices,
                                            [root = m_params.root](const QString& key) { return rootText(root, key); });
  }
  field->openMenu(m_params.portNames, texts, m_params.onPortChanged);
}

// The rates serve as both values and row texts, so the same list is passed twice. The device's own
// baudRate goes into the list's making along with the offered rates.
void WiredConnectionSetup::openBaudRateMenu(SerialPickerField* field) {
  const QStringList rates = SerialPortPickers::baudRateMenu(m_params.baudRates, m_params.currentDevice->baudRate);
  field->openMenu(rates, rates, m_params.onBaudRateChanged);
}
