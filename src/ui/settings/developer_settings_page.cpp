/*
 * Shows a form for developer settings whose values are held by a state object. Every edit copies
 * all inputs into the state, and the state answers with two signals: one redraws the loading view
 * and version lines, the other refills the inputs. Refilling is kept from counting as an edit, so
 * the two directions do not feed each other. Save and reset run as detached coroutines that check
 * after waiting whether the page still exists. Links to further pages go to the nearest navigator
 * among the parents.
 */
#include "ui/settings/developer_settings_page.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "core/app/app_root.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_wait.h"
#include "ui/kit/kit_button.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/kit_scroll.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/snack_bar.h"
#include "ui/kit/text_style.h"
#include "ui/kit/title_bar_button.h"
#include "ui/settings/update_settings_page.h"
#include "ui/shell/lab_multi_window_page.h"
#include "ui/shell/navigator.h"

namespace {
// An on/off switch: a rounded track with a white knob, blue when on.
class OnOffSwitch : public KitButton {
 public:
  explicit OnOffSwitch(QWidget* parent) : KitButton(parent) {
    // Makes a click flip the checked state and emit toggled, which the page listens to.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
  }
  QSize sizeHint() const override { return QSize(40, 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? kit_palette::primary : kit_palette::outline);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double knob = track.height() - 4;
    // At the hinted 40 by 22 the track spans x 1 to 39 and is 20 high, so the knob is 16 wide. It
    // starts at x 3 when off and at 39 - 16 - 2 = 21 when on, leaving 2 pixels either way.
    const double left = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    p.setBrush(kit_palette::surface);
    p.drawEllipse(QRectF(left, track.top() + 2, knob, knob));
    if (hasKeyboardFocus()) {
      p.setPen(QPen(kit_palette::focusRing, 2));
      p.setBrush(Qt::NoBrush);
      // The ring is one pixel larger than the track on each side, and its radius grows by the same
      // pixel to keep the curves parallel.
      p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
    }
  }
};

// A text that acts as a link (the version line, the section header).
class TextLink : public KitButton {
 public:
  TextLink(const QString& text, TextStyle style, QWidget* parent) : KitButton(parent), m_style(std::move(style)) {
    setText(text);
    // sizeHint measures with the widget's font while paintEvent draws with the style's, so both
    // have to be the same.
    setFont(m_style.font);
    setCursor(Qt::PointingHandCursor);
  }
  QSize sizeHint() const override {
    return QSize(fontMetrics().horizontalAdvance(text()) + 4, fontMetrics().height() + 6);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(m_style.font);
    // The darker colour is the only sign of hover and keyboard focus, as no underline or ring is
    // drawn.
    p.setPen(isHovered() || hasKeyboardFocus() ? m_style.color.darker(120) : m_style.color);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  TextStyle m_style;
};

// Appends the caption and then the input to the column, so the order of the calls is the order on
// screen. The input is returned for the page to read and fill.
QLineEdit* textField(const QString& label, const char* name, QWidget* parent, QVBoxLayout* column) {
  column->addWidget(TextStyle::fieldName().label(label, parent));
  QLineEdit* field = SettingsPanel::textInput(QString::fromLatin1(name), parent);
  column->addWidget(field);
  return field;
}

KitButton* switchRow(const QString& label, const char* name, QWidget* parent, QVBoxLayout* column) {
  auto* row = new QHBoxLayout;
  row->addWidget(TextStyle::body().label(label, parent), 1);
  auto* toggle = new OnOffSwitch(parent);
  toggle->setObjectName(QString::fromLatin1(name));
  // The caption is a separate label and the switch has no text of its own, so assistive tools need
  // the name set here.
  toggle->setAccessibleName(label);
  row->addWidget(toggle);
  column->addLayout(row);
  return toggle;
}

// The button is neither placed nor given an action here; the caller adds it to a layout and sets
// onPressed through its options.
CommonButton* wideButton(const QString& text, const char* name, QWidget* parent) {
  auto* button = new CommonButton(CommonButton::primary(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFixedHeight(44);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return button;
}

// The cast drops the fraction instead of rounding: 2879.9 becomes 2879.
QString whole(double value) { return QString::number(static_cast<qint64>(value)); }
}  // namespace

// confirmReset may be empty; reset then asks with its own message box. The widgets are built
// first, then the state, then the connections, and last comes the first fill, which needs all of
// them.
DeveloperSettingsPage::DeveloperSettingsPage(const AppServices& services,
                                             DeveloperSettingsPageState::Question confirmReset, QWidget* parent)
    : SettingsPanel(QStringLiteral("Developer Settings"), parent),
      m_services(services),
      m_confirmReset(std::move(confirmReset)) {
  setObjectName(QStringLiteral("developerSettingsPage"));
  TitleBarButton* resetButton = iconButton(QStringLiteral(":/connection/icons/refresh.svg"), this);
  resetButton->setObjectName(QStringLiteral("resetButton"));
  resetButton->setToolTip(rootText(m_services.root, QStringLiteral("gui_resetToDefaults")));
  addAction(resetButton);
  // A slot cannot await, so the coroutine is started and handed to detachTask.
  connect(resetButton, &TitleBarButton::clicked, this,
          [this] { detachTask(this, "DeveloperSettingsPage::reset", reset()); });

  auto* stackHost = new QWidget(this);
  m_stack = new QStackedLayout(stackHost);
  m_spinnerPage = new QWidget(stackHost);
  auto* spinnerColumn = new QVBoxLayout(m_spinnerPage);
  auto* spinner = new LoadingSpinner(36, kit_palette::brand, m_spinnerPage);
  spinner->setObjectName(QStringLiteral("loadingSpinner"));
  spinnerColumn->addWidget(spinner, 0, Qt::AlignCenter);
  // The spinner is page 0 of the stack and the scrolling form, added further down, is page 1.
  // render picks the form by that index, so the order must stay.
  m_stack->addWidget(m_spinnerPage);

  auto* scroll = new QScrollArea(stackHost);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(kitTransparentScrollAreaStyle());
  m_content = new QWidget;
  auto* column = new QVBoxLayout(m_content);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(8);
  m_baseUrl = textField(QStringLiteral("Base URL"), "baseUrlField", m_content, column);
  m_apiPrefix = textField(QStringLiteral("API Prefix"), "apiPrefixField", m_content, column);
  m_connectTimeout = textField(QStringLiteral("Connect Timeout (ms)"), "connectTimeoutField", m_content, column);
  m_receiveTimeout = textField(QStringLiteral("Receive Timeout (ms)"), "receiveTimeoutField", m_content, column);
  column->addSpacing(4);
  m_logging = switchRow(QStringLiteral("Enable Logging"), "enableLoggingSwitch", m_content, column);
  m_debug = switchRow(QStringLiteral("Enable Debug"), "enableDebugSwitch", m_content, column);
  m_offline = switchRow(QStringLiteral("Offline Mode"), "offlineModeSwitch", m_content, column);
  column->addSpacing(8);
  CommonButton* saveButton = wideButton(QStringLiteral("Save Settings"), "saveButton", m_content);
  column->addWidget(saveButton);
  CommonButton* labButton =
      wideButton(rootText(m_services.root, QStringLiteral("gui_labFeatures")), "labButton", m_content);
  column->addWidget(labButton);

  m_screenHeader = new TextLink(QStringLiteral("▸ Screen Information"), TextStyle::fieldName(), m_content);
  m_screenHeader->setObjectName(QStringLiteral("screenInformationHeader"));
  column->addWidget(m_screenHeader);
  m_screenBody = new QWidget(m_content);
  auto* screenColumn = new QVBoxLayout(m_screenBody);
  screenColumn->setContentsMargins(12, 0, 0, 0);
  m_screenText = TextStyle::caption(kit_palette::icon).label(QString(), m_screenBody, kLeftLines);
  m_screenText->setObjectName(QStringLiteral("screenInformation"));
  screenColumn->addWidget(m_screenText);
  // Starts closed, in step with the right-pointing arrow in the header's text.
  m_screenBody->hide();
  column->addWidget(m_screenBody);

  m_version = new TextLink(QString(), TextStyle::of(12, QFont::Normal, kit_palette::brand), m_content);
  m_version->setObjectName(QStringLiteral("versionLine"));
  column->addWidget(m_version, 0, Qt::AlignLeft);
  m_updateTime = TextStyle::caption().label(QString(), m_content);
  m_updateTime->setObjectName(QStringLiteral("updateTimeLine"));
  column->addWidget(m_updateTime);
  column->addStretch(1);
  scroll->setWidget(m_content);
  m_stack->addWidget(scroll);
  body()->addWidget(stackHost, 1);

  // Owned by the page, and created after the inputs that its signals will update.
  m_state = new DeveloperSettingsPageState(m_services, this);
  for (QLineEdit* field : {m_baseUrl, m_apiPrefix, m_connectTimeout, m_receiveTimeout}) {
    // textEdited reports typing but not setText, so refillInputs can write these fields without
    // setting off editFields.
    connect(field, &QLineEdit::textEdited, this, &DeveloperSettingsPage::editFields);
  }
  for (KitButton* toggle : {m_logging, m_debug, m_offline}) {
    // Unlike textEdited, toggled also fires when the code sets the value, which is why
    // refillInputs blocks the switches' signals.
    connect(toggle, &KitButton::toggled, this, &DeveloperSettingsPage::editFields);
  }
  CommonButton::Options save = saveButton->options();
  // The local options variable hides the method of the same name, hence this->save(). Changing a
  // copy of the button's options keeps its text and style.
  save.onPressed = [this] { detachTask(this, "DeveloperSettingsPage::save", this->save()); };
  saveButton->setOptions(save);
  CommonButton::Options lab = labButton->options();
  // A new page is made for each press; openRoute takes charge of it and deletes it if it finds no
  // navigator.
  lab.onPressed = [this] { openRoute(new LabMultiWindowPage(m_services)); };
  labButton->setOptions(lab);
  connect(m_screenHeader, &KitButton::clicked, this, &DeveloperSettingsPage::toggleScreenInformation);
  // updateConfig is dereferenced at the moment of the click, so it must be set by then.
  connect(m_version, &KitButton::clicked, this,
          [this] { openRoute(new UpdateSettingsPage(*m_services.updateConfig)); });
  connect(m_state, &DeveloperSettingsPageState::changed, this, &DeveloperSettingsPage::render);
  connect(m_state, &DeveloperSettingsPageState::fieldsRefilled, this, &DeveloperSettingsPage::refillInputs);
  // The connections bring later changes only, so the present values and view are fetched once by
  // hand.
  refillInputs();
  render();
}

// Leaves the inputs alone, so a state change while the user types neither replaces the text nor
// moves the cursor.
void DeveloperSettingsPage::render() {
  m_stack->setCurrentWidget(m_state->isLoading() ? m_spinnerPage : m_stack->widget(1));
  // Until the package information has arrived, both version lines stay hidden.
  const bool known = m_state->packageInfo().has_value();
  m_version->setText(m_state->versionText());
  m_version->setVisible(known);
  m_updateTime->setText(m_state->updateTimeText());
  m_updateTime->setVisible(known);
}

void DeveloperSettingsPage::refillInputs() {
  const DeveloperSettingsPageState::Fields& fields = m_state->fields();
  m_baseUrl->setText(fields.baseUrl);
  m_apiPrefix->setText(fields.apiPrefix);
  m_connectTimeout->setText(fields.connectTimeout);
  m_receiveTimeout->setText(fields.receiveTimeout);
  // Without the blockers the first setChecked could call editFields, which would send the state
  // one new switch value together with the old values of the other two. They last until the end of
  // the method.
  const QSignalBlocker logging(m_logging), debug(m_debug), offline(m_offline);
  m_logging->setChecked(fields.enableLogging);
  m_debug->setChecked(fields.enableDebug);
  m_offline->setChecked(fields.offlineMode);
}

void DeveloperSettingsPage::editFields() {
  // The values are matched by position, so this order has to follow the members of Fields. The
  // timeouts are passed on as typed, without parsing.
  m_state->setFields({m_baseUrl->text(), m_apiPrefix->text(), m_connectTimeout->text(), m_receiveTimeout->text(),
                      m_logging->isChecked(), m_debug->isChecked(), m_offline->isChecked()});
}

QCoro::Task<void> DeveloperSettingsPage::save() {
  // The page can be destroyed while the coroutine waits. The guarded pointer must be taken before
  // co_await and checked before any member is touched afterwards.
  QPointer<DeveloperSettingsPage> self(this);
  const DeveloperSettingsPageState::Outcome outcome = co_await m_state->_saveSettings();
  if (!self) co_return;
  // Shown on the window because the page closes on the next line; reset shows its message on the
  // page, which stays open.
  SnackBar::showMessage(window(), outcome.message, outcome.failed ? SnackBar::Tone::error : SnackBar::Tone::plain);
  close();
}

QCoro::Task<void> DeveloperSettingsPage::reset() {
  QPointer<DeveloperSettingsPage> self(this);
  const QPointer<QWidget> window = this->window();
  // A copy held by the coroutine, so the question outlasts the page if that goes away during the
  // wait.
  DeveloperSettingsPageState::Question ask = m_confirmReset;
  // The fallback captures guarded pointers instead of this, so it does not depend on the page.
  // They are read when the question is asked, and a window that has gone by then gives a dialog
  // without a parent.
  if (!ask)
    ask = [window, root = QPointer<AppRoot>(m_services.root)]() -> QCoro::Task<bool> { return askReset(window, root); };
  const std::optional<DeveloperSettingsPageState::Outcome> outcome = co_await m_state->_resetSettings(ask);
  // An empty outcome ends the reset without a message.
  if (!self || !outcome) co_return;
  SnackBar::showMessage(this, outcome->message, outcome->failed ? SnackBar::Tone::error : SnackBar::Tone::plain);
}

// Returns true only for the confirm button. The answer starts as false, so closing the dialog in
// another way counts as a refusal.
QCoro::Task<bool> DeveloperSettingsPage::askReset(QWidget* parent, AppRoot* root) {
  auto* box =
      new QMessageBox(QMessageBox::Question, rootText(root, QStringLiteral("gui_resetSettings")),
                      rootText(root, QStringLiteral("gui_resetSettingsQuestion")), QMessageBox::NoButton, parent);
  box->setObjectName(QStringLiteral("resetSettingsDialog"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->addButton(rootText(root, QStringLiteral("gui_cancel")), QMessageBox::NoRole);
  QPushButton* yes = box->addButton(rootText(root, QStringLiteral("gui_confirm")), QMessageBox::YesRole);
  bool confirmed = false;
  // Compares button pointers because the labels depend on the language. The captured reference
  // points into the suspended coroutine, which stays in place while the dialog is waited for.
  QObject::connect(box, &QMessageBox::buttonClicked, box,
                   [yes, &confirmed](QAbstractButton* clicked) { confirmed = clicked == yes; });
  co_await dialog_wait::openAndWait(box);
  // The box deletes itself on closing, so the answer is read from the local variable and not from
  // the box.
  co_return confirmed;
}

void DeveloperSettingsPage::toggleScreenInformation() {
  // The body's visibility is the record of whether the section is open; the header's arrow is set
  // to match it.
  const bool open = !m_screenBody->isVisible();
  m_screenHeader->setText(open ? QStringLiteral("▾ Screen Information") : QStringLiteral("▸ Screen Information"));
  // Asked anew each time the section opens.
  if (open) m_screenText->setText(screenLines().join(QLatin1Char('\n')));
  m_screenBody->setVisible(open);
  m_screenHeader->update();
}

QStringList DeveloperSettingsPage::screenLines() {
  QStringList lines;
  const auto size = [](const QScreen* screen) {
    // Qt gives screen geometry in logical pixels, so it is multiplied by the scale factor:
    // 1536x864 at 1.25 is listed as 1920x1080.
    const QSizeF physical = QSizeF(screen->geometry().size()) * screen->devicePixelRatio();
    return whole(physical.width()) + QLatin1Char('x') + whole(physical.height());
  };
  // Qt returns null when there is no screen, and the two primary lines are then left out.
  // Otherwise the primary screen appears again in the numbered list below, which counts from 0.
  if (const QScreen* primary = QGuiApplication::primaryScreen()) {
    lines << QStringLiteral("Primary Display: ") + size(primary)
          << QStringLiteral("Scale Factor: ") + QString::number(primary->devicePixelRatio());
  }
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (qsizetype i = 0; i < screens.size(); ++i) {
    lines << QStringLiteral("Display ") + QString::number(i) + QStringLiteral(": ") + size(screens[i])
          << QStringLiteral("Scale Factor: ") + QString::number(screens[i]->devicePixelRatio());
  }
  // The position is in logical coordinates and is not scaled, unlike the screen sizes above.
  const QPoint cursor = QCursor::pos();
  lines << QStringLiteral("Cursor Position: (") + QString::number(cursor.x()) + QStringLiteral(", ") +
               QString::number(cursor.y()) + QLatin1Char(')');
  return lines;
}

// Takes ownership of page: the nearest Navigator above this widget receives it, and without one it
// is deleted at the end. Callers must not use the pointer afterwards.
void DeveloperSettingsPage::openRoute(QWidget* page) {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(w)) {
      navigator->pushPage(page);
      return;
    }
  }
  delete page;
}
