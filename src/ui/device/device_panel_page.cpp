/*
 * Builds the work page and keeps its row of widgets in step with DevicePanelPageState. Choices in
 * the rail and the sidebar are passed to the state; its changed signal runs layOut, which fills
 * the row again when the rail index or the rail's visibility differs from what is shown, then lets
 * showContent update or replace the content area. The row's widgets are held in QPointers, since
 * they are deleted and made anew as the rail index moves. The state's start waits for the first
 * show, and a switch of language comes in through relabel.
 */
#include "ui/device/device_panel_page.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/core_ui.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/link/communication_manager.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/debug/custom_command_page.h"
#include "ui/device/device_info_widget.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/device/primary_nav_widget.h"
#include "ui/files/configuration_page.h"
#include "ui/kit/frameless_page.h"
#include "ui/kit/kit_palette.h"
#include "ui/shell/app_title_bar.h"
#include "ui/shell/navigator.h"
#include "ui/shell/window_utils.h"

DevicePanelPage::DevicePanelPage(const AppServices& services, const QString& language, LanguageSwitch onLanguageChange,
                                 int initialNavIndex, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_root(*services.root),
      m_language(language),
      m_onLanguageChange(std::move(onLanguageChange)) {
  setObjectName(QStringLiteral("devicePanelPage"));
  setAcceptDrops(true);
  m_state = new DevicePanelPageState(services, initialNavIndex, this);

  AppTitleBar::Options bar;
  bar.title = QStringLiteral("Korvane");
  bar.language = m_language;
  bar.onLanguageChanged = [this](const QString& code) { changeLanguage(code); };
  bar.onLogout = [this] { _backToLogin(); };
  CommonFlagProvider* flags = m_root.get<CommonFlagProvider>();
  // The same choice as in paintEvent, so the title bar and the page around it share one colour;
  // without a flag provider both take the opaque ground.
  bar.backgroundColor =
      flags && flags->isSystemVersionGreaterThan22000() ? kit_palette::translucentPanel : kit_palette::ground;
  m_titleBar = new AppTitleBar(m_services, bar);

  auto* work = new QWidget;
  m_row = new QHBoxLayout(work);
  m_row->setContentsMargins(0, 0, 0, 0);
  m_row->setSpacing(0);
  frameless_page::build(this, m_titleBar, work, QSize(kMinWidth, kMinHeight), QStringLiteral("devicePanelScroll"));

  connect(m_state, &DevicePanelPageState::changed, this, &DevicePanelPage::layOut);
  // The language at construction counts as shown already, so relabel acts only on a later switch.
  if (LanguageProvider* provider = m_root.get<LanguageProvider>()) {
    m_shownLanguage = provider->currentLanguageCode();
    connect(provider, &LanguageProvider::changed, this, &DevicePanelPage::relabel);
  }
  // No signal has come yet, so the first row is laid out here. m_shownNavIndex starts at -1, which
  // differs from rail index 0 and 1 and so forces the full pass.
  layOut();
}

PrimaryNavWidget* DevicePanelPage::rail() const { return m_rail; }

LeftSidebarWidget* DevicePanelPage::sidebar() const { return m_sidebar; }

void DevicePanelPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends a show event each time the page is shown again; the state is started for the first
  // one only.
  if (m_started) return;
  m_started = true;
  // After the first frame, as the providers are looked up then.
  QTimer::singleShot(0, m_state,
                     [state = m_state] { detachTask(state, "DevicePanelPageState::start", state->start()); });
}

void DevicePanelPage::changeLanguage(const QString& code) {
  m_state->languageChanged();
  if (m_onLanguageChange) m_onLanguageChange(code);
}

void DevicePanelPage::relabel() {
  // Once per switch, when the new language's texts are there (a switch notifies again while they load).
  LanguageProvider* language = m_root.get<LanguageProvider>();
  const QString code = language ? language->currentLanguageCode() : QString();
  // These returns leave m_shownLanguage as it is, so the later notification, when the texts are
  // loaded, still counts as a new language.
  if (!language || code == m_shownLanguage || language->isLoading() || !language->languageConfigs().contains(code)) {
    return;
  }
  m_shownLanguage = code;
  if (m_configPage) m_configPage->setPage(translateOrKey(language, m_state->contentTitle()), m_state->contentId());
  // The file list draws its texts once: a fresh one replaces it while it shows the list. A model picker or an
  // open editor stays as it is, so nothing chosen or typed is lost.
  auto* list = qobject_cast<files::ConfigurationPage*>(m_fileList.data());
  if (!list) return;
  const ConfigurationPageState* listState = list->state();
  if (listState->showSelectPage() || listState->showModPage() || listState->isEditingName()) return;
  auto* fresh =
      new files::ConfigurationPage(m_services, [state = m_state](bool hide) { state->setIsPrimaryNavHidden(hide); });
  // replaceWidget puts the fresh list in the old one's place and returns the old layout item,
  // which is then ours to delete; null means the list was not in the row. Deleting the item does
  // not delete the list widget, so that is hidden and released separately.
  QLayoutItem* replaced = m_row->replaceWidget(list, fresh);
  if (!replaced) {
    delete fresh;
    return;
  }
  delete replaced;
  list->hide();
  list->deleteLater();
  m_fileList = fresh;
}

void DevicePanelPage::layOut() {
  const int navIndex = m_state->primaryNavIndex();
  const bool railShown = m_state->isRailShown();
  // Only layout items are deleted in this block's loop, not their widgets, so a rail, sidebar or
  // content that stays can be added again. A change of the menu row alone, say from 2 to 3 at rail
  // index 0, skips the block and reaches just the sidebar and content update below it.
  if (navIndex != m_shownNavIndex || railShown != m_shownRail) {
    m_shownNavIndex = navIndex;
    m_shownRail = railShown;
    while (QLayoutItem* item = m_row->takeAt(0)) delete item;
    if (railShown) {
      if (!m_rail) {
        m_rail = new PrimaryNavWidget(m_services, navIndex,
                                      [state = m_state](int index) { state->setPrimaryNavIndex(index); });
      }
      m_rail->setSelectedIndex(navIndex);
      m_rail->show();
      m_row->addWidget(m_rail);
    } else if (m_rail) {
      // Out of the layout but not deleted: the hidden rail is added again when the state next
      // shows it.
      m_rail->hide();
    }
    if (navIndex == 0) {
      // The delete also clears the QPointer, so the next visit to rail index 1 makes a new file
      // list.
      delete m_fileList;
      if (!m_sidebar) {
        LeftSidebarWidget::Options options;
        options.navIndex = 0;
        options.selectedIndex = m_state->selectedMenuIndex();
        options.onSelect = [state = m_state](int index) { state->select(index); };
        options.moreButtonKey = m_moreButtonKey;
        m_sidebar = new LeftSidebarWidget(m_services, options);
      }
      m_row->addWidget(m_sidebar);
      // Content is still there when only the rail's visibility changed. After a return from the
      // file list it is null, and showContent builds and adds it.
      if (m_content) m_row->addWidget(m_content, 1);
    } else {
      // With m_content cleared, showContent builds the area again on the way back to index 0, even
      // if the kind is the same as before.
      delete m_sidebar;
      delete m_content;
      if (!m_fileList) {
        m_fileList = new files::ConfigurationPage(m_services,
                                                  [state = m_state](bool hide) { state->setIsPrimaryNavHidden(hide); });
      }
      m_row->addWidget(m_fileList, 1);
    }
  }
  if (navIndex == 0) {
    m_sidebar->setSelectedIndex(m_state->selectedMenuIndex());
    showContent();
  }
  update();
}

void DevicePanelPage::showContent() {
  const DevicePanelPageState::Content kind = m_state->content();
  // Selecting the shown row again changes neither kind nor id, so it is noticed by the count
  // alone. The count is stored before the early return, so that one selection is not reported
  // again at the next change of the state.
  const bool selected = m_state->selections() != m_shownSelections;
  m_shownSelections = m_state->selections();
  if (m_content && kind == m_contentKind) {
    if (kind == DevicePanelPageState::Content::configPage && m_configPage) {
      LanguageProvider* language = m_root.get<LanguageProvider>();
      const QString title = m_state->contentTitle();
      // A selection of the row already shown reads it again: Save as has emptied the stored configuration and
      // waits for every row to store its values anew.
      m_configPage->setPage(translateOrKey(language, title), m_state->contentId(), selected);
    }
    return;
  }
  // The old area lives on until the event loop runs again; m_content is pointed at its successor
  // at once.
  if (m_content) m_content->deleteLater();
  m_contentKind = kind;
  m_content = _buildContentArea();
  m_row->addWidget(m_content, 1);
}

// Goes by m_contentKind, which showContent sets first. A configuration page is also kept in
// m_configPage, through which showContent and relabel change its page in place: moving from one
// configuration row to another keeps the widget, and only a change of kind makes a new one.
QWidget* DevicePanelPage::_buildContentArea() {
  switch (m_contentKind) {
    case DevicePanelPageState::Content::deviceInfo: return new DeviceInfoWidget(m_services);
    case DevicePanelPageState::Content::customCommand: return new CustomCommandPage(m_services);
    case DevicePanelPageState::Content::configPage: break;
  }
  LanguageProvider* language = m_root.get<LanguageProvider>();
  const QString title = m_state->contentTitle();
  m_configPage = new BaseConfigPage(m_services, translateOrKey(language, title), m_state->contentId());
  return m_configPage;
}

void DevicePanelPage::_backToLogin() {
  diag(QStringLiteral("Clear all general flags and cache"));
  if (CommonFlagProvider* flags = m_root.get<CommonFlagProvider>()) flags->resetConfigFlags();
  WindowUtils::initLoginWindow(CoreUi::lookup(m_services.ui, &CoreUi::windowManager), false);
  CommunicationManager& link = *m_services.link;
  // The navigation does not wait for the link to close. The task is given the link as its object
  // and not this page, which the navigation below replaces.
  detachTask(&link, "CommunicationManager::disconnect", link.disconnect());
  if (Navigator* navigator = Navigator::of(this)) navigator->pushNamedAndRemoveAll(QStringLiteral("/login"));
}

void DevicePanelPage::_handleFileDrop(const QString& path) {
  diag(QStringLiteral("Processing drag-and-drop file: ") + path);
}

void DevicePanelPage::paintEvent(QPaintEvent*) {
  CommonFlagProvider* flags = m_root.get<CommonFlagProvider>();
  QPainter(this).fillRect(
      rect(), flags && flags->isSystemVersionGreaterThan22000() ? kit_palette::translucentPanel : kit_palette::ground);
}

void DevicePanelPage::mousePressEvent(QMouseEvent* event) { m_moveDrag.press(event); }

void DevicePanelPage::mouseMoveEvent(QMouseEvent* event) { m_moveDrag.move(this, event); }

void DevicePanelPage::dragEnterEvent(QDragEnterEvent* event) {
  diag(QStringLiteral("Drag entered"));
  // Qt delivers a drop only where the drag's enter event was accepted. Whatever is dragged is
  // accepted here; dropEvent then picks out the local files.
  event->acceptProposedAction();
}

void DevicePanelPage::dragLeaveEvent(QDragLeaveEvent* event) {
  diag(QStringLiteral("Drag exited"));
  event->accept();
}

void DevicePanelPage::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  // The first local file ends the loop: of a web link followed by two files, the link is skipped,
  // the first file handed on and the second left out. A drop without addresses runs through no
  // pass.
  for (const QUrl& url : data ? data->urls() : QList<QUrl>()) {
    if (!url.isLocalFile()) continue;
    diag(QStringLiteral("Dropped file path: ") + url.toLocalFile());
    _handleFileDrop(url.toLocalFile());
    break;
  }
  event->acceptProposedAction();
}
