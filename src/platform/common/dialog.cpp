// Message boxes and the error dialog: texts converted at the edge, every
// call logged, the dialog itself shown by the back end on the main thread.
#include "platform/dialog.h"

#include <cstdio>

#include "platform/common/internal.h"
#include "platform/headless.h"
#include "platform/text.h"

int32_t PlatMessageBox(uint64_t owner, const char* caption, const char* text, uint32_t flags)
{
    bool hasCaption = caption != nullptr;
    std::string cap = hasCaption ? PlatSjisToUtf8(caption) : std::string();
    std::string body = PlatSjisToUtf8(text != nullptr ? text : "");
    char f[16];
    std::snprintf(f, sizeof(f), "0x%x", flags);
    PlatLogCall("MessageBox(caption=" + (hasCaption ? "\"" + cap + "\"" : std::string("null")) + ", text=\"" + body +
                "\", flags=" + f + ")");
    void* ownerNative = PlatNativeOf(owner);
    if (PlatIsHeadless()) return g_pPlatOps->MessageBox(ownerNative, hasCaption ? cap.c_str() : nullptr, body, flags);
    return static_cast<int32_t>(PlatRunOnMain([&]() -> int64_t {
        return g_pPlatOps->MessageBox(PlatNativeOf(owner), hasCaption ? cap.c_str() : nullptr, body, flags);
    }));
}

int32_t PlatErrorDialog(uint64_t owner, const char* caption, const char* text, PlatEditButton editMode,
                        void (*onEdit)(void* ctx), void* ctx)
{
    std::string cap = PlatSjisToUtf8(caption != nullptr ? caption : "");
    std::string body = PlatSjisToUtf8(text != nullptr ? text : "");
    const char* mode = editMode == PlatEditButton::Absent ? "absent"
                       : editMode == PlatEditButton::Disabled ? "disabled" : "enabled";
    PlatLogCall("ErrorDialog(caption=\"" + cap + "\", text=\"" + body + "\", edit=" + mode + ")");
    if (PlatIsHeadless()) return g_pPlatOps->ErrorDialog(PlatNativeOf(owner), cap, body, editMode, onEdit, ctx);
    return static_cast<int32_t>(PlatRunOnMain([&]() -> int64_t {
        return g_pPlatOps->ErrorDialog(PlatNativeOf(owner), cap, body, editMode, onEdit, ctx);
    }));
}
