/*
 * Shows one configuration file as a table row and turns mouse, keyboard and menu input into
 * callbacks. Data runs in a circle: an event calls a callback in m_params, the owner answers with
 * setParams, and redraw brings the widgets in line with the new values. Hover and edit mode are
 * therefore read from m_params, not from the widgets. The constructor builds the tag and both
 * menus once, and redraw leaves their contents alone. Only the click timer and two flags, for
 * double clicks and for redraws in progress, belong to the row itself.
 */
#include "ui/files/configuration_list_item.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStackedLayout>

#include "core/api/root_text.h"
#include "core/app/windows_tools.h"
#include "core/files/configuration_file_listing.h"
#include "ui/files/elided_label.h"
#include "ui/files/files_icon.h"
#include "ui/kit/common_button.h"
#include "ui/kit/held_call.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"

namespace {
// Maps a menu key to its text key, so "open" is looked up as "gui_open". A key missing from the
// table is passed to rootText unchanged.
QString menuText(AppRoot* root, const QString& key) {
  static const QHash<QString, QString> texts{{"bluetooth", "gui_bluetoothConnection"},
                                             {"serial", "gui_serialPortConnection"},
                                             {"open", "gui_open"},
                                             {"download", "gui_download"},
                                             {"delete", "gui_delete"},
                                             {"open_file_location", "gui_openFileLocation"},
                                             {"upload_cloud", "gui_uploadToCloud"},
                                             {"rename", "gui_rename"}};
  return rootText(root, texts.value(key, key));
}

// Pairs each label with its key; the key is what comes back, as a QVariant, when the entry is
// chosen.
QList<CommonButtonMenuEntry> menuEntries(AppRoot* root, const QStringList& keys) {
  QList<CommonButtonMenuEntry> entries;
  for (const QString& key : keys) entries.append({menuText(root, key), key});
  return entries;
}

QLabel* elidedLabel(QWidget* parent) {
  auto* label = new ElidedLabel(parent);
  label->setFont(kitFont(14));
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  return label;
}

// The cast is unchecked, so the label has to be one made by elidedLabel.
void setElided(QLabel* label, const QString& text) { static_cast<ElidedLabel*>(label)->setFullText(text); }
}  // namespace

ConfigurationListItem::ConfigurationListItem(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)) {
  setObjectName(QStringLiteral("configurationListItem"));
  setFixedHeight(kHeight);
  setMouseTracking(true);
  const bool cloud = m_params.configFile.isCloud;
  m_moreKeys = file_listing::moreMenuKeys(cloud, m_params.offlineMode, m_params.debugMode);

  auto* row = new QHBoxLayout(this);
  // The bottom margin of 1 keeps the children off the separator line that paintEvent draws there.
  row->setContentsMargins(16, 0, 16, 1);
  row->setSpacing(0);

  m_nameArea = new QWidget(this);
  auto* nameRow = new QHBoxLayout(m_nameArea);
  nameRow->setContentsMargins(0, 0, 8, 0);
  nameRow->setSpacing(8);
  auto* icon = new QLabel(m_nameArea);
  icon->setPixmap(filesIcon(QStringLiteral("assets/icon_settingfile@2x.png"), QSize(20, 20)));
  icon->setFixedSize(20, 20);
  nameRow->addWidget(icon);
  auto* stackHost = new QWidget(m_nameArea);
  // Page 0 is the name with its tag, page 1 the rename field; redraw switches between them by
  // these numbers, so the order of the addWidget calls matters.
  m_nameStack = new QStackedLayout(stackHost);
  m_nameFace = new QWidget(stackHost);
  m_nameFace->setCursor(Qt::PointingHandCursor);
  // Clicks on the name are handled in eventFilter, which has to tell a single click from a double
  // one.
  m_nameFace->installEventFilter(this);
  auto* face = new QHBoxLayout(m_nameFace);
  face->setContentsMargins(0, 0, 0, 0);
  face->setSpacing(6);
  m_name = elidedLabel(m_nameFace);
  m_name->setObjectName(QStringLiteral("configurationName"));
  face->addWidget(m_name, 0);
  m_tag = new QLabel(rootText(m_params.root, cloud ? QStringLiteral("gui_cloudSpace") : QStringLiteral("gui_local")),
                     m_nameFace);
  m_tag->setFont(kitFont(12));
  m_tag->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 3px; padding: 1px 6px; }")
                           .arg(kit_palette::css(cloud ? kit_palette::highlight : kit_palette::tagText),
                                kit_palette::css(cloud ? kit_palette::highlightFill : kit_palette::fill)));
  m_tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  face->addWidget(m_tag, 0, Qt::AlignVCenter);
  face->addStretch(1);
  m_nameStack->addWidget(m_nameFace);
  m_nameField = new QLineEdit(stackHost);
  m_nameField->setObjectName(QStringLiteral("renameField"));
  m_nameField->setFixedSize(200, 32);
  m_nameField->setFont(kitFont(14));
  m_nameField->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 0 6px; }")
                                 .arg(kit_palette::css(kit_palette::brand)));
  m_nameField->installEventFilter(this);
  // textEdited reports typing only. The setText in redraw does not raise it, so a text coming in
  // through setParams is not sent back out.
  connect(m_nameField, &QLineEdit::textEdited, this,
          [this](const QString& text) { heldCall(m_params.onFileNameChanged, text); });
  connect(m_nameField, &QLineEdit::returnPressed, this, [this] { heldCall(m_params.onSaveFileName); });
  // The host fills the stack page, and its stretch keeps the fixed-width field at the left edge.
  auto* fieldHost = new QWidget(stackHost);
  auto* fieldRow = new QHBoxLayout(fieldHost);
  fieldRow->setContentsMargins(0, 0, 0, 0);
  fieldRow->addWidget(m_nameField);
  fieldRow->addStretch(1);
  m_nameStack->addWidget(fieldHost);
  nameRow->addWidget(stackHost, 1);
  // Name, model and date share the free width 2 : 1 : 1. In a row 800 wide, 32 go to the margins
  // and 136 to the buttons; the remaining 632 split into 316, 158 and 158.
  row->addWidget(m_nameArea, 2);

  // The shares of the width hold whatever the texts are, so the columns line up with the headings.
  m_nameArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  m_model = elidedLabel(this);
  m_model->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(m_model, 1);
  m_date = elidedLabel(this);
  m_date->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(m_date, 1);

  auto* buttons = new QWidget(this);
  // The width is fixed so that the columns stay put when the apply button appears or disappears;
  // the leading stretch keeps the buttons at the right.
  buttons->setFixedWidth(kButtonsWidth);
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->setSpacing(12);
  buttonRow->addStretch(1);
  CommonButton::Options apply = CommonButton::toolbar(rootText(m_params.root, QStringLiteral("gui_apply")));
  apply.icon = QIcon(filesIcon(QStringLiteral("assets/icon_apply@2x.png"), QSize(16, 16), kit_palette::primary));
  apply.menuItems = menuEntries(m_params.root, file_listing::applyMenuKeys());
  // The handlers capture the row and look into m_params when called, so callbacks replaced by
  // setParams take effect without rebuilding the button.
  apply.onMenuItemSelected = [this](const QVariant& key) { heldCall(m_params.onMenuSelected, key.toString()); };
  apply.onMenuOpened = [this] { heldCall(m_params.onMenuOpened); };
  apply.onMenuCanceled = [this] { heldCall(m_params.onMenuCanceled); };
  m_apply = new CommonButton(apply, buttons);
  m_apply->setObjectName(QStringLiteral("applyButton"));
  m_apply->setFixedHeight(28);
  buttonRow->addWidget(m_apply);
  CommonButton::Options more = CommonButton::toolbar(QString());
  more.icon = QIcon(filesIcon(QStringLiteral("assets/icon_more@2x.png"), QSize(16, 16)));
  more.contentInsets = QMarginsF(6, 5, 6, 5);
  more.menuItems = menuEntries(m_params.root, m_moreKeys);
  // Unlike the apply menu, this one goes through onMoreChosen, since the row carries out some of
  // its entries itself.
  more.onMenuItemSelected = [this](const QVariant& key) { onMoreChosen(key.toString()); };
  more.onMenuOpened = apply.onMenuOpened;
  more.onMenuCanceled = apply.onMenuCanceled;
  m_more = new CommonButton(more, buttons);
  m_more->setObjectName(QStringLiteral("moreButton"));
  m_more->setFixedHeight(28);
  buttonRow->addWidget(m_more);
  row->addWidget(buttons, 0);

  m_clickTimer.setSingleShot(true);
  // Opening the file happens here, once the double-click time has run out with no second click,
  // and not in the release handler.
  connect(&m_clickTimer, &QTimer::timeout, this, [this] { heldCall(m_params.onOpenModConfig, m_params.configFile); });
  // The name, model and date labels have no text until this first redraw.
  redraw();
}

void ConfigurationListItem::setParams(Params params) {
  // Has to be read before the move, because isEditMode looks at m_params. Comparing old with new
  // limits the focus call to the moment editing begins; later updates during the same edit leave
  // the focus alone.
  const bool wasEditing = isEditMode();
  m_params = std::move(params);
  redraw();
  if (!wasEditing && isEditMode()) {
    // The field takes the focus once it is on screen.
    QTimer::singleShot(100, m_nameField, [field = m_nameField] { field->setFocus(Qt::OtherFocusReason); });
  }
}

void ConfigurationListItem::onMoreChosen(const QString& key) {
  // The page hears of every choice first; two entries are the row's own. The page may hand the row new
  // parameters meanwhile: the row acts on those it had when the entry was chosen.
  const Params params = m_params;
  // Called from the local copy, so a setParams made inside the callback cannot replace the
  // function while it runs or change the file and index used below.
  if (params.onMenuSelected) params.onMenuSelected(key);
  if (key == QLatin1String("open_file_location")) {
    // A null windowsTools falls back to the platform's own.
    WindowsTools& tools = params.windowsTools ? *params.windowsTools : WindowsTools::platform();
    tools.revealInFileManager(QFileInfo(params.configFile.path).absoluteFilePath());
  } else if (key == QLatin1String("rename")) {
    if (params.onStartEdit) params.onStartEdit(params.index);
  }
}

void ConfigurationListItem::redraw() {
  // Marks the row as redrawing until the function returns. The rollback restores the earlier value
  // rather than plain false, so a nested redraw does not lift the outer one's mark.
  const QScopedValueRollback<bool> redrawing(m_redrawing, true);
  const bool hovered = isHovered();
  const bool editing = isEditMode();
  m_nameStack->setCurrentIndex(editing ? 1 : 0);
  // setText moves the cursor to the end of the field. Skipping it when the text is already equal
  // lets the user type in the middle of a name while the owner hands each edit back.
  if (editing && m_nameField->text() != m_params.fileNameText) m_nameField->setText(m_params.fileNameText);
  QPalette namePalette = m_name->palette();
  namePalette.setColor(QPalette::WindowText, hovered ? kit_palette::brand : kit_palette::text);
  m_name->setPalette(namePalette);
  setElided(m_name, file_listing::displayName(m_params.configFile));
  setElided(m_model, m_params.configFile.modelCode);
  setElided(m_date, m_params.configFile.lastModified);
  // The second condition keeps the button in place while the row's menu is open, even if the mouse
  // has left the row. An empty menuIndex equals no index, so it hides nothing and shows nothing by
  // itself.
  m_apply->setVisible(hovered || m_params.menuIndex == m_params.index);
  // The background depends on hover, which no child widget repaints.
  update();
}

// Qt sends a row enter and leave events at once when its apply button appears or goes under the mouse: those
// echoes of the row's own redraw are not passed on, or the page would draw the row again from inside its drawing.
void ConfigurationListItem::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (!m_redrawing) heldCall(m_params.onHover, m_params.index);
}

void ConfigurationListItem::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (!m_redrawing) heldCall(m_params.onExit);
}

void ConfigurationListItem::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The highlight follows hoveredIndex, so it changes when the owner answers onHover or onExit,
  // not at the mouse event itself.
  painter.fillRect(rect(), isHovered() ? kit_palette::ground : kit_palette::surface);
  // The last pixel row, y = 47 at the fixed height of 48.
  painter.fillRect(QRect(0, height() - 1, width(), 1), kit_palette::border);
}

// A double click arrives as press, release, double click, release. The first release starts the
// timer, the double click stops it and sets m_afterDoubleClick, and the last release only clears
// that flag; the file is not opened and editing starts instead.
bool ConfigurationListItem::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_nameFace) {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      // The release that ends a double click is no click of its own.
      if (!m_afterDoubleClick && !m_clickTimer.isActive()) m_clickTimer.start(QApplication::doubleClickInterval());
      m_afterDoubleClick = false;
      return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
      m_clickTimer.stop();
      m_afterDoubleClick = true;
      // The row does not switch to the field by itself; it waits for setParams to bring the
      // editing state.
      heldCall(m_params.onStartEdit, m_params.index);
      return true;
    }
  } else if (watched == m_nameField && event->type() == QEvent::FocusOut && isEditMode()) {
    // Reported only while the row is in edit mode. When setParams ends the edit, m_params is
    // replaced before redraw hides the field, so the focus lost through that hiding is not
    // reported.
    heldCall(m_params.onEditFocusLost);
  }
  // The focus event is passed on, since the field needs it for its own handling.
  return QWidget::eventFilter(watched, event);
}
