/*
 * Shows saved calculation records by device and mode, with export and clear. The state object
 * holds the data and the choices; its changed signal makes rebuild() replace the title bar and the
 * content with a spinner, an empty notice or the records view, so choices must live in the state
 * and not in widgets. Clicks go to the state, and the notices it returns appear as snack bars or
 * toasts. Calls over a window channel pass updates and language changes to the same state. The
 * table refits its columns whenever it is resized.
 */
#include "ui/calculator/calc_results_record_page.h"

#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/app/app_services.h"
#include "core/app/core_ui.h"
#include "core/app/detached_task.h"
#include "core/app/diagnostics.h"
#include "core/app/toast_service.h"
#include "core/app/window_manager.h"
#include "core/calculator/calc_results_record_state.h"
#include "ui/kit/common_button.h"
#include "ui/kit/dialog_box.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/loading_spinner.h"
#include "ui/kit/snack_bar.h"
#include "ui/kit/sub_window_frame.h"
#include "ui/kit/text_style.h"
#include "ui/kit/toggle_switch.h"
#include "ui/shell/app_title_bar.h"
#include "ui/shell/window_utils.h"

namespace {

// The constructor and the destructor must use the same channel name, or the handler would outlive
// the page.
const QString kChannel = QStringLiteral("my_channel_record");

// The layout reparents content to the box, so a widget made without a parent is owned from here
// on.
QWidget* centred(QWidget* content, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->addStretch(1);
  layout->addWidget(content, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return box;
}

// QIcon may return a smaller pixmap than size but does not enlarge the picture beyond it.
QWidget* picturedText(const QString& picture, QSize size, const QString& text, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->addStretch(1);
  auto* image = new QLabel(box);
  image->setPixmap(QIcon(picture).pixmap(size));
  layout->addWidget(image, 0, Qt::AlignHCenter);
  layout->addWidget(TextStyle::body(kit_palette::neutralMuted).label(text, box), 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return box;
}

void showNotice(QWidget* anchor, CoreUi* ui, const CalcResultsRecordState::Notice& notice) {
  switch (notice.kind) {
    case CalcResultsRecordState::Notice::None: break;
    case CalcResultsRecordState::Notice::SnackBar: SnackBar::showMessage(anchor, notice.text); break;
    case CalcResultsRecordState::Notice::Success: ToastService::showSuccess(ui, notice.text); break;
    case CalcResultsRecordState::Notice::Error: ToastService::showError(ui, notice.text); break;
  }
}

// The page may be closed while the clearing is awaited. The guarded pointer turns null then, and
// the notice is dropped instead of being shown on a deleted widget.
QCoro::Task<void> clearAndTell(QPointer<CalcResultsRecordPage> page, CoreUi* ui) {
  const CalcResultsRecordState::Notice notice = co_await page->state().clear();
  if (page) showNotice(page, ui, notice);
}

// A title on two lines where it has a place to break: at the blank, or between two Chinese characters where it has
// none, that leaves the wider line narrowest. A title without such a place stays on one line.
QString twoLines(const QString& title, const QFontMetrics& metrics) {
  // One blank anywhere rules out breaks between Chinese characters, so a mixed title is split at
  // its blanks only.
  const bool blanks = title.contains(QLatin1Char(' '));
  QString best = title;
  // The whole title is the first candidate, so a break is taken only if it makes the title
  // narrower. With 10 px per character, "Max charge current" starts at 180; breaking after "Max"
  // gives max(30, 140) = 140, after "charge" max(100, 70) = 100, and the second wins.
  int bestWidth = metrics.horizontalAdvance(title);
  for (qsizetype i = 1; i < title.size(); ++i) {
    const bool place = blanks
                           ? title.at(i) == QLatin1Char(' ')
                           : title.at(i - 1).script() == QChar::Script_Han && title.at(i).script() == QChar::Script_Han;
    if (!place) continue;
    const QString first = title.left(i).trimmed();
    const QString second = title.mid(i).trimmed();
    // A blank at either end of the title would leave one line empty after trimming, so it is no
    // place to break.
    if (first.isEmpty() || second.isEmpty()) continue;
    const int width = std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second));
    // The strict comparison keeps the earlier of two equally good breaks.
    if (width < bestWidth) {
      best = first + QLatin1Char('\n') + second;
      bestWidth = width;
    }
  }
  return best;
}

// The records table. Every column is as wide as its texts and its whole title need; titles break onto two lines,
// the widest first, while the columns do not fit. Space left over is spread evenly (a title that then fits on one
// line goes back to one). When even two-line titles do not fit, the table scrolls sideways inside its frame: a
// title cut with an ellipsis could not be told from its neighbours ("Battery capacity", "Battery life").
class RecordTable : public QTableView {
 public:
  using QTableView::QTableView;
  static constexpr int kPadding = 24;
  static constexpr int kMinimumColumn = 56;

  // Measures every column with its title on one and on two lines, breaks titles until the total
  // fits the viewport, then shares out what is left. The model must already hold the whole titles
  // under ToolTipRole. For example, widths 120, 150, 100 and narrow widths 80, 90, 100 in 300 px:
  // the total 370 falls to 310 by breaking the second title and to 270 by breaking the first. The
  // spare 30 gives each column 10 more, so they end at 90, 100 and 110.
  void fitColumns() {
    if (!model()) return;
    const QFontMetrics cells(font());
    QHeaderView* header = horizontalHeader();
    const int count = model()->columnCount();
    QStringList oneLine;
    QStringList wrapped;
    QList<int> widths;  // what the texts and the title on one line need
    QList<int> narrow;  // the same with the title on two lines
    int total = 0;
    for (int column = 0; column < count; ++column) {
      // The padding is taken off here and added back after the texts are measured, so a column
      // with short or no texts still gets 56 px: 32 + 24.
      int least = kMinimumColumn - kPadding;
      for (int row = 0; row < model()->rowCount(); ++row) {
        least = std::max(least, cells.horizontalAdvance(model()->index(row, column).data().toString()));
      }
      least += kPadding;
      // The display title can't be the source: an earlier fit may have put a line break into it.
      // The tooltip role keeps the unbroken title.
      const QString title = model()->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString();
      oneLine.append(title);
      wrapped.append(twoLines(title, QFontMetrics(header->font())));
      // The header measures its own sections (style, padding), so the title is handed to it to measure.
      widths.append(std::max(least, titleWidth(column, oneLine.last())));
      narrow.append(std::max(least, titleWidth(column, wrapped.last())));
      total += widths.last();
    }
    const int available = viewport()->width();
    QList<bool> broken(count, false);
    QList<int> byGain;
    for (int column = 0; column < count; ++column) byGain.append(column);
    // The columns that gain most from a broken title come first, so few titles are broken. Equal
    // gains keep the column order.
    std::stable_sort(byGain.begin(), byGain.end(),
                     [&](int a, int b) { return widths[a] - narrow[a] > widths[b] - narrow[b]; });
    for (int column : byGain) {
      // Since gains only fall along this order, the first column without one means that the rest
      // have none either.
      if (total <= available || narrow[column] >= widths[column]) break;
      total -= widths[column] - narrow[column];
      broken[column] = true;
    }
    // Integer division leaves up to count - 1 pixels unused at the right. When the columns are
    // still too wide, extra is 0 and the table scrolls.
    const int extra = total < available && count > 0 ? (available - total) / count : 0;
    for (int column = 0; column < count; ++column) {
      const int width = (broken[column] ? narrow[column] : widths[column]) + extra;
      // The shared space may make the break needless: a column needing 100 on one line and 80 on
      // two, with 25 extra, is 105 wide and gets its one-line title back.
      if (broken[column] && width >= widths[column]) broken[column] = false;
      model()->setHeaderData(column, Qt::Horizontal, broken[column] ? wrapped[column] : oneLine[column]);
      header->resizeSection(column, width);
    }
    // The header's height follows its titles (one or two lines).
    updateGeometries();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    fitColumns();
  }

 private:
  // Measuring writes title into the model and leaves it there, so fitColumns() must set the final
  // title of each column afterwards.
  int titleWidth(int column, const QString& title) {
    model()->setHeaderData(column, Qt::Horizontal, title);
    return horizontalHeader()->sectionSizeHint(column);
  }
};

// The clear confirmation: title, the question naming the device, a red Confirm and a plain Cancel.
class ClearRecordsDialog : public QDialog {
 public:
  // The texts are read from state once, while building; a later language change does not reach an
  // open dialog. Body and footer share the width of 450 so that their edges line up.
  ClearRecordsDialog(const CalcResultsRecordState& state, QWidget* parent)
      : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setModal(true);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* body = new QWidget(this);
    body->setFixedWidth(450);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 24, 24, 24);
    bodyLayout->setSpacing(12);
    bodyLayout->addWidget(
        TextStyle::dialogTitle().label(state.pageText(QStringLiteral("ConfirmClear")), body, {.wordWrap = true}));
    bodyLayout->addWidget(TextStyle::body(kit_palette::icon).label(state.clearPrompt(), body, {.wordWrap = true}));
    QWidget* footer = dialog_box::footer(this);
    footer->setFixedWidth(450);
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(24, 16, 24, 16);
    buttons->setSpacing(24);
    CommonButton::Options confirm = CommonButton::danger(state.pageText(QStringLiteral("Confirm")));
    confirm.onPressed = [this] { accept(); };
    CommonButton::Options cancel = CommonButton::neutral(state.pageText(QStringLiteral("Cancel")));
    cancel.onPressed = [this] { reject(); };
    dialog_box::addFooterButton(buttons, new CommonButton(confirm, footer));
    dialog_box::addFooterButton(buttons, new CommonButton(cancel, footer));
    dialog_box::stack(this, body, footer);
  }

 protected:
  void paintEvent(QPaintEvent*) override { dialog_box::paint(this); }
};

}  // namespace

CalcResultsRecordPage::CalcResultsRecordPage(const AppServices& services, const QString& language, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_windows(*services.windowHost),
      m_state(new CalcResultsRecordState(*services.translations, *services.options, *services.calculationRecords,
                                         services.ui, language, this)),
      m_frame(new SubWindowFrame(this)) {
  // Without a window manager the lookup yields null and the window's resizing is left as it is.
  if (WindowManager* window = CoreUi::lookup(services.ui, &CoreUi::windowManager)) window->setResizable(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(m_frame);
  WindowChannel(m_windows, kChannel).setMethodCallHandler([this](const QString& method, const Json& arguments) {
    return handleMethodCall(method, arguments);
  });
  // Connected before the first build and the delayed start, so no change reported by the loading
  // is missed.
  connect(m_state, &CalcResultsRecordState::changed, this, &CalcResultsRecordPage::rebuild);
  rebuild();
  // The loading view shows first; the files are read once the window is up.
  QTimer::singleShot(0, m_state, &CalcResultsRecordState::_initializeServices);
}

// The handler captures this page, so it is replaced by an empty one before the page is gone.
CalcResultsRecordPage::~CalcResultsRecordPage() { WindowChannel(m_windows, kChannel).setMethodCallHandler({}); }

QString CalcResultsRecordPage::language() const { return m_state->language(); }

// Every call gets a reply, and an unknown method gets a failure naming it. The type check for
// setLanguage has to precede get<std::string>(), which throws on other JSON types.
ChannelReply CalcResultsRecordPage::handleMethodCall(const QString& method, const Json& arguments) {
  diag(QStringLiteral("record window Method call received: ") + method);
  if (method == QLatin1String("calcresultupdate")) {
    m_state->calcResultUpdate();
    return ChannelReply::success("success");
  }
  if (method != QLatin1String("setLanguage"))
    return ChannelReply::failure(QStringLiteral("Not implemented: ") + method);
  if (!arguments.is_string()) return ChannelReply::failure(QStringLiteral("setLanguage expects a language code"));
  m_state->setLanguage(json::toQString(arguments.get<std::string>()));
  return ChannelReply::success("success");
}

void CalcResultsRecordPage::_onClear() {
  if (m_state->deviceNames().isEmpty()) {
    SnackBar::showMessage(this, m_state->pageText(QStringLiteral("NoRecordsToClear")));
    return;
  }
  auto* dialog = new ClearRecordsDialog(*m_state, this);
  // open() returns at once, so the dialog lives on the heap and deletes itself when closed. Only
  // its accepted signal leads to clearing; Cancel or Escape changes nothing.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, &CalcResultsRecordPage::clearConfirmed);
  dialog->open();
}

void CalcResultsRecordPage::clearConfirmed() {
  detachTask(this, "CalcResultsRecordPage::clearConfirmed",
             clearAndTell(QPointer<CalcResultsRecordPage>(this), m_services.ui));
}

void CalcResultsRecordPage::_onExport() { showNotice(this, m_services.ui, m_state->exportChosenDevice()); }

void CalcResultsRecordPage::rebuild() {
  AppTitleBar::Options bar;
  bar.title = m_state->pageText(QStringLiteral("CalcRecord"));
  bar.language = m_state->language();
  bar.isRecordWindow = true;
  m_frame->setTitleBar(new AppTitleBar(m_services, bar));

  // The old table goes with the old content, so the pointer is reset first and stays null in views
  // without a table.
  m_table = nullptr;
  QWidget* content;
  // Loading is tested before the device list, so a list that is still empty shows the spinner and
  // not the "NoRecords" picture.
  if (m_state->loading()) {
    content = centred(new LoadingSpinner(36, kit_palette::brand), nullptr);
  } else if (m_state->deviceNames().isEmpty()) {
    content = picturedText(QStringLiteral(":/assets/img_empty_command@2x.png"), {110, 84},
                           m_state->pageText(QStringLiteral("NoRecords")), nullptr);
  } else {
    content = buildRecordsView();
  }
  m_frame->setContent(content);
}

QWidget* CalcResultsRecordPage::buildRecordsView() {
  auto* view = new QWidget;
  auto* row = new QHBoxLayout(view);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* devices = new QListWidget(view);
  devices->setFixedWidth(200);
  devices->setFrameShape(QFrame::NoFrame);
  devices->addItems(m_state->deviceNames());
  devices->setCurrentRow(m_state->deviceIndex());
  // itemClicked comes from the user's clicks alone; the setCurrentRow() above does not emit it, so
  // building the view can't choose a device again.
  connect(devices, &QListWidget::itemClicked, this,
          [this, devices](QListWidgetItem* item) { m_state->chooseDevice(devices->row(item)); });
  row->addWidget(devices);
  auto* line = new QFrame(view);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  row->addWidget(line);

  auto* right = new QWidget(view);
  auto* column = new QVBoxLayout(right);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(12);
  auto* header = new QHBoxLayout;
  if (!m_state->modeNames().isEmpty()) {
    ToggleSwitch::Options tabs;
    tabs.selectedIndex = m_state->modeIndex();
    for (const QString& mode : m_state->modeNames()) tabs.items.append({m_state->modeLabel(mode)});
    // The choice waits for the next turn of the event loop, because a change in the state rebuilds
    // this view and would replace the switch while its own callback is still running. With m_state
    // as context, the call is dropped if the state is gone.
    tabs.onChanged = [this](int index) {
      QTimer::singleShot(0, m_state, [this, index] { m_state->chooseMode(index); });
    };
    header->addWidget(new ToggleSwitch(tabs, right));
  }
  header->addStretch(1);
  CommonButton::Options exportOptions = CommonButton::toolbar(m_state->pageText(QStringLiteral("Export")));
  exportOptions.onPressed = [this] { _onExport(); };
  header->addWidget(new CommonButton(exportOptions, right));
  CommonButton::Options clearOptions = CommonButton::toolbar(m_state->pageText(QStringLiteral("Clear")));
  clearOptions.icon = QIcon(QStringLiteral(":/assets/icon_delete@2x.png"));
  clearOptions.onPressed = [this] { _onClear(); };
  header->addWidget(new CommonButton(clearOptions, right));
  column->addLayout(header);

  // The header above is already built, so the tabs, Export and Clear remain usable when the chosen
  // mode has no records.
  if (m_state->shownRecords().isEmpty()) {
    column->addWidget(picturedText(QStringLiteral(":/assets/img_empty_command@2x.png"), {220, 168},
                                   m_state->pageText(QStringLiteral("NoRecordsForMode")), right),
                      1);
  } else {
    const CalcResultsRecordState::Table& table = m_state->table();
    // A table view does not own its model; with right as parent, the model is deleted along with
    // this view.
    auto* model = new QStandardItemModel(0, static_cast<int>(table.titles.size()), right);
    model->setHorizontalHeaderLabels(table.titles);
    for (const CalculationRecord& record : m_state->shownRecords()) {
      QList<QStandardItem*> cells;
      for (const QString& text : m_state->cellTexts(record, table)) {
        auto* cell = new QStandardItem(text);
        // Long texts may be elided in the cell, and the tooltip still shows them whole.
        cell->setToolTip(text);
        cell->setEditable(false);
        cell->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        cells.append(cell);
      }
      model->appendRow(cells);
    }
    // fitColumns() takes its titles from this role, so this loop must run before the first fit.
    for (int column = 0; column < table.titles.size(); ++column) {
      model->setHeaderData(column, Qt::Horizontal, table.titles[column], Qt::ToolTipRole);
    }
    auto* records = new RecordTable(right);
    m_table = records;
    m_table->setModel(model);
    m_table->verticalHeader()->hide();
    // Interactive sections keep the widths set by resizeSection(). The user may drag them too, but
    // the next resize of the table computes them afresh.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Columns are as wide as their titles need; a two-line title measured as one line would be cut.
    m_table->horizontalHeader()->setTextElideMode(Qt::ElideNone);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setWordWrap(false);
    m_table->setShowGrid(false);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setStyleSheet(
        QStringLiteral("QTableView::item { border-bottom: 1px solid palette(midlight); }"
                       "QHeaderView::section { background: palette(window); border: none;"
                       " padding: 6px; }"));
    // Runs after the model, header settings and style sheet are in place, since the section
    // padding counts in the measured title widths. The view has no final size yet; the resize
    // event that follows the layout fits the columns again.
    records->fitColumns();
    column->addWidget(m_table, 1);
  }
  row->addWidget(right, 1);
  return view;
}
