// The message-text buffer that scripts fill and text-display scripts read:
// text bytes and, in a parallel buffer, one class code per character ('1'
// single-byte, '2' two-byte, 'E' the end of a text block).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kMessageTextSize = 8192;        // each of the two buffers
constexpr int32_t kMessageTextLimit = 8190;       // text bytes after a literal piece
constexpr int32_t kMessageValueLimit = 1024;      // longest formatted value

struct MessageText {
    // a copy of text-style slot 0
    int32_t mSize;
    int32_t mCellHeight;
    int32_t mColour1;
    int32_t mColour2;
    int8_t mGradient;
    int8_t mOrientation;
    int8_t mBold;
    int8_t mInkOnly;
    int8_t mAntiAlias;
    int8_t mClearPending;           // the next ClearMessageText empties the buffer
    char mText[kMessageTextSize];   // zero-terminated
    char mCodes[kMessageTextSize];  // zero-terminated (not after an 'E')
    int32_t mTextLength;
    int32_t mCodeCount;
};

// The one record of the process (always present).
extern MessageText* g_pMessageText;

// Sets the record to its initial values and empties it. 0 (the record lives
// for the whole process, so nothing can fail).
int32_t CreateMessageText();
// Empties the buffer when the clear-pending flag is set (and clears the flag);
// otherwise does nothing. Returns 0.
int32_t ClearMessageText();
// Replaces the text bytes (system variable 122) or the class codes (123) with
// a text, terminating zero included; the stored lengths are not changed. The
// text is cut to fit the buffer.
void SetMessageTextBytes(const char* text);
void SetMessageTextCodes(const char* codes);
