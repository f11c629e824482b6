#pragma once

class QObject;

// Deletes object while the application object is still whole, before it starts deleting its children. A
// QNetworkAccessManager left to that late teardown can have its worker thread deliver a socket's last events after
// the application has cleared itself, which crashes the process at exit.
void deleteBeforeAppTeardown(QObject* object);
