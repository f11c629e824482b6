#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/util/json.h"

// The user's key-value preferences: one JSON file, typed values (text, integer, boolean, double, text list)
// that read back with the type they were written with, also in the next process. Every change rewrites the
// whole file atomically. One store per process.
class Preferences : public QObject {
  Q_OBJECT
 public:
  enum class Type { None, Text, Integer, Boolean, Double, TextList, Other };

  // Made and freed by the start-up owner (ServiceOwner); instance() never makes one.
  static void initInstance();
  static void freeInstance();
  static Preferences& instance();

  // Default: <AppConfigLocation>/preferences.json; the env variable KORVANE_PREFERENCES_FILE overrides it.
  QString filePath() const;
  // Points the store at another file and reloads it (tests use a temporary folder).
  void setFilePath(const QString& path);
  // Re-reads the file, dropping in-memory values.
  void reload();

  bool contains(const QString& key) const;
  Type typeOf(const QString& key) const;
  QStringList keys() const;

  // Absent, or stored with another type → nullopt.
  std::optional<QString> getString(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;

  // Each returns whether the file was written; the in-memory value changes either way.
  bool setString(const QString& key, const QString& value);
  bool setInt(const QString& key, qint64 value);
  bool setBool(const QString& key, bool value);
  bool setDouble(const QString& key, double value);
  bool setStringList(const QString& key, const QStringList& value);
  bool remove(const QString& key);
  bool removeAll(const QStringList& keys);
  bool clear();

  // Last write failure ("" after a successful write).
  QString lastError() const { return m_lastError; }

 signals:
  void changed(const QString& key);

 private:
  Preferences();
  void ensureLoaded() const;
  bool setValue(const QString& key, Json value);
  bool save();
  // A file that was there but could not be read is renamed to "<file>.bad.<time>" before the first write
  // replaces it, so the user's values can still be recovered by hand.
  bool keepUnreadableFile();

  QString m_path;
  mutable bool m_loaded = false;
  mutable bool m_unreadable = false;
  mutable Json m_values = Json::object();
  QString m_lastError;
};
