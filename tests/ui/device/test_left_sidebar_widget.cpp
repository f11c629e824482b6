/*
 * Builds a real sidebar in a shown window, clicks and drags it, and checks the widgets, dialogs
 * and routes that result. initTestCase prepares the shared state once: a running fake server, the
 * providers registered in one root, a current device and a menu of two headers and four items. The
 * tests then put a sidebar in the window, deleting the one before it, so lookups by type or object
 * name meet a single sidebar. Clicks go through helpers that find visible buttons and dialogs, and
 * tests that change the current device or the menu flags set them back at their end. Results that
 * arrive through the event loop are polled, while those due at once are compared directly.
 */
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>

#include "core/api/api_client.h"
#include "core/api/fake_server_process.h"
#include "core/api/image_cache_manager.h"
#include "core/api/language_provider.h"
#include "core/app/app_root.h"
#include "core/app/common_flag_provider.h"
#include "core/config/config_manager.h"
#include "core/config/current_device_provider.h"
#include "core/device/save_as_dialog_state.h"
#include "support/await_task.h"
#include "support/harness.h"
#include "support/test_files.h"
#include "ui/device/common_button_widget.h"
#include "ui/device/import_config_dialog.h"
#include "ui/device/left_sidebar_widget.h"
#include "ui/device/save_as_dialog.h"
#include "ui/device/sidebar_menu_icon.h"
#include "ui/files/discard_changes_dialog.h"
#include "ui/images/cached_image_view.h"
#include "ui/kit/common_button.h"
#include "ui/kit/kit_button.h"
#include "ui/kit/overflow_text.h"
#include "ui/shell/navigator.h"

// The sidebar drawn in its three layouts and the file-editor form, its header, its actions while a page
// queries, the more-options menu and the menu icons served by the fake server.
namespace {
// Carries a type and a title but no id, group or icon, so a header adds nothing to the icon count
// the tests expect.
CommonFlagProvider::MenuRow header(const char* title) {
  return std::make_shared<Json>(Json{{"type", "header"}, {"title", title}});
}
// Each call makes a new Json object, so rows share no state. The texts are converted to
// std::string because that is what the Json value stores.
CommonFlagProvider::MenuRow row(const QString& title, const QString& iconUrl, int id) {
  return std::make_shared<Json>(Json{{"type", "item"},
                                     {"title", title.toStdString()},
                                     {"group", "config"},
                                     {"id", id},
                                     {"isSelected", false},
                                     {"iconUrl", iconUrl.toStdString()}});
}

// Dialogs count only while visible, so one that was closed but not yet deleted is left out. The
// list is a snapshot of pointers it does not own; call again after anything that may open or close
// a dialog.
QList<QDialog*> openDialogs() {
  QList<QDialog*> dialogs;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialogs << dialog;
  }
  return dialogs;
}

// The loop runs over a snapshot, so a dialog that disappears during reject() does not disturb it.
// The wait then runs the event loop until none is visible, which keeps a dialog from leaking into
// the next count of open dialogs.
void closeDialogs() {
  for (QDialog* dialog : openDialogs()) dialog->reject();
  QTRY_VERIFY(openDialogs().isEmpty());
}

// Matches the label given in the options, a key such as "gui_restart", not the text drawn on
// screen. Hidden buttons are passed over, and the result is null when no visible button has the
// label.
CommonButtonWidget* action(QWidget* sidebar, const QString& label) {
  for (auto* button : sidebar->findChildren<CommonButtonWidget*>()) {
    if (button->options().label == label && button->isVisible()) return button;
  }
  return nullptr;
}

// Searches all descendants, not just direct children. isVisible() is also false when an ancestor
// is hidden, so a part inside a hidden container counts as 0 here even though the widget still
// exists.
int visibleCount(QWidget* parent, const QString& objectName) {
  int count = 0;
  for (QWidget* w : parent->findChildren<QWidget*>(objectName)) count += w->isVisible() ? 1 : 0;
  return count;
}
}  // namespace

// Members are destroyed in reverse order of declaration: the window, with any sidebar still in it,
// goes before the providers, the root and the server that the sidebar was built on.
class TestLeftSidebarWidget : public QObject {
  Q_OBJECT
 private:
  FakeServerProcess m_server;
  AppRoot m_root;
  LanguageProvider m_language{testsupport::services()};
  CommonFlagProvider m_flags;
  CurrentDeviceProvider m_devices{ConfigManager::instance()};
  QWidget m_window;
  Navigator* m_navigator = nullptr;

  // The address comes from the running server, so the icon rows can be built only once m_server is
  // up.
  QString icon(const char* name) const { return m_server.baseUrl() + QStringLiteral("/icons/") + name; }

  // The default key is evaluated anew on each call, so two sidebars never share one. Pointers to
  // the previous sidebar or its children are invalid after this call. It needs the window's
  // layout, which initTestCase creates.
  LeftSidebarWidget* open(int navIndex = 0, WidgetKey key = std::make_shared<QPointer<QWidget>>()) {
    delete m_window.findChild<LeftSidebarWidget*>();
    LeftSidebarWidget::Options options;
    options.navIndex = navIndex;
    options.selectedIndex = 1;
    options.moreButtonKey = std::move(key);
    auto* sidebar = new LeftSidebarWidget(testsupport::servicesWith(&m_root), options, &m_window);
    m_window.layout()->addWidget(sidebar);
    // An aligned widget keeps its own width in its layout cell; without the alignment the layout
    // could stretch the sidebar across the window.
    m_window.layout()->setAlignment(sidebar, Qt::AlignLeft);
    sidebar->show();
    return sidebar;
  }

  // toX is the sidebar width to reach, not a distance. From 280, drag(sidebar, 100) moves by 100 -
  // 280 = -180 px, so the pointer goes from x 2 to x -178 in the strip's coordinates.
  void drag(LeftSidebarWidget* sidebar, int toX) {
    QWidget* strip = sidebar->findChild<QWidget*>(QStringLiteral("dragStrip"));
    QVERIFY(strip);
    const QPoint start(2, 20);
    testsupport::drag(strip, start, start + QPoint(toX - int(sidebar->state().sidebarWidth()), 0));
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_server.isRunning());
    ApiClient::instance().updateBaseUrl(m_server.baseUrl());
    // Waits for the image cache to finish its setup before any sidebar asks for an icon.
    testsupport::await(ImageCacheManager::instance().init());
    m_root.registerInstance<LanguageProvider>(&m_language);
    m_root.registerInstance<CommonFlagProvider>(&m_flags);
    m_root.registerInstance<CurrentDeviceProvider>(&m_devices);
    testsupport::setRoot(&m_root);
    testsupport::useBuiltInTexts(m_language, QStringLiteral("en"));
    auto device = std::make_shared<DeviceItem>();
    device->id = QStringLiteral("50");
    device->name = QStringLiteral("Kqs600-Lite tracker with a long name");
    device->modelCode = QStringLiteral("Kqs600-Lite");
    device->battery = QStringLiteral("85%");
    device->network = QStringLiteral("4G");
    m_devices.setCurrentDevice(device);
    // The tests rely on this content: four items give four icons and four rows, two headers give
    // two menu headers, and the item order fixes icons[0] to icons[3] as SVG, SVG, PNG and the
    // assets/ picture. Changing a row here means changing those numbers too.
    m_flags.setCacheMenu(
        {header("gui_config"), row(QStringLiteral("Network settings"), icon("network.svg"), 6),
         row(QStringLiteral("Working mode with a title too long for the row"), icon("workmode.svg"), 5),
         row(QStringLiteral("Camera"), icon("camera.png"), 7), header("gui_custom"),
         std::make_shared<Json>(Json{{"type", "item"},
                                     {"title", "gui_customCommand"},
                                     {"group", "custom"},
                                     {"isSelected", false},
                                     {"iconUrl", "assets/icon_svg_diy.svg"}})});
    // moreOptionsMenu taps at (650, 600) to hit a spot away from the menu, so the window has to
    // stay larger than that.
    m_window.resize(700, 640);
    // Must exist before the first sidebar is made, since the tests add theirs through
    // m_window.layout().
    auto* layout = new QHBoxLayout(&m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    QPalette grey = m_window.palette();
    grey.setColor(QPalette::Window, QColor(0xF7, 0xF7, 0xF7));
    m_window.setPalette(grey);
    m_window.setAutoFillBackground(true);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    // The window's navigator, off the layout: the sidebar's "Debug" opens its route.
    m_navigator = new Navigator([](const QString& name) { return new QLabel(name); }, &m_window);
    m_navigator->hide();
    // A base route, so that popping "/debug" later has a page to return to.
    m_navigator->pushNamed(QStringLiteral("/device"));
  }
  // Deleting the navigator by hand is fine although the window is its parent: a QObject leaves its
  // parent's child list when destroyed. The root pointer is cleared while m_root still exists, so
  // nothing keeps the address of a dead member.
  void cleanupTestCase() {
    delete m_navigator;
    testsupport::setRoot(nullptr);
  }

  // SVG icons come through the image cache; a PNG shows the loading ring, then the fallback picture.
  void layoutsAndIcons() {
    LeftSidebarWidget* sidebar = open();
    QCOMPARE(sidebar->width(), 280);
    QList<SidebarMenuIcon*> icons = sidebar->findChildren<SidebarMenuIcon*>();
    QCOMPARE(icons.size(), 4);
    auto* png = icons[2];
    // Compared right after open(), before the event loop has run again, because the loading state
    // is short-lived. Any wait placed above this line could let the icon move on to its fallback.
    QCOMPARE(png->shown(), SidebarMenuIcon::Shown::loading);
    QTRY_COMPARE_WITH_TIMEOUT(png->shown(), SidebarMenuIcon::Shown::fallback, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(icons[0]->shown(), SidebarMenuIcon::Shown::svg, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(icons[1]->shown(), SidebarMenuIcon::Shown::svg, 5000);
    // This icon has an assets/ path instead of a server address, so it gets no wait of its own.
    QCOMPARE(icons[3]->shown(), SidebarMenuIcon::Shown::svg);
    QCOMPARE(visibleCount(sidebar, "sectionTitle"), 1);
    // Six agrees with the six labels actionsWhileQuerying clicks: restart, save as, import, more,
    // disconnect and debug.
    QCOMPARE(visibleCount(sidebar, "commonButton"), 6);
    // Runs the event loop briefly so that pending layout and paint events are handled before the
    // picture is taken.
    QTest::qWait(50);
    testsupport::saveScreenshot(&m_window, "left_sidebar_widget_wide");

    // A second sidebar finds the SVG icons in the cache at once.
    sidebar = open();
    // The old list points at icons deleted with the first sidebar, so it has to be filled again.
    icons = sidebar->findChildren<SidebarMenuIcon*>();
    // No polling here on purpose: a wait would also pass if the icon were fetched from the server
    // again.
    QCOMPARE(icons[0]->shown(), SidebarMenuIcon::Shown::svg);

    drag(sidebar, 100);
    QCOMPARE(sidebar->state().widthClass(), LeftSidebarState::WidthClass::narrow);
    // The state changes with the drag itself, but the widget's width may follow later, hence a
    // direct check above and a polled one here.
    QTRY_COMPARE(sidebar->width(), 100);
    QCOMPARE(visibleCount(sidebar, "sectionTitle"), 0);
    QCOMPARE(visibleCount(sidebar, "menuHeader"), 0);
    QCOMPARE(visibleCount(sidebar, "menuTitle"), 0);
    QTest::qWait(50);
    testsupport::saveScreenshot(&m_window, "left_sidebar_widget_narrow");
    // Narrow drops the headers and titles but keeps all four item rows.
    QCOMPARE(visibleCount(sidebar, "menuRow"), 4);
    // The device image made wide keeps its 64 px picture, fitted into the lower header.
    QCOMPARE(sidebar->deviceIcon()->width(), 40);
    QTest::qWait(50);
    testsupport::saveScreenshot(&m_window, "left_sidebar_widget_narrow");

    // Starts from the narrow width, so the pointer moves by 15 - 100 = -85 px.
    drag(sidebar, 15);
    QCOMPARE(sidebar->state().widthClass(), LeftSidebarState::WidthClass::collapsed);
    QCOMPARE(visibleCount(sidebar, "commonButton"), 0);
    QCOMPARE(visibleCount(sidebar, "divider"), 0);
    QCOMPARE(visibleCount(sidebar, "sectionTitle"), 0);
    QCOMPARE(visibleCount(sidebar, "menuScroll"), 0);
    // The device header is the part that stays when the buttons, dividers, titles and menu are
    // gone.
    QCOMPARE(visibleCount(sidebar, "deviceHeader"), 1);
    QTest::qWait(50);
    testsupport::saveScreenshot(&m_window, "left_sidebar_widget_collapsed");
    auto* tab = sidebar->findChild<KitButton*>(QStringLiteral("expandTab"));
    QVERIFY(tab);
    QTest::mouseClick(tab, Qt::LeftButton);
    // The tab restores the full 280, not the 100 the sidebar had before it was collapsed.
    QCOMPARE(sidebar->state().sidebarWidth(), 280.0);
    QTRY_COMPARE(visibleCount(sidebar, "sectionTitle"), 1);
  }

  // The file editor's form: its title and the wide rows, also at 64 px.
  void fileEditorForm() {
    // navIndex 1 selects the file editor's form; the other tests use 0.
    LeftSidebarWidget* sidebar = open(1);
    drag(sidebar, 64);
    QCOMPARE(sidebar->state().sidebarWidth(), 64.0);
    QCOMPARE(visibleCount(sidebar, "deviceHeader"), 0);
    QCOMPARE(visibleCount(sidebar, "commonButton"), 0);
    // All four titles and both headers stay at 64 px, whereas the device form already hides them
    // at 100.
    QCOMPARE(visibleCount(sidebar, "menuTitle"), 4);
    QCOMPARE(visibleCount(sidebar, "menuHeader"), 2);
    // Looks at hidden labels as well, so this proves that a single section title exists, not
    // merely that one is visible.
    const auto titles = sidebar->findChildren<QLabel*>(QStringLiteral("sectionTitle"));
    QCOMPARE(titles.size(), 1);
    QCOMPARE(titles[0]->text(), m_language.translate(QStringLiteral("gui_configContent")));
    QCOMPARE(visibleCount(sidebar, "expandTab"), 0);
    QTest::qWait(50);
    testsupport::saveScreenshot(&m_window, "left_sidebar_widget_file_editor_64");
  }

  // The divider is expected only when both values are present. An empty battery or network means
  // the device's field is left unset, and "Unknown" is the name expected when there is no device
  // at all.
  void headerChips_data() {
    QTest::addColumn<bool>("hasDevice");
    QTest::addColumn<QString>("battery");
    QTest::addColumn<QString>("network");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("chips");
    QTest::newRow("no device") << false << QString() << QString() << "Unknown" << QStringList{};
    QTest::newRow("battery only") << true << "60%" << QString() << "GT310" << QStringList{"batteryChip"};
    QTest::newRow("both") << true << "60%"
                          << "LTE"
                          << "GT310" << QStringList{"batteryChip", "chipDivider", "networkChip"};
    QTest::newRow("network only") << true << QString() << "LTE"
                                  << "GT310" << QStringList{"networkChip"};
  }
  void headerChips() {
    QFETCH(bool, hasDevice);
    QFETCH(QString, battery);
    QFETCH(QString, network);
    QFETCH(QString, name);
    QFETCH(QStringList, chips);
    const DeviceItemPtr previous = m_devices.currentDevice();
    DeviceItemPtr device;
    if (hasDevice) {
      device = std::make_shared<DeviceItem>();
      device->name = name;
      if (!battery.isEmpty()) device->battery = battery;
      if (!network.isEmpty()) device->network = network;
    }
    // Set before open(), so the sidebar is built with this device from the start.
    m_devices.setCurrentDevice(device);
    LeftSidebarWidget* sidebar = open();
    QStringList shown;
    // The probing order decides the order of the shown list, so it has to match the order used in
    // the chips column.
    for (const char* chip : {"batteryChip", "chipDivider", "networkChip"}) {
      if (visibleCount(sidebar, chip) == 1) shown << QString::fromLatin1(chip);
    }
    QCOMPARE(shown, chips);
    auto* title = sidebar->findChild<OverflowText*>(QStringLiteral("deviceName"));
    QCOMPARE(title->options().text, name);
    m_devices.setCurrentDevice(previous);
  }

  // No image: the default picture; an "assets/" picture that cannot be loaded: the grey placeholder.
  void deviceImage_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("placeholder");
    QTest::newRow("none") << QString() << false;
    QTest::newRow("missing asset") << "assets/no_such_picture@2x.png" << true;
  }
  // The device carries nothing but the image. With an empty path the view must show a picture and
  // no placeholder; with the missing asset it must show no picture and exactly one placeholder.
  void deviceImage() {
    QFETCH(QString, image);
    QFETCH(bool, placeholder);
    const DeviceItemPtr previous = m_devices.currentDevice();
    auto device = std::make_shared<DeviceItem>();
    device->image = image;
    m_devices.setCurrentDevice(device);
    LeftSidebarWidget* sidebar = open();
    auto* view = qobject_cast<CachedImageView*>(sidebar->deviceIcon());
    QVERIFY(view);
    // Polled because the view may settle on its picture only after the event loop has run.
    QTRY_COMPARE(view->isShowingImage(), !placeholder);
    QCOMPARE(visibleCount(sidebar, "devicePlaceholder"), placeholder ? 1 : 0);
    m_devices.setCurrentDevice(previous);
  }

  // While a page queries, Restart, Save as, Import, More and the header do nothing; Disconnect and Debug work.
  void actionsWhileQuerying() {
    // Builds its own sidebar instead of calling open(), which has no way to pass onSelect. Each
    // selection is recorded, so the list also proves when nothing was selected.
    QList<int> selected;
    LeftSidebarWidget::Options options;
    options.selectedIndex = 1;
    options.onSelect = [&selected](int index) { selected << index; };
    options.moreButtonKey = std::make_shared<QPointer<QWidget>>();
    delete m_window.findChild<LeftSidebarWidget*>();
    auto* sidebar = new LeftSidebarWidget(testsupport::servicesWith(&m_root), options, &m_window);
    m_window.layout()->addWidget(sidebar);
    sidebar->show();
    m_flags.setIsQuerying(true);
    for (const char* label : {"gui_restart", "gui_saveAs", "gui_importConfig", "more"}) {
      QTest::mouseClick(action(sidebar, QString::fromLatin1(label))->button(), Qt::LeftButton);
    }
    QTest::mouseClick(sidebar->findChild<KitButton*>(QStringLiteral("deviceHeader")), Qt::LeftButton);
    // Gives a wrongly opened dialog time to appear; without the wait the checks below could pass
    // too early.
    QTest::qWait(50);
    QVERIFY(openDialogs().isEmpty());
    QVERIFY(!sidebar->moreOptionsLayer());
    QVERIFY(selected.isEmpty());

    QTest::mouseClick(action(sidebar, "gui_disconnect")->button(), Qt::LeftButton);
    QTRY_COMPARE(openDialogs().size(), 1);
    // Compares the class name from the meta object, so the dialog's type need not be known here.
    // For a class in a namespace the name includes it, as in "device::RestartDialog" below.
    QCOMPARE(openDialogs()[0]->metaObject()->className(), "DisconnectDialog");
    closeDialogs();
    QTest::mouseClick(action(sidebar, "gui_debug")->button(), Qt::LeftButton);
    QCOMPARE(m_navigator->currentRouteName(), QString("/debug"));
    m_navigator->pop();

    // The same restart and header clicks are repeated with the flag off, which shows that the flag
    // alone held them back.
    m_flags.setIsQuerying(false);
    QTest::mouseClick(action(sidebar, "gui_restart")->button(), Qt::LeftButton);
    QTRY_COMPARE(openDialogs().size(), 1);
    QCOMPARE(openDialogs()[0]->metaObject()->className(), "device::RestartDialog");
    closeDialogs();
    QTest::mouseClick(sidebar->findChild<KitButton*>(QStringLiteral("deviceHeader")), Qt::LeftButton);
    // The header reports -1, which no menu position can equal. The single entry also shows that
    // disconnect, debug and restart selected nothing.
    QCOMPARE(selected, QList<int>{-1});
  }

  // Save as in the wide layout re-reads every configuration page first; the narrow one saves without that step.
  void saveAsByLayout_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("loadsFirst");
    QTest::newRow("wide") << 280 << true;
    QTest::newRow("narrow") << 100 << false;
  }
  void saveAsByLayout() {
    QFETCH(int, width);
    QFETCH(bool, loadsFirst);
    LeftSidebarWidget* sidebar = open();
    // 280 is the width a new sidebar starts with, so the wide case needs no drag.
    if (width != 280) drag(sidebar, width);
    // After a drag the buttons may be laid out anew, so wait until a visible one exists before
    // using the pointer.
    QTRY_VERIFY(action(sidebar, "gui_saveAs"));
    QTest::mouseClick(action(sidebar, "gui_saveAs")->button(), Qt::LeftButton);
    QTRY_COMPARE(openDialogs().size(), 1);
    auto* dialog = qobject_cast<SaveAsDialog*>(openDialogs()[0]);
    QVERIFY(dialog);
    QCOMPARE(dialog->state()->loadsConfigFirst(), loadsFirst);
    closeDialogs();
  }

  void importOpensTheImportDialog() {
    LeftSidebarWidget* sidebar = open();
    QTest::mouseClick(action(sidebar, "gui_importConfig")->button(), Qt::LeftButton);
    QTRY_COMPARE(openDialogs().size(), 1);
    // The cast yields null for any other dialog type, so this checks which dialog opened and not
    // just that one did.
    QVERIFY(qobject_cast<ImportConfigDialog*>(openDialogs()[0]));
    closeDialogs();
  }

  // A changed page asks before it is left: "gui_cancel" keeps the page, in the wide and the narrow layout alike.
  void leavingAChangedPageAsks_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("leave");
    QTest::newRow("wide, cancel") << 280 << false;
    QTest::newRow("narrow, cancel") << 100 << false;
    QTest::newRow("wide, leave") << 280 << true;
  }
  void leavingAChangedPageAsks() {
    QFETCH(int, width);
    QFETCH(bool, leave);
    QList<int> selected;
    LeftSidebarWidget::Options options;
    options.selectedIndex = 1;
    options.onSelect = [&selected](int index) { selected << index; };
    delete m_window.findChild<LeftSidebarWidget*>();
    auto* sidebar = new LeftSidebarWidget(testsupport::servicesWith(&m_root), options, &m_window);
    m_window.layout()->addWidget(sidebar);
    sidebar->show();
    if (width != 280) drag(sidebar, width);
    // Set after the drag and before the click, so the click on the row is the step that meets the
    // changed page.
    m_flags.setHasConfigChanged(true);
    QWidget* row = nullptr;
    // The lambda searches again on each poll and row keeps its latest result, so row is non-null
    // once the wait succeeds. Index 3 is chosen because it differs from the selected 1; the same
    // number must reach onSelect.
    QTRY_VERIFY((row = [&]() -> QWidget* {
      for (QWidget* w : sidebar->findChildren<QWidget*>(QStringLiteral("menuRow"))) {
        if (w->isVisible() && w->property("index").toInt() == 3) return w;
      }
      return nullptr;
    }()));
    QTest::mouseClick(row, Qt::LeftButton);
    QTRY_COMPARE(openDialogs().size(), 1);
    auto* dialog = qobject_cast<DiscardChangesDialog*>(openDialogs()[0]);
    QVERIFY(dialog);
    // The cast gives both branches of the conditional a common pointer type.
    QTest::mouseClick(leave ? static_cast<QWidget*>(dialog->confirmButton()) : dialog->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(openDialogs().isEmpty());
    QTRY_COMPARE(selected, leave ? QList<int>{3} : QList<int>{});
    // Leaving does not clear the flag: it is still set after either answer, so the test resets it
    // for the ones that follow.
    QVERIFY(m_flags.hasConfigChanged());
    m_flags.setHasConfigChanged(false);
  }

  // Under the more button, left edge at its centre; a tap outside closes it, its entry opens the factory reset.
  void moreOptionsMenu() {
    // The test and the sidebar share this key. Building the sidebar fills it with the more button,
    // and the QPointer inside turns null if that button is deleted.
    const WidgetKey key = std::make_shared<QPointer<QWidget>>();
    LeftSidebarWidget* sidebar = open(0, key);
    QWidget* more = action(sidebar, "more")->button();
    QCOMPARE(key->data(), more);
    QTest::mouseClick(more, Qt::LeftButton);
    QWidget* layer = sidebar->moreOptionsLayer();
    QVERIFY(layer);
    QWidget* box = layer->findChild<QWidget*>(QStringLiteral("moreOptionsMenu"));
    // Button and menu have different parents, so both positions are mapped to the window before
    // they are compared. A 40 px wide button at x 100 would put the menu's left edge at x 120,
    // with its top 2 px below the button.
    const QPoint buttonInWindow = more->mapTo(&m_window, QPoint(0, 0));
    QCOMPARE(box->mapTo(&m_window, QPoint(0, 0)),
             QPoint(buttonInWindow.x() + more->width() / 2, buttonInWindow.y() + more->height() + 2));
    QCOMPARE(box->height(), 44);
    testsupport::saveScreenshot(&m_window, "left_sidebar_widget_more_menu");
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(650, 600));
    QTRY_VERIFY(!sidebar->moreOptionsLayer());
    QVERIFY(openDialogs().isEmpty());

    QTest::mouseClick(more, Qt::LeftButton);
    // The first layer is gone after the outside tap, so both the layer and the box are looked up
    // again.
    layer = sidebar->moreOptionsLayer();
    box = layer->findChild<QWidget*>(QStringLiteral("moreOptionsMenu"));
    // geometry() is relative to the box's parent, which lets its centre serve directly as a click
    // position in the layer.
    QTest::mouseClick(layer, Qt::LeftButton, {}, box->geometry().center());
    QTRY_VERIFY(!sidebar->moreOptionsLayer());
    QTRY_COMPARE(openDialogs().size(), 1);
    QCOMPARE(openDialogs()[0]->metaObject()->className(), "FactoryResetDialog");
    closeDialogs();

    // A sidebar without the key (the file editor's) writes why and shows nothing.
    LeftSidebarWidget::Options options;
    // Neither placed in the window nor shown. Its options leave moreButtonKey empty, so the direct
    // call below takes the path that has no button to anchor the menu to.
    LeftSidebarWidget keyless(testsupport::servicesWith(&m_root), options);
    testsupport::DiagCapture diag;
    keyless._showMoreOptionsMenu();
    QVERIFY(diag.contains("More button key or its context is null, cannot show menu."));
  }
};

// The .moc file is included below because the class with Q_OBJECT is defined in this .cpp and not
// in a header.
KORVANE_TEST_MAIN(TestLeftSidebarWidget)
#include "support/service_set.h"
#include "test_left_sidebar_widget.moc"
