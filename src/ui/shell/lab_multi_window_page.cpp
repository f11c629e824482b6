/*
 * Shows a test page for the program's several windows: buttons that open the calculator and record
 * windows or send the language, and a list of the open windows. Clicks start coroutines as
 * detached tasks, and their failures are only written to the diagnostics. The list is rebuilt
 * whole from the host, by its refresh button or the host's change signal, and each row sends its
 * centre or close request to its own window. The page and its list use the same window client,
 * which must outlive the running tasks.
 */
#include "ui/shell/lab_multi_window_page.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/api/root_text.h"
#include "core/app/app_services.h"
#include "core/app/common_config_manager.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/window_arguments.h"
#include "core/app/window_channel.h"
#include "core/app/window_controller_extension.h"
#include "core/app/window_host.h"
#include "core/app/windows_controller_get.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/text_style.h"
#include "ui/kit/title_bar_button.h"
#include "ui/kit/title_bar_icon.h"

namespace {
// Starts from the toolbar style and overrides its colours, borders and shadow, leaving
// brand-coloured text on a clear ground; the tint is 0x14 (about 8 %) on hover and 0x24 (about 14
// %) when pressed.
CommonButton::Options textButton(const QString& text) {
  CommonButton::Options options = CommonButton::toolbar(text);
  options.backgroundColor = Qt::transparent;
  options.borderSide = {Qt::transparent, 0};
  options.textColor = kit_palette::brand;
  options.hoverBackgroundColor = kit_palette::withAlpha(kit_palette::brand, 0x14);
  options.hoverTextColor = kit_palette::primaryPressed;
  options.hoverBorderSide = BorderSide{Qt::transparent, 0};
  options.pressedBackgroundColor = kit_palette::withAlpha(kit_palette::brand, 0x24);
  options.pressedTextColor = kit_palette::primaryPressed;
  options.pressedBorderSide = BorderSide{Qt::transparent, 0};
  options.noShadow = true;
  return options;
}

TitleBarButton* rowIcon(const QString& name, const QColor& hover, QWidget* parent) {
  const QString path = QStringLiteral(":/kit/title_bar/") + name + QStringLiteral(".svg");
  // The painting function runs at later repaints, after the caller's arguments are gone, so it
  // holds path and colour by value.
  return new TitleBarButton(
      QSize(32, 32),
      [path, hover](QPainter& p, const QRect& r, bool hovered, bool pressed) {
        if (hovered || pressed) {
          p.setPen(Qt::NoPen);
          QColor fill = hover;
          fill.setAlpha(pressed ? 0x30 : 0x1C);
          p.setBrush(fill);
          p.drawRoundedRect(QRectF(r), 8, 8);
        }
        const QColor tint = hovered || pressed ? hover : kit_palette::icon;
        // Centres the 18-pixel icon: in a 32-pixel square the offset is (32 - 18) / 2 = 7. The
        // pixel ratio is read at each paint, so the icon follows the screen the window is on.
        p.drawPixmap(QPoint((r.width() - 18) / 2, (r.height() - 18) / 2),
                     titleBarIcon(path, QSize(18, 18), tint, p.device()->devicePixelRatioF()));
      },
      parent);
}

// One window of the list on a white card.
class WindowRow : public QWidget {
 public:
  explicit WindowRow(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kit_palette::border, 1));
    p.setBrush(kit_palette::surface);
    // The half-pixel inset puts the one-pixel line on whole pixels; on the bare edge half of it
    // would be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  }
};
}  // namespace

WindowList::WindowList(WindowHost* host, WindowHostClient& windows, QWidget* parent)
    : QWidget(parent), m_host(host), m_client(windows) {
  setObjectName(QStringLiteral("windowList"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* refresh = new CommonButton(textButton(QStringLiteral("Refresh Windows")), this);
  refresh->setObjectName(QStringLiteral("refreshWindowsButton"));
  CommonButton::Options options = refresh->options();
  options.onPressed = [this] { _refreshWindows(); };
  refresh->setOptions(options);
  column->addWidget(refresh, 0, Qt::AlignLeft);

  auto* rows = new QWidget;
  m_rows = new QVBoxLayout(rows);
  m_rows->setContentsMargins(0, 0, 0, 0);
  m_rows->setSpacing(8);
  // The stretch stays the last item and keeps the rows at the top; _refreshWindows relies on it
  // when it inserts.
  m_rows->addStretch(1);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  // The scroll area takes ownership of the rows widget, which was made without a parent.
  scroll->setWidget(rows);
  column->addWidget(scroll, 1);

  // This first fill emits refreshed before a caller can connect to it, so callers read the first
  // state through rowTexts. Without a host the list stays empty and only the button refreshes it.
  _refreshWindows();
  if (m_host) connect(m_host, &WindowHost::windowsChanged, this, &WindowList::_refreshWindows);
}

void WindowList::_refreshWindows() {
  diag(QStringLiteral("init window list"));
  m_windows.clear();
  if (m_host) {
    for (const HostedWindow& window : m_host->windows())
      m_windows.append(WindowController(m_client, window.windowId, window.windowArgument));
  }
  // A refresh may come while a row's button is still handling its click, so the rows are deleted
  // later, from the event loop. rowTexts leaves them out at once, because their pointers are
  // dropped here.
  for (QWidget* row : std::as_const(m_rowWidgets)) row->deleteLater();
  m_rowWidgets.clear();
  for (const WindowController& window : std::as_const(m_windows)) {
    QString error;
    const auto kind = WindowArguments::fromArguments(window.windowArgument(), &error);
    // An unreadable window still gets its row, so it can be closed from here.
    const QString kindText = kind ? kind->toString() : QStringLiteral("unreadable (") + error + QLatin1Char(')');
    QWidget* row = buildRow(window, kindText);
    // Inserts just before the stretch. Old rows awaiting deletion still count: with two of them
    // and the stretch the count is 3, so the first new row goes in at index 2, and the order of
    // the new rows is kept.
    m_rows->insertWidget(m_rows->count() - 1, row);
    m_rowWidgets.append(row);
  }
  diag(QStringLiteral("window list refreshed"));
  emit refreshed();
}

// Reads the property buildRow stored, one entry per row with a line break between the ID and the
// arguments, so it does not depend on the labels.
QStringList WindowList::rowTexts() const {
  QStringList out;
  for (const QWidget* row : m_rowWidgets) out << row->property("rowText").toString();
  return out;
}

QWidget* WindowList::buildRow(const WindowController& window, const QString& kindText) {
  // Made without a parent: the caller must put the row into the layout, which gives it its parent
  // and owner.
  auto* row = new WindowRow(nullptr);
  const QString id = QString::number(window.windowId());
  row->setObjectName(QStringLiteral("windowRow_") + id);
  const QString first = QStringLiteral("Window ID: ") + id;
  const QString second = QStringLiteral("Arguments: ") + kindText;
  row->setProperty("rowText", first + QLatin1Char('\n') + second);

  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(16, 10, 10, 10);
  line->setSpacing(6);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* title = TextStyle::of(14, QFont::DemiBold).label(first, row);
  QLabel* arguments = TextStyle::caption(kit_palette::noteText).label(second, row, {.wordWrap = true});
  arguments->setTextInteractionFlags(Qt::TextSelectableByMouse);
  texts->addWidget(title);
  texts->addWidget(arguments);
  line->addLayout(texts, 1);

  TitleBarButton* centre = rowIcon(QStringLiteral("center"), kit_palette::brand, row);
  centre->setObjectName(QStringLiteral("centerWindowButton"));
  centre->setToolTip(QStringLiteral("Centre"));
  // The controller is captured by value, because the next refresh clears m_windows while this row
  // and its button may still exist.
  connect(centre, &TitleBarButton::clicked, this, [this, window] {
    detachTask(this, "WindowList::sendWindowMethod", sendWindowMethod(window, QStringLiteral("window_center")));
  });
  TitleBarButton* close = rowIcon(QStringLiteral("close"), kit_palette::closeHover, row);
  close->setObjectName(QStringLiteral("closeWindowButton"));
  close->setToolTip(QStringLiteral("Close"));
  connect(close, &TitleBarButton::clicked, this, [this, window] {
    detachTask(this, "WindowList::sendWindowMethod", sendWindowMethod(window, QStringLiteral("window_close")));
  });
  line->addWidget(centre, 0, Qt::AlignVCenter);
  line->addWidget(close, 0, Qt::AlignVCenter);
  return row;
}

// Both parameters are taken by value so that the coroutine keeps its own copies; it goes on after
// the click handler, and perhaps the row, has gone.
QCoro::Task<void> WindowList::sendWindowMethod(WindowController window, QString method) {
  // The main window installs no window-method handler: its own row's buttons fail, which is only written.
  const ChannelReply reply = co_await window.invokeMethod(method);
  if (!reply.ok) {
    diag(QStringLiteral("Window method ") + method + QStringLiteral(" failed for window ") +
         QString::number(window.windowId()) + QStringLiteral(": ") + reply.error);
  }
}

// The window client and the configuration store are dereferenced here, so both must be set in
// services. The list's host is passed on as a pointer and may be null.
LabMultiWindowPage::LabMultiWindowPage(const AppServices& services, QWidget* parent)
    : QWidget(parent), m_windows(*services.windowHost), m_store(*services.commonConfig) {
  setObjectName(QStringLiteral("labMultiWindowPage"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  QLabel* topBar =
      TextStyle::of(18, QFont::DemiBold).label(rootText(services.root, QStringLiteral("gui_multiWindowLab")), this);
  topBar->setObjectName(QStringLiteral("labTopBar"));
  topBar->setFixedHeight(56);
  topBar->setContentsMargins(24, 0, 24, 0);
  // The rule finds the label by its object name, so a changed name here or above would lose the
  // white ground and the lower line.
  topBar->setStyleSheet(QStringLiteral("QLabel#labTopBar { background: white; border-bottom: 1px solid %1; }")
                            .arg(kit_palette::css(kit_palette::border)));
  outer->addWidget(topBar);

  auto* centre = new QWidget(this);
  auto* column = new QVBoxLayout(centre);
  column->setContentsMargins(0, 28, 0, 24);
  column->setSpacing(14);
  QLabel* heading = TextStyle::of(22, QFont::Bold)
                        .label(rootText(services.root, QStringLiteral("gui_multiWindowLab")), centre,
                               {.alignment = Qt::AlignHCenter});
  column->addWidget(heading);

  CommonButton::Options calculatorOptions =
      CommonButton::primary(QStringLiteral("Calculator window (single instance)"));
  calculatorOptions.onPressed = [this] { detachTask(this, "openCalculator", openCalculator(m_windows)); };
  auto* calculator = new CommonButton(calculatorOptions, centre);
  calculator->setObjectName(QStringLiteral("openCalculatorButton"));
  CommonButton::Options recordOptions = CommonButton::toolbar(QStringLiteral("Record Page"));
  recordOptions.onPressed = [this] { detachTask(this, "openRecord", openRecord(m_windows)); };
  auto* record = new CommonButton(recordOptions, centre);
  record->setObjectName(QStringLiteral("openRecordButton"));
  CommonButton::Options languageOptions = textButton(QStringLiteral("setLanguage"));
  // The stored language is read at the click, so the call sends the current one and not the one
  // from when the page was built.
  languageOptions.onPressed = [this] { detachTask(this, "sendLanguage", sendLanguage(m_windows, m_store.language())); };
  auto* language = new CommonButton(languageOptions, centre);
  language->setObjectName(QStringLiteral("setLanguageButton"));
  for (CommonButton* button : {calculator, record, language}) column->addWidget(button, 0, Qt::AlignHCenter);

  m_windowList = new WindowList(services.multiWindowHost, m_windows, centre);
  m_windowList->setFixedWidth(560);
  column->addSpacing(8);
  // Takes all the height left over; the alignment names only the horizontal side, so the list
  // fills that height and scrolls inside it.
  column->addWidget(m_windowList, 1, Qt::AlignHCenter);
  outer->addWidget(centre, 1);
}

void LabMultiWindowPage::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), kit_palette::ground); }

// The client is held by reference across the wait, so it must live until the lookup ends. An empty
// window in the result means failure; success writes nothing.
QCoro::Task<void> LabMultiWindowPage::openCalculator(WindowHostClient& windows) {
  const WindowLookup found = co_await WindowsControllerGet::openCalculatorWindow(windows);
  if (!found.window) diag(QStringLiteral("Failed to open calculator window: ") + found.error);
}

QCoro::Task<void> LabMultiWindowPage::openRecord(WindowHostClient& windows) {
  const WindowLookup found = co_await WindowsControllerGet::openRecordWindow(windows);
  if (!found.window) diag(QStringLiteral("Failed to open record window: ") + found.error);
}

// The language is taken by value and turned into JSON before the wait, so nothing of the caller's
// is needed later except the client.
QCoro::Task<void> LabMultiWindowPage::sendLanguage(WindowHostClient& windows, QString language) {
  const Json code = json::toStd(language);
  const ChannelReply reply =
      co_await WindowChannel(windows, QStringLiteral("my_channel")).invokeMethod(QStringLiteral("setLanguage"), code);
  if (reply.ok) {
    // Writes the answer to the call sent above; no call comes in here.
    diag(QStringLiteral(" Method call received: ") + json::dump(reply.result));
  } else {
    diag(QStringLiteral("setLanguage failed: ") + reply.error);
  }
}
