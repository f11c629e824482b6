#include <QAbstractButton>
#include <QGlyphRun>
#include <QLabel>
#include <QTextLayout>

#include "core/api/built_in_languages.h"
#include "core/app/toast_data.h"
#include "support/harness.h"
#include "ui/kit/kit_font.h"
#include "ui/kit/restart_dialog.h"
#include "ui/kit/toast_notification.h"
#include "ui/link/connection_failed_dialog.h"
#include "ui/link/reconnect_dialog.h"
#include "ui/shell/main_window.h"
#include "ui/shell/window_core_ui.h"

// Every text of the kit shows in the kit's faces, and those faces cover every built-in language.
class TestKitFont : public QObject {
  Q_OBJECT
 public:
  enum class Kind { reconnectDialog, connectionFailedDialog, restartDialog, toast };
  Q_ENUM(Kind)

 private slots:
  // Each built-in language's own name draws with real glyphs (glyph 0 is the empty box).
  void builtInLanguagesHaveGlyphs_data() {
    QTest::addColumn<QString>("name");
    for (const api::LanguageSupportItem& language : api::builtInLanguages()) {
      QTest::newRow(qPrintable(language.code)) << language.name;
    }
  }
  void builtInLanguagesHaveGlyphs() {
    QFETCH(QString, name);
    QTextLayout layout(name, kitFont(14));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
      for (const quint32 index : run.glyphIndexes()) {
        QVERIFY2(index != 0, qPrintable(run.rawFont().familyName()));
        ++glyphs;
      }
    }
    QVERIFY(glyphs > 0);
  }

  // Chinese characters take the simplified Chinese face (not the Japanese shapes); a text without them never
  // loads a CJK face, whose files are large.
  void eachScriptDrawsInItsFace_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("faces");
    const QString latin = QStringLiteral("Noto Sans");
    const QString chinese = QStringLiteral("Noto Sans CJK SC");
    QTest::newRow("latin") << QStringLiteral("Login 0123 •••") << QStringList{latin};
    QTest::newRow("chinese") << QStringLiteral("登录设置，记住密码") << QStringList{chinese};
    QTest::newRow("mixed") << QStringLiteral("设备 IMEI 862") << QStringList{chinese, latin};
    QTest::newRow("thai") << QStringLiteral("ภาษาไทย") << QStringList{QStringLiteral("Noto Sans Thai")};
  }
  void eachScriptDrawsInItsFace() {
    QFETCH(QString, text);
    QFETCH(QStringList, faces);
    QTextLayout layout(text, kitFont(14));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList drawn;
    for (const QGlyphRun& run : layout.glyphRuns()) {
      if (!drawn.contains(run.rawFont().familyName())) drawn << run.rawFont().familyName();
    }
    drawn.sort();
    faces.sort();
    QCOMPARE(drawn, faces);
  }

  void kitTextsUseTheKitFaces_data() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("ReconnectDialog") << Kind::reconnectDialog;
    QTest::newRow("ConnectionFailedDialog") << Kind::connectionFailedDialog;
    QTest::newRow("RestartDialog") << Kind::restartDialog;
    QTest::newRow("toast") << Kind::toast;
  }
  void kitTextsUseTheKitFaces() {
    QFETCH(Kind, kind);
    // Whatever the platform's font, as in a window without the application root.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    std::unique_ptr<QWidget> widget(make(kind));
    QList<QWidget*> texts{widget.get()};
    for (QLabel* label : widget->findChildren<QLabel*>()) texts << label;
    for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) texts << button;
    for (QWidget* text : texts) {
      if (text == widget.get() && kind != Kind::toast) continue;  // a dialog's own box draws no text
      QCOMPARE(text->font().families(), kitFontFamilies());
    }
  }

  // A window without the application root (the record window) still gets the kit's faces for every text.
  void everyWindowKindUsesTheKitFaces() {
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    QVERIFY(MainWindow::initialize(WindowCoreUi::instance()).isEmpty());
    QLabel label(QStringLiteral("记录"));
    QCOMPARE(label.font().families(), kitFontFamilies());
  }

 private:
  static QWidget* make(Kind kind) {
    switch (kind) {
      case Kind::reconnectDialog: return new ReconnectDialog();
      case Kind::connectionFailedDialog: return new ConnectionFailedDialog(nullptr, false, {}, {});
      case Kind::restartDialog: return new kit::RestartDialog(30, {});
      case Kind::toast: return new ToastNotification(ToastData(QStringLiteral("已保存"), ToastType::success));
    }
    return nullptr;
  }
};

KORVANE_TEST_MAIN(TestKitFont)
#include "test_kit_font.moc"
