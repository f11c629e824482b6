#pragma once
#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// What a Windows-only system tool answered.
struct ToolRun {
  int exitCode = -1;
  QByteArray standardOutput;
  QByteArray standardError;
};

// A file's code-signature verdict; reason names what failed when it is not valid.
struct SignatureCheck {
  bool valid = false;
  QString reason;
};

// The few Windows-only tools the program uses, behind one interface so each platform (and each test) hands in its
// own. Arguments always travel as separate items, never as one shell command text.
class WindowsTools {
 public:
  virtual ~WindowsTools() = default;

  // The platform's implementation (one per process).
  static WindowsTools& platform();

  // False where the system has no driver store: a driver then counts as installed.
  virtual bool hasDriverStore() const = 0;
  // Runs "pnputil" with these arguments and waits for it.
  virtual QCoro::Task<ToolRun> runDriverStore(QStringList arguments) = 0;
  virtual QCoro::Task<SignatureCheck> verifySignature(QString path) = 0;
  // Asks the system to start the file with administrator rights, its path as one argument. "" when the request was
  // made; onCompleted(resultCode) follows once it completed (started, or the user refused). Otherwise the refusal
  // text, and onCompleted is never called.
  virtual QString startElevated(const QString& path, std::function<void(int resultCode)> onCompleted) = 0;
  // Shows the file selected in the platform's file manager.
  virtual void revealInFileManager(const QString& path) = 0;
};
