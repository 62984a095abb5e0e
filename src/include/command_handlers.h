// The command handlers bound to the 121 command numbers. Each reads its
// parameters through FetchCommandArgs and returns 0 to go on with the
// task's next instruction, non-zero to end the turn.
#pragma once

#include <cstdint>

// vm
int32_t CmdNop();
// The parameter lists are empty because arguments arrive in the process-wide slot arrays of
// command_args.h. These hold one instruction at a time, so another fetch replaces the values a
// handler has not yet read.
int32_t CmdClipboardPut();
int32_t CmdClipboardGet();
int32_t CmdCsvLoad();
int32_t CmdCsvCount();
int32_t CmdElse();
int32_t CmdSetSwitches();
int32_t CmdCheckArgs15();
int32_t CmdDefReal();
int32_t CmdJump();
int32_t CmdCall();
int32_t CmdIf();
int32_t CmdBlockExit();
int32_t CmdBlockBreak();
int32_t CmdBlockRestart();
int32_t CmdBlockClose();
int32_t CmdDefInt();
int32_t CmdEmpty51();
int32_t CmdLabelExists();
// When FetchCommandArgs returns -1 the failure has already been reported; the handler returns -1
// at once, and that non-zero value ends the turn.
int32_t CmdAssign();
int32_t CmdLoopStart();
int32_t CmdLoopBreak();
int32_t CmdLoopContinue();
int32_t CmdLoopEnd();
int32_t CmdMath();
int32_t CmdDepthScale();
int32_t CmdCheckArgs66();
int32_t CmdCheckArgs67();
int32_t CmdCheckArgs68();
int32_t CmdCheckArgs76();
int32_t CmdReturn();
int32_t CmdTextBlockEnd();
int32_t CmdDefString();
int32_t CmdScriptInfo();
int32_t CmdTaskStart();
int32_t CmdTaskEnd();
int32_t CmdTaskInfo();
int32_t CmdTextFileLoad();
int32_t CmdCheckArgs99();
int32_t CmdCheckArgs101();
int32_t CmdStringOp();
int32_t CmdVarInfo();
int32_t CmdWait();
int32_t CmdTextAppend();
int32_t CmdTextAppendValue();

// objects
int32_t CmdLayer();
// ArgInt reads slot 0 for an absent parameter, so only ArgPresent can tell a missing value from a
// given one.
int32_t CmdDeleteLayer();
int32_t CmdLayerInfo();

// pending
int32_t CmdFileOperation();
int32_t CmdFileQuery();
int32_t CmdInputSettings();

// shell
int32_t CmdEndProgram();
int32_t CmdFrameRate();

// cg
int32_t CmdCgEdit();
int32_t CmdTextStyle();
// ArgStr turns a null slot buffer into an empty string, so its result needs no null test. A text
// slot holds 4096 bytes, which leaves 4095 for the text before the terminator.
int32_t CmdTextQuery();

// windows
int32_t CmdMessageBox();
int32_t CmdMenuItem();
int32_t CmdMenuPopup();
int32_t CmdMenuDelete();
int32_t CmdMenuInfo();
int32_t CmdCursor();
int32_t CmdRegistryRead();
int32_t CmdEngineSettings();
int32_t CmdTrayIcon();
int32_t CmdWindow();
int32_t CmdWindowHide();
int32_t CmdWindowInfo();
int32_t CmdSystemService();

// media
int32_t CmdEmote();
int32_t CmdFlashOpen();
int32_t CmdFlashClose();
int32_t CmdFlashQuery();
int32_t CmdMpegPlay();
int32_t CmdMpegClose();
int32_t CmdMpegQuery();
int32_t CmdTheoraPlay();
int32_t CmdTheoraStop();
int32_t CmdTheoraQuery();

// save
int32_t Load();
int32_t CmdSaveData();
int32_t CmdFreeDataBlocks();
int32_t CmdCheckArgs88();

// sound
int32_t CmdSound();
int32_t CmdSoundDelete();
int32_t CmdSoundStatus();

// codecs
int32_t CmdImageSequence();
int32_t CmdFreeImageSequence();
int32_t CmdImageSequenceInfo();
