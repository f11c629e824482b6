/*
 * Builds the editor for one configuration file and keeps it in step with a
 * ConfigurationModPageState. The constructor puts the current device into configuration-file mode,
 * makes the state and the widgets around it, and last starts the menu lookup. A choice in the
 * sidebar goes to the state, whose changed signal comes back to redraw(), which brings content,
 * sidebar mark and notice up to date. The tool row's buttons either call the owner's callbacks or,
 * like save, save as and back, are handled here. Saving and leaving are coroutines that can
 * outlast the page, so they test a QPointer after waiting.
 */
#include "ui/files/configuration_mod_page.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/api/api_config.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/app/detached_task.h"
#include "core/config/base_config_page_state.h"
#include "core/config/current_device_provider.h"
#include "core/files/configuration_mod_page_state.h"
#include "core/util/json.h"
#include "ui/config/base_config_page.h"
#include "ui/config/configuration_page.h"
#include "ui/debug/custom_command_page.h"
#include "ui/device/device_panel_icon.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/device/save_as_dialog.h"
#include "ui/files/discard_changes_dialog.h"
#include "ui/files/elided_label.h"
#include "ui/files/files_icon.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

namespace {
// A local file is named after its origin when it has one: with path "/tmp/w1.json" and origin
// "/home/u/lamp.json" the result is "lamp.json". Without an origin the last part of path is used.
QString displayName(const ConfigurationFile& file) {
  if (file.isCloud) return file.name;
  return QFileInfo(file.originFilePath.isEmpty() ? file.path : file.originFilePath).fileName();
}
}  // namespace

// services.root and file must both be set: the root is dereferenced in the initialiser list and
// the file in buildToolRow(). The page keeps only a reference to the root, which therefore has to
// outlive it.
ConfigurationModPage::ConfigurationModPage(const AppServices& services, ConfigurationFilePtr file, Callbacks callbacks,
                                           QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_root(*services.root),
      m_file(std::move(file)),
      m_callbacks(std::move(callbacks)) {
  setObjectName(QStringLiteral("configurationModPage"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kit_palette::surface);
  setPalette(palette);
  CurrentDeviceProvider* devices = m_root.get<CurrentDeviceProvider>();
  // The sidebar and the pages read the mode as they are built; the menu lookup sets it again.
  if (devices) {
    devices->setConfigFile(m_file);
    devices->setIsConfigFileMode(true);
  }
  m_state = new ConfigurationModPageState(
      {devices, m_root.get<CommonFlagProvider>(), m_root.get<LanguageProvider>(), services.configFiles,
       services.instructionTypeApi, services.instructionDetailApi, services.userFileListApi,
       services.deviceModelListApi, services.deviceModelApi, services.ui},
      m_file, this);

  LeftSidebarWidget::Options options;
  options.navIndex = 1;
  options.selectedIndex = m_state->selectedIndex();
  // The sidebar keeps this callback, so it holds a guarded pointer: a selection reported after the
  // state is gone does nothing.
  options.onSelect = [state = QPointer(m_state)](int index) {
    if (state) state->select(index);
  };
  // The sidebar and the content start without a parent; they become children of this page when row
  // is added to column below.
  m_sidebar = new LeftSidebarWidget(m_services, options);
  m_content = new QWidget;
  auto* contentLayout = new QVBoxLayout(m_content);
  contentLayout->setContentsMargins(0, 0, 0, 0);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_toolRow = buildToolRow();
  column->addWidget(m_toolRow);
  auto* divider = new QFrame(this);
  divider->setFixedHeight(1);
  divider->setStyleSheet(
      QStringLiteral("QFrame { background: %1; border: none; }").arg(kit_palette::css(kit_palette::border)));
  column->addWidget(divider);
  m_unshownNotice = new QLabel(this);
  m_unshownNotice->setObjectName(QStringLiteral("editorUnshownCommands"));
  m_unshownNotice->setWordWrap(true);
  // The notice quotes commands from the file, and plain text keeps a "<" in them from being read
  // as markup.
  m_unshownNotice->setTextFormat(Qt::PlainText);
  m_unshownNotice->setFont(kitFont(13));
  m_unshownNotice->setStyleSheet(
      QStringLiteral("QLabel { color: %1; background: %2; padding: 6px 16px; }")
          .arg(kit_palette::css(kit_palette::noticeText), kit_palette::css(kit_palette::noticeFill)));
  m_unshownNotice->hide();
  column->addWidget(m_unshownNotice);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(m_sidebar);
  row->addWidget(m_content, 1);
  column->addLayout(row, 1);

  // Connected only now because redraw() touches the sidebar, the content and the notice, which
  // must all exist. It also has to come before the lookup: a QCoro task runs at once up to its
  // first suspension, and a change signalled there would be missed.
  connect(m_state, &ConfigurationModPageState::changed, this, &ConfigurationModPage::redraw);
  detachTask(m_state, "ConfigurationModPageState::_searchMenuInfo", m_state->_searchMenuInfo());
}

// Makes a new row from the file as it is now and leaves placing it to the caller. It overwrites
// m_back and m_name but appends to m_buttons, so a rebuild has to clear that list first. The file
// decides the buttons: a local file without an origin, in offline mode, gets apply, save as and
// save, and so does a temporary cloud file whose businessType is 7.
QWidget* ConfigurationModPage::buildToolRow() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("editorToolRow"));
  bar->setFixedHeight(56);
  auto* line = new QHBoxLayout(bar);
  line->setContentsMargins(16, 0, 16, 0);
  line->setSpacing(8);
  LanguageProvider* language = m_root.get<LanguageProvider>();
  const auto tr = [language](const char* key) { return translateOrKey(language, QString::fromLatin1(key)); };

  auto* back = new QPushButton(bar);
  back->setObjectName(QStringLiteral("editorBack"));
  back->setFlat(true);
  back->setCursor(Qt::PointingHandCursor);
  back->setIcon(QIcon(filesIcon(QStringLiteral("assets/icon_arrow_goback@2x.png"), QSize(40, 40))));
  back->setIconSize(QSize(20, 20));
  back->setFixedSize(28, 28);
  back->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
  connect(back, &QPushButton::clicked, this, [this] { detachTask(this, "ConfigurationModPage::leave", leave()); });
  m_back = back;
  line->addWidget(back);

  // A long name gives way to the buttons: it ends in an ellipsis and shows whole as its tooltip.
  auto* name = new ElidedLabel(bar);
  name->setFullText(displayName(*m_file));
  name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  m_name = name;
  m_name->setObjectName(QStringLiteral("editorFileName"));
  // Bold, not demibold: the fonts have no demibold face, and a synthesised one draws wider than it measures.
  m_name->setFont(kitFont(16, QFont::Bold));
  m_name->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(kit_palette::css(kit_palette::text)));
  line->addWidget(m_name);
  auto* badge = new QLabel(tr(m_file->isCloud ? "gui_cloudSpace" : "gui_local"), bar);
  badge->setObjectName(QStringLiteral("editorPlace"));
  badge->setFont(kitFont(12));
  badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 3px; padding: 1px 6px; }")
                           .arg(kit_palette::css(m_file->isCloud ? kit_palette::highlight : kit_palette::tagText),
                                kit_palette::css(m_file->isCloud ? kit_palette::highlightFill : kit_palette::fill)));
  // Fixed holds the badge at the size of its text, so a narrow row takes the width from the name
  // instead.
  badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  line->addWidget(badge, 0, Qt::AlignVCenter);
  line->addStretch(1);

  // Appends one button, using key both as its object name and as the name toolButton() looks for.
  // options is taken by value because the icon is set on the copy.
  const auto add = [&](const char* key, const char* icon, CommonButton::Options options, QColor tint = QColor()) {
    // A picture the pages do not carry leaves the button with its text alone.
    const QPixmap pixmap = filesIcon(QString::fromLatin1(icon), QSize(32, 32), tint);
    if (QFile::exists(devicePanelAsset(QString::fromLatin1(icon)))) options.icon = QIcon(pixmap);
    auto* button = new CommonButton(std::move(options), bar);
    button->setObjectName(QString::fromLatin1(key));
    m_buttons.append({QString::fromLatin1(key), button});
    line->addWidget(button);
  };
  // The button callbacks capture this guarded pointer, not a bare this, so a press or menu choice
  // that arrives after the page is gone is ignored.
  const QPointer<ConfigurationModPage> self(this);
  if (m_file->isCloud) {
    if (!m_file->isTemp) {
      CommonButton::Options download = CommonButton::toolbar(tr("gui_download"));
      download.onPressed = [self] {
        if (self && self->m_callbacks.onDownload) self->m_callbacks.onDownload(QString());
      };
      add("gui_download", "assets/icon_download@2x.png", download);
    }
  } else {
    if (!m_file->originFilePath.isEmpty()) {
      CommonButton::Options remove = CommonButton::toolbar(tr("gui_delete"));
      remove.onPressed = [self] {
        if (!self || !self->m_callbacks.onDelete) return;
        // The path is picked when the button is pressed, from the file as it is then. A temporary
        // file at "/tmp/w.json" with origin "/home/u/a.json" reports "/home/u/a.json"; a file that
        // is not temporary reports its own path.
        const ConfigurationFile& f = *self->m_file;
        self->m_callbacks.onDelete(f.isTemp && !f.originFilePath.isEmpty() ? f.originFilePath : f.path);
      };
      add("gui_delete", "assets/icon_delete@2x.png", remove);
    }
    // Offline mode is read while the row is built, so a later change of mode shows only after the
    // next rebuild.
    if (!m_services.apiConfig->offlineMode()) {
      CommonButton::Options upload = CommonButton::toolbar(tr("gui_uploadToCloud"));
      upload.onPressed = [self] {
        if (self && self->m_callbacks.onUpload) self->m_callbacks.onUpload();
      };
      add("gui_uploadToCloud", "assets/icon_upload@2x.png", upload);
    }
  }
  CommonButton::Options apply = CommonButton::toolbar(tr("gui_apply"));
  // The second value of each entry is not shown to the user: it is the key that onApply receives.
  apply.menuItems = QList<CommonButtonMenuEntry>{{tr("gui_bluetoothConnection"), QStringLiteral("bluetooth")},
                                                 {tr("gui_serialPortConnection"), QStringLiteral("serial")}};
  apply.onMenuItemSelected = [self](const QVariant& value) {
    if (self && self->m_callbacks.onApply) self->m_callbacks.onApply(value.toString());
  };
  // The shared picture is white (drawn for coloured buttons): on this light button it takes the row's colour.
  add("gui_apply", "assets/icon_apply@2x.png", apply, kit_palette::primary);
  CommonButton::Options saveAs = CommonButton::toolbar(tr("gui_saveAs"));
  saveAs.onPressed = [self] {
    if (!self) return;
    // open() returns while the dialog is still up, so nothing in this scope can own it;
    // WA_DeleteOnClose frees it once it is closed.
    auto* dialog = new SaveAsDialog(self->m_services, true, nullptr, self->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
  };
  add("gui_saveAs", "assets/icon_save@2x.png", saveAs);
  // A local file can be saved whatever its businessType; a cloud file needs a 7 there, so with a 3
  // its row ends at save as.
  if (m_file->businessType == 7 || !m_file->isCloud) {
    CommonButton::Options save = CommonButton::primary(tr("gui_save"));
    save.onPressed = [self] {
      if (self) self->save();
    };
    add("gui_save", "assets/icon_save@2x.png", save);
  }
  return bar;
}

// The pointer lasts only until the next refreshToolRow(), which makes new buttons and drops the
// old row, so look the button up again after a save.
CommonButton* ConfigurationModPage::toolButton(const QString& key) const {
  for (const auto& [name, button] : m_buttons) {
    if (name == key) return button;
  }
  return nullptr;
}

BaseConfigPage* ConfigurationModPage::configPage() const { return m_page; }

CustomCommandPage* ConfigurationModPage::customPage() const { return m_custom; }

void ConfigurationModPage::redraw() {
  showContent();
  m_sidebar->setSelectedIndex(m_state->selectedIndex());
  showUnshownNotice();
}

// Writes one line for each list that has commands. With "A1" and "B2" in unshownCommands() the
// line is the translated heading, a space and "A1   B2"; the three spaces keep commands that
// contain single spaces apart.
void ConfigurationModPage::showUnshownNotice() {
  LanguageProvider* language = m_root.get<LanguageProvider>();
  QStringList lines;
  const auto line = [&](const char* key, const CommandList& commands) {
    if (commands.isEmpty()) return;
    QStringList texts;
    for (const CommandConfig& command : commands) texts << command.command;
    lines << translateOrKey(language, QString::fromLatin1(key)) + QLatin1Char(' ') + texts.join(QStringLiteral("   "));
  };
  line("gui_commandsNotInForm", m_state->unshownCommands());
  line("gui_customCommandsOverForm", m_state->customOverrides());
  m_unshownNotice->setText(lines.join(QLatin1Char('\n')));
  m_unshownNotice->setVisible(!lines.isEmpty());
}

// The state's shown entry decides between the custom-command page, the configuration page and an
// empty area. No entry, or one that is neither custom nor of the group "config", leaves the area
// empty.
void ConfigurationModPage::showContent() {
  const CommonFlagProvider::MenuRow entry = m_state->shownEntry();
  const bool custom = entry && ConfigurationModPageState::isCustomEntry(*entry);
  const bool config = entry && !custom && entry->value("group", "") == "config";
  if (!custom && m_custom) {
    m_custom->hide();
    m_custom->deleteLater();
  }
  if (!config && m_page) {
    m_page->hide();
    m_page->deleteLater();
  }
  if (custom) {
    if (!m_custom) {
      m_custom = new CustomCommandPage({.apiConfig = m_services.apiConfig,
                                        .configFiles = m_services.configFiles,
                                        .config = m_services.config,
                                        .root = &m_root},
                                       m_content);
      m_content->layout()->addWidget(m_custom);
    }
    m_custom->show();
    return;
  }
  if (!config) return;
  const QString title = translateOrKey(m_root.get<LanguageProvider>(), json::stringOr(*entry, "title"));
  // Only a whole number counts as an id: 12 gives 12, while "12", 12.5 or a missing field gives
  // nullopt. The type is tested first because get<qint64>() would throw on the string and cut 12.5
  // down to 12.
  const std::optional<qint64> id = entry->contains("id") && (*entry)["id"].is_number_integer()
                                       ? std::optional<qint64>((*entry)["id"].get<qint64>())
                                       : std::nullopt;
  if (m_page) {
    m_page->setPage(title, id);
    return;
  }
  m_page = new BaseConfigPage(m_services, title, id, m_content);
  m_content->layout()->addWidget(m_page);
  m_page->show();
}

// Returns before the saving is done. Without a device provider, or outside configuration-file
// mode, the owner's onSave takes over and the tool row is not refreshed from here.
void ConfigurationModPage::save() {
  CurrentDeviceProvider* devices = m_root.get<CurrentDeviceProvider>();
  if (!devices || !devices->isConfigFileMode()) {
    if (m_callbacks.onSave) m_callbacks.onSave();
    return;
  }
  // Named, not a temporary: GCC 12 destroys a temporary handed to a coroutine's by-value parameter twice.
  const QPointer<ConfigurationModPage> self(this);
  if (m_page) {
    BaseConfigPageState* state = m_page->state();
    QCoro::Task<void> saving = state->saveCurrentConfigToFile(false);
    detachTask(state, "BaseConfigPageState::saveCurrentConfigToFile", saveThenRefresh(self, std::move(saving)));
    return;
  }
  QCoro::Task<void> publishing = m_state->publish();
  detachTask(m_state, "ConfigurationModPageState::publish", saveThenRefresh(self, std::move(publishing)));
}

// Static, with the guarded pointer in the coroutine's own frame, because the page may be deleted
// while the save is suspended. A save that throws does so again at the co_await, and then neither
// refresh runs.
QCoro::Task<void> ConfigurationModPage::saveThenRefresh(QPointer<ConfigurationModPage> self, QCoro::Task<void> save) {
  co_await std::move(save);
  if (!self) co_return;
  self->refreshToolRow();
  self->m_state->readUnshownCommands();
}

void ConfigurationModPage::refreshToolRow() {
  QWidget* old = m_toolRow;
  m_buttons.clear();
  m_toolRow = buildToolRow();
  // The old row may hold the button whose press is still being handled.
  delete layout()->replaceWidget(old, m_toolRow);
  m_toolRow->show();
  old->hide();
  old->deleteLater();
}

// With nothing to ask, onBack runs without any suspension here. When the question is asked, the
// file's changes are discarded before the owner is told, and a refusal leaves page and changes as
// they were.
QCoro::Task<void> ConfigurationModPage::leave() {
  QPointer<ConfigurationModPage> self(this);
  if (m_state->leaveNeedsQuestion()) {
    const bool confirmed = co_await DiscardChangesDialog::ask(&m_root, this);
    // The page can be deleted while the dialog is open, so self is tested before any member is
    // touched again.
    if (!self || !confirmed) co_return;
    m_state->discardFile();
  }
  // Kept last because the owner may drop this page in answer.
  if (m_callbacks.onBack) m_callbacks.onBack();
}
