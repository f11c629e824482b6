#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include "core/util/json.h"

// One raw reply of the server. A JSON reply is decoded (map, list, ...); any other body is kept as a JSON
// string; an empty body is null. bytes: the body as received.
struct ApiReply {
  int statusCode = 0;
  QString statusMessage;
  QList<QPair<QByteArray, QByteArray>> headers;
  Json body;
  QByteArray bytes;
};
