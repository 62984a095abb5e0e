// Argument fetching for command handlers.
#pragma once

#include "include/command_args.h"

struct ArgPlan;
// The decoded parameters of the instruction whose arguments the last fetch
// took (slot k is entry k - 1), or null when that fetch decoded them itself.
extern const ArgPlan* g_pCurArgPlans;

// Clears the slot map entries that the last fetch set (the ids of its slots),
// so a fetch does not clear the whole map per instruction.
void ClearArgSlotMap();

// The parameter decoding behind FetchCommandArgs and the call command's own
// fetch. With callForm, every string parameter is evaluated as a text
// expression with integer arithmetic whatever its expression-kind byte says
// (that byte of the label parameter holds the pre-resolved label), and a task
// without expression bytes gives its parameters no code.
int32_t DecodeCommandArgs(int32_t command, bool callForm);

// The name of a command's parameter from the command definitions ("" when
// the command or the id has none).
const char* CommandParamName(int32_t command, int32_t id);
