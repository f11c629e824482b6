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

const QString kChannel = QStringLiteral("my_channel_record");

QWidget* centred(QWidget* content, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->addStretch(1);
  layout->addWidget(content, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return box;
}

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

QCoro::Task<void> clearAndTell(QPointer<CalcResultsRecordPage> page, CoreUi* ui) {
  const CalcResultsRecordState::Notice notice = co_await page->state().clear();
  if (page) showNotice(page, ui, notice);
}

// Widths for wanted widths in the space available: those that want no more than an equal share get it, the others
// share what is left equally; space left over is spread evenly.
QList<int> fittedWidths(const QList<int>& wanted, int available) {
  QList<int> widths(wanted.size(), 0);
  QList<int> open;
  for (int i = 0; i < wanted.size(); ++i) open.append(i);
  int left = available;
  while (!open.isEmpty()) {
    const int share = left / static_cast<int>(open.size());
    QList<int> wide;
    for (int i : open) {
      if (wanted[i] <= share) {
        widths[i] = wanted[i];
        left -= wanted[i];
      } else {
        wide.append(i);
      }
    }
    if (wide.size() == open.size()) {
      for (int i : wide) widths[i] = share;
      return widths;
    }
    open = wide;
  }
  const int extra = wanted.isEmpty() ? 0 : left / static_cast<int>(wanted.size());
  for (int& width : widths) width += extra;
  return widths;
}

// The records table. Each column is as wide as its title and texts; when they do not all fit, every column keeps
// the width of its texts and the titles share what is left, cut with an ellipsis (the whole title is the header's
// tooltip). A sideways scroll only when even the texts do not fit.
class RecordTable : public QTableView {
 public:
  using QTableView::QTableView;
  static constexpr int kPadding = 24;
  static constexpr int kMinimumColumn = 56;

  void fitColumns() {
    if (!model()) return;
    const QFontMetrics cells(font());
    const QFontMetrics titles(horizontalHeader()->font());
    QList<int> least;
    QList<int> titleNeeds;
    int leastTotal = 0;
    for (int column = 0; column < model()->columnCount(); ++column) {
      int width = kMinimumColumn - kPadding;
      for (int row = 0; row < model()->rowCount(); ++row) {
        width = std::max(width, cells.horizontalAdvance(model()->index(row, column).data().toString()));
      }
      const QString title = model()->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString();
      least.append(width + kPadding);
      titleNeeds.append(std::max(0, titles.horizontalAdvance(title) - width));
      leastTotal += width + kPadding;
    }
    const QList<int> extra = fittedWidths(titleNeeds, std::max(0, viewport()->width() - leastTotal));
    for (int column = 0; column < least.size(); ++column) {
      const int width = least[column] + extra[column];
      horizontalHeader()->resizeSection(column, width);
      const QString title = model()->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString();
      model()->setHeaderData(column, Qt::Horizontal, titles.elidedText(title, Qt::ElideRight, width - kPadding));
    }
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    fitColumns();
  }
};

// The clear confirmation: title, the question naming the device, a red Confirm and a plain Cancel.
class ClearRecordsDialog : public QDialog {
 public:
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
  if (WindowManager* window = CoreUi::lookup(services.ui, &CoreUi::windowManager)) window->setResizable(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(m_frame);
  WindowChannel(m_windows, kChannel).setMethodCallHandler([this](const QString& method, const Json& arguments) {
    return handleMethodCall(method, arguments);
  });
  connect(m_state, &CalcResultsRecordState::changed, this, &CalcResultsRecordPage::rebuild);
  rebuild();
  // The loading view shows first; the files are read once the window is up.
  QTimer::singleShot(0, m_state, &CalcResultsRecordState::_initializeServices);
}

CalcResultsRecordPage::~CalcResultsRecordPage() { WindowChannel(m_windows, kChannel).setMethodCallHandler({}); }

QString CalcResultsRecordPage::language() const { return m_state->language(); }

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

  m_table = nullptr;
  QWidget* content;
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

  if (m_state->shownRecords().isEmpty()) {
    column->addWidget(picturedText(QStringLiteral(":/assets/img_empty_command@2x.png"), {220, 168},
                                   m_state->pageText(QStringLiteral("NoRecordsForMode")), right),
                      1);
  } else {
    const CalcResultsRecordState::Table& table = m_state->table();
    auto* model = new QStandardItemModel(0, static_cast<int>(table.titles.size()), right);
    model->setHorizontalHeaderLabels(table.titles);
    for (const CalculationRecord& record : m_state->shownRecords()) {
      QList<QStandardItem*> cells;
      for (const QString& text : m_state->cellTexts(record, table)) {
        auto* cell = new QStandardItem(text);
        cell->setToolTip(text);
        cell->setEditable(false);
        cell->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        cells.append(cell);
      }
      model->appendRow(cells);
    }
    for (int column = 0; column < table.titles.size(); ++column) {
      model->setHeaderData(column, Qt::Horizontal, table.titles[column], Qt::ToolTipRole);
    }
    auto* records = new RecordTable(right);
    m_table = records;
    m_table->setModel(model);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->horizontalHeader()->setTextElideMode(Qt::ElideRight);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setWordWrap(false);
    m_table->setShowGrid(false);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setStyleSheet(
        QStringLiteral("QTableView::item { border-bottom: 1px solid palette(midlight); }"
                       "QHeaderView::section { background: palette(window); border: none;"
                       " padding: 6px; }"));
    records->fitColumns();
    column->addWidget(m_table, 1);
  }
  row->addWidget(right, 1);
  return view;
}
