#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include "support/harness.h"
#include "ui/shell/navigator.h"

namespace {
// A window with its navigator (one page on it), a widget beside the navigator, and an inner navigator on one side
// of the window; a dialog the window owns; a window of its own with no navigator.
struct Windows {
  Windows() {
    auto* layout = new QVBoxLayout(&window);
    navigator = new Navigator([](const QString& name) { return new QLabel(name); });
    layout->addWidget(navigator);
    navigator->pushNamed(QStringLiteral("/"));
    beside = new QWidget;
    layout->addWidget(beside);
    inner = new Navigator([](const QString& name) { return new QLabel(name); }, beside);
    inner->pushNamed(QStringLiteral("/inner"));
    dialog = new QDialog(&window);
    stateOfPage = new QObject(navigator->currentPage());
  }
  QWidget window;
  Navigator* navigator;
  QWidget* beside;
  Navigator* inner;
  QDialog* dialog;
  QObject* stateOfPage;
  QWidget alone;
  QObject orphan;
};
}  // namespace

class TestNavigator : public QObject {
  Q_OBJECT
 private slots:
  // The nearest navigator above the context wins; else the one in its window, or in the window that owns its
  // window; a context with no widget above it, or in a window without one, has none.
  void ofFindsTheNavigatorTheContextActsOn_data() {
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a page on the stack") << "page"
                                         << "navigator";
    QTest::newRow("the navigator itself") << "navigator"
                                          << "navigator";
    QTest::newRow("a page of the inner one") << "innerPage"
                                             << "inner";
    QTest::newRow("an object a page owns") << "stateOfPage"
                                           << "navigator";
    QTest::newRow("a widget beside it") << "beside"
                                        << "navigator";
    QTest::newRow("the window") << "window"
                                << "navigator";
    QTest::newRow("a dialog of the window") << "dialog"
                                            << "navigator";
    QTest::newRow("a window without one") << "alone"
                                          << "none";
    QTest::newRow("an object without a widget") << "orphan"
                                                << "none";
    QTest::newRow("no context") << "null"
                                << "none";
  }
  void ofFindsTheNavigatorTheContextActsOn() {
    QFETCH(QString, context);
    QFETCH(QString, expected);
    Windows w;
    const QHash<QString, QObject*> objects{{"page", w.navigator->currentPage()},
                                           {"navigator", w.navigator},
                                           {"innerPage", w.inner->currentPage()},
                                           {"beside", w.beside},
                                           {"stateOfPage", w.stateOfPage},
                                           {"window", &w.window},
                                           {"dialog", w.dialog},
                                           {"alone", &w.alone},
                                           {"orphan", &w.orphan},
                                           {"null", nullptr}};
    const QHash<QString, Navigator*> navigators{{"navigator", w.navigator}, {"inner", w.inner}, {"none", nullptr}};
    QCOMPARE(Navigator::of(objects.value(context)), navigators.value(expected));
  }
};

KORVANE_TEST_MAIN(TestNavigator)
#include "test_navigator.moc"
