/*
 * Checks how hover cards, device rows, the filter chip and the empty state behave, using models
 * built from the server's JSON fixture. initTestCase loads the English texts and the fixture
 * models once, and the cases share them. The hover cases put a list in a shown window through
 * showList, send enter and leave events by hand, and ask DeviceOverlayManager which card and
 * device that window has. cardPlacement checks the position arithmetic alone, without widgets.
 */
#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/app_services.h"
#include "core/connection/device_item_rule.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "ui/connection/device_filter_chip.h"
#include "ui/connection/device_list_item.h"
#include "ui/connection/device_list_view.h"
#include "ui/connection/device_overlay_manager.h"
#include "ui/connection/empty_device_state.h"
#include "ui/kit/common_button.h"

namespace {
using Placement = DeviceOverlayManager::Placement;
using RowEdges = DeviceOverlayManager::RowEdges;

// Returns an empty list when the fixture can't be opened, which the size check in initTestCase
// turns into a failure before a case indexes into it.
QList<DeviceItemPtr> fixtureItems() {
  QFile file(testsupport::sourcePath("tests/fixtures/server/models.json"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const DeviceItemRule rule(DeviceItemRule::wiredTab(), {});
  QList<DeviceItemPtr> items;
  for (const Json& record : json::parse(file.readAll())) items << rule.build(DeviceModel::fromJson(record));
  return items;
}

// Sends the enter event straight to the widget, so the result does not hang on where the real
// cursor is. No leave goes to the widget hovered before: a test that moves between rows calls
// leave first.
void hoverOver(QWidget* widget) {
  const QPointF at = widget->rect().center();
  QEnterEvent event(at, widget->mapTo(widget->window(), at), widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(widget, &event);
}

int cardsOnScreen(QWidget* window) {
  int count = 0;
  for (QWidget* card : window->findChildren<QWidget*>("deviceHoverCard")) count += card->isVisible();
  return count;
}

// The fixture models in a list that fills a shown window of that size.
DeviceListView* showList(QWidget& window, QSize size, DeviceListView::Options options,
                         const QList<DeviceItemPtr>& items) {
  window.resize(size);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  options.root = testsupport::services().root;
  options.images = testsupport::services().images;
  auto* list = new DeviceListView(std::move(options), &window);
  layout->addWidget(list);
  list->setDevices(items);
  window.show();
  // QVERIFY returns without a value and can't be used in a function that returns a pointer, so a
  // window that is not exposed in time is reported as null and the caller verifies it.
  if (!QTest::qWaitForWindowExposed(&window)) return nullptr;
  return list;
}

// A position sets either top or bottom and leaves the other unset. Both are y coordinates from the
// window's top: a row at 447 gives bottom 437, 10 pixels above it.
Placement place(double left, std::optional<double> top, std::optional<double> bottom) {
  Placement p;
  p.left = left;
  p.top = top;
  p.bottom = bottom;
  return p;
}
}  // namespace

Q_DECLARE_METATYPE(DeviceOverlayManager::Placement)

class TestDeviceListComponents : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    m_language = new LanguageProvider(testsupport::services(), &m_root);
    m_root.registerInstance<LanguageProvider>(m_language);
    testsupport::setRoot(&m_root);
    testsupport::await(m_language->loadLanguageConfigFromFile("en"));
    m_items = fixtureItems();
    QVERIFY(m_items.size() >= 7);  // the rows below pick fixture models by position
  }

  void cardPlacement_data() {
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<bool>("hasRow");
    QTest::addColumn<double>("rowTop");
    QTest::addColumn<Placement>("expected");
    const QSizeF window(1000, 800);
    // The row is 94 high, so a top of 300 puts its lower edge at 394 and the card at 404. Left is
    // 368 = (1000 - 264) / 2, which centres a width of 264.
    QTest::newRow("room below") << window << true << 300.0 << place(368, 394 + 10, std::nullopt);
    // 446 + 94 = 540 leaves exactly 260 of the 800, still enough for below; one pixel less flips
    // the card above the row.
    QTest::newRow("exactly 260 below") << window << true << 446.0 << place(368, 540 + 10, std::nullopt);
    QTest::newRow("259 below: above the row") << window << true << 447.0 << place(368, std::nullopt, 437);
    QTest::newRow("near the bottom") << window << true << 700.0 << place(368, std::nullopt, 690);
    QTest::newRow("no geometry") << window << false << 0.0 << place(368, std::nullopt, 680);
    // The same centring in 200 pixels gives (200 - 264) / 2 = -32: left is not clamped to the
    // window.
    QTest::newRow("narrow window") << QSizeF(200, 800) << true << 0.0 << place(-32, 104, std::nullopt);
  }
  void cardPlacement() {
    QFETCH(QSizeF, window);
    QFETCH(bool, hasRow);
    QFETCH(double, rowTop);
    QFETCH(Placement, expected);
    std::optional<RowEdges> row;
    if (hasRow) row = RowEdges{rowTop + 94, rowTop, 94};
    QCOMPARE(DeviceOverlayManager::placement(window, row), expected);
  }

  void oneCardAtATime() {
    DeviceListView::Options options;
    QList<DeviceItemPtr> connected;
    options.onConnect = [&connected](const DeviceItemPtr& d) { connected << d; };
    QWidget window;
    DeviceListView* list = showList(window, QSize(900, 700), options, m_items);
    QVERIFY(list);
    const QList<DeviceListItem*> rows = list->visibleRows();
    QVERIFY(rows.size() >= 3);

    hoverOver(rows[0]);
    QWidget* first = DeviceOverlayManager::currentCard(&window);
    QVERIFY(first);
    QCOMPARE(DeviceOverlayManager::currentDevice(&window), m_items[0]);
    QVERIFY(rows[0]->isHovered());
    // Below the row, 10 pixels apart, centred.
    const int rowBottom = rows[0]->mapTo(&window, QPoint(0, rows[0]->height())).y();
    QVERIFY(std::abs(first->geometry().center().x() - window.width() / 2) <= 1);
    // The widget's top lies 4 pixels above the edge that keeps the distance of 10, so a row ending
    // at 200 puts the widget at y 206.
    QVERIFY(std::abs(first->y() + 4 - (rowBottom + 10)) <= 1);
    QVERIFY(first->findChild<QLabel*>("hoverCardSuggestion")->text().contains("USB-SERIAL CH340"));
    QTest::qWait(250);
    testsupport::saveScreenshot(&window, "device_list_hover_card");

    // The same device again keeps its card.
    hoverOver(rows[0]);
    // Comparing pointers shows that the card was kept, not rebuilt with equal content.
    QCOMPARE(DeviceOverlayManager::currentCard(&window), first);

    // Straight to the next row: its card replaces the first.
    leave(rows[0]);
    hoverOver(rows[1]);
    QVERIFY(DeviceOverlayManager::currentCard(&window) != first);
    QCOMPARE(DeviceOverlayManager::currentDevice(&window), m_items[1]);
#ifndef Q_OS_WIN
    // The server's Windows port name ("COM5") is suggested as this system's name.
    const QString suggestion =
        DeviceOverlayManager::currentCard(&window)->findChild<QLabel*>("hoverCardSuggestion")->text();
    QVERIFY2(suggestion.contains("/dev/ttyUSB0") && !suggestion.contains("COM5"), qPrintable(suggestion));
#endif
    QCOMPARE(cardsOnScreen(&window), 1);
    QVERIFY(!rows[0]->isHovered());

    // Out of the list: no card.
    leave(rows[1]);
    QVERIFY(!DeviceOverlayManager::currentCard(&window));
    QCOMPARE(cardsOnScreen(&window), 0);

    // A tap on the row does nothing; the button connects that model.
    QTest::mouseClick(rows[2], Qt::LeftButton, {}, QPoint(100, 40));
    QVERIFY(connected.isEmpty());
    QTest::mouseClick(rows[2]->connectButton(), Qt::LeftButton);
    QCOMPARE(connected, QList<DeviceItemPtr>{m_items[2]});

    // A filter that removes the hovered row removes its card.
    hoverOver(rows[2]);
    QVERIFY(DeviceOverlayManager::currentCard(&window));
    // No leave event is sent: the list itself has to drop the card when its row goes. The rows
    // taken earlier are out of date from here on, so visibleRows is asked again.
    list->setDevices({m_items[0]});
    QVERIFY(!DeviceOverlayManager::currentCard(&window));
    QCOMPARE(list->visibleRows().size(), 1);
  }

  void cardAboveARowNearTheBottom() {
    QWidget window;
    DeviceListView* list = showList(window, QSize(900, 400), {}, m_items);
    QVERIFY(list);
    DeviceListItem* low = list->visibleRows().last();
    const int rowTop = low->mapTo(&window, QPoint(0, 0)).y();
    // Guards the premise: with 260 or more left under the lowest row the card would go below it,
    // and the checks after this would look at the wrong side.
    QVERIFY(rowTop + DeviceListItem::kHeight + 260 > 400);
    hoverOver(low);
    QWidget* card = DeviceOverlayManager::currentCard(&window);
    QVERIFY(card);
    // QRect::bottom() is y + height - 1, hence the + 1; the 4 is the same inset as at the top. For
    // a row at 306 the card's edge belongs at 296, so geometry().bottom() is 299.
    QVERIFY(std::abs(card->geometry().bottom() + 1 - 4 - (rowTop - 10)) <= 1);
    leave(low);
  }

  // Each window keeps its own card: a card in one window neither replaces nor is removed by another window's.
  void cardsBelongToTheirWindow() {
    QWidget first;
    QWidget second;
    DeviceListView* firstList = showList(first, QSize(900, 700), {}, m_items);
    DeviceListView* secondList = showList(second, QSize(900, 700), {}, m_items);
    QVERIFY(firstList && secondList);
    hoverOver(firstList->visibleRows().at(0));
    QWidget* firstCard = DeviceOverlayManager::currentCard(&first);
    QVERIFY(firstCard);
    QCOMPARE(firstCard->parentWidget(), &first);
    QVERIFY(!DeviceOverlayManager::currentCard(&second));

    hoverOver(secondList->visibleRows().at(1));
    QCOMPARE(DeviceOverlayManager::currentCard(&second)->parentWidget(), &second);
    QCOMPARE(DeviceOverlayManager::currentDevice(&second), m_items[1]);
    QCOMPARE(DeviceOverlayManager::currentCard(&first), firstCard);
    QCOMPARE(DeviceOverlayManager::currentDevice(&first), m_items[0]);

    leave(secondList->visibleRows().at(1));
    QVERIFY(!DeviceOverlayManager::currentCard(&second));
    QCOMPARE(DeviceOverlayManager::currentCard(&first), firstCard);
    leave(firstList->visibleRows().at(0));
    QVERIFY(!DeviceOverlayManager::currentCard(&first));
  }

  void rowShowsThreeTagsAtMost_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("tags");
    QTest::newRow("five tags") << "K9 Lite" << QStringList{"asset", "solar", "4G"};
    QTest::newRow("two tags") << "TX950" << QStringList{"a", "b"};
    QTest::newRow("no tags") << "MB726 Pro" << QStringList();
    // A list holding one empty string, not an empty list: the row keeps the empty tag.
    QTest::newRow("one empty tag") << "DVR-X1" << QStringList{""};
  }
  void rowShowsThreeTagsAtMost() {
    QFETCH(QString, code);
    QFETCH(QStringList, tags);
    DeviceItemPtr device;
    for (const auto& item : m_items) {
      if (item->name == code) device = item;
    }
    QVERIFY(device);
    // The row stands alone and is not shown, so shownTags must be ready once the row is
    // constructed, without a list or a paint.
    DeviceListItem row({device, {}, {}, true, true, &m_root});
    QCOMPARE(row.shownTags(), tags);
  }

  void pickerRowsAreTappableWithoutButtonOrCard() {
    DeviceListView::Options options;
    QList<DeviceItemPtr> tapped;
    options.onConnect = [&tapped](const DeviceItemPtr& d) { tapped << d; };
    // Both callbacks write to one list, so the single entry expected below also rules out that a
    // tap fires the two of them.
    options.onDeviceTap = [&tapped](const DeviceItemPtr& d) { tapped << d; };
    options.showConnectButton = false;
    QWidget window;
    DeviceListView* list = showList(window, QSize(700, 500), options, m_items);
    QVERIFY(list);
    DeviceListItem* row = list->visibleRows().at(1);
    QVERIFY(!row->connectButton());
    hoverOver(row);
    QVERIFY(row->isHovered());
    QVERIFY(!DeviceOverlayManager::currentCard(&window));
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(400, 30));
    QCOMPARE(tapped, QList<DeviceItemPtr>{m_items[1]});
  }

  void longListBuildsOnlyTheRowsInView() {
    QList<DeviceItemPtr> many;
    for (int i = 0; i < 1000; ++i) many << m_items[i % m_items.size()];
    for (int i = 0; i < many.size(); ++i) {
      // The entries are shared pointers: with 7 models, entry 7 would be model 0 again. Each gets
      // its own copy before its name changes; otherwise the suffixes would pile up on the shared
      // models and reach the other cases.
      many[i] = std::make_shared<DeviceItem>(*many[i]);
      many[i]->name += QString::number(i);
    }
    DeviceListView list({});
    list.resize(600, 500);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.setDevices(many);
    // At 94 pixels a row, the height used in cardPlacement, 500 pixels touch at most six rows from
    // the top (5 x 94 = 470).
    QVERIFY(list.visibleRows().size() <= 6);
    QCOMPARE(list.visibleRows().first()->device(), many[0]);
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    QCOMPARE(list.visibleRows().last()->device(), many.last());
    // Polled, because rows scrolled out of view may be deleted only when the event loop runs. In
    // the end no row widget may remain beyond the visible ones.
    QTRY_COMPARE(list.viewport()->findChildren<DeviceListItem*>().size(), list.visibleRows().size());
  }

  void emptyStateButton() {
    int refreshes = 0;
    EmptyDeviceState empty(&m_root, "No device found", true, [&refreshes] { ++refreshes; });
    empty.resize(500, 400);
    empty.show();
    QVERIFY(QTest::qWaitForWindowExposed(&empty));
    // Kept across setSearching, so the view has to change this button in place rather than make a
    // new one.
    QAbstractButton* button = empty.button();
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->text(), QString("Searching..."));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(refreshes, 0);
    empty.setSearching(false);
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), QString("Refresh"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(refreshes, 1);
  }

  void chipReportsTaps() {
    int taps = 0;
    DeviceFilterChip chip("DVR", false, [&taps] { ++taps; });
    chip.show();
    QVERIFY(chip.width() >= 64 && chip.height() >= 32);
    QTest::mouseClick(&chip, Qt::LeftButton);
    // The space key has to count as a tap too, which makes two.
    QTest::keyClick(&chip, Qt::Key_Space);
    QCOMPARE(taps, 2);
  }

 private:
  AppRoot m_root;
  LanguageProvider* m_language = nullptr;
  QList<DeviceItemPtr> m_items;
};

KORVANE_TEST_MAIN(TestDeviceListComponents)
#include "support/service_set.h"
#include "test_device_list_components.moc"
