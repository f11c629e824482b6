#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class KitButton;
class LanguageProvider;
class VelkTooltip;

// A key a host hands out so that a widget placed elsewhere can be found again (the sidebar's more button).
using WidgetKey = std::shared_ptr<QPointer<QWidget>>;

// One action button of the device sidebar: only its 20 × 20 icon shows; the translated label is its tooltip,
// below it in the wide layout, to its right in the narrow one (where the button is a 32 × 32 square).
class CommonButtonWidget : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString label;
    QString iconPath;
    std::function<void()> onTap;
    WidgetKey buttonKey;
    bool isNarrow = false;
  };

  CommonButtonWidget(Options options, LanguageProvider* language, QWidget* parent = nullptr);

  const Options& options() const { return m_options; }
  // The clickable area (the key is attached to it).
  KitButton* button() const { return m_button; }
  VelkTooltip* tooltip() const { return m_tooltip; }

 private:
  Options m_options;
  KitButton* m_button;
  VelkTooltip* m_tooltip;
};
