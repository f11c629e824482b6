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

// text with every address it quotes shown as above. There an address ends at a blank or a quote, unless what
// comes before reads as the start of a user part ("http://img:Im'g9@host/x"): then the user part runs to the
// first "@" after it that a host follows. Every log line passes through it, after the address was named by shown().
QString shownInText(const QString& text);

// A text that is one address from its start (a record's "imageUrl") as shown() gives it; any other text as
// shownInText() gives it. For the texts of server records that a log line shows.
QString shownValue(const QString& text);

// "" when url is an http or https address with a host; otherwise why it is not fetched, naming the address as
// shown() gives it: "not an http or https URL: file:///tmp/a.json".
QString refusal(const QString& url);

}  // namespace web_address
