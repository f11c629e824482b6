#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/app/app_services.h"
#include "core/app/window_channel.h"

class AppTitleBar;
class DeviceCalculatorPage;
class SubWindowFrame;

// The calculator window's shell: the title bar with the record button above the calculator page. It answers
// "setLanguage" on "my_channel" (new labels; a new language code makes a new page) and passes the language on to an
// open record window.
class CalculatorPageWithTitleBar : public QWidget {
  Q_OBJECT
 public:
  CalculatorPageWithTitleBar(const AppServices& services, const QString& language, QWidget* parent = nullptr);
  ~CalculatorPageWithTitleBar() override;

  QString language() const { return m_language; }
  QString title() const { return m_title; }
  QString recordLabel() const { return m_recordLabel; }
  AppTitleBar* titleBar() const;
  DeviceCalculatorPage* page() const;

  // The handler of "my_channel".
  ChannelReply handleMethodCall(const QString& method, const Json& arguments);
  // The record button: opens the single record window, or centres and shows it.
  void showRecordPanel();

 signals:
  void titleChanged(const QString& title);

 private:
  void _initializeTranslation();
  void buildTitleBar();
  void buildContentArea();

  // Handed on to each new calculator page.
  AppServices m_services;
  QString m_language;
  QString m_title;
  QString m_recordLabel;
  SubWindowFrame* m_frame;
  QPointer<AppTitleBar> m_titleBar;
  QPointer<QWidget> m_contentArea;
};
