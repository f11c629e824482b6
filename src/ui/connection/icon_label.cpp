/*
 * Loads a picture, scales it to fit a square and puts it in a label of fixed size.
 */
#include "ui/connection/icon_label.h"

#include <QLabel>
#include <QPixmap>

QPixmap scaledIcon(const QString& path, int size) {
  const QPixmap source(path);
  // At ratio 2 a size of 20 gives a target of 40 device pixels.
  return source.scaled(QSize(size, size) * source.devicePixelRatio(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QLabel* iconLabel(const QString& path, int size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFixedSize(size, size);
  label->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
  label->setPixmap(scaledIcon(path, size));
  return label;
}
