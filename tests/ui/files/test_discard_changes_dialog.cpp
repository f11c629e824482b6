#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "support/await_task.h"
#include "support/harness.h"
#include "ui/files/discard_changes_dialog.h"
#include "ui/kit/common_button.h"

// The question before unsaved changes go: what each button runs, and the answer a caller awaits.
class TestDiscardChangesDialog : public QObject {
  Q_OBJECT
 private slots:
  // "gui_confirmLeave" runs the confirm action only: closing is up to that action; a click beside the box closes
  // it without running either action.
  void buttonsRunTheirActions() {
    QWidget window;
    window.resize(900, 600);
    window.show();
    QStringList ran;
    DiscardChangesDialog dialog(
        nullptr, [&ran] { ran << "confirm"; }, [&ran] { ran << "cancel"; }, &window);
    QCOMPARE(dialog.titleLabel()->text(), QString("gui_discardChanges"));
    dialog.open();
    QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
    QCOMPARE(ran, QStringList{"confirm"});
    QVERIFY(dialog.isVisible());
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    QCOMPARE(ran, (QStringList{"confirm", "cancel"}));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    dialog.open();
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, dialog.box().topLeft() - QPoint(5, 5));
    QCOMPARE(ran, (QStringList{"confirm", "cancel"}));
    QVERIFY(!dialog.isVisible());
  }

  void askAnswers_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("answer");
    QTest::newRow("leave") << "confirm" << true;
    QTest::newRow("cancel") << "cancel" << false;
    QTest::newRow("click outside") << "outside" << false;
    QTest::newRow("escape") << "escape" << false;
  }
  void askAnswers() {
    QFETCH(QString, action);
    QFETCH(bool, answer);
    QWidget window;
    window.resize(900, 600);
    window.show();
    QTimer::singleShot(50, &window, [action, &window] {
      DiscardChangesDialog* dialog = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<DiscardChangesDialog*>(w); d && d->isVisible()) dialog = d;
      }
      QVERIFY(dialog);
      if (action == QLatin1String("confirm")) QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
      if (action == QLatin1String("cancel")) QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
      if (action == QLatin1String("escape")) QTest::keyClick(dialog, Qt::Key_Escape);
      if (action == QLatin1String("outside")) {
        // A click on the window beside the box: the dialog lies over the whole window, so it takes the click.
        const QPoint beside = dialog->mapFromGlobal(window.mapToGlobal(QPoint(10, 10)));
        QVERIFY(dialog->rect().contains(beside));
        QVERIFY(!dialog->box().contains(beside));
        QTest::mouseClick(dialog, Qt::LeftButton, {}, beside);
      }
    });
    QCOMPARE(testsupport::await(DiscardChangesDialog::ask(nullptr, &window), 5000), answer);
  }
};

KORVANE_TEST_MAIN(TestDiscardChangesDialog)
#include "test_discard_changes_dialog.moc"
