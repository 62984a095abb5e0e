// Locks, events and threads.
#pragma once

#include <cstdint>

// The engine lock (a recursive critical section). The main thread serves
// marshalled calls and sends while it waits to enter, so no thread may send
// to the main thread or hand it a call while holding the lock.
struct PlatLock;
PlatLock* PlatCreateLock();
void PlatDeleteLock(PlatLock* lock);
void PlatEnterLock(PlatLock* lock);
void PlatLeaveLock(PlatLock* lock);

// Auto-reset events: a set event releases one waiter and resets itself.
struct PlatEvent;
PlatEvent* PlatCreateEvent(bool initiallySet = false);
void PlatDeleteEvent(PlatEvent* ev);
void PlatSetEvent(PlatEvent* ev);
void PlatResetEvent(PlatEvent* ev);
constexpr uint32_t kPlatInfinite = 0xFFFFFFFFu;
constexpr uint32_t kPlatWaitObject0 = 0;
constexpr uint32_t kPlatWaitTimeout = 258;
// Waits until set (and resets it) or until timeoutMs passes (real time).
uint32_t PlatWaitEvent(PlatEvent* ev, uint32_t timeoutMs);

// Threads. The body runs with the given argument; its result is the exit code.
struct PlatThread;
using PlatThreadProc = uint32_t (*)(void* arg);
PlatThread* PlatCreateThread(PlatThreadProc proc, void* arg);
// Waits for the thread to end and frees the handle; returns its exit code.
uint32_t PlatJoinThread(PlatThread* th);
// Lets the thread run on alone; the handle is freed.
void PlatDetachThread(PlatThread* th);
// A hint which processor the thread prefers (SetThreadIdealProcessor); may do nothing.
void PlatSetThreadIdealProcessor(PlatThread* th, int32_t cpu);
// True on the thread that called PlatInit (the main thread).
bool PlatIsMainThread();
int32_t PlatProcessorCount();

// Named locks (the named mutexes that keep one copy of a game running):
// a file lock in the user's runtime folder. A lock held by a process that
// has died is free again. A second take of a name already held by this
// process reports Exists, as by another process.
enum class PlatNamedLockResult : int32_t { Taken = 0, Exists = 1, Failed = 2 };
struct PlatNamedLock;
PlatNamedLockResult PlatTakeNamedLock(const char* name, PlatNamedLock** out);
void PlatReleaseNamedLock(PlatNamedLock* lock);
