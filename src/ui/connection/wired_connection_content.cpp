/*
 * Ties the wired tab's views to one state object. User input goes to the state as plain calls or
 * detached tasks; when the state emits changed, redraw() copies its current values into the views.
 * Two stacked layouts choose what shows: the outer one the list face or the setup face, the inner
 * one the device rows or the empty view. The list face is built once, while the setup face is
 * built anew whenever setShowSetup() is asked to show it. A language change goes through
 * retranslate() instead.
 */
#include "ui/connection/wired_connection_content.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/connection/device_connection_history_provider.h"
#include "core/connection/wired_connection_content_state.h"
#include "core/link/communication_manager.h"
#include "ui/connection/device_filter_chip.h"
#include "ui/connection/device_list_view.h"
#include "ui/connection/empty_device_state.h"
#include "ui/connection/recent_devices_row.h"
#include "ui/connection/wired_connection_setup.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/title_bar_icon.h"

namespace {
WiredConnectionContentState::Services wiredServices(const AppServices& app, QObject* context) {
  WiredConnectionContentState::Services services;
  services.drivers = app.drivers;
  services.portNotifications = app.portNotifications;
  services.link = app.link;
  services.screen = app.ui;
  services.configManager = app.config;
  services.context = context;
  // Without a root the view models and providers below keep the struct's default values.
  if (AppRoot* root = app.root) {
    services.modelList = root->get<DeviceModelListViewModel>();
    services.model = root->get<DeviceModelViewModel>();
    services.language = root->get<LanguageProvider>();
    services.currentDevice = root->get<CurrentDeviceProvider>();
    services.history = root->get<DeviceConnectionHistoryProvider>();
  }
  return services;
}

QIcon tinted(const QString& path, const QColor& color) { return QIcon(titleBarIcon(path, QSize(16, 16), color, 2)); }
}  // namespace

// The state is given m_onSetupChanged rather than the parameter, whose content has been moved into
// that member.
WiredConnectionContent::WiredConnectionContent(const AppServices& services, std::function<void(bool)> onSetupChanged,
                                               bool showSetup, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_onSetupChanged(std::move(onSetupChanged)),
      m_showSetup(showSetup),
      m_state(new WiredConnectionContentState(wiredServices(services, this), m_onSetupChanged, this)) {
  setObjectName(QStringLiteral("wiredConnectionContent"));
  m_faces = new QStackedLayout(this);
  // Needs m_state, from which the face reads the filter options and the loading flag while it is
  // built.
  m_listFace = buildListFace();
  m_faces->addWidget(m_listFace);
  // Connected once the list face exists, because redraw() uses its widgets without checking them.
  connect(m_state, &WiredConnectionContentState::changed, this, &WiredConnectionContent::redraw);
  if (LanguageProvider* language = services.root ? services.root->get<LanguageProvider>() : nullptr) {
    connect(language, &LanguageProvider::changed, this, &WiredConnectionContent::retranslate);
  }
  setShowSetup(showSetup);
  redraw();
  // These tasks start after changed is connected and the first redraw() is done, so a change they
  // report right away still reaches the views.
  detachTask(m_state, "WiredConnectionContentState::_initSerialPortProvider", m_state->_initSerialPortProvider());
  detachTask(m_state, "WiredConnectionContentState::_initDriverService", m_state->_initDriverService());
  detachTask(m_state, "WiredConnectionContentState::_initRecentlyDevicesList", m_state->_initRecentlyDevicesList());
  // After the first frame.
  QTimer::singleShot(0, m_state, [state = m_state] {
    // With the state as the timer's context, the call is dropped if the state is destroyed first.
    detachTask(state, "WiredConnectionContentState::_searchSupportDevices", state->_searchSupportDevices());
  });
}

QWidget* WiredConnectionContent::buildListFace() {
  auto* face = new QWidget(this);
  // A plain QWidget paints no background by default; with auto-fill it takes the Window colour set
  // in the palette below.
  face->setAutoFillBackground(true);
  QPalette palette = face->palette();
  palette.setColor(QPalette::Window, kit_palette::surface);
  face->setPalette(palette);
  auto* column = new QVBoxLayout(face);
  column->setContentsMargins(0, 16, 0, 0);
  column->setSpacing(12);

  m_search = new QLineEdit(face);
  m_search->setObjectName(QStringLiteral("deviceSearchBox"));
  m_search->setFixedHeight(40);
  m_search->setFont(kitFont(14));
  m_search->setPlaceholderText(rootText(m_services.root, QStringLiteral("gui_searchDeviceName")));
  m_search->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 0 8px;"
                                         " background: white; } QLineEdit:focus { border-color: %2; }")
                              .arg(kit_palette::css(kit_palette::border), kit_palette::css(kit_palette::brand)));
  m_search->addAction(tinted(QStringLiteral(":/connection/icons/search.svg"), kit_palette::neutralHint),
                      QLineEdit::LeadingPosition);
  m_clear = m_search->addAction(tinted(QStringLiteral(":/connection/icons/clear.svg"), kit_palette::faintIcon),
                                QLineEdit::TrailingPosition);
  m_clear->setObjectName(QStringLiteral("clearSearch"));
  // Clearing the box emits textChanged, so the state's search text is emptied along the same path
  // as typing.
  connect(m_clear, &QAction::triggered, m_search, &QLineEdit::clear);
  connect(m_search, &QLineEdit::textChanged, m_state, &WiredConnectionContentState::setSearchText);
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(16, 0, 16, 0);
  searchRow->addWidget(m_search);
  column->addLayout(searchRow);

  m_recent = new RecentDevicesRow(m_services.root, m_state, face);
  column->addWidget(m_recent);

  // strip() receives m_chips to fill; redraw() later compares a chip's position in that list with
  // the selected filter index.
  QScrollArea* chipScroll = DeviceFilterChip::strip(
      m_state->filterOptions(), m_state->selectedFilterIndex(), [state = m_state](int i) { state->selectFilter(i); },
      16, &m_chips, face);
  column->addWidget(chipScroll);

  auto* body = new QWidget(face);
  m_body = new QStackedLayout(body);
  DeviceListView::Options list;
  list.onConnect = [state = m_state](const DeviceItemPtr& device) {
    detachTask(state, "WiredConnectionContentState::chooseDevice", state->chooseDevice(device));
  };
  list.root = m_services.root;
  list.images = m_services.images;
  m_list = new DeviceListView(list, body);
  // This text is only a start value: redraw() at the end of the constructor replaces it with
  // emptyMessage(), which also knows about failed loads.
  m_empty = new EmptyDeviceState(
      m_services.root, rootText(m_services.root, QStringLiteral("gui_noFoundDevice")), m_state->isLoading(),
      [state = m_state] {
        detachTask(state, "WiredConnectionContentState::_searchSupportDevices", state->_searchSupportDevices());
      },
      body);
  m_body->addWidget(m_list);
  m_body->addWidget(m_empty);
  column->addWidget(body, 1);
  return face;
}

QWidget* WiredConnectionContent::buildSetupFace() { return new WiredConnectionSetup(setupParams(), this); }

// Takes a snapshot of the state's values and adds callbacks that act on the state. The view has no
// live link to the values, so a later change reaches it only through new Params. The callbacks
// hold the bare state pointer, so the state must outlive the view that keeps them.
WiredConnectionSetup::Params WiredConnectionContent::setupParams(WiredConnectionContentState* state,
                                                                 std::function<void(bool)> onSetupChanged,
                                                                 const AppServices& services) {
  WiredConnectionSetup::Params params;
  params.root = services.root;
  params.images = services.images;
  params.screen = services.ui;
  params.currentDevice = state->currentDevice();
  params.isConnected = state->isConnected();
  params.isConnecting = state->isConnecting();
  params.isDetecting = state->isDetecting();
  params.attemptFailed = state->lastAttemptFailed();
  params.onConnect = [state](bool manual) {
    detachTask(state, "WiredConnectionContentState::_tryConnection", state->_tryConnection(manual, false));
  };
  params.isDriverBusy = state->isDriverBusy();
  params.driverStatus = state->driverStatus();
  params.onInstallDriver = [state] {
    detachTask(state, "WiredConnectionContentState::_installDriver", state->_installDriver());
  };
  // Only reports the wish to leave the setup; the face itself changes when setShowSetup() is
  // called.
  params.onSwitchModel = [onSetupChanged] {
    if (onSetupChanged) onSetupChanged(false);
  };
  params.selectedBaudRate = state->selectedBaudRate();
  params.selectedPort = state->selectedPort();
  params.baudRates = state->baudRates();
  params.portNames = state->availablePorts();
  params.portDevices = state->portDevices();
  params.onBaudRateChanged = [state](const QString& rate) { state->setSelectedBaudRate(rate); };
  params.onPortChanged = [state](const QString& port) { state->setSelectedPort(port); };
  params.onRefreshPorts = [state] {
    detachTask(state, "WiredConnectionContentState::_refreshPortList", state->_refreshPortList());
  };
  return params;
}

// Null while the list face shows, because qobject_cast of a null pointer gives null.
WiredConnectionSetup* WiredConnectionContent::setupView() const {
  return qobject_cast<WiredConnectionSetup*>(m_setupFace);
}

// An existing setup face is dropped even when showSetup stays true, so a call with the same value
// builds a fresh one.
void WiredConnectionContent::setShowSetup(bool showSetup) {
  m_showSetup = showSetup;
  if (m_setupFace) {
    m_faces->removeWidget(m_setupFace);
    m_setupFace->hide();
    // The call may come from a handler of the old face's own button, so deletion waits for the
    // event loop. Until then the face is hidden, and the reset pointer keeps setupView() from
    // returning it.
    m_setupFace->deleteLater();
    m_setupFace = nullptr;
  }
  if (showSetup) {
    m_setupFace = buildSetupFace();
    m_faces->addWidget(m_setupFace);
    m_faces->setCurrentWidget(m_setupFace);
  } else {
    m_faces->setCurrentWidget(m_listFace);
  }
}

// The chips keep the texts of the start, as the items' type labels do, so the filter still matches.
void WiredConnectionContent::retranslate() {
  m_search->setPlaceholderText(rootText(m_services.root, QStringLiteral("gui_searchDeviceName")));
  m_recent->redraw();
  m_empty->setMessage(emptyMessage());
  m_list->rebuildRows();
  // Passes the unchanged value on purpose: the list face stays as it is, while a shown setup face
  // is rebuilt with its texts in the new language.
  setShowSetup(m_showSetup);
}

// "No device found" only when the server answered; a failed load says why.
QString WiredConnectionContent::emptyMessage() const {
  const QString failure = m_state->loadFailure();
  return failure.isEmpty() ? rootText(m_services.root, QStringLiteral("gui_noFoundDevice")) : failure;
}

// Reads everything from the state and keeps nothing of its own, so it can run after any change,
// whichever part of the state it touched.
void WiredConnectionContent::redraw() {
  m_clear->setVisible(!m_state->searchText().isEmpty());
  m_recent->redraw();
  for (int i = 0; i < m_chips.size(); ++i) m_chips[i]->setSelected(i == m_state->selectedFilterIndex());
  const QList<DeviceItemPtr>& shown = m_state->filteredDevices();
  if (shown.isEmpty()) {
    // setMessage() first applies the previous searching flag to the button again; setSearching()
    // then switches it if the flag has changed.
    m_empty->setMessage(emptyMessage());
    m_empty->setSearching(m_state->isLoading());
    m_body->setCurrentWidget(m_empty);
    // The list behind the empty view is emptied too, so it does not hold on to the devices of an
    // earlier filter.
    m_list->setDevices({});
  } else {
    m_list->setDevices(shown);
    m_body->setCurrentWidget(m_list);
  }
  // An open setup face is updated in place with a new snapshot; it is not rebuilt here.
  if (WiredConnectionSetup* setup = setupView()) setup->setParams(setupParams());
}
