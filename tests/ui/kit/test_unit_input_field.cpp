/*
 * Checks a one-line text field with an optional unit box from the outside: the colours it paints
 * for each look, and what its options change. Each data function fills a table, and Qt Test runs
 * the test function of the same name once per row, so a new case is one more row. Painting is
 * judged by single pixels of a grabbed image, so the probe positions depend on the size the field
 * is given first.
 */
#include <QLabel>
#include <QLineEdit>

#include "support/harness.h"
#include "ui/kit/kit_palette.h"
#include "ui/kit/unit_input_field.h"

// Lets a look be stored in a column of the test data, which passes its values on as meta-types.
Q_DECLARE_METATYPE(UnitInputField::Look)

// The one-line field with a unit box: each look paints its grounds and edges itself, enabled and not, so the unit
// box shows the same in a popover that fades in and on a plain panel.
class TestUnitInputField : public QObject {
  Q_OBJECT
 private slots:
  void looks_data() {
    QTest::addColumn<UnitInputField::Look>("look");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("textSize");
    QTest::addColumn<QColor>("ground");
    QTest::addColumn<QColor>("unitGround");
    // The top edge above the unit box and the field's lower right corner.
    QTest::addColumn<QColor>("unitTop");
    QTest::addColumn<bool>("squareCorner");
    using Look = UnitInputField::Look;
    using namespace kit_palette;
    QTest::newRow("filled") << Look::filled << true << 16 << fill << headerFill << border << false;
    QTest::newRow("filled, disabled") << Look::filled << false << 16 << footer << headerFill << cardBorder << false;
    QTest::newRow("surface") << Look::surface << true << 14 << surface << fill << fill << true;
    QTest::newRow("surface, disabled") << Look::surface << false << 14 << footer << fill << fill << true;
  }
  void looks() {
    QFETCH(UnitInputField::Look, look);
    QFETCH(bool, enabled);
    QFETCH(int, textSize);
    QFETCH(QColor, ground);
    QFETCH(QColor, unitGround);
    QFETCH(QColor, unitTop);
    QFETCH(bool, squareCorner);
    // The unit comes with a space on each side, and the box is expected to show it trimmed.
    UnitInputField field({.unit = QStringLiteral(" times "), .hint = QStringLiteral("Please enter"), .look = look});
    field.resize(200, 32);
    field.setEnabled(enabled);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    QCOMPARE(field.edit()->font().pixelSize(), textSize);
    QCOMPARE(field.edit()->placeholderText(), QStringLiteral("Please enter"));
    QLabel* unit = field.unitBox();
    QVERIFY(unit);
    QCOMPARE(unit->text(), QStringLiteral("times"));
    QCOMPARE(unit->geometry().right(), field.width() - 1);

    const QImage shot = field.grab().toImage();
    // Row 16 is halfway down the 32 px field. Positions are image pixels, which match widget
    // coordinates at a device pixel ratio of 1.
    QCOMPARE(shot.pixelColor(5, 16), ground);
    QCOMPARE(shot.pixelColor(unit->x() + 2, 16), unitGround);
    QCOMPARE(shot.pixelColor(unit->x() + 2, 0), unitTop);
    // Compared down to a bool, so a row can also expect the corner not to have the unit ground.
    QCOMPARE(shot.pixelColor(field.width() - 1, field.height() - 1) == unitGround, squareCorner);
  }

  void options_data() {
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("numeric");
    QTest::newRow("unit, numbers") << QStringLiteral("ms") << true;
    QTest::newRow("no unit, any text") << QString() << false;
    QTest::newRow("blank unit") << QStringLiteral("  ") << false;
  }
  void options() {
    QFETCH(QString, unit);
    QFETCH(bool, numeric);
    UnitInputField field({.unit = unit, .numeric = numeric});
    // A unit of blanks counts as none: two spaces trim to an empty text, and unitBox() is then
    // null.
    QCOMPARE(field.unitBox() != nullptr, !unit.trimmed().isEmpty());
    QCOMPARE(field.edit()->inputMethodHints().testFlag(Qt::ImhDigitsOnly), numeric);
    QCOMPARE(field.height(), 32);
    // Numeric only sets the hint for input methods. Letters and signs typed on a keyboard still
    // arrive in the row that has it on.
    QTest::keyClicks(field.edit(), QStringLiteral("AT+1"));
    QCOMPARE(field.edit()->text(), QStringLiteral("AT+1"));
  }
};

KORVANE_TEST_MAIN(TestUnitInputField)
#include "test_unit_input_field.moc"
