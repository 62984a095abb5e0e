// The messages reference for game authors (tools/MESSAGES.md): every numbered
// message that the runtime shows, with its text and what it means, drawn from
// the message table that kvbuild writes into the game.
#pragma once

#include <string>

// The whole reference, Markdown.
std::string WriteMessageReference();
