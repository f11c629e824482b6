#pragma once
#include "core/app/windows_tools.h"
#include "core/update/update_card.h"
#include "ui/settings/settings_panel.h"

class CommonButton;
class QLineEdit;
class QScrollArea;
class QStackedLayout;
class ToggleSwitch;
class UpdateConfigManager;
class UpdateViewModel;

// Whether a newer version is published in the update feed, its download, check and install, and the feed's
// address and channel. Each page has its own view model, made with the page: every opening loads the settings,
// moves the calculator's folder aside and checks the feed again. Its texts are fixed English texts.
class UpdateSettingsPage : public SettingsPanel {
  Q_OBJECT
 public:
  // settings: the process's update preferences.
  explicit UpdateSettingsPage(UpdateConfigManager& settings, WindowsTools& tools = WindowsTools::platform(),
                              QWidget* parent = nullptr);

  UpdateViewModel* viewModel() const { return m_model; }
  const UpdateCard& card() const { return m_shownCard; }

 private:
  void render();
  void showCard(const UpdateCard& card);
  QWidget* buildCard(const UpdateCard& card);
  void cardButtonPressed();

  UpdateViewModel* m_model;
  QStackedLayout* m_stack;
  QWidget* m_spinnerPage;
  QScrollArea* m_scroll;
  QWidget* m_cardHost;
  QWidget* m_card = nullptr;
  UpdateCard m_shownCard;
  bool m_cardShown = false;
  QLineEdit* m_feedField;
  ToggleSwitch* m_channel;
  CommonButton* m_checkButton;
  CommonButton* m_saveButton;
};
