/*
 * Finds or creates the window of a kind by asking the host for its list and reading the kind from
 * each window's argument text. The open methods share one course: take the gate for the kind, look
 * for an open window, and create one if there is none. The gate stays taken across those host
 * calls and is given back when the coroutine's GateRelease is destroyed. Failures travel as error
 * text in WindowLookup.
 */
#include "core/app/windows_controller_get.h"

#include <qcoro/qcorosignal.h>
#include <QSet>

#include "core/app/diagnostics.h"
#include "core/app/signal_wait.h"
#include "core/app/window_arguments.h"
#include "core/app/window_controller_extension.h"
#include "core/app/window_host_client.h"

namespace {
// released() wakes waiters of whatever kind, so the loop checks again: the first to resume takes
// the kind and the others go on waiting. Nothing suspends between the check and the insert, so two
// callers cannot both get through.
QCoro::Task<void> acquire(WindowOpenGate& gate, QString kind) {
  while (gate.busy.contains(kind)) co_await nextSignal(&gate, &WindowOpenGate::released);
  gate.busy.insert(kind);
}

// Releasing in the destructor covers each co_return of the open methods. The kind is removed
// before the signal, or woken waiters would still find it busy.
struct GateRelease {
  WindowOpenGate& gate;
  QString kind;
  ~GateRelease() {
    gate.busy.remove(kind);
    emit gate.released();
  }
};

struct WindowList {
  std::vector<WindowController> windows;
  QString error;
};

QCoro::Task<WindowList> listWindows(WindowHostClient& host) {
  Json message = {{"op", "listWindows"}};
  const ChannelReply reply = co_await host.request(std::move(message));
  WindowList out;
  if (!reply.ok || !reply.result.is_array()) {
    // Callers recognise a failure by this text, so a successful reply of the wrong shape needs one
    // too.
    out.error = reply.ok ? QStringLiteral("Unexpected window list") : reply.error;
    co_return out;
  }
  for (const Json& item : reply.result) {
    out.windows.emplace_back(host, item.value("windowId", qint64(-1)), json::stringOr(item, "windowArgument"));
  }
  co_return out;
}

QString textOrNull(const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); }

QCoro::Task<WindowLookup> createWindow(WindowHostClient& host, QString arguments) {
  const Json configuration = {{"arguments", json::toStd(arguments)}, {"hiddenAtLaunch", false}};
  Json message = {{"op", "createWindow"}, {"configuration", configuration}};
  const ChannelReply reply = co_await host.request(std::move(message));
  if (!reply.ok) co_return WindowLookup{std::nullopt, reply.error};
  // The host's result is the new window's id; its process has started by then but may not have
  // connected yet.
  co_return WindowLookup{WindowController(host, reply.result.get<qint64>(), arguments), {}};
}
}  // namespace

// Three outcomes: a window, an error, or neither when no window of this kind is open. The open
// methods create a window just in the last case.
QCoro::Task<WindowLookup> WindowsControllerGet::getWindowsController(WindowHostClient& host, QString kind) {
  const WindowList list = co_await listWindows(host);
  if (!list.error.isEmpty()) co_return WindowLookup{std::nullopt, list.error};
  for (const WindowController& window : list.windows) {
    QString error;
    const auto arguments = WindowArguments::fromArguments(window.windowArgument(), &error);
    // Unreadable arguments met before a match end the lookup with an error, whereas windowExists
    // logs them and goes on.
    if (!arguments) co_return WindowLookup{std::nullopt, error};
    if (arguments->businessId() != kind) continue;
    // The results of centring and showing are not looked at; the window counts as found either
    // way.
    co_await WindowControllerExtension::center(window);
    co_await window.show();
    co_return WindowLookup{window, {}};
  }
  co_return WindowLookup{};
}

QCoro::Task<bool> WindowsControllerGet::windowExists(WindowHostClient& host, const QString& kind) {
  // kind is a reference and the caller's string may be gone after the first co_await, so it is
  // copied before that.
  const QString wanted = kind;
  const WindowList list = co_await listWindows(host);
  if (!list.error.isEmpty()) {
    diag(QStringLiteral("Failed to check window existence: ") + list.error);
    // A failed query reads as "no such window"; the diagnostic line is what tells the two apart.
    co_return false;
  }
  for (const WindowController& window : list.windows) {
    QString error;
    const auto arguments = WindowArguments::fromArguments(window.windowArgument(), &error);
    if (!arguments) {
      diag(QStringLiteral("Failed to check window existence: ") + error);
      continue;
    }
    if (arguments->businessId() == wanted) co_return true;
  }
  co_return false;
}

QCoro::Task<WindowLookup> WindowsControllerGet::openCalculatorWindow(WindowHostClient& host,
                                                                     std::optional<QString> language,
                                                                     std::optional<QString> recordText,
                                                                     std::optional<QString> title) {
  const QString kind = QStringLiteral("calculation");
  co_await acquire(host.openGate(), kind);
  // Made right after acquire(), with no suspension between, so the kind cannot stay busy if
  // something below returns early.
  const GateRelease release{host.openGate(), kind};
  WindowLookup found = co_await getWindowsController(host, QStringLiteral("calculation"));
  if (!found.error.isEmpty()) co_return found;
  if (found.window) {
    // A window already open gets the language by a channel call; title and recordText go into the
    // arguments of a new one. A failed call is logged and the window still returned.
    if (language && !language->isEmpty()) {
      const Json code = json::toStd(*language);
      const ChannelReply reply =
          co_await WindowChannel(host, QStringLiteral("my_channel")).invokeMethod(QStringLiteral("setLanguage"), code);
      if (reply.ok) {
        diag(QStringLiteral("Calculator window language set to: ") + *language);
      } else {
        diag(QStringLiteral("Failed to set calculator language: ") + reply.error);
      }
    }
    co_return found;
  }
  const CalculationWindowArguments arguments(language, title, recordText);
  WindowLookup created = co_await createWindow(host, arguments.toArguments());
  if (created.window) {
    diag(QStringLiteral("Created calculator window: ") + QString::number(created.window->windowId()) +
         QStringLiteral(" with args: language=") + textOrNull(language) + QStringLiteral(", title=") +
         textOrNull(title));
  }
  co_return created;
}

QCoro::Task<WindowLookup> WindowsControllerGet::openRecordWindow(WindowHostClient& host,
                                                                 std::optional<QString> language) {
  const QString kind = QStringLiteral("record");
  co_await acquire(host.openGate(), kind);
  const GateRelease release{host.openGate(), kind};
  WindowLookup found = co_await getWindowsController(host, QStringLiteral("record"));
  // Unlike the calculator, an open record window is returned without being told the language.
  if (!found.error.isEmpty() || found.window) co_return found;
  // Without a language the record window gets "en", while the calculator's arguments take the
  // missing value as it is.
  const RecordWindowArguments arguments(language ? language : QStringLiteral("en"));
  WindowLookup created = co_await createWindow(host, arguments.toArguments());
  if (created.window) diag(QStringLiteral("Created record window: ") + QString::number(created.window->windowId()));
  co_return created;
}
