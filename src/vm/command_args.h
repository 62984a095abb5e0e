// Argument fetching for command handlers.
#pragma once

#include "include/command_args.h"
