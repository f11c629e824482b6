#pragma once
#include <QObject>

class AppRoot;

// An empty holder at the main window's root (the API services themselves are the start-up owner's). Nothing
// looks it up.
class ApiServiceProvider : public QObject {
  Q_OBJECT
 public:
  explicit ApiServiceProvider(QObject* parent = nullptr);

  // Registers the holder at root, made at its first lookup.
  static void registerProviders(AppRoot& root);
};
