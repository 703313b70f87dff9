#pragma once

#include "sdk/InterfaceBase.h"
#include "sdk/VeltraVector.h"

#include <ostream>

namespace Veltra { class MessageInterface; }

// Prints the messages polled from a renderer or network-node interface, in order: log texts
// (trailing whitespace removed) to standard output, error texts to standard error, each
// missing asset as "Missing asset: <path>" to standard output, and each of them as a timestamped
// line to log. Other messages are skipped. error_seen becomes true when an error was printed
// (it is never reset here). Each message is released once handled, leaving null handles.
void printInterfaceMessages(Veltra::Vector<Veltra::Handle<Veltra::MessageInterface>>& messages, bool& error_seen, std::ostream& log);
