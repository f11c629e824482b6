#pragma once
#include <QString>

// Addresses as the tool shows and logs them, and which it fetches.
//
// Addresses that the server hands out (cloud and default files, installers, driver packages, images) are fetched
// only over http or https: a file:// address would copy a local file (and a FIFO there would block the window's
// thread for good), and no other scheme is one the server speaks.
namespace web_address {

// The address (one whole address, blanks and all) as messages and logs show it: without the user name and password
// it may carry, whatever characters they hold: "http://user:S3cr#et Pw@host/x" gives "http://host/x".
QString shown(const QString& address);

// text with every address it quotes shown as above; there an address ends at a blank or a quote. Every log line
// passes through it.
QString shownInText(const QString& text);

// "" when url is an http or https address with a host; otherwise why it is not fetched, naming the address as
// shown() gives it: "not an http or https URL: file:///tmp/a.json".
QString refusal(const QString& url);

}  // namespace web_address
