#pragma once
#include <QString>
#include <memory>

class QLockFile;

// Only one main window works on a working folder and on a preference file at a time: two would each rewrite
// the command stores, configuration files and preferences from their own memory and drop what the other saved.
// The locks are files: "korvane.lock" in the working folder and the preference file's name + ".lock" beside
// it. They go when this object does (at exit); one left by a process that no longer runs (a crash, a kill) is
// taken over; a lock file that cannot be used (a folder, FIFO or link in its place, a huge file, one that names no
// holder) is kept aside and a fresh lock taken. The calculator and record windows take none.
class MainWindowLock {
 public:
  MainWindowLock();
  ~MainWindowLock();

  // Takes both locks: "" when this window may run, else the text that tells the user why it may not: another
  // window holds one, or one cannot be taken at all (a read-only folder).
  QString acquire(const QString& workingFolder, const QString& preferenceFile);

 private:
  QString lock(std::unique_ptr<QLockFile>& held, const QString& path, const QString& what);

  std::unique_ptr<QLockFile> m_folderLock;
  std::unique_ptr<QLockFile> m_preferencesLock;
};
