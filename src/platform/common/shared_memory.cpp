// Named shared memory over POSIX shared-memory objects.
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

struct PlatSharedMemory {
    uint8_t* mData = nullptr;
    uint32_t mSize = 0;
    bool mOwner = false;
    std::string mName;
    dev_t mDevice = 0;  // the object, to tell it from a later one of the same name
    ino_t mInode = 0;
};

namespace {

// Only plain names make an object name (no "/" inside).
bool ObjectName(const char* name, std::string* out)
{
    if (name == nullptr || name[0] == '\0') return false;
    std::string n = "/";
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '/') return false;
        n += *p;
    }
    n += "." + std::to_string(static_cast<unsigned long>(getuid()));
    if (n.size() > 250) return false;
    *out = n;
    return true;
}

PlatSharedMemory* MapBlock(int fd, uint32_t size, bool owner, const std::string& name)
{
    struct stat st = {};
    fstat(fd, &st);
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) {
        if (owner) shm_unlink(name.c_str());
        return nullptr;
    }
    PlatSharedMemory* b = new PlatSharedMemory;
    b->mData = static_cast<uint8_t*>(p);
    b->mSize = size;
    b->mOwner = owner;
    b->mName = name;
    b->mDevice = st.st_dev;
    b->mInode = st.st_ino;
    return b;
}

}  // namespace

PlatSharedMemory* PlatCreateSharedMemory(const char* name, uint32_t size)
{
    std::string objectName;
    if (size == 0 || !ObjectName(name, &objectName)) return nullptr;
    // A block left by a run that ended without closing it is not ours to share.
    shm_unlink(objectName.c_str());
    int fd = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        shm_unlink(objectName.c_str());
        return nullptr;
    }
    return MapBlock(fd, size, true, objectName);
}

PlatSharedMemory* PlatOpenSharedMemory(const char* name)
{
    std::string objectName;
    if (!ObjectName(name, &objectName)) return nullptr;
    int fd = shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != getuid() || st.st_size <= 0 || st.st_size > 0x7FFFFFFF) {
        close(fd);
        return nullptr;
    }
    return MapBlock(fd, static_cast<uint32_t>(st.st_size), false, objectName);
}

uint8_t* PlatSharedMemoryData(PlatSharedMemory* block) { return block != nullptr ? block->mData : nullptr; }

uint32_t PlatSharedMemorySize(PlatSharedMemory* block) { return block != nullptr ? block->mSize : 0; }

void PlatCloseSharedMemory(PlatSharedMemory* block)
{
    if (block == nullptr) return;
    munmap(block->mData, block->mSize);
    if (block->mOwner) {
        // The name goes only while it still names this block.
        int fd = shm_open(block->mName.c_str(), O_RDONLY | O_CLOEXEC, 0);
        struct stat st;
        if (fd >= 0) {
            if (fstat(fd, &st) == 0 && st.st_dev == block->mDevice && st.st_ino == block->mInode) {
                shm_unlink(block->mName.c_str());
            }
            close(fd);
        }
    }
    delete block;
}
