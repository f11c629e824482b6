#pragma once
#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/api/models/user_config_file.h"
#include "core/app/app_services.h"
#include "core/app/dialog_notice.h"

// What the import dialog holds and does: a local file (dropped or picked) or an entry of the user's cloud files
// (searchable, six a page) brought into the command store of the connected device.
class ImportConfigDialogState : public QObject {
  Q_OBJECT
 public:
  // One entry of the cloud list; "" where the file record has none.
  struct DisplayConfig {
    QString name;
    QString description;
    QString url;
    bool operator==(const DisplayConfig&) const = default;
  };

  using Notice = DialogNotice;

  static constexpr int kPageSize = 6;

  // services: the window's, with its root and screen.
  explicit ImportConfigDialogState(const AppServices& services, QObject* parent = nullptr);

  // "gui_localImport", and "gui_cloudImport" only while online.
  QStringList tabKeys() const;
  bool isCloudTab() const { return m_isCloudTab; }
  // The tab switch reported item i: the selection and the search are cleared; the cloud tab fetches its list.
  void selectTab(int index);

  int currentPage() const { return m_currentPage; }
  int totalPages() const { return m_totalPages; }
  int selectedIndex() const { return m_selectedIndex; }
  int selectedPageIndex() const { return m_selectedPageIndex; }
  bool isImporting() const { return m_isImporting; }
  QString selectedFilePath() const { return m_selectedFilePath; }
  QString searchText() const { return m_searchText; }
  bool isHoveringFile() const { return m_isHoveringFile; }
  // The last failure or empty list, until the technician chooses again, switches tab or imports again.
  Notice notice() const { return m_notice; }
  void setHoveringFile(bool hovering);
  QList<DisplayConfig> cloudConfigs() const { return m_cloudConfigs; }
  QList<DisplayConfig> currentPageConfigs() const { return m_currentPageConfigs; }
  // The search result while a search text is set, else every entry.
  QList<DisplayConfig> displayedConfigs() const;

  // Local file: the first dropped path (any type; an empty drop is ignored), the picker's JSON choice, or none.
  void dropFiles(const QStringList& paths);
  void pickLocalFile();
  void clearSelectedFile();
  // A file imported before whose commands never reached the device: chosen again on the local tab, with why.
  void offerAgain(const QString& path, const QString& why);
  // The file the last successful import read (the local file, or the cloud file's downloaded copy).
  QString importedFile() const { return m_importedFile; }

  void selectRow(int row);
  bool canGoPrevious() const { return m_currentPage >= 2; }
  bool canGoNext() const { return m_currentPage < m_totalPages; }
  void previousPage();
  void nextPage();
  void _filterConfigs(const QString& text);

  // The shown tab holds something to import: the chosen file on the local tab, a selected row on the cloud tab.
  bool canConfirm() const;
  // Imports what the shown tab holds (the local file, or the selected cloud entry); finished(true) on success.
  QCoro::Task<void> confirm();

  QCoro::Task<void> _searchCloudConfigs();
  void _updatePagination();
  // Whether the import succeeded (the toasts are shown here).
  QCoro::Task<bool> _importLocalConfig(QString path);
  QCoro::Task<bool> _importCloudConfig();

 signals:
  void changed();
  // The dialog closes with this result.
  void finished(bool result);

 private:
  void _buildCloudConfigs();
  bool hasCloudSelection() const;
  void clearCloudSelection();
  // No list, no search, no selection, page 1.
  void clearCloudList();
  // The toast of the tool (seen once the dialog has closed) and the same text in the dialog.
  void tell(Notice::Tone tone, const QString& text);
  // After a successful import into the store: synchronisation with the server and the imported-command check.
  static QCoro::Task<void> finishImport(ConfigManager& store);
  QString text(const char* key) const;

  AppServices m_services;

  bool m_isCloudTab = false;
  int m_currentPage = 1;
  int m_totalPages = 1;
  int m_selectedIndex = -1;
  int m_selectedPageIndex = -1;
  bool m_isHoveringFile = false;
  bool m_isImporting = false;
  QString m_selectedFilePath;
  QString m_importedFile;
  QString m_searchText;
  Notice m_notice;
  QList<UserConfigFile> m_fileList;
  QList<DisplayConfig> m_cloudConfigs;
  QList<DisplayConfig> m_filteredCloudConfigs;
  QList<DisplayConfig> m_currentPageConfigs;
};
