// The machine's own commands; each does nothing yet and lets the task go on.
#include "include/command_handlers.h"

