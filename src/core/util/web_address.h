#pragma once
#include <QString>

// Addresses as the tool shows and logs them, and which it fetches.
//
// Addresses that the server hands out (cloud and default files, installers, driver packages, images) are fetched
// only over http or https: a file:// address would copy a local file (and a FIFO there would block the window's
// thread for good), and no other scheme is one the server speaks.
namespace web_address {

// The address (one whole address, blanks and all) as messages and logs show it: without the user name and password
// it may carry, whatever characters they hold: "http://user:S3cr#et Pw@host/x" gives "http://host/x", and an address
// relative to the scheme too: "//user:pw@host/x" gives "//host/x". Every line that names an address of the tool's
// (the server's, an image's, the feed's, a driver package's) names it through this function.
QString shown(const QString& address);

// text with every address it quotes shown as above: the logger's guard for every line. There an address starts
// after a scheme ("http://") or with "//" at the start or after a blank, quote, "(", "[", "=" or ","; it ends at a
// blank or a quote, unless what comes before reads as the start of a user part ("http://img:Im'g9@host/x"): then the
// user part runs to the first "@" after it that a host follows. A user name holding a blank ends the address before
// its "@": such an address is cut only where the line names it through shown().
QString shownInText(const QString& text);

// A text from the server (a message, a body, a record's value) with the user part of every address in it cut,
// wherever that part ends: after each "//" it runs, blanks, quotes and line breaks included, to the last "@" before
// the address's path, within the text and before the next address. An "@" after the host's "/" stays
// ("http://host/img@2x.png"). Text without "//" stays as it is.
QString shownValue(const QString& text);

// A server's text as a log line quotes it: shownValue() on one line (log_line::oneLine), so it can hold no user
// part of an address and no line break of its own.
QString quoted(const QString& text);

// "" when url is an http or https address with a host; otherwise why it is not fetched, naming the address as
// shown() gives it: "not an http or https URL: file:///tmp/a.json".
QString refusal(const QString& url);

}  // namespace web_address
