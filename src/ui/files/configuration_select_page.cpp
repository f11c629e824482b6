/*
 * Lets the user pick a device model by search text, type chip, recent link or model row, and hands
 * each choice to a ConfigurationSelectPageState. The widgets keep no choice of their own: input
 * goes to the state, its changed signal calls redraw, and redraw reads the visible parts back from
 * it. The constructor builds the widgets, draws them once and then starts two tasks, the lookup of
 * recent devices at once and the model search from the event loop. Clicks on the plain labels and
 * on the back control come in through eventFilter.
 */
#include "ui/files/configuration_select_page.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/api/view_models/device_model_list_view_model.h"
#include "core/api/view_models/device_model_view_model.h"
#include "core/app/app_root.h"
#include "core/app/detached_task.h"
#include "core/connection/device_connection_history_provider.h"
#include "ui/connection/device_filter_chip.h"
#include "ui/connection/device_list_view.h"
#include "ui/files/files_icon.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/title_bar_icon.h"

namespace {
// The braces fill Services by position, so the order here has to follow the order of its fields.
ConfigurationSelectPageState::Services selectPageServices(AppRoot& root, CoreUi* screen) {
  return {root.get<DeviceModelListViewModel>(), root.get<DeviceModelViewModel>(), root.get<LanguageProvider>(),
          root.get<DeviceConnectionHistoryProvider>(), screen};
}

QIcon tinted(const QString& path, const QColor& color) { return QIcon(titleBarIcon(path, QSize(16, 16), color, 2)); }
}  // namespace

// The state is made in the initialiser list because the body already needs it to translate its
// texts. It is a child of the page and is destroyed with it.
ConfigurationSelectPage::ConfigurationSelectPage(AppRoot& root, CoreUi* screen, ImageCacheManager* images,
                                                 ConfigurationSelectPageState::Callbacks callbacks, QWidget* parent)
    : QWidget(parent),
      m_state(new ConfigurationSelectPageState(selectPageServices(root, screen), std::move(callbacks), this)) {
  setObjectName(QStringLiteral("configurationSelectPage"));
  // A child widget does not fill its own background by default; with this flag the palette's
  // Window colour set below makes the page opaque.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kit_palette::surface);
  setPalette(palette);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 16, 24, 16);
  column->setSpacing(12);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  // A plain widget has no clicked signal, so the filter catches the mouse release. eventFilter
  // knows this widget by its object name, so the two must change together. The labels inside leave
  // mouse events unhandled, and Qt then passes them up to this widget.
  auto* back = new QWidget(this);
  back->setObjectName(QStringLiteral("backControl"));
  back->setCursor(Qt::PointingHandCursor);
  back->installEventFilter(this);
  auto* backRow = new QHBoxLayout(back);
  backRow->setContentsMargins(0, 0, 0, 0);
  backRow->setSpacing(4);
  auto* arrow = new QLabel(back);
  arrow->setPixmap(filesIcon(QStringLiteral("assets/icon_arrow_goback@2x.png"), QSize(20, 20)));
  backRow->addWidget(arrow);
  auto* backText = new QLabel(m_state->translate(QStringLiteral("gui_return")), back);
  backText->setFont(kitFont(14));
  backRow->addWidget(backText);
  header->addWidget(back);
  auto* separator = new QWidget(this);
  separator->setFixedSize(1, 16);
  separator->setAttribute(Qt::WA_StyledBackground);
  separator->setStyleSheet(QStringLiteral("background: %1;").arg(kit_palette::css(kit_palette::outline)));
  header->addWidget(separator);
  auto* title = new QLabel(m_state->translate(QStringLiteral("gui_selectModelToCreate")), this);
  title->setFont(kitFont(16, QFont::Bold));
  header->addWidget(title);
  header->addStretch(1);
  column->addLayout(header);

  m_search = new QLineEdit(this);
  m_search->setObjectName(QStringLiteral("modelSearchBox"));
  m_search->setFixedHeight(40);
  m_search->setFont(kitFont(14));
  m_search->setPlaceholderText(m_state->translate(QStringLiteral("gui_searchDeviceName")));
  m_search->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 0 8px; }"
                                         "QLineEdit:focus { border-color: %2; }")
                              .arg(kit_palette::css(kit_palette::outline), kit_palette::css(kit_palette::brand)));
  m_search->addAction(tinted(QStringLiteral(":/connection/icons/search.svg"), kit_palette::neutralHint),
                      QLineEdit::LeadingPosition);
  // Kept as a member because redraw shows the clear icon only while there is search text.
  m_clear = m_search->addAction(tinted(QStringLiteral(":/connection/icons/clear.svg"), kit_palette::faintIcon),
                                QLineEdit::TrailingPosition);
  // Clearing the box also emits textChanged, so the state learns of it by the same path as typing.
  connect(m_clear, &QAction::triggered, m_search, &QLineEdit::clear);
  connect(m_search, &QLineEdit::textChanged, m_state, &ConfigurationSelectPageState::setSearchText);
  column->addWidget(m_search);

  m_recentRow = new QWidget(this);
  m_recentRow->setObjectName(QStringLiteral("recentRow"));
  auto* recent = new QHBoxLayout(m_recentRow);
  recent->setContentsMargins(0, 0, 0, 0);
  recent->setSpacing(12);
  auto* recentLabel = new QLabel(m_state->translate(QStringLiteral("gui_recentlyconnected")), m_recentRow);
  recentLabel->setFont(kitFont(14));
  recentLabel->setStyleSheet(QStringLiteral("color: %1;").arg(kit_palette::css(kit_palette::secondaryText)));
  recent->addWidget(recentLabel);
  // The links get a layout of their own, so that rebuilt ones land between the label and the
  // stretch instead of after it.
  m_recentLinks = new QHBoxLayout;
  m_recentLinks->setSpacing(12);
  recent->addLayout(m_recentLinks);
  recent->addStretch(1);
  column->addWidget(m_recentRow);

  // The strip puts its chips into m_chips, which redraw then marks by index. The options are read
  // once, here; later redraws change only which chip is selected.
  QScrollArea* chipScroll = DeviceFilterChip::strip(
      m_state->filterOptions(), m_state->selectedFilterIndex(), [state = m_state](int i) { state->selectFilter(i); }, 0,
      &m_chips, this);
  column->addWidget(chipScroll);

  auto* body = new QWidget(this);
  m_body = new QStackedLayout(body);
  m_loading = new QWidget(body);
  auto* loading = new QVBoxLayout(m_loading);
  loading->addWidget(new LoadingSpinner(32, kit_palette::brand, m_loading), 0, Qt::AlignCenter);
  DeviceListView::Options list;
  // Connecting and tapping lead to the same action. The lambda holds the state pointer by value,
  // since the list view may call it long after this constructor has returned.
  auto tap = [state = m_state](const DeviceItemPtr& device) {
    detachTask(state, "ConfigurationSelectPageState::_onDeviceTap", state->_onDeviceTap(device));
  };
  list.onConnect = tap;
  list.onDeviceTap = tap;
  list.showConnectButton = false;
  list.root = &root;
  list.images = images;
  m_list = new DeviceListView(list, body);
  m_empty = new QLabel(m_state->translate(QStringLiteral("gui_noDevicesFound")), body);
  m_empty->setAlignment(Qt::AlignCenter);
  m_empty->setFont(kitFont(14));
  m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(kit_palette::css(kit_palette::secondaryText)));
  // The first widget added becomes the current one; redraw then switches by pointer, so nothing
  // else depends on this order.
  m_body->addWidget(m_loading);
  m_body->addWidget(m_list);
  m_body->addWidget(m_empty);
  column->addWidget(body, 1);

  // Connected before the tasks start, so a change they report reaches redraw. The direct call
  // draws what the state holds now, for which no signal will come.
  connect(m_state, &ConfigurationSelectPageState::changed, this, &ConfigurationSelectPage::redraw);
  redraw();
  detachTask(m_state, "ConfigurationSelectPageState::_initRecentlyDevicesList", m_state->_initRecentlyDevicesList());
  // After the first frame.
  QTimer::singleShot(0, m_state, [state = m_state] {
    // The timer's context object is the state: if that is destroyed before the timer fires, Qt
    // drops the call and the captured pointer is never used.
    detachTask(state, "ConfigurationSelectPageState::_searchSupportDevices", state->_searchSupportDevices());
  });
}

// Replaces the links as a whole whenever the names or their order differ from those last shown.
void ConfigurationSelectPage::rebuildRecentLinks() {
  // Redraws happen for other reasons too. With an unchanged list the labels stay, so the one under
  // the pointer is not destroyed and made again.
  if (m_shownRecent == m_state->recentDevices()) return;
  m_shownRecent = m_state->recentDevices();
  // Deleting a label also takes it out of its layout. The list must be cleared as well, because
  // redraw and eventFilter go through its pointers.
  qDeleteAll(m_links);
  m_links.clear();
  for (const QString& name : std::as_const(m_shownRecent)) {
    auto* link = new QLabel(name, m_recentRow);
    link->setObjectName(QStringLiteral("recentLink"));
    link->setFont(kitFont(14));
    link->setCursor(Qt::PointingHandCursor);
    link->installEventFilter(this);
    m_recentLinks->addWidget(link);
    m_links << link;
  }
}

void ConfigurationSelectPage::redraw() {
  m_clear->setVisible(!m_state->searchText().isEmpty());
  // Has to run before the loop below, which gives new links their colour and underline.
  rebuildRecentLinks();
  m_recentRow->setVisible(!m_state->recentDevices().isEmpty());
  for (QLabel* link : std::as_const(m_links)) {
    QFont font = kitFont(14);
    // Hover is looked up by the link's text, so two links with the same name would be underlined
    // together.
    font.setUnderline(m_state->isRecentHovered(link->text()));
    link->setFont(font);
    link->setStyleSheet(QStringLiteral("color: %1;").arg(kit_palette::css(kit_palette::brand)));
  }
  // With index 2 the third chip is selected and the others are cleared in the same pass.
  for (int i = 0; i < m_chips.size(); ++i) m_chips[i]->setSelected(i == m_state->selectedFilterIndex());
  // Loading is tested first, so a list that is still empty is not announced as having no devices.
  if (m_state->isLoading()) {
    m_body->setCurrentWidget(m_loading);
  } else if (m_state->filteredDevices().isEmpty()) {
    // A load failure takes the place of the usual text; an empty string means there was none, and
    // the usual text has to be put back after an earlier failure.
    const QString failure = m_state->loadFailure();
    m_empty->setText(failure.isEmpty() ? m_state->translate(QStringLiteral("gui_noDevicesFound")) : failure);
    // The hidden list is emptied too, so it does not keep rows of an earlier result.
    m_list->setDevices({});
    m_body->setCurrentWidget(m_empty);
  } else {
    m_list->setDevices(m_state->filteredDevices());
    m_body->setCurrentWidget(m_list);
  }
}

bool ConfigurationSelectPage::eventFilter(QObject* watched, QEvent* event) {
  // The cast gives null for anything but a label, and the list check keeps other labels out. Enter
  // and Leave go on to the base class after the state has noted them; the release ends here.
  if (auto* link = qobject_cast<QLabel*>(watched); link && m_links.contains(link)) {
    if (event->type() == QEvent::Enter) m_state->setRecentHovered(link->text(), true);
    if (event->type() == QEvent::Leave) m_state->setRecentHovered(link->text(), false);
    if (event->type() == QEvent::MouseButtonRelease) {
      detachTask(m_state, "ConfigurationSelectPageState::chooseRecent", m_state->chooseRecent(link->text()));
      return true;
    }
  } else if (watched->objectName() == QLatin1String("backControl") && event->type() == QEvent::MouseButtonRelease) {
    m_state->back();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
