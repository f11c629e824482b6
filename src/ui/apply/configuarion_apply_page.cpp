#include "ui/apply/configuarion_apply_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/common_flag_provider.h"
#include "core/app/core_ui.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/config/current_device_provider.h"
#include "core/link/communication_manager.h"
#include "ui/apply/config_app_bar.h"
#include "ui/apply/config_record_row.h"
#include "ui/connection/bluetooth_connection_content.h"
#include "ui/connection/icon_label.h"
#include "ui/connection/serial_picker_field.h"
#include "ui/images/cached_image_view.h"
#include "ui/kit/common_button.h"
#include "ui/kit/driver_install_row.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/mt_drag_to_resize_area.h"
#include "ui/kit/text_style.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_utils.h"

static void registerApplyAssets() { Q_INIT_RESOURCE(apply_assets); }

namespace {
constexpr int kCardWidth = 540;
constexpr int kButtonWidth = 300;

// A white card of the status area, 540 px wide, with a grey edge.
QFrame* card(QWidget* parent, const QString& name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setFixedWidth(kCardWidth);
  frame->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid %2; border-radius: 8px; }")
                           .arg(name, kit_palette::css(kit_palette::neutralLine)));
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(10);
  return frame;
}

// An icon (or a spinner) and a text in one row of a card.
QHBoxLayout* statusRow(QWidget* parent, QWidget* lead, const QString& text, const QColor& colour, const QString& name) {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addWidget(lead);
  QLabel* label = TextStyle::of(14, QFont::Medium, colour).label(text, parent, kLeftLines);
  label->setObjectName(name);
  row->addWidget(label, 1);
  return row;
}

QWidget* spinner(QWidget* parent) {
  auto* ring = new LoadingSpinner(16, kit_palette::neutralHint, parent);
  ring->setFixedSize(16, 16);
  return ring;
}

QWidget* warningIcon(QWidget* parent) {
  return iconLabel(QStringLiteral(":/assets/icon_warning_20@2x.png"), 20, parent);
}
QWidget* checkIcon(QWidget* parent) { return iconLabel(QStringLiteral(":/assets/icon_check_20@2x.png"), 20, parent); }

CommonButton* wideButton(const QString& text, bool enabled, std::function<void()> onPressed, QWidget* parent) {
  CommonButton::Options options = CommonButton::primary(text);
  const QColor ground = enabled ? kit_palette::sentText : kit_palette::neutralLine;
  options.backgroundColor = options.hoverBackgroundColor = options.pressedBackgroundColor = ground;
  options.borderSide = {ground, 1};
  options.hoverBorderSide = options.pressedBorderSide = options.borderSide;
  const QColor ink = enabled ? kit_palette::onAccent : kit_palette::neutralHint;
  options.textColor = options.hoverTextColor = options.pressedTextColor = ink;
  options.fontSize = 16;
  options.noShadow = true;
  if (enabled) options.onPressed = std::move(onPressed);
  auto* button = new CommonButton(options, parent);
  button->setFixedSize(kButtonWidth, 44);
  button->setEnabled(enabled);
  return button;
}
}  // namespace

ConfiguarionApplyPage::ConfiguarionApplyPage(const AppServices& services, const QString& language,
                                             LanguageSwitch onLanguageChange, QWidget* parent)
    : ConfiguarionApplyPage(services, ConfiguarionApplyPageState::servicesOf(services), language,
                            std::move(onLanguageChange), parent) {}

ConfiguarionApplyPage::ConfiguarionApplyPage(const AppServices& services, ConfiguarionApplyPageState::Services state,
                                             const QString& language, LanguageSwitch onLanguageChange, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_language(language),
      m_onLanguageChange(std::move(onLanguageChange)),
      m_root(services.root),
      m_processLink(services.link),
      m_devices(state.devices),
      m_state(new ConfiguarionApplyPageState(state.devices, state, this, this)) {
  registerApplyAssets();
  setObjectName(QStringLiteral("configuarionApplyPage"));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* frame = new QWidget;
  outer->addWidget(new MtDragToResizeArea(frame, this));
  m_column = new QVBoxLayout(frame);
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(0);
  buildBar();

  if (m_devices && m_devices->isBluetoothApply()) {
    m_body = new BluetoothConnectionContent(services, true, frame);
    m_column->addWidget(m_body, 1);
  } else {
    m_scroll = new QScrollArea(frame);
    m_scroll->setObjectName(QStringLiteral("applyScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The body fits the work window; a narrower window scrolls sideways rather than cutting it off.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column->addWidget(m_scroll, 1);
    redraw();
    connect(m_state, &ConfiguarionApplyPageState::changed, this, &ConfiguarionApplyPage::scheduleRedraw);
  }
  if (state.language) {
    // From the event loop: the title bar whose menu switched the language is replaced.
    connect(state.language, &LanguageProvider::changed, this, [this] {
      QTimer::singleShot(0, this, [this] {
        buildBar();
        if (m_scroll) redraw();
      });
    });
  }
  connect(this, &ConfiguarionApplyPage::connectRequested, this,
          [this] { detachTask(m_state, "ConfiguarionApplyPageState::_tryConnection", m_state->_tryConnection()); });
  detachTask(m_state, "ConfiguarionApplyPageState::initState", m_state->initState());
}

ConfiguarionApplyPage::~ConfiguarionApplyPage() { m_state->dispose(); }

// An action of a button inside the body may rebuild the body at once, which would delete the button inside its own
// click: such actions run from the event loop instead.
std::function<void()> ConfiguarionApplyPage::afterEvent(std::function<void()> action) {
  return [this, action = std::move(action)] { QTimer::singleShot(0, this, action); };
}

void ConfiguarionApplyPage::buildBar() {
  const bool bluetooth = m_devices && m_devices->isBluetoothApply();
  const ConfigurationFilePtr file = m_devices ? m_devices->configFile() : nullptr;
  ConfigAppBar::Options options;
  options.titleBar.title =
      rootText(m_root, QStringLiteral("gui_fileApply")) + QStringLiteral("-") +
      rootText(m_root, bluetooth ? QStringLiteral("gui_bluetooth") : QStringLiteral("gui_serialPort"));
  options.titleBar.language = m_language;
  options.titleBar.onLanguageChanged = [this](const QString& code) { changeLanguage(code); };
  options.titleBar.onLogout = [this] { logout(); };
  options.titleBar.onReturn = [this] { goBack(); };
  options.onEndConfig = [this] { endConfiguration(); };
  options.modelCode = file ? file->modelCode : QString();
  options.fileName = ConfiguarionApplyPageState::fileNameForBar(file);
  options.fileInUseText = rootText(m_root, QStringLiteral("gui_configFileInUse"));
  options.endConfigText = rootText(m_root, QStringLiteral("gui_endConfig"));
  auto* bar = new ConfigAppBar(m_services, options);
  if (m_bar) {
    delete m_column->replaceWidget(m_bar, bar);
    m_bar->hide();
    m_bar->deleteLater();
  } else {
    m_column->insertWidget(0, bar);
  }
  m_bar = bar;
}

void ConfiguarionApplyPage::changeLanguage(const QString& code) {
  if (m_onLanguageChange) m_onLanguageChange(code);
}

// A state change may come from inside a control of the body (a picker's tap refreshes the ports, a flow step
// runs to its end at once): the body is rebuilt from the event loop, once for a burst of changes, never under the
// control whose signal is still running.
void ConfiguarionApplyPage::scheduleRedraw() {
  if (m_redrawPending) return;
  m_redrawPending = true;
  QTimer::singleShot(0, this, [this] {
    m_redrawPending = false;
    redraw();
  });
}

void ConfiguarionApplyPage::redraw() {
  QWidget* content = buildSerialContent();
  // setWidget deletes the content shown before.
  m_scroll->setWidget(content);
  m_body = content;
}

QWidget* ConfiguarionApplyPage::buildSerialContent() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("serialContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 0, 16, 0);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  column->addSpacing(16);
  if (QWidget* status = buildStatusCard(content)) {
    column->addWidget(status, 0, Qt::AlignHCenter);
    column->addSpacing(16);
  }

  auto* picture = new QFrame(content);
  picture->setObjectName(QStringLiteral("serialIllustration"));
  picture->setFixedSize(413, 286);
  picture->setStyleSheet(QStringLiteral("#serialIllustration { background: white; border-radius: 8px; }"));
  auto* pictureLayout = new QVBoxLayout(picture);
  pictureLayout->setContentsMargins(0, 0, 0, 0);
  const QString illustration = m_state->illustration();
  auto* image = new CachedImageView(m_services.images, illustration, 413, 286);
  // The asset's name: "assets/img_serialcon2@2x.png" gives "img_serialcon2".
  image->setObjectName(illustration.section(QLatin1Char('/'), -1).section(QLatin1Char('@'), 0, 0));
  pictureLayout->addWidget(image);
  column->addWidget(picture, 0, Qt::AlignHCenter);
  column->addSpacing(16);

  QLabel* instruction = TextStyle::of(16, QFont::Normal, kit_palette::neutralText)
                            .label(rootText(m_root, m_state->instructionKey()), content, kCentredLines);
  instruction->setObjectName(QStringLiteral("applyInstruction"));
  // The column is aligned, so it gives a wrapped label its size hint: width and height are fixed to all its lines.
  instruction->setFixedWidth(picture->width());
  instruction->setFixedHeight(instruction->heightForWidth(picture->width()));
  column->addWidget(instruction, 0, Qt::AlignHCenter);
  column->addSpacing(32);
  if (QWidget* actions = buildActionArea(content)) column->addWidget(actions, 0, Qt::AlignHCenter);
  column->addSpacing(32);
  column->addStretch(1);
  return content;
}

QWidget* ConfiguarionApplyPage::buildStatusCard(QWidget* parent) {
  if (m_state->isConnecting() && m_state->isWaitingForDevice()) return _buildConnectStatusWidget(parent);
  if (m_state->configuredImeis().isEmpty()) return _buildDriverStatusWidget(parent);
  return nullptr;
}

QWidget* ConfiguarionApplyPage::_buildConnectStatusWidget(QWidget* parent) {
  QFrame* frame = card(parent, QStringLiteral("connectionDetectionCard"));
  static_cast<QVBoxLayout*>(frame->layout())
      ->addLayout(statusRow(frame, spinner(frame), rootText(m_root, QStringLiteral("gui_connectionDetection")),
                            kit_palette::neutralHint, QStringLiteral("connectionStatusText")));
  return frame;
}

QWidget* ConfiguarionApplyPage::_buildDriverStatusWidget(QWidget* parent) {
  const ConfigDriverFileStatus status = m_state->driverStatus();
  if (status == ConfigDriverFileStatus::installed && m_state->isConfigStarted()) return buildConnectionCard(parent);
  QFrame* frame = card(parent, QStringLiteral("driverCard"));
  frame->setProperty("face", configDriverFileStatusText(status));
  auto* column = static_cast<QVBoxLayout*>(frame->layout());
  const QString message = m_state->driverErrorMessage().value_or(QString());
  switch (status) {
    case ConfigDriverFileStatus::checking:
      column->addLayout(statusRow(frame, spinner(frame), rootText(m_root, QStringLiteral("gui_driverDetection")),
                                  kit_palette::checkingText, QStringLiteral("driverStatusText")));
      break;
    case ConfigDriverFileStatus::notInstalled: {
      const QString text =
          m_state->driverErrorMessage() ? message : rootText(m_root, QStringLiteral("gui_driverNotInstalled"));
      column->addLayout(
          statusRow(frame, warningIcon(frame), text, kit_palette::errorDark, QStringLiteral("driverStatusText")));
      const auto install = afterEvent([state = m_state] {
        detachTask(state, "ConfiguarionApplyPageState::installDriverAndRecheck", state->installDriverAndRecheck());
      });
      column->addWidget(
          new DriverInstallRow({.text = rootText(m_root, QStringLiteral("gui_install")), .onPressed = install}, frame));
      break;
    }
    case ConfigDriverFileStatus::installed:
      column->addLayout(statusRow(frame, checkIcon(frame), rootText(m_root, QStringLiteral("gui_driverInstalled")),
                                  kit_palette::passText, QStringLiteral("driverStatusText")));
      break;
    case ConfigDriverFileStatus::notExist: {
      const QString text =
          m_state->driverErrorMessage() ? message : rootText(m_root, QStringLiteral("gui_driverErrorTitle"));
      column->addLayout(
          statusRow(frame, warningIcon(frame), text, kit_palette::errorDark, QStringLiteral("driverStatusText")));
      break;
    }
  }
  return frame;
}

QWidget* ConfiguarionApplyPage::buildConnectionCard(QWidget* parent) {
  QFrame* frame = card(parent, QStringLiteral("connectionCard"));
  auto* column = static_cast<QVBoxLayout*>(frame->layout());
  const QString name = QStringLiteral("connectionStatusText");
  const QString key = m_state->connectionStatusKey();
  const bool detecting = m_state->isConnecting() && m_state->isWaitingForDevice();
  if (detecting || !m_state->isCurrentDeviceFinished()) {
    QWidget* lead = nullptr;
    QColor colour = kit_palette::neutralText;
    if (key == QLatin1String("gui_status2")) {
      lead = checkIcon(frame);
    } else if (key == QLatin1String("gui_baudrateOrSerialportConnectionfailure")) {
      lead = warningIcon(frame);
    } else if (key == QLatin1String("gui_waitingForDeviceConnection")) {
      // No attempt yet: what to do, not a failure.
      lead = iconLabel(QStringLiteral(":/assets/icon_info_24@2x.png"), 20, frame);
    } else {
      lead = spinner(frame);
      colour = kit_palette::neutralHint;
    }
    column->addLayout(statusRow(frame, lead, rootText(m_root, key), colour, name));
  }
  if (!m_state->isCurrentDeviceFinished() && !m_state->isConnected() && !m_state->isConnecting()) {
    column->addWidget(buildPickers(frame));
    QLabel* hint =
        TextStyle::caption(kit_palette::neutralHint)
            .label(rootText(m_root, QStringLiteral("gui_baudrateAndSerialportConnectPrompts")), frame, kLeftLines);
    hint->setObjectName(QStringLiteral("pickerHint"));
    column->addWidget(hint);
  }
  return frame;
}

QWidget* ConfiguarionApplyPage::buildPickers(QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* pickers = new QHBoxLayout(row);
  pickers->setContentsMargins(0, 0, 0, 0);
  pickers->setSpacing(8);
  const QString rate = m_state->selectedBaudRate();
  auto* baud = new SerialPickerField(rate.isEmpty() ? rootText(m_root, QStringLiteral("gui_baudrate")) : rate,
                                     rate.isEmpty(), false, row);
  baud->setObjectName(QStringLiteral("baudRateField"));
  connect(baud, &QAbstractButton::clicked, this, [this, baud] {
    const QStringList rates = m_state->baudRateEntries();
    baud->openMenu(rates, rates, [state = QPointer<ConfiguarionApplyPageState>(m_state)](const QString& value) {
      if (state) state->setSelectedBaudRate(value);
    });
  });
  const QString port = m_state->selectedPort();
  auto* portField = new SerialPickerField(
      port.isEmpty() ? rootText(m_root, QStringLiteral("gui_serialport")) : m_state->_getDisplayTextForPort(port),
      m_state->_isSpecialSerialPortValue(port), false, row);
  portField->setObjectName(QStringLiteral("portField"));
  connect(portField, &QAbstractButton::clicked, this, [this, portField] {
    // The refresh runs on behind the tap: the menu lists the ports of the refresh before.
    detachTask(m_state, "ConfiguarionApplyPageState::_refreshPortList", m_state->_refreshPortList());
    const QStringList names = m_state->availablePorts();
    if (names.isEmpty()) {
      ToastService::showInfo(m_services.ui, rootText(m_root, QStringLiteral("gui_noValilSerialport")));
      return;
    }
    QStringList texts;
    for (const QString& name : names) texts << m_state->portMenuText(name);
    portField->openMenu(names, texts, [state = QPointer<ConfiguarionApplyPageState>(m_state)](const QString& value) {
      if (state) state->setSelectedPort(value);
    });
  });
  pickers->addWidget(baud, 1);
  pickers->addWidget(portField, 1);
  return row;
}

QWidget* ConfiguarionApplyPage::_buildConfigurationRecordsList(QWidget* parent) {
  return buildConfigurationRecordsList(
      m_root, *m_state, window()->width(),
      [state = QPointer<ConfiguarionApplyPageState>(m_state)](const QString& imei) {
        if (state) state->_showExecutionRecords(imei);
      },
      parent);
}

void ConfiguarionApplyPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (auto* records = findChild<QWidget*>(QStringLiteral("configurationRecords")))
    records->setFixedWidth(ConfiguarionApplyPageState::recordTableWidth(window()->width()));
}

QWidget* ConfiguarionApplyPage::buildActionArea(QWidget* parent) {
  // The record table of the devices run so far takes the place of the buttons.
  if (!m_state->configuredImeis().isEmpty()) return _buildConfigurationRecordsList(parent);
  if (m_state->isConfigStarted()) {
    if (m_state->isCurrentDeviceFinished() || m_state->isConnected() || m_state->isConnecting()) return nullptr;
    CommonButton* connectButton = wideButton(rootText(m_root, QStringLiteral("gui_connection")), true,
                                             afterEvent([this] { emit connectRequested(); }), parent);
    connectButton->setObjectName(QStringLiteral("connectButton"));
    return connectButton;
  }
  CommonButton* start = wideButton(
      rootText(m_root, QStringLiteral("gui_startConfig")), m_state->canStart(), afterEvent([state = m_state] {
        detachTask(state, "ConfiguarionApplyPageState::_startConfiguration", state->_startConfiguration());
      }),
      parent);
  start->setObjectName(QStringLiteral("startConfigButton"));
  return start;
}

void ConfiguarionApplyPage::goBack() {
  QPointer<CurrentDeviceProvider> devices(m_devices);
  if (Navigator* nav = navigator()) nav->pop();
  // Once the page has gone.
  QTimer::singleShot(0, devices, [devices] {
    if (devices) devices->setIsConfigFileMode(true);
  });
}

void ConfiguarionApplyPage::endConfiguration() {
  QPointer<CurrentDeviceProvider> devices(m_devices);
  if (devices) devices->setIsConfigFileMode(true);
  if (Navigator* nav = navigator()) nav->pop();
  if (devices) {
    devices->setIsConfigFileMode(true);
    devices->notifyListenersCon();
  }
}

void ConfiguarionApplyPage::logout() {
  if (m_devices) m_devices->setIsConfigFileMode(false);
  diag(QStringLiteral("Clear all general flags and cache"));
  if (m_root) {
    if (CommonFlagProvider* flags = m_root->get<CommonFlagProvider>()) flags->resetConfigFlags();
  }
  WindowUtils::initLoginWindow(CoreUi::lookup(m_services.ui, &CoreUi::windowManager), false);
  CommunicationManager* link = m_state->communicationManager();
  if (!link) link = m_processLink;
  detachTask(link, "CommunicationManager::disconnect", link->disconnect());
  if (Navigator* nav = navigator()) nav->pushNamedAndRemoveAll(QStringLiteral("/login"));
}

Navigator* ConfiguarionApplyPage::navigator() const { return Navigator::of(this); }

void ConfiguarionApplyPage::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), kit_palette::ground); }

void ConfiguarionApplyPage::mousePressEvent(QMouseEvent* event) { m_drag.press(event); }

void ConfiguarionApplyPage::mouseMoveEvent(QMouseEvent* event) { m_drag.move(this, event); }
