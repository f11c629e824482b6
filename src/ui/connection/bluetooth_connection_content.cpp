/*
 * Shows the Bluetooth connection page as a stack of three views: starting up, Bluetooth off, and
 * the list of found devices. Decisions lie with a BluetoothConnectionContentState: presses are
 * forwarded to it, and its changed signal leads through scheduleRedraw() to redraw(), which reads
 * the state afresh and brings the view, header and rows in line. A row is tied to its device by
 * the id kept in its objectName, not by a stored copy of the device. Labels with a fixed text are
 * listed with their keys in m_texts for a language change, while rows are then thrown away and
 * rebuilt.
 */
#include "ui/connection/bluetooth_connection_content.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/api/root_text.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/app/detached_task.h"
#include "core/apply/bluetooth_batch_apply.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/connection/bluetooth_connection_content_state.h"
#include "core/link/bluetooth_provider.h"
#include "core/link/communication_manager.h"
#include "core/runner/command_progress_dialog_manager.h"
#include "ui/connection/icon_label.h"
#include "ui/kit/common_button.h"
#include "ui/kit/error_badge.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/text_style.h"
#include "ui/kit/title_bar_icon.h"

namespace {
using State = BluetoothConnectionContentState;

const QString kDeviceImage = QStringLiteral(":/assets/img_device_default_78@2x.png");

// Without an AppRoot the providers and the batch keep the defaults of Services. With one,
// app.progressDialogs must be set too, because it is dereferenced for the batch.
BluetoothConnectionContentState::Services tabServices(const AppServices& app, QObject* context) {
  BluetoothConnectionContentState::Services services;
  services.link = app.link;
  services.configManager = app.config;
  services.mapper = app.bluetoothDevices;
  services.screen = app.ui;
  services.context = context;
  if (AppRoot* root = app.root) {
    services.bluetooth = root->get<BluetoothProvider>();
    services.modelList = root->get<DeviceModelListViewModel>();
    services.model = root->get<DeviceModelViewModel>();
    services.language = root->get<LanguageProvider>();
    services.currentDevice = root->get<CurrentDeviceProvider>();
    services.batch = std::make_shared<BluetoothBatchApply>(*app.progressDialogs, app.ui);
  }
  return services;
}

// The label is fixed to the picture's logical size, not its pixel size: 72 pixels at a device
// pixel ratio of 2 take 36 units in the layout.
QLabel* pictureLabel(const QPixmap& picture, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(picture);
  label->setFixedSize(picture.deviceIndependentSize().toSize());
  return label;
}

// The palette colour alone would not show on a child widget, which paints its own background only
// with auto fill on. The palette is changed as a copy and set back, since widget->palette() is
// read-only.
void fill(QWidget* widget, const QColor& color) {
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
}

// Starts from the neutral button and overrides what the look needs. Where a look has a fixed fill,
// the hover and pressed variants get the same values, so the button does not react to the pointer
// as if it offered an action.
CommonButton::Options controlOptions(AppRoot* root, const State::RowControl& control) {
  CommonButton::Options options = CommonButton::neutral(rootText(root, control.labelKey));
  options.fontSize = 13;
  options.contentInsets = QMarginsF(12, 4, 12, 4);
  switch (control.look) {
    case State::ControlLook::connected: {
      const QColor& green = kit_palette::successFill;
      options.backgroundColor = options.hoverBackgroundColor = options.pressedBackgroundColor = green;
      options.borderSide = {kit_palette::successBorder, 1};
      options.hoverBorderSide = options.pressedBorderSide = options.borderSide;
      options.textColor = options.hoverTextColor = options.pressedTextColor = kit_palette::success;
      break;
    }
    case State::ControlLook::connecting: {
      const QColor& grey = kit_palette::fill;
      options.backgroundColor = options.hoverBackgroundColor = options.pressedBackgroundColor = grey;
      options.borderSide = {grey, 1};
      options.hoverBorderSide = options.pressedBorderSide = options.borderSide;
      break;
    }
    // Only the resting text colour changes here; hover and pressed keep what the neutral button
    // gives them.
    case State::ControlLook::idle: options.textColor = kit_palette::neutralText; break;
  }
  // Must come after the switch, so that it wins over the look's text colour: a connected control
  // that is not enabled keeps its green fill and border but gets the hint colour for its text.
  if (!control.enabled)
    options.textColor = options.hoverTextColor = options.pressedTextColor = kit_palette::neutralHint;
  return options;
}

// The configuration mode counterpart of controlOptions(). Here greyed decides the look alone;
// whether the button takes a press is the separate enabled flag, which DeviceRow::display()
// applies.
CommonButton::Options configOptions(AppRoot* root, const State::ConfigControl& control) {
  CommonButton::Options options = CommonButton::neutral(rootText(root, control.buttonKey));
  options.fontSize = 13;
  options.contentInsets = QMarginsF(12, 4, 12, 4);
  options.textColor = kit_palette::neutralText;
  if (control.greyed) {
    const QColor& grey = kit_palette::fill;
    options.backgroundColor = options.hoverBackgroundColor = options.pressedBackgroundColor = grey;
    options.borderSide = {grey, 1};
    options.hoverBorderSide = options.pressedBorderSide = options.borderSide;
    options.textColor = options.hoverTextColor = options.pressedTextColor = kit_palette::neutralHint;
  }
  return options;
}

// A device's batch status: its text in its colour on a tint of it. Only a failed device's chip takes a tap.
class StatusChip : public QAbstractButton {
 public:
  StatusChip(AppRoot* root, QWidget* parent) : QAbstractButton(parent), m_root(root) {
    setObjectName(QStringLiteral("bluetoothConfigChip"));
    setFont(kitFont(12));
    // Needed because display() returns early for none, the value m_chip starts with: without this,
    // a device that has no batch status would show an empty chip.
    hide();
  }

  // Does its work only when the status changes, so it can be called on each redraw. A language
  // change alone would therefore not reach the text; that works because retranslate() discards the
  // rows and their chips.
  void display(State::ConfigChip chip) {
    if (chip == m_chip) return;
    m_chip = chip;
    switch (chip) {
      // The old text and colour stay, unseen, since the chip is hidden below.
      case State::ConfigChip::none: break;
      case State::ConfigChip::configuring:
        m_color = kit_palette::batchConfiguring;
        setText(rootText(m_root, QStringLiteral("gui_configuring")));
        break;
      case State::ConfigChip::complete:
        m_color = kit_palette::batchComplete;
        setText(rootText(m_root, QStringLiteral("gui_complete")));
        break;
      case State::ConfigChip::failed:
        m_color = kit_palette::batchFailed;
        setText(rootText(m_root, QStringLiteral("gui_failed")));
        break;
    }
    const bool failed = chip == State::ConfigChip::failed;
    // A disabled button does not emit clicked, so this is what limits the row's onChip callback to
    // failed devices.
    setEnabled(failed);
    setCursor(failed ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setVisible(chip != State::ConfigChip::none);
    // sizeHint() depends on the text, so the row's layout has to measure the chip again.
    updateGeometry();
    update();
  }

  // Leaves 10 px on either side of the centred text: a text 40 px wide gives a chip of 60 by 24.
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 20, 24}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kit_palette::withAlpha(m_color, 51));
    // The half pixel inset keeps the smoothed edge inside the widget. That leaves a height of 23,
    // so the radius of 12 is limited to half of it and the ends become half circles.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.setPen(m_color);
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  AppRoot* m_root;
  State::ConfigChip m_chip = State::ConfigChip::none;
  QColor m_color;
};

// One listed device: picture, name, "MAC:" line and the connect button, or in configuration mode the status chip
// and the config button; a divider under all but the last.
class DeviceRow : public QWidget {
 public:
  // The id becomes the objectName, which redrawRows() compares to decide whether the row can stay.
  // The mode is fixed for the row's life: the chip exists only in configuration mode, and onChip
  // is dropped unused otherwise. Name and address stay empty until the first display().
  DeviceRow(AppRoot* root, const QString& id, bool configMode, std::function<void()> onPress,
            std::function<void()> onChip, QWidget* parent)
      : QWidget(parent), m_root(root) {
    setObjectName(id);
    setFixedHeight(72);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    // If the picture cannot be loaded, the Bluetooth icon takes its place at the same 36 by 36, so
    // the texts start at the same position.
    const QPixmap picture = scaledIcon(kDeviceImage, 36);
    row->addWidget(picture.isNull() ? pictureLabel(titleBarIcon(QStringLiteral(":/connection/icons/bluetooth.svg"),
                                                                QSize(36, 36), kit_palette::primary),
                                                   this)
                                    : pictureLabel(picture, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addStretch(1);
    m_name = TextStyle::of(14, QFont::Medium, kit_palette::neutralText).label(QString(), this);
    m_address = TextStyle::of(12, QFont::Normal, kit_palette::neutralHint).label(QString(), this);
    texts->addWidget(m_name);
    texts->addWidget(m_address);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    if (configMode) {
      m_chip = new StatusChip(root, this);
      row->addWidget(m_chip);
      QObject::connect(m_chip, &QAbstractButton::clicked, this, std::move(onChip));
    }
    // This look is only a starting point. The first display() replaces it in either mode, since
    // m_config and m_control are still empty then.
    m_button =
        new CommonButton(configMode ? configOptions(root, {State::ConfigChip::none, QStringLiteral("gui_config")})
                                    : controlOptions(root, {QStringLiteral("gui_connection")}),
                         this);
    m_button->setObjectName(configMode ? QStringLiteral("bluetoothConfigButton")
                                       : QStringLiteral("bluetoothConnectButton"));
    m_button->setMinimumSize(70, 30);
    row->addWidget(m_button);
    QObject::connect(m_button, &QAbstractButton::clicked, this, std::move(onPress));
  }

  CommonButton* button() const { return m_button; }
  StatusChip* chip() const { return m_chip; }

  // Runs for every listed row on each redraw, so the button gets new options only when its control
  // differs from the one last applied. The texts, the chip and its tooltip are passed on each
  // time; the chip does its own comparison.
  void display(const BluetoothDeviceModel& device, const State& state) {
    m_name->setText(device.name);
    m_address->setText(QStringLiteral("MAC:  \t") + device.macAddress);
    if (m_chip) {
      const State::ConfigControl config = state.configControl(device);
      m_chip->display(config.chip);
      m_chip->setToolTip(config.why);
      // Any further field that configOptions() comes to use must be compared here too, or the
      // button would keep its old look. chip and why are left out because they were handed on just
      // above.
      if (!m_config || m_config->buttonKey != config.buttonKey || m_config->enabled != config.enabled ||
          m_config->greyed != config.greyed) {
        m_button->setOptions(configOptions(m_root, config));
        m_button->setEnabled(config.enabled);
        m_config = config;
      }
      return;
    }
    // Reached only outside configuration mode, where there is no chip and the button connects
    // instead of configuring. The comparison below follows the same rule: it has to cover whatever
    // controlOptions() reads, plus enabled.
    const State::RowControl control = state.rowControl(device);
    if (!m_control || m_control->labelKey != control.labelKey || m_control->enabled != control.enabled ||
        m_control->look != control.look) {
      m_button->setOptions(controlOptions(m_root, control));
      m_button->setEnabled(control.enabled);
      m_control = control;
    }
  }

  void setDivider(bool divider) {
    if (m_divider == divider) return;
    m_divider = divider;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!m_divider) return;
    QPainter p(this);
    p.fillRect(QRect(16, height() - 1, width() - 32, 1), kit_palette::border);
  }

 private:
  AppRoot* m_root;
  QLabel* m_name;
  QLabel* m_address;
  StatusChip* m_chip = nullptr;
  CommonButton* m_button;
  // The control last applied to the button, empty until the first display(). A row uses just one
  // of the two, depending on its mode.
  std::optional<State::RowControl> m_control;
  std::optional<State::ConfigControl> m_config;
  bool m_divider = false;
};
}  // namespace

// The order matters: the build functions use m_root, m_configMode and m_state, so these are set in
// the initializer list, and redraw() needs all three views in place. The state receives this page
// as its context while the page is still being constructed.
BluetoothConnectionContent::BluetoothConnectionContent(const AppServices& services, bool configMode, QWidget* parent)
    : QWidget(parent),
      m_root(services.root),
      m_configMode(configMode),
      m_state(new BluetoothConnectionContentState(tabServices(services, this), configMode, this)),
      m_redrawTimer(new QTimer(this)) {
  setObjectName(QStringLiteral("bluetoothConnectionContent"));
  fill(this, kit_palette::surface);
  m_views = new QStackedLayout(this);
  m_initializing = buildInitializing();
  m_disabled = buildDisabled();
  m_list = buildList();
  m_views->addWidget(m_initializing);
  m_views->addWidget(m_disabled);
  m_views->addWidget(m_list);
  // One firing per start: scheduleRedraw() starts it again when another delayed redraw is due.
  m_redrawTimer->setSingleShot(true);
  connect(m_redrawTimer, &QTimer::timeout, this, &BluetoothConnectionContent::redraw);
  connect(m_state, &BluetoothConnectionContentState::changed, this, &BluetoothConnectionContent::scheduleRedraw);
  // Without a root or a language provider nothing calls retranslate(), and the texts stay as they
  // were built.
  if (LanguageProvider* language = services.root ? services.root->get<LanguageProvider>() : nullptr) {
    connect(language, &LanguageProvider::changed, this, &BluetoothConnectionContent::retranslate);
  }
  // Called directly so that the page opens on the view that matches the state. It also starts the
  // clock, so a change arriving right afterwards is already held back by the redraw interval.
  redraw();
  // After the first frame.
  QTimer::singleShot(0, m_state, [state = m_state] {
    // The zero timer has the state as its context object, so this does not run if the state is
    // destroyed before the event loop gets to it.
    detachTask(state, "BluetoothConnectionContentState::_initializeBluetooth", state->_initializeBluetooth());
  });
}

QWidget* BluetoothConnectionContent::buildInitializing() {
  auto* view = new QWidget(this);
  auto* column = new QVBoxLayout(view);
  column->addStretch(1);
  auto* spinner = new LoadingSpinner(50, kit_palette::brand, view);
  column->addWidget(spinner, 0, Qt::AlignHCenter);
  column->addSpacing(16);
  QLabel* text = TextStyle::of(14, QFont::Normal, kit_palette::neutralHint)
                     .label(rootText(m_root, QStringLiteral("gui_initializingBluetooth")), view);
  // Pairs the label with its key for retranslate(). A label with a fixed text that is not added
  // here would stay in the old language.
  m_texts << qMakePair(text, QStringLiteral("gui_initializingBluetooth"));
  column->addWidget(text, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return view;
}

QWidget* BluetoothConnectionContent::buildDisabled() {
  auto* view = new QWidget(this);
  auto* column = new QVBoxLayout(view);
  column->addStretch(1);
  column->addWidget(new ErrorBadge(kit_palette::danger, view), 0, Qt::AlignHCenter);
  column->addSpacing(16);
  QLabel* title = TextStyle::of(16, QFont::Bold, kit_palette::neutralText)
                      .label(rootText(m_root, QStringLiteral("gui_bluetoothDisabledErrorTitle")), view);
  m_texts << qMakePair(title, QStringLiteral("gui_bluetoothDisabledErrorTitle"));
  column->addWidget(title, 0, Qt::AlignHCenter);
  column->addSpacing(8);
  QLabel* description = TextStyle::of(14, QFont::Normal, kit_palette::neutralHint)
                            .label(rootText(m_root, QStringLiteral("gui_bluetoothDisabledErrorDescription")), view);
  m_texts << qMakePair(description, QStringLiteral("gui_bluetoothDisabledErrorDescription"));
  column->addWidget(description, 0, Qt::AlignHCenter);
  column->addSpacing(24);
  CommonButton::Options options = CommonButton::primary(rootText(m_root, QStringLiteral("gui_enableBluetoothButton")));
  options.onPressed = [state = m_state] {
    detachTask(state, "BluetoothConnectionContentState::_enableBluetooth", state->_enableBluetooth());
  };
  options.contentInsets = QMarginsF(24, 8, 24, 8);
  // Kept as a member because m_texts holds only labels; retranslate() sets this button's text
  // separately.
  m_enableButton = new CommonButton(options, view);
  m_enableButton->setObjectName(QStringLiteral("enableBluetoothButton"));
  column->addWidget(m_enableButton, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return view;
}

// Builds a column 640 wide, centred by the stretches on both sides, with the header on top, the
// device area in the middle and the search tips below. The area has the only stretch factor in the
// column, so it takes the spare height. It is a second stack of its own, whose page redrawRows()
// picks.
QWidget* BluetoothConnectionContent::buildList() {
  auto* view = new QWidget(this);
  auto* outer = new QHBoxLayout(view);
  outer->setContentsMargins(0, 16, 0, 16);
  auto* panel = new QWidget(view);
  panel->setFixedWidth(640);
  outer->addStretch(1);
  outer->addWidget(panel);
  outer->addStretch(1);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* header = new QHBoxLayout;
  QLabel* title = TextStyle::of(16, QFont::Medium, kit_palette::neutralText)
                      .label(rootText(m_root, QStringLiteral("gui_nearbyDevices")), panel);
  m_texts << qMakePair(title, QStringLiteral("gui_nearbyDevices"));
  header->addWidget(title);
  header->addStretch(1);
  // The count and the filter button exist only in configuration mode, so code that touches them
  // must check m_configMode first, as redrawConfigHeader() does.
  if (m_configMode) {
    m_configuredCount = TextStyle::of(14, QFont::Normal, kit_palette::neutralMuted).label(QString(), panel);
    m_configuredCount->setObjectName(QStringLiteral("bluetoothConfiguredCount"));
    m_configuredCount->hide();
    header->addWidget(m_configuredCount);
    // Made blank: redrawConfigHeader() gives it the icon, whose colour depends on the filter, and
    // the menu.
    m_filterButton = new CommonButton(CommonButton::toolbar(QString()), panel);
    m_filterButton->setObjectName(QStringLiteral("bluetoothFilterButton"));
    header->addWidget(m_filterButton);
  }
  CommonButton::Options refresh = CommonButton::toolbar(QString());
  refresh.icon =
      QIcon(titleBarIcon(QStringLiteral(":/connection/icons/refresh.svg"), QSize(16, 16), kit_palette::neutralText, 2));
  refresh.contentInsets = QMarginsF(7, 7, 7, 7);
  refresh.onPressed = [state = m_state] {
    detachTask(state, "BluetoothConnectionContentState::refresh", state->refresh());
  };
  m_refreshButton = new CommonButton(refresh, panel);
  m_refreshButton->setObjectName(QStringLiteral("refreshBluetoothButton"));
  header->addWidget(m_refreshButton);
  column->addLayout(header);

  auto* area = new QWidget(panel);
  fill(area, kit_palette::ground);
  m_areas = new QStackedLayout(area);

  m_searching = new QWidget(area);
  auto* searching = new QVBoxLayout(m_searching);
  searching->addStretch(1);
  searching->addWidget(new LoadingSpinner(40, kit_palette::brand, m_searching), 0, Qt::AlignHCenter);
  searching->addSpacing(12);
  QLabel* searchingText = TextStyle::of(14, QFont::Normal, kit_palette::neutralHint)
                              .label(rootText(m_root, QStringLiteral("gui_searchingTitle")), m_searching);
  m_texts << qMakePair(searchingText, QStringLiteral("gui_searchingTitle"));
  searching->addWidget(searchingText, 0, Qt::AlignHCenter);
  searching->addStretch(1);

  m_empty = new QWidget(area);
  auto* empty = new QVBoxLayout(m_empty);
  empty->addStretch(1);
  empty->addWidget(pictureLabel(titleBarIcon(QStringLiteral(":/connection/icons/bluetooth_off.svg"), QSize(48, 48),
                                             kit_palette::faintIcon),
                                m_empty),
                   0, Qt::AlignHCenter);
  empty->addSpacing(12);
  QLabel* emptyText = TextStyle::of(14, QFont::Normal, kit_palette::neutralHint)
                          .label(rootText(m_root, QStringLiteral("gui_noBluetoothDeviceFound")), m_empty);
  m_texts << qMakePair(emptyText, QStringLiteral("gui_noBluetoothDeviceFound"));
  empty->addWidget(emptyText, 0, Qt::AlignHCenter);
  empty->addStretch(1);

  auto* scroll = new QScrollArea(area);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_rowsArea = scroll;
  // Created without a parent because scroll->setWidget() below takes ownership of it.
  auto* rows = new QWidget;
  fill(rows, kit_palette::ground);
  m_rowColumn = new QVBoxLayout(rows);
  m_rowColumn->setContentsMargins(0, 0, 0, 0);
  m_rowColumn->setSpacing(0);
  // This stretch stays the last item and pushes the rows to the top. redrawRows() relies on it:
  // with 3 rows the stretch is at index 3, and a fourth row inserted at 3 lands in front of it.
  m_rowColumn->addStretch(1);
  scroll->setWidget(rows);

  m_areas->addWidget(m_searching);
  m_areas->addWidget(m_empty);
  m_areas->addWidget(m_rowsArea);
  column->addWidget(area, 1);

  auto* tips = new QVBoxLayout;
  tips->setSpacing(6);
  QLabel* tipsTitle = TextStyle::of(14, QFont::Medium, kit_palette::neutralText)
                          .label(rootText(m_root, QStringLiteral("gui_searchIssue")), panel);
  m_texts << qMakePair(tipsTitle, QStringLiteral("gui_searchIssue"));
  tips->addWidget(tipsTitle);
  const QPixmap info =
      titleBarIcon(QStringLiteral(":/connection/icons/info.svg"), QSize(14, 14), kit_palette::neutralHint);
  // The loop bounds must match the texts that exist, since the keys run from gui_bluetoothIssue1
  // to gui_bluetoothIssue5.
  for (int i = 1; i <= 5; ++i) {
    auto* tip = new QHBoxLayout;
    tip->setSpacing(6);
    tip->addWidget(pictureLabel(info, panel));
    const QString key = QStringLiteral("gui_bluetoothIssue%1").arg(i);
    QLabel* text = TextStyle::of(12, QFont::Normal, kit_palette::neutralHint).label(rootText(m_root, key), panel);
    m_texts << qMakePair(text, key);
    tip->addWidget(text, 1);
    tips->addLayout(tip);
  }
  column->addLayout(tips);
  return view;
}

QWidget* BluetoothConnectionContent::currentView() const { return m_views->currentWidget(); }

QWidget* BluetoothConnectionContent::currentListArea() const { return m_areas->currentWidget(); }

// DeviceRow is local to this source, so callers hold rows as plain widgets and reach the button
// through here. A null pointer or a widget of another type gives nullptr.
CommonButton* BluetoothConnectionContent::rowButton(QWidget* row) {
  auto* deviceRow = dynamic_cast<DeviceRow*>(row);
  return deviceRow ? deviceRow->button() : nullptr;
}

// Also nullptr for a row made outside configuration mode, which has no chip.
QAbstractButton* BluetoothConnectionContent::rowChip(QWidget* row) {
  auto* deviceRow = dynamic_cast<DeviceRow*>(row);
  return deviceRow ? deviceRow->chip() : nullptr;
}

// Limits how often the page is redrawn without losing a change. The first change after a quiet
// spell is drawn at once; one that comes 30 ms after a redraw starts the timer for
// kRedrawIntervalMs - 30. Further changes return while the timer runs, which is enough because
// redraw() reads the state as it is when it fires.
void BluetoothConnectionContent::scheduleRedraw() {
  if (m_redrawTimer->isActive()) return;
  // Before the first redraw the clock is not valid; the full interval is assumed, so the redraw is
  // not delayed.
  const qint64 since = m_sinceRedraw.isValid() ? m_sinceRedraw.elapsed() : kRedrawIntervalMs;
  if (since >= kRedrawIntervalMs) {
    redraw();
  } else {
    m_redrawTimer->start(static_cast<int>(kRedrawIntervalMs - since));
  }
}

// Restarts the clock that scheduleRedraw() measures from, also when called directly. A timer
// already running is not stopped, so it still brings one more redraw.
void BluetoothConnectionContent::redraw() {
  m_sinceRedraw.start();
  ++m_redraws;
  switch (m_state->view()) {
    // Returning here and for the disabled view leaves header and rows as they are. They may be out
    // of date while hidden, but the redraw that brings the list back updates them in the same
    // call.
    case State::View::initializing: m_views->setCurrentWidget(m_initializing); return;
    case State::View::disabled: m_views->setCurrentWidget(m_disabled); return;
    case State::View::list: m_views->setCurrentWidget(m_list); break;
  }
  redrawConfigHeader();
  redrawRows();
}

void BluetoothConnectionContent::redrawConfigHeader() {
  if (!m_configMode) return;
  const int count = m_state->configuredCount();
  m_configuredCount->setText(rootText(m_root, QStringLiteral("gui_configured")) + QStringLiteral(": ") +
                             QString::number(count));
  m_configuredCount->setVisible(count > 0);
  const int filter = m_state->filterIndex();
  // The count above is refreshed each time, but the icon and menu are rebuilt only for another
  // filter. retranslate() resets m_shownFilter to get past this check.
  if (filter == m_shownFilter) return;
  m_shownFilter = filter;
  CommonButton::Options options = CommonButton::toolbar(QString());
  options.icon = QIcon(titleBarIcon(
      QStringLiteral(":/connection/icons/filter.svg"), QSize(14, 14),
      filter == int(State::ConfigFilter::all) ? kit_palette::batchFilterAll : kit_palette::batchFilterSet, 2));
  options.iconSize = QSize(14, 14);
  options.contentInsets = QMarginsF(8, 8, 8, 8);
  // Each entry carries its filter as an int, the same number that onMenuItemSelected hands to
  // setFilterIndex() and that filterIndex() is compared with.
  options.menuItems = QList<CommonButtonMenuEntry>{
      {rootText(m_root, QStringLiteral("gui_all")), int(State::ConfigFilter::all)},
      {rootText(m_root, QStringLiteral("gui_configured")), int(State::ConfigFilter::configured)},
      {rootText(m_root, QStringLiteral("gui_unconfigured")), int(State::ConfigFilter::unconfigured)}};
  options.onMenuItemSelected = [state = m_state](const QVariant& value) { state->setFilterIndex(value.toInt()); };
  m_filterButton->setOptions(options);
}

// Rows are kept while the listed devices stay the same or only grow at the end (the provider's order is the
// order of first sight); otherwise they are made anew.
void BluetoothConnectionContent::redrawRows() {
  const QList<BluetoothDeviceModel> listed = m_state->listedDevices();
  // With rows A, B, a list of A, B, C keeps both and adds C. A list of only B is shorter, and B, A
  // differs at the first place, so in both cases all rows go.
  bool keep = listed.size() >= m_rows.size();
  for (int i = 0; keep && i < m_rows.size(); ++i) keep = m_rows[i]->objectName() == listed[i].id;
  if (!keep) dropRows();
  // After dropRows() m_rows is empty, so this starts from 0 and makes all rows; otherwise it makes
  // just the added ones.
  for (qsizetype i = m_rows.size(); i < listed.size(); ++i) {
    const QString id = listed[i].id;
    auto* row = new DeviceRow(
        m_root, id, m_configMode,
        [this, id] {
          // The device is looked up at the time of the press, so the state gets its current data
          // rather than that from when the row was made. If it is no longer listed, the press does
          // nothing.
          const std::optional<BluetoothDeviceModel> device = listedDevice(id);
          if (!device) return;
          if (m_configMode) {
            detachTask(m_state, "BluetoothConnectionContentState::_doConfigDevice", m_state->_doConfigDevice(*device));
          } else {
            detachTask(m_state, "BluetoothConnectionContentState::_connectBluetoothDevice",
                       m_state->_connectBluetoothDevice(*device));
          }
        },
        [this, id] {
          if (const std::optional<BluetoothDeviceModel> device = listedDevice(id)) {
            m_state->_showPreviousExecutionResult(*device);
          }
        },
        m_rowColumn->parentWidget());
    m_rowColumn->insertWidget(static_cast<int>(i), row);
    m_rows << row;
  }
  // Kept rows are refreshed as well, because their data may have changed and a row that was last
  // needs a divider once another follows. With 3 devices, rows 0 and 1 have one and row 2 does
  // not.
  for (qsizetype i = 0; i < listed.size(); ++i) {
    // The cast is valid because the loop above puts nothing but DeviceRow objects into m_rows.
    auto* row = static_cast<DeviceRow*>(m_rows[i]);
    row->display(listed[i], *m_state);
    row->setDivider(i + 1 < listed.size());
  }
  const State::ListArea area = m_state->listArea();
  m_areas->setCurrentWidget(area == State::ListArea::rows        ? m_rowsArea
                            : area == State::ListArea::searching ? m_searching
                                                                 : m_empty);
}

// Searches the devices as listed now, so one that has dropped out of the list gives nullopt even
// if its row is still on screen.
std::optional<BluetoothDeviceModel> BluetoothConnectionContent::listedDevice(const QString& id) const {
  for (const BluetoothDeviceModel& device : m_state->listedDevices()) {
    if (device.id == id) return device;
  }
  return std::nullopt;
}

void BluetoothConnectionContent::retranslate() {
  for (const auto& [label, key] : std::as_const(m_texts)) label->setText(rootText(m_root, key));
  // Matches no filter, so the next redrawConfigHeader() builds the menu again with the new texts.
  // It has to be set before the redraw() below.
  m_shownFilter = -1;
  // Works on a copy of the current options, so that the press handler and insets survive and only
  // the text changes.
  CommonButton::Options enable = m_enableButton->options();
  enable.text = rootText(m_root, QStringLiteral("gui_enableBluetoothButton"));
  m_enableButton->setOptions(enable);
  // Rows are made anew with the new texts.
  dropRows();
  redraw();
}

void BluetoothConnectionContent::dropRows() {
  // Later: a row's own press may be what changed the list.
  for (QWidget* row : std::as_const(m_rows)) {
    // Deletion waits for the event loop, so the row is taken out of the layout and hidden now;
    // otherwise it would still take up space and show among the new rows.
    m_rowColumn->removeWidget(row);
    row->hide();
    row->deleteLater();
  }
  // Cleared at once, so that no pointer to a row awaiting deletion is left and redrawRows() starts
  // from an empty list.
  m_rows.clear();
}
