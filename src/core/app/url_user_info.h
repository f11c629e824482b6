#pragma once
#include <QString>

// The user name and password of addresses, kept out of what the tool logs. Every line loses those of the URLs it
// quotes (withoutUrlCredentials in diagnostics.h, run by diag() and consoleLine()); there an address ends at a blank
// or a quote. A line that names an address of its own passes it through addressForLog first.

// address (one whole address, blanks and all) without its user name and password, whatever characters they hold:
// "http://user:S3cr#et Pw@host/x" gives "http://host/x".
QString addressForLog(const QString& address);
