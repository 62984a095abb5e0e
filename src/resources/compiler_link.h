// The development compiler link: in development mode the engine starts the
// script compiler, exchanges data with it through two named shared-memory
// blocks and keeps the compiled files it hands over (the hand-over list, the
// second lookup source). The compiler also names the data folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr const char kCompilerBlock1Name[] = "KAVRENCompilerFileMapObject";
constexpr const char kCompilerBlock2Name[] = "KAVRENCompilerFileMapObject2";
constexpr uint32_t kCompilerBlock1Bytes = 512;
constexpr uint32_t kCompilerProtocolVersion = 555;
// Block 1, little-endian.
constexpr uint32_t kCompilerDoneOffset = 0;       // compiler: 1 when its results stand
constexpr uint32_t kCompilerAckOffset = 4;        // engine: 1 once block 2 exists
constexpr uint32_t kCompilerResultOffset = 12;    // compiler: 1 success (one byte)
constexpr uint32_t kCompilerCountOffset = 16;     // compiler: files handed over
constexpr uint32_t kCompilerBlock2SizeOffset = 20;  // compiler: bytes of block 2 (0 means 16)
constexpr uint32_t kCompilerProtocolOffset = 128;  // engine: 555
constexpr uint32_t kCompilerFolderOffset = 132;    // in: the game folder; out: the data folder
// The data folder's text fits a 260-byte folder buffer.
constexpr size_t kCompilerFolderBytes = 260;

// The script compiler, relative to the game folder, and how it is started.
constexpr const char kCompilerPath[] = "system\\KVCom\\KVCom.exe";
constexpr const char kCompilerCommandLine[] = "system\\KVCom\\KVCom.exe kv";

// A compiler that reports a failure may hand over one file of this name: its
// messages (CP932 lines), for the engine to show.
constexpr const char kCompilerMessagesName[] = "kvcom\\messages.txt";

// How long start-up waits for the compiler to end after it reported (ms).
extern uint32_t g_dwCompilerEndWaitMs;
// Set when the compiler reported a failure (the scripts do not compile), with
// the messages it handed over (empty when none).
extern uint8_t g_bCompilerReportedFailure;
extern std::string g_strCompilerMessages;

// 0 when the compiler can be opened; otherwise the library notices (fatal)
// and 1.
int32_t CheckCompilerPresent();
// 0 when the compiler succeeded (hand-over list filled, g_szDataDir set and
// made the current directory); 1 when it is missing, cannot be started, ends
// before it reports, reports a failure or does not end; -1 after the
// communication box (a block cannot be made, or what the compiler wrote does
// not hold together).
int32_t RunScriptCompiler();

// The data folder that block 1 names: 0, or -1 when its text does not end
// inside the block or does not fit the folder buffer.
int32_t ReadCompilerDataFolder(const uint8_t* block1, size_t blockBytes, char* out, size_t outBytes);
// Copies block 2 and builds the hand-over list of count records from it. 0,
// or -1 (nothing kept) when a record runs past the block, has an empty name
// or a name whose zero is not at its end, or fewer records fit than count.
int32_t BuildCompilerFileList(const uint8_t* block2, uint32_t blockBytes, uint32_t count);
// Frees the hand-over list and its copy of block 2.
void FreeCompilerFileList();
