/*
 * Shows the state of an UpdateViewModel and passes the user's input back to it. The constructor
 * builds the controls first, then makes the model, connects both directions and renders once; from
 * then on the model's changed signal runs render(). That copies the state into the controls and
 * turns it into an UpdateCard for showCard(), which either moves the progress bar of the present
 * card or replaces the card with a new one from buildCard(). The card's button acts on
 * m_shownCard, the card last shown.
 */
#include "ui/settings/update_settings_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/app/detached_task.h"
#include "core/update/update_view_model.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/kit_scroll.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/snack_bar.h"
#include "ui/kit/text_style.h"
#include "ui/kit/toggle_switch.h"

namespace {
// The positions must match the switch's items, Stable then Beta: the index is turned into a name
// when the user switches and the name into an index in render().
const QStringList kChannels{QStringLiteral("stable"), QStringLiteral("beta")};

// A card: a white box with a coloured border.
class CardFrame : public QWidget {
 public:
  CardFrame(QColor border, QWidget* parent) : QWidget(parent), m_border(border) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_border, 1.5));
    p.setBrush(kit_palette::surface);
    // The 1.5 px pen reaches 0.75 px to each side of its path. With the path 1 px inside, the
    // border covers 0.25 to 1.75 px from the edge, so none of it is cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
  }

 private:
  QColor m_border;
};

// The download's share as a thin bar.
class ProgressLine : public QWidget {
 public:
  ProgressLine(QColor colour, QWidget* parent) : QWidget(parent), m_colour(colour) { setFixedHeight(6); }
  void setValue(double value) {
    // A share outside 0 to 1 would draw the bar past its ground or with a negative width; 1.2 is
    // kept as 1. On a 400 px line a value of 0.25 fills 100 px.
    m_value = std::clamp(value, 0.0, 1.0);
    update();
  }
  double value() const { return m_value; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kit_palette::fill);
    p.drawRoundedRect(QRectF(rect()), 3, 3);
    p.setBrush(m_colour);
    p.drawRoundedRect(QRectF(0, 0, width() * m_value, height()), 3, 3);
  }

 private:
  QColor m_colour;
  double m_value = 0;
};

// A small filled badge with white text.
QLabel* badge(const QString& text, const QColor& colour, QWidget* parent) {
  QLabel* label =
      TextStyle::of(11, QFont::Bold, kit_palette::onAccent).label(text, parent, {.alignment = Qt::AlignCenter});
  label->setContentsMargins(6, 1, 6, 1);
  label->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(kit_palette::css(colour)));
  return label;
}

// Derives the hover and pressed shades from the one colour: lighter(110) multiplies its HSV value
// by 1.1 and darker(110) divides it by 1.1, so a value of 200 becomes 220 under the mouse and
// about 182 while pressed.
CommonButton::Options filled(const QString& text, const QColor& colour) {
  CommonButton::Options options = CommonButton::primary(text);
  options.backgroundColor = colour;
  options.hoverBackgroundColor = colour.lighter(110);
  options.pressedBackgroundColor = colour.darker(110);
  options.borderSide = {colour, 0};
  return options;
}

// The card's button: grey while downloading, green to install, red for a required update, else blue.
CommonButton::Options cardButtonOptions(const UpdateCard& card) {
  // The order of the tests decides between overlapping states: a required update without an action
  // is grey rather than red, and one that can be installed is green. Red is left for a required
  // update with some other action.
  if (card.action == UpdateCard::Action::none) return filled(card.buttonLabel, kit_palette::disabledText);
  if (card.action == UpdateCard::Action::install) return filled(card.buttonLabel, kit_palette::success);
  return filled(card.buttonLabel, card.mandatory ? kit_palette::danger : kit_palette::brand);
}

// The same card apart from the download's share: only the bar and its text change.
bool sameButProgress(UpdateCard a, UpdateCard b) {
  // Both cards come by value, so the two fields can be blanked here without touching the caller's
  // cards. Cards at 0.41 and 0.42 then compare equal, while a new button label still makes them
  // differ and leads to a rebuild.
  a.progress = b.progress = 0;
  a.progressText = b.progressText = QString();
  return a == b;
}
}  // namespace

UpdateSettingsPage::UpdateSettingsPage(UpdateConfigManager& settings, WindowsTools& tools, QWidget* parent)
    : SettingsPanel(QStringLiteral("Update Settings"), parent) {
  setObjectName(QStringLiteral("updateSettingsPage"));

  auto* stackHost = new QWidget(this);
  m_stack = new QStackedLayout(stackHost);
  m_spinnerPage = new QWidget(stackHost);
  auto* spinnerColumn = new QVBoxLayout(m_spinnerPage);
  spinnerColumn->setContentsMargins(0, 32, 0, 0);
  auto* spinner = new LoadingSpinner(36, kit_palette::brand, m_spinnerPage);
  spinner->setObjectName(QStringLiteral("loadingSpinner"));
  spinnerColumn->addWidget(spinner, 0, Qt::AlignHCenter);
  spinnerColumn->addStretch(1);
  m_stack->addWidget(m_spinnerPage);

  m_scroll = new QScrollArea(stackHost);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(true);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setStyleSheet(kitTransparentScrollAreaStyle());
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(12);
  // A fixed place at the top of the column: showCard() swaps the card inside it without disturbing
  // the order of the controls below.
  m_cardHost = new QWidget(content);
  auto* cardLayout = new QVBoxLayout(m_cardHost);
  cardLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_cardHost);

  column->addWidget(TextStyle::fieldName().label(QStringLiteral("Update Feed URL"), content));
  m_feedField = textInput(QStringLiteral("feedUrlField"), content);
  column->addWidget(m_feedField);

  column->addWidget(TextStyle::fieldName().label(QStringLiteral("Update Channel"), content));
  ToggleSwitch::Options channelOptions;
  channelOptions.items = {{QStringLiteral("Stable")}, {QStringLiteral("Beta")}};
  // Made without a handler for now, because the handler needs m_model, which is created further
  // down; the same options are set again once onChanged is filled in.
  m_channel = new ToggleSwitch(channelOptions, content);
  m_channel->setObjectName(QStringLiteral("channelSwitch"));
  column->addWidget(m_channel, 0, Qt::AlignLeft);

  m_checkButton = new CommonButton(CommonButton::primary(QStringLiteral("Check for Updates Now")), content);
  m_checkButton->setObjectName(QStringLiteral("checkButton"));
  m_checkButton->setMinimumHeight(40);
  m_checkButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  column->addWidget(m_checkButton);
  m_saveButton = new CommonButton(CommonButton::neutral(QStringLiteral("Save Settings")), content);
  m_saveButton->setObjectName(QStringLiteral("saveButton"));
  m_saveButton->setMinimumHeight(40);
  m_saveButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  column->addWidget(m_saveButton);
  column->addStretch(1);
  m_scroll->setWidget(content);
  m_stack->addWidget(m_scroll);
  body()->addWidget(stackHost, 1);

  m_model = new UpdateViewModel(settings, tools, this);
  // textEdited is sent for the user's typing and not for setText(), so the text that render()
  // writes into the field does not come back to the model as an edit.
  connect(m_feedField, &QLineEdit::textEdited, m_model, &UpdateViewModel::updateFeedUrl);
  // value() gives a default string for an index outside the list, where operator[] would be
  // invalid.
  channelOptions.onChanged = [this](int index) { m_model->updateSelectedChannel(kChannels.value(index)); };
  m_channel->setOptions(channelOptions);
  CommonButton::Options check = m_checkButton->options();
  // A press handler cannot co_await, so the check is handed over as a detached task.
  check.onPressed = [this] { detachTask(m_model, "UpdateViewModel::checkForUpdates", m_model->checkForUpdates()); };
  m_checkButton->setOptions(check);
  CommonButton::Options save = m_saveButton->options();
  save.onPressed = [this] { m_model->saveSettings(); };
  m_saveButton->setOptions(save);
  connect(m_model, &UpdateViewModel::changed, this, &UpdateSettingsPage::render);
  // The first picture comes from this call, since anything the model changed in its constructor
  // happened before the signal was connected.
  render();
}

void UpdateSettingsPage::render() {
  const UpdateState& state = m_model->state();
  // The spinner hides the whole form, but the controls are still brought up to date below, so they
  // are current when the form comes back.
  m_stack->setCurrentWidget(state.isLoading ? m_spinnerPage : static_cast<QWidget*>(m_scroll));
  // setText() moves the cursor to the end. Skipping it for equal text lets the user type in the
  // middle of the address while changes are rendered.
  if (m_feedField->text() != state.feedUrl) m_feedField->setText(state.feedUrl);
  ToggleSwitch::Options channel = m_channel->options();
  // An unknown channel gives -1, which becomes 0 and shows Stable; "beta" gives 1. This affects
  // the switch alone and does not write the choice back to the model.
  channel.selectedIndex = std::max<int>(0, kChannels.indexOf(state.selectedChannel));
  m_channel->setOptions(channel);
  // A running download on either channel locks the switch, the check and saving, not just a
  // download on the selected one. The card's button follows its own buttonEnabled instead.
  const bool idle = !state.anyChannelDownloading();
  m_channel->setEnabled(idle);
  m_checkButton->setEnabled(idle);
  m_saveButton->setEnabled(idle);
  showCard(UpdateCard::forState(state));
}

void UpdateSettingsPage::showCard(const UpdateCard& card) {
  // m_cardShown marks that a card exists. Without it, a first card equal to the default-made
  // m_shownCard would take this branch while m_card is still null.
  if (m_cardShown && sameButProgress(card, m_shownCard)) {
    m_shownCard = card;
    if (auto* bar = m_card->findChild<QWidget*>(QStringLiteral("downloadProgress"))) {
      // ProgressLine has no Q_OBJECT, so qobject_cast is not available for it. The cast holds
      // because buildCard() gives this object name to a ProgressLine and nothing else; keep the
      // name and the type together.
      static_cast<ProgressLine*>(bar)->setValue(card.progress);
    }
    if (auto* text = m_card->findChild<QLabel*>(QStringLiteral("downloadProgressText"))) {
      text->setText(card.progressText);
    }
    return;
  }
  m_shownCard = card;
  m_cardShown = true;
  delete m_card;
  m_card = buildCard(card);
  m_cardHost->layout()->addWidget(m_card);
  // A child made after its parent is on screen starts hidden; this shows the new card at once.
  m_card->show();
}

QWidget* UpdateSettingsPage::buildCard(const UpdateCard& card) {
  // Green stays for the latest-version card. An error and a required update share the error
  // colour, and an optional update gets the brand colour.
  QColor border = kit_palette::success;
  if (card.kind == UpdateCard::Kind::error || (card.kind == UpdateCard::Kind::update && card.mandatory)) {
    border = kit_palette::error;
  } else if (card.kind == UpdateCard::Kind::update) {
    border = kit_palette::brand;
  }
  auto* frame = new CardFrame(border, m_cardHost);
  frame->setObjectName(QStringLiteral("updateCard"));
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(8);
  if (card.kind == UpdateCard::Kind::error) {
    QLabel* text = TextStyle::of(14, QFont::Bold, kit_palette::error).label(card.errorText, frame, kCentredLines);
    text->setObjectName(QStringLiteral("errorText"));
    column->addWidget(text);
    return frame;
  }
  if (card.kind == UpdateCard::Kind::latest) {
    QLabel* text = TextStyle::of(15, QFont::Bold, kit_palette::success)
                       .label(QStringLiteral("You are using the latest version"), frame, kCentredLines);
    text->setObjectName(QStringLiteral("latestText"));
    column->addWidget(text);
    return frame;
  }

  // The error and latest cards have returned with their single line, so everything from here on
  // belongs to an available update.
  auto* head = new QHBoxLayout;
  head->setSpacing(6);
  QLabel* version = TextStyle::of(15, QFont::Bold).label(card.versionLine, frame);
  version->setObjectName(QStringLiteral("versionLine"));
  head->addWidget(version);
  QLabel* channel =
      badge(card.channelBadge(), card.isStableChannel() ? kit_palette::success : kit_palette::warning, frame);
  channel->setObjectName(QStringLiteral("channelBadge"));
  head->addWidget(channel);
  if (card.mandatory) {
    QLabel* required = badge(QStringLiteral("Required"), kit_palette::danger, frame);
    required->setObjectName(QStringLiteral("requiredBadge"));
    head->addWidget(required);
  }
  head->addStretch(1);
  column->addLayout(head);
  column->addWidget(TextStyle::body(kit_palette::icon).label(card.dateLine, frame));
  column->addWidget(TextStyle::of(14, QFont::Bold).label(QStringLiteral("Changes:"), frame));
  for (const QString& change : card.changes) {
    QLabel* line = TextStyle::body().label(change, frame, kLeftLines);
    line->setObjectName(QStringLiteral("changeLine"));
    column->addWidget(line);
  }
  if (card.downloading) {
    auto* bar = new ProgressLine(card.mandatory ? kit_palette::danger : kit_palette::brand, frame);
    // showCard() finds the bar and the text below it by these object names. After a rename the
    // download would still run, but its progress on the card would stand still.
    bar->setObjectName(QStringLiteral("downloadProgress"));
    bar->setValue(card.progress);
    column->addWidget(bar);
    QLabel* text = TextStyle::caption(kit_palette::icon).label(card.progressText, frame);
    text->setObjectName(QStringLiteral("downloadProgressText"));
    column->addWidget(text);
  }
  if (card.hasButton) {
    auto* button = new CommonButton(cardButtonOptions(card), frame);
    button->setObjectName(QStringLiteral("cardButton"));
    button->setMinimumHeight(40);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setEnabled(card.buttonEnabled);
    CommonButton::Options options = button->options();
    // Captures the page and not the card, so a press uses the m_shownCard of that moment.
    options.onPressed = [this] { cardButtonPressed(); };
    button->setOptions(options);
    column->addWidget(button);
  }
  return frame;
}

// Does nothing for a card whose action is none.
void UpdateSettingsPage::cardButtonPressed() {
  // A copy, because a change signalled during the model's call runs render() and showCard(), which
  // overwrite m_shownCard while its url and checksum may still be in use.
  const UpdateCard card = m_shownCard;
  if (card.action == UpdateCard::Action::install) {
    // The start is refused where installers cannot run: the page says so and stays.
    const QString error = m_model->installUpdate();
    if (!error.isEmpty()) SnackBar::showMessage(this, error, SnackBar::Tone::error);
  } else if (card.action == UpdateCard::Action::download) {
    detachTask(m_model, "UpdateViewModel::startDownload", m_model->startDownload(card.url, card.checksum));
  }
}
