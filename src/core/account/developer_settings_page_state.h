#pragma once
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/app/package_info.h"

class ApiConfig;
class ApiConfigurator;
class AppRoot;
struct AppServices;

// The developer settings of the server connection: the fields as the page shows them, filled from the live
// settings (ApiConfig) and refilled after every load and reset; a save applies only the changed values, in order,
// through ApiConfigurator and then stores them all; a reset asks first.
class DeveloperSettingsPageState : public QObject {
  Q_OBJECT
 public:
  using Question = std::function<QCoro::Task<bool>()>;

  struct Fields {
    QString baseUrl;
    QString apiPrefix;
    QString connectTimeout;
    QString receiveTimeout;
    bool enableLogging = true;
    bool enableDebug = false;
    bool offlineMode = false;
    bool operator==(const Fields&) const = default;
  };

  // Fills the fields, then starts loading the stored settings and reads the version. services: the window's (the
  // server's settings, their store and the root whose language the outcomes are in).
  explicit DeveloperSettingsPageState(const AppServices& services, QObject* parent = nullptr);

  const Fields& fields() const { return m_fields; }
  // The page's edits; nothing is applied before a save.
  void setFields(const Fields& fields);
  bool isLoading() const { return m_isLoading; }
  const std::optional<PackageInfo>& packageInfo() const { return m_packageInfo; }
  // "1.2.0+5"; empty while the version is not known.
  QString versionText() const;
  // The executable's modification time, year-month-day hour:minute:second with the fraction of a second.
  QString updateTimeText() const;

  // What the snack bar says after a save or a reset.
  struct Outcome {
    QString message;
    bool failed = false;
  };
  // "设置已保存并持久化", or "保存设置失败: " and the failure, after which the later steps are not run. The page
  // closes in either case.
  QCoro::Task<Outcome> _saveSettings();
  // Asks; nullopt when not confirmed (nothing changes), else "设置已重置为默认值" or "重置设置失败: " and the
  // failure. The page stays.
  QCoro::Task<std::optional<Outcome>> _resetSettings(Question confirm);

 signals:
  void changed();
  // The fields were refilled from the live settings (the page puts the texts back into its inputs).
  void fieldsRefilled();
  // A load, save or reset has ended.
  void idle();

 private:
  QCoro::Task<void> _loadSettings();
  void _getVersion();
  void refill();
  void setLoading(bool loading);

  const ApiConfig& m_config;
  ApiConfigurator& m_configurator;
  AppRoot* m_root;
  Fields m_fields;
  bool m_isLoading = false;
  std::optional<PackageInfo> m_packageInfo;
};
