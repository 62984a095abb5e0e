// The fixed binding of command numbers to handlers.
#include "include/command_handlers.h"
#include "include/script_file.h"
#include "include/task_record.h"
#include "vm/project_files.h"

CommandHandler g_commandHandlers[121];

void BindCommandHandlers()
{
    for (auto& h : g_commandHandlers) h = CmdUnknown;
    g_commandHandlers[0] = CmdNop;
    g_commandHandlers[1] = CmdLayer;
    g_commandHandlers[2] = CmdCgEdit;
    g_commandHandlers[3] = CmdDeleteLayer;
    g_commandHandlers[4] = CmdLayerInfo;
    g_commandHandlers[5] = CmdClipboardPut;
    g_commandHandlers[6] = CmdClipboardGet;
    g_commandHandlers[7] = CmdCsvLoad;
    g_commandHandlers[8] = CmdCsvCount;
    g_commandHandlers[9] = CmdNop;
    g_commandHandlers[10] = CmdMessageBox;
    g_commandHandlers[11] = CmdElse;
    g_commandHandlers[12] = CmdEmote;
    g_commandHandlers[13] = CmdEndProgram;
    g_commandHandlers[14] = CmdSetSwitches;
    g_commandHandlers[15] = CmdCheckArgs15;
    g_commandHandlers[20] = CmdFileOperation;
    g_commandHandlers[21] = CmdFileQuery;
    g_commandHandlers[22] = CmdFlashOpen;
    g_commandHandlers[23] = CmdFlashClose;
    g_commandHandlers[24] = CmdFlashQuery;
    g_commandHandlers[25] = CmdDefReal;
    g_commandHandlers[26] = CmdTextStyle;
    g_commandHandlers[27] = CmdTextQuery;
    g_commandHandlers[28] = CmdFrameRate;
    g_commandHandlers[42] = CmdJump;
    g_commandHandlers[43] = CmdCall;
    g_commandHandlers[44] = CmdIf;
    g_commandHandlers[45] = CmdBlockExit;
    g_commandHandlers[46] = CmdBlockBreak;
    g_commandHandlers[47] = CmdBlockRestart;
    g_commandHandlers[48] = CmdBlockClose;
    g_commandHandlers[49] = CmdInputSettings;
    g_commandHandlers[50] = CmdDefInt;
    g_commandHandlers[51] = CmdEmpty51;
    g_commandHandlers[52] = CmdLabelExists;
    g_commandHandlers[53] = CmdAssign;
    g_commandHandlers[54] = Load;
    g_commandHandlers[55] = CmdLoopStart;
    g_commandHandlers[56] = CmdLoopBreak;
    g_commandHandlers[57] = CmdLoopContinue;
    g_commandHandlers[58] = CmdLoopEnd;
    g_commandHandlers[60] = CmdMath;
    g_commandHandlers[61] = CmdDepthScale;
    g_commandHandlers[62] = CmdMenuItem;
    g_commandHandlers[63] = CmdMenuPopup;
    g_commandHandlers[64] = CmdMenuDelete;
    g_commandHandlers[65] = CmdMenuInfo;
    g_commandHandlers[66] = CmdCheckArgs66;
    g_commandHandlers[67] = CmdCheckArgs67;
    g_commandHandlers[68] = CmdCheckArgs68;
    g_commandHandlers[69] = CmdCursor;
    g_commandHandlers[70] = CmdMpegPlay;
    g_commandHandlers[71] = CmdMpegClose;
    g_commandHandlers[72] = CmdMpegQuery;
    g_commandHandlers[73] = CmdTheoraPlay;
    g_commandHandlers[74] = CmdTheoraStop;
    g_commandHandlers[75] = CmdTheoraQuery;
    g_commandHandlers[76] = CmdCheckArgs76;
    g_commandHandlers[77] = CmdNop;
    g_commandHandlers[78] = CmdRegistryRead;
    g_commandHandlers[79] = CmdReturn;
    g_commandHandlers[80] = CmdNop;
    g_commandHandlers[81] = CmdTextBlockEnd;
    g_commandHandlers[82] = CmdNop;
    g_commandHandlers[83] = CmdNop;
    g_commandHandlers[84] = CmdNop;
    g_commandHandlers[86] = CmdSaveData;
    g_commandHandlers[87] = CmdFreeDataBlocks;
    g_commandHandlers[88] = CmdCheckArgs88;
    g_commandHandlers[89] = CmdSound;
    g_commandHandlers[90] = CmdSoundDelete;
    g_commandHandlers[91] = CmdSoundStatus;
    g_commandHandlers[92] = CmdDefString;
    g_commandHandlers[93] = CmdEngineSettings;
    g_commandHandlers[94] = CmdScriptInfo;
    g_commandHandlers[95] = CmdTaskStart;
    g_commandHandlers[96] = CmdTaskEnd;
    g_commandHandlers[97] = CmdTaskInfo;
    g_commandHandlers[98] = CmdTextFileLoad;
    g_commandHandlers[99] = CmdCheckArgs99;
    g_commandHandlers[100] = CmdTrayIcon;
    g_commandHandlers[101] = CmdCheckArgs101;
    g_commandHandlers[102] = CmdStringOp;
    g_commandHandlers[103] = CmdVarInfo;
    g_commandHandlers[104] = CmdWait;
    g_commandHandlers[105] = CmdWindow;
    g_commandHandlers[106] = CmdWindowHide;
    g_commandHandlers[107] = CmdWindowInfo;
    g_commandHandlers[108] = CmdTextAppend;
    g_commandHandlers[109] = CmdImageSequence;
    g_commandHandlers[110] = CmdFreeImageSequence;
    g_commandHandlers[111] = CmdImageSequenceInfo;
    g_commandHandlers[112] = CmdTextAppendValue;
    g_commandHandlers[116] = CmdSystemService;
}

namespace {
// The table is complete before the command definitions are read.
struct BindInit {
    BindInit() { BindCommandHandlers(); }
} s_bindInit;
}  // namespace
