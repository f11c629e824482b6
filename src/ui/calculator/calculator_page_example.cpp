#include "ui/calculator/calculator_page_example.h"

#include <qcoro/qcorotask.h>
#include <QLabel>
#include <QVBoxLayout>

#include "core/app/detached_task.h"
#include "core/app/window_channel.h"
#include "core/app/windows_controller_get.h"

namespace {
const QString kChannel = QStringLiteral("my_channel");
const QString kRecordChannel = QStringLiteral("my_channel_record");

QCoro::Task<void> passLanguageToRecordWindow(QString language) {
  const bool recordWindowOpen = co_await WindowsControllerGet::windowExists(QStringLiteral("record"));
  if (!recordWindowOpen) co_return;
  const Json code = json::toStd(language);
  co_await WindowChannel(kRecordChannel).invokeMethod(QStringLiteral("setLanguage"), code);
}
}  // namespace

CalculatorPageExample::CalculatorPageExample(const QString& title, const QString& recordText, const QString& language,
                                             QWidget* parent)
    : QWidget(parent), m_language(language) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(title, this));
  layout->addWidget(new QLabel(recordText, this));
  layout->addStretch(1);
  setWindowTitle(title);
  WindowChannel(kChannel).setMethodCallHandler([this](const QString& method, const Json& arguments) {
    if (method != QLatin1String("setLanguage")) {
      return ChannelReply::failure(QStringLiteral("Not implemented: ") + method);
    }
    m_language = arguments.is_string() ? json::toQString(arguments.get<std::string>()) : QString();
    detachTask(this, "passLanguageToRecordWindow", passLanguageToRecordWindow(m_language));
    return ChannelReply::success("success");
  });
}

CalculatorPageExample::~CalculatorPageExample() { WindowChannel(kChannel).setMethodCallHandler({}); }
