#pragma once
#include <QList>
#include <QString>
#include <memory>

#include "core/config/config_item.h"

// One instruction as a section of the configuration form.
struct ConfigSection {
  QString title;
  QString description;
  QList<ConfigItem> items;
  bool isExpanded = true;
};

// The sections a form is built from. The form is keyed by the identity of this list object: a new object
// gives a new form, a copy of the same object does not.
using ConfigSectionList = std::shared_ptr<const QList<ConfigSection>>;
