#include "ui/kit/dialog_box.h"

#include <QPainter>
#include <QWidget>

#include "core/api/language_provider.h"
#include "core/app/app_root.h"

namespace dialog_box {

void paint(QWidget* dialog) {
  QPainter p(dialog);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 0, 0, 20), 1));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(dialog->rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

QString text(const QString& key, const QStringList& args) {
  AppRoot* root = AppRoot::current();
  LanguageProvider* language = root ? root->get<LanguageProvider>() : nullptr;
  const QString translated = language ? language->translate(key, args) : QString();
  return translated.isEmpty() ? key : translated;
}

}  // namespace dialog_box
