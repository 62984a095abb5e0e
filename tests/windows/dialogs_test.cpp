// Command 10's boxes and input dialog, the cursor command, registry reads
// and the registry services, headless with scripted answers; the engine
// settings command's background switch.
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "platform/cursor_shapes.h"
#include "platform/dialog.h"
#include "platform/input.h"
#include "platform/registry.h"
#include "platform/user_dialogs.h"
#include "include/layer_record.h"
#include "include/task_record.h"
#include "support/engine_run.h"
#include "windows/dialogs.h"
#include "windows/system_services.h"

namespace {

// Adds the emulated registry to what is cleaned up after each test, so that values set by one test
// cannot be found by the next.
class Dialogs : public EngineRun {
protected:
    void TearDown() override
    {
        PlatTestClearRegistry();
        EngineRun::TearDown();
    }
};

// Puts the body behind the start label and ends in a loop that waits one frame at a time. The body
// therefore runs once and the script stays alive for further passes. Declarations must be put in
// front of the returned text.
std::string Script(const std::string& body) { return "*SYSTEM_START\n" + body + "loop\n    wait frames = 1\nendloop\n"; }

// Picks the message boxes out of the call log in the order shown; other logged calls are skipped,
// so positions count boxes only.
std::vector<std::string> BoxLines()
{
    std::vector<std::string> out;
    for (const std::string& l : PlatGetCallLog())
        if (l.rfind("MessageBox(", 0) == 0) out.push_back(l);
    return out;
}

}  // namespace

TEST_F(Dialogs, MessageBoxButtonsAnswersAndResults)
{
    // The flags are sums: yes_no_cancel gives 0x3, default_button = 3 adds 0x200 and icon = 2 adds
    // 0x20, together 0x223. When several button sets are asked for, yes_no and yes_no_cancel win
    // over ok_cancel. Numbers outside the known range, such as icon = 9 or default_button = 7, add
    // nothing.
    struct Case {
        const char* mParams;
        int32_t mAnswer;     // 0: none queued (the first button)
        const char* mFlags;  // null: nothing shown
        // The position of the pressed button, not its Windows id: IDNO is 2 in a yes/no box and
        // IDCANCEL is 3 in a yes/no/cancel box. Since the variables start at -1, the silent case
        // shows that no button number was stored.
        int64_t mResult;
    } cases[] = {
        {"", 0, "0x0", 1},
        {"ok_cancel = 1", IDCANCEL, "0x1", 2},
        {"ok_cancel = 1, yes_no = 1", IDNO, "0x4", 2},
        {"yes_no_cancel = 1, ok_cancel = 1, default_button = 3, icon = 2", IDCANCEL, "0x223", 3},
        {"yes_no_cancel = 1", IDYES, "0x3", 1},
        {"default_button = 2, icon = 4", 0, "0x110", 1},
        {"icon = 1", 0, "0x40", 1},
        {"icon = 3, default_button = 7", 0, "0x30", 1},
        {"icon = 9", 0, "0x0", 1},
        {"silent = 1, ok_cancel = 1", 0, nullptr, -1},
    };
    std::string decls, body;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        decls += "int r" + std::to_string(i) + " = -1\n";
        // Every case becomes one command of the same script, with its own result variable and its
        // number in the text. The comma is added only when the case has parameters, so the first
        // case leaves none dangling.
        body += "message_box caption = \"C\", text = \"T" + std::to_string(i) + "\", result_out = r" +
                std::to_string(i) + (cases[i].mParams[0] != '\0' ? ", " : "") + cases[i].mParams + "\n";
    }
    ASSERT_TRUE(Start(decls + Script(body)));
    // Answers are queued before the script runs, in the order of the boxes. An mAnswer of 0 is
    // queued as IDOK; the silent case gets none, because no box would take it.
    for (const Case& c : cases)
        if (c.mFlags != nullptr) PlatPushDialogAnswer(c.mAnswer != 0 ? c.mAnswer : IDOK);
    PlatClearCallLog();
    Passes(1);
    const std::vector<std::string> boxes = BoxLines();
    // Counts the boxes separately from the cases, since a silent case has no line in the log.
    size_t shown = 0;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Var(static_cast<int32_t>(i)), c.mResult) << c.mParams;
        if (c.mFlags == nullptr) continue;
        ASSERT_LT(shown, boxes.size());
        EXPECT_EQ(boxes[shown], "MessageBox(caption=\"C\", text=\"T" + std::to_string(i) + "\", flags=" + c.mFlags + ")")
            << c.mParams;
        ++shown;
    }
    // Catches boxes beyond the expected ones, such as one from the silent case.
    EXPECT_EQ(shown, boxes.size());
}

TEST_F(Dialogs, AResultIntoAStringStops)
{
    // The result is a number and s is a text. The mismatch asks the engine to quit.
    ASSERT_TRUE(Start("string s = \"\"\n" + Script("message_box text = \"T\", result_out = s\n")));
    Passes(1);
    EXPECT_EQ(g_bQuitRequested.load(), 1);
}

TEST_F(Dialogs, TheInputDialogReturnsItsTextWithinTheLimit)
{
    // Variables take ids from 1000 in the order declared, while Var counts from 0: Var(1) is r
    // with id 1001, and b and c are 1002 and 1003.
    ASSERT_TRUE(Start("string a = \"\"\nint r = 0\nstring b = \"\"\nstring c = \"\"\n" +
                      Script("message_box caption = \"Name\", text = \"Enter\", default = \"def\", input = 1, "
                             "limit = 4, input_out = a, result_out = r\n"
                             "message_box input = 1, limit = 3, input_out = b\n"
                             "message_box input = 1, default = \"kept\", input_out = c\n")));
    // Two texts are queued for three dialogs, so the third answers with its default, "kept". The
    // first text is cut to its limit of 4, "abcd".
    PlatPushDialogText("abcdef");
    PlatPushDialogText("\x83\x41\x83\x42");  // two two-byte characters into three bytes
    PlatClearCallLog();
    testing::internal::CaptureStderr();
    Passes(1);
    // Headless, each dialog says on standard error what it asked and what it
    // answered.
    const std::string said = testing::internal::GetCapturedStderr();
    // The dialog text on standard error is UTF-8: E3 82 A2 is the same character as the Shift_JIS
    // bytes 83 41 that the variable keeps. The limit of 3 would split the second character, so it
    // is dropped whole.
    EXPECT_NE(said.find("[Name] Enter\n[Name] -> OK \"abcd\"\n[] \n[] -> OK \"\xE3\x82\xA2\"\n[] \n[] -> OK \"kept\"\n"),
              std::string::npos)
        << said;
    EXPECT_STREQ(GetVarString(1000, 0), "abcd");
    EXPECT_EQ(Var(1), 1);
    EXPECT_STREQ(GetVarString(1002, 0), "\x83\x41");
    EXPECT_STREQ(GetVarString(1003, 0), "kept");
    EXPECT_TRUE(PlatCallLogHas("TextInputDialog(title=\"Name\", prompt=\"Enter\", default=\"def\", limit=4)"));
}

TEST_F(Dialogs, TheEditDialogsCancelKeepsTheLastText)
{
    // Service 10201 opens the edit dialog and gives 1 for OK or 0 for cancel; 10205 fetches the
    // last accepted text. Both results start at 9, so a 0 or 1 must have been written.
    ASSERT_TRUE(Start("string t = \"line\"\nint r1 = 9\nstring s1 = \"\"\nint r2 = 9\nstring s2 = \"\"\n" +
                      Script("system_service service = 10201, str1 = t, out = r1\n"
                             "system_service service = 10205, out = s1\n"
                             "system_service service = 10201, str1 = t, out = r2\n"
                             "system_service service = 10205, out = s2\n")));
    PlatPushDialogAnswer(IDOK);
    PlatPushDialogText("first\r\nsecond");
    PlatPushDialogAnswer(IDCANCEL);
    // Typed into the dialog that is cancelled, so it must not show up in s2.
    PlatPushDialogText("ignored");
    testing::internal::CaptureStderr();
    Passes(1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[\xE7\xB7\xA8\xE9\x9B\x86] line\n[\xE7\xB7\xA8\xE9\x9B\x86] -> OK \"first\r\nsecond\"\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("[\xE7\xB7\xA8\xE9\x9B\x86] line\n[\xE7\xB7\xA8\xE9\x9B\x86] -> Cancel\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(Var(1), 1);
    EXPECT_STREQ(GetVarString(1002, 0), "first\r\nsecond");
    EXPECT_EQ(Var(3), 0);
    EXPECT_STREQ(GetVarString(1004, 0), "first\r\nsecond");
}

TEST_F(Dialogs, TheCursorCommand)
{
    ASSERT_TRUE(Start(Script("cursor mode = 0\ncursor mode = 0\nwait frames = 2\ncursor mode = 2\nwait frames = 2\n"
                             "cursor shape = 11\ncursor x = 400, y = 300\ncursor layer = \"cur\", hot_x = 40, hot_y = 3\n")));
    Passes(2);
    // The show count drops by one for each hide. Had the repeated command hidden the cursor again,
    // the count would be -2 and the single show below would not bring it back to 0.
    EXPECT_EQ(PlatTestCursorCount(), -1);  // hidden once, not twice
    EXPECT_EQ(g_nCursorMode, 0);
    Passes(2);
    EXPECT_EQ(PlatTestCursorCount(), 0);
    // A 16 x 16 cursor layer, and the fullscreen geometry of the example.
    ObjectNode* node = CreateObjectNode(g_pLayerRoot, "W0/cur", 0, 1);
    ASSERT_NE(node, nullptr);
    LayerRecord* layer = CreateLayerRecord(node);
    ASSERT_NE(layer, nullptr);
    layer->mWidth = layer->mHeight = 16;
    // 256 pixels of four bytes, matching the 16 x 16 set above.
    layer->mPixels = static_cast<uint32_t*>(std::calloc(256, 4));
    Window(0)->mGameWidth = 800;
    Window(0)->mGameHeight = 600;
    // 800 x 600 is shown at 1440 x 1080, a factor of 1.8, with a 240 pixel bar on the left. The
    // script's 400, 300 therefore lands at 400 * 1.8 + 240 = 960 and 300 * 1.8 = 540 in the client
    // area.
    g_nDisplayWidth = 1440;
    g_nDisplayHeight = 1080;
    g_nDisplayOffsetX = 240;
    g_nDisplayOffsetY = 0;
    // The commands run before this frame's presentation.
    SnapshotInput();
    RunFrame();
    int32_t x = 0, y = 0;
    PlatGetCursorPos(&x, &y);
    // The cursor position is in screen coordinates, while the expected numbers are relative to the
    // client area.
    PlatScreenToClient(Hwnd(0), &x, &y);
    EXPECT_EQ(x, 960);
    EXPECT_EQ(y, 540);
    // The window keeps its mouse position in game coordinates, so this is the script's 400 and not
    // 960.
    EXPECT_EQ(Window(0)->mMouseX, 400);
    ASSERT_NE(g_hCustomCursor, 0u);
    EXPECT_EQ(PlatTestWindowCursor(Hwnd(0)), g_hCustomCursor);
    int32_t w = 0, h = 0, hx = 0, hy = 0;
    ASSERT_TRUE(PlatTestCursorInfo(g_hCustomCursor, &w, &h, &hx, &hy));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(hx, 15);  // kept inside the image
    EXPECT_EQ(hy, 3);
    // A size other than the layer's shows the box and makes nothing.
    PlatClearCallLog();
    EXPECT_EQ(CreateCursorFromLayer(Window(0), node, 32, 32, 0, 0), 0u);
    EXPECT_TRUE(PlatCallLogHas("MessageBox(caption=null, text=\"CURSOR ERR.\r\nレイヤサイズが 32x32 ではありません。\""));
    // A cursor set for the class replaces the custom one the window had until now.
    PlatSetClassCursor(Hwnd(0), PlatLoadCursor(PlatCursorShape::Hand));
    EXPECT_EQ(PlatTestCursorShape(PlatTestWindowCursor(Hwnd(0))), static_cast<int32_t>(PlatCursorShape::Hand));
}

TEST_F(Dialogs, OnlyTheActiveMainWindowsGameSwitchesRunningInTheBackground)
{
    struct Case {
        int8_t mActive;
        uint8_t mBefore;
        int32_t mValue;
        uint8_t mAfter;
    } cases[] = {
        {1, 1, 0, 0},
        {1, 0, 1, 1},
        {0, 1, 0, 1},  // inactive: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mActive) + " " + std::to_string(c.mValue));
        // Restarts the engine by hand for each case, so no window or script state carries over;
        // the test framework then tears down the last one.
        TearDown();
        SetUp();
        // The leading wait holds the command back until the second pass, which leaves room to set
        // the active state and the old flag after the first.
        ASSERT_TRUE(Start(Script("wait frames = 1\nengine_settings run_in_background = " + std::to_string(c.mValue) +
                                 "\n")));
        Passes(1);
        Window(0)->mActive = c.mActive;
        g_bRunInBackground = c.mBefore;
        Passes(1);
        EXPECT_EQ(static_cast<uint8_t>(g_bRunInBackground), c.mAfter);
        g_bRunInBackground = 1;  // the next start begins unpaused
    }
}

TEST_F(Dialogs, RegistryReadsAndDeletes)
{
    const std::string big(1024, 'z');
    // The sizes of the text values include the closing zero, hence 4 for "abc".
    PlatRegSetValue(HKEY_CURRENT_USER, "Software\\Kv", "Name", REG_SZ, "abc", 4);
    PlatRegSetValue(HKEY_CURRENT_USER, "Software\\Kv", "Other", REG_SZ, "o", 2);
    // An empty name is the default value of the key, which a read without a value name returns.
    PlatRegSetValue(HKEY_CURRENT_USER, "Software\\Kv", "", REG_SZ, "dflt", 5);
    PlatRegSetValue(HKEY_CURRENT_USER, "Software\\Kv", "Big", REG_BINARY, big.data(), 1024);
    PlatRegSetValue(HKEY_LOCAL_MACHINE, "Software\\Kv\\Sub", "x", REG_SZ, "1", 2);
    PlatRegSetValue(HKEY_LOCAL_MACHINE, "Software\\Kv", "y", REG_SZ, "1", 2);
    // The texts read into start as "x", which tells a result that was emptied (s3, a missing
    // value) from one that was never touched (s4, an unknown root).
    ASSERT_TRUE(Start("string s1 = \"x\"\nstring s2 = \"x\"\nstring s3 = \"x\"\nstring s4 = \"x\"\nint n = 7\n"
                      "int m = 7\nstring s5 = \"\"\nstring k = \"Software/Kv\"\nstring v = \"Name\"\n"
                      "string w = \"Other\"\nstring y = \"y\"\nstring sub = \"Software/Kv/Sub\"\nstring xx = \"x\"\n"
                      "string s6 = \"x\"\n" +
                      Script("registry_read key = \"HKEY_CURRENT_USER/Software/Kv\", value = \"Name\", out = s1\n"
                             "registry_read key = \"HKEY_CURRENT_USER/Software/Kv\", out = s2\n"
                             "registry_read key = \"HKEY_CURRENT_USER/Software/Kv\", value = \"None\", out = s3\n"
                             "registry_read key = \"NOROOT/Software/Kv\", value = \"Name\", out = s4\n"
                             "registry_read key = \"HKEY_CURRENT_USER/Software/Kv\", value = \"Name\", out = n\n"
                             "registry_read key = \"HKEY_CURRENT_USER/Software/Kv\", value = \"None\", out = m\n"
                             "registry_read key = \"HKEY_CURRENT_USER/Software/Kv\", value = \"Big\", out = s5\n"
                             "system_service service = 33, str1 = k, str2 = v\n"
                             "system_service service = 36, str1 = k, str2 = y\n"
                             "system_service service = 37, str1 = k\n"
                             "system_service service = 36, str1 = sub, str2 = xx\n"
                             "system_service service = 37, str1 = sub\n"
                             "registry_read key = \"HKEY_CURRENT_USER/Software/Kv\", value = \"Other\", out = s6\n")));
    Passes(1);
    EXPECT_STREQ(GetVarString(1000, 0), "abc");
    EXPECT_STREQ(GetVarString(1001, 0), "dflt");
    EXPECT_STREQ(GetVarString(1002, 0), "");
    EXPECT_STREQ(GetVarString(1003, 0), "x");  // no known root: nothing written
    EXPECT_EQ(Var(4), 7);                      // a number is left alone on success
    EXPECT_EQ(Var(5), 0);
    // All 1024 stored bytes are letters; the last one gives way to the closing zero, leaving 1023.
    EXPECT_EQ(std::string(GetVarString(1006, 0)), std::string(1023, 'z'));
    // Deleting one value keeps the key while others remain.
    EXPECT_STREQ(GetVarString(1013, 0), "o");
    uint32_t subKeys = 0, values = 0;
    EXPECT_EQ(PlatRegQueryKey(HKEY_CURRENT_USER, "Software\\Kv", &subKeys, &values), ERROR_SUCCESS);
    // Four values were set and service 33 removed "Name", which leaves the default, "Other" and
    // "Big".
    EXPECT_EQ(values, 3u);
    // A key with a sub key stays; the sub key goes.
    EXPECT_EQ(PlatRegQueryKey(HKEY_LOCAL_MACHINE, "Software\\Kv", &subKeys, &values), ERROR_SUCCESS);
    // The sub key could go because its only value and then the key itself were deleted, after the
    // attempt on its parent.
    EXPECT_EQ(PlatRegQueryKey(HKEY_LOCAL_MACHINE, "Software\\Kv\\Sub", &subKeys, &values), ERROR_FILE_NOT_FOUND);
    // The last value of a key takes the key with it.
    PlatRegSetValue(HKEY_CURRENT_USER, "Solo", "only", REG_SZ, "1", 2);
    EXPECT_EQ(DeleteUserRegistryValue("Solo", "only"), 0);
    EXPECT_EQ(PlatRegQueryKey(HKEY_CURRENT_USER, "Solo", &subKeys, &values), ERROR_FILE_NOT_FOUND);
}
