#pragma once
#include <QString>

// Addresses that the server hands out (cloud and default files, installers, driver packages, images) are fetched
// only over http or https: a file:// address would copy a local file (and a FIFO there would block the window's
// thread for good), and no other scheme is one the server speaks.
namespace web_address {

// The address as messages and logs show it: without the user name and password it may carry.
QString shown(const QString& url);

// "" when url is an http or https address with a host; otherwise why it is not fetched, naming the address as
// shown() gives it: "not an http or https URL: file:///tmp/a.json".
QString refusal(const QString& url);

}  // namespace web_address
