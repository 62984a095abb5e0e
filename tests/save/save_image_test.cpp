// Image records: a layer's size and pixels saved and put back, through a
// file and a slot; the layer comes back with every other property at its
// default. Damaged image payloads change no layer.
#include "save/save_game.h"

namespace {

struct Road {
    const char* mWrite;
    const char* mFrom;
};
const Road kRoads[] = {{"file = \"img\"", "file = \"img\""}, {"slot = 0", "slot = 0"}};

void ExpectDefaults(const LayerRecord* rec, const ObjectNode* node, const std::string& what)
{
    ASSERT_NE(rec, nullptr) << what;
    EXPECT_EQ(node->mOrderKey, 1) << what;
    EXPECT_EQ(rec->mX, 0) << what;
    EXPECT_EQ(rec->mY, 0) << what;
    EXPECT_EQ(rec->mOpacity, 256) << what;
    EXPECT_EQ(rec->mVisible, 1) << what;
    EXPECT_EQ(rec->mBufferWidth, rec->mWidth) << what;
    EXPECT_EQ(rec->mBufferHeight, rec->mHeight) << what;
    EXPECT_EQ(rec->mPixels, rec->mOwnedPixels) << what;
}

void CheckImagePayload(const SaveBytes& f)
{
    // The payload: 1680, the pixel bytes, the description with the size, the pixels.
    const auto recs = Records(f);
    const SaveRecord& r = recs.at(10);
    EXPECT_EQ(r.mKind, kRecordImage);
    EXPECT_EQ(r.mId, 0);
    ASSERT_EQ(r.mPayload.size(), 8u + 1680 + 7 * 5 * 4);
    EXPECT_EQ(ReadLe32(&r.mPayload[0]), 1680u);
    EXPECT_EQ(ReadLe32(&r.mPayload[4]), 140u);
    EXPECT_EQ(ReadLe32(&r.mPayload[8 + 136]), 7u);
    EXPECT_EQ(ReadLe32(&r.mPayload[8 + 140]), 5u);
    EXPECT_EQ(ReadLe32(&r.mPayload[8 + 1680]), 0x10203040u);
    EXPECT_EQ(ReadLe32(&recs.at(11).mPayload[8 + 136]), 2u);
}

TEST_F(SaveGame, LayerImagesComeBack)
{
    for (const Road& road : kRoads) {
        TearDown();
        SetUp();
        const LayerRecord* pic = MakeLayer("pic", 7, 5, 0x10203040u);
        const std::vector<uint32_t> saved = Pixels(pic);
        MakeLayer("other", 3, 3, 0x99u);
        MakeLayer("num.4", 2, 1, 0x55u);
        ASSERT_GT(Play("int a = 0\n", std::string("    save_data dno = 10, layer = \"pic\"\n") +
                                          "    save_data dno = 11, layer = \"num\", number = 4\n" +
                                          "    save_data " + road.mWrite + "\n" +
                                          "    load " + road.mFrom + ", dno = 10, layer = \"pic\"\n" +
                                          "    load " + road.mFrom + ", dno = 10, layer = \"other\"\n"),
                  0);
        EXPECT_EQ(Report(), "") << road.mWrite;
        EXPECT_EQ(AllBoxes(), "") << road.mWrite;
        for (const char* name : {"pic", "other"}) {
            const LayerRecord* rec = Layer(name);
            const std::string what = std::string(road.mWrite) + " " + name;
            ExpectDefaults(rec, LayerNode(name), what);
            if (!rec) continue;
            EXPECT_EQ(rec->mWidth, 7) << what;
            EXPECT_EQ(rec->mHeight, 5) << what;
            EXPECT_EQ(Pixels(rec), saved) << what;
        }
        // The set above sees where the restored image lies.
        const LayerRecord* w0 = static_cast<LayerRecord*>(FindObject(g_pLayerRoot, "W0", FindGroup)->mPayload);
        EXPECT_TRUE(w0->mDirtyValid);
        EXPECT_EQ(w0->mDirtyRect.x0, 0);
        EXPECT_EQ(w0->mDirtyRect.y0, 0);
        EXPECT_GE(w0->mDirtyRect.x1, 16);   // the old layer at (10, 20) too
        EXPECT_GE(w0->mDirtyRect.y1, 24);
        if (road.mWrite == kRoads[0].mWrite) CheckImagePayload(ReadSave("img.sd"));
    }
}

TEST_F(SaveGame, ImageAndVariableRecordsGoToTheirOwnTargets)
{
    struct Case {
        const char* mBody;
        int32_t mReport;
    };
    const Case cases[] = {
        {"    save_data dno = 1, layer = \"pic\"\n    save_data file = \"i\"\n    load file = \"i\", dno = 1, var = a\n",
         108050},
        {"    save_data dno = 1, var = a\n    save_data file = \"i\"\n    load file = \"i\", dno = 1, layer = \"pic\"\n",
         108100},
        {"    save_data dno = 1, layer = \"nothing\"\n", 101250},
        {"    load file = \"i\", dno = 1, layer = \"nothing\"\n", 101250},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        MakeLayer("pic", 2, 2, 1);
        const LayerRecord* before = Layer("pic");
        ASSERT_GT(Play("int a = 3\n", c.mBody), 0);
        EXPECT_TRUE(Reported(c.mReport)) << c.mBody << Report();
        EXPECT_EQ(Layer("pic"), before) << c.mBody;
        EXPECT_EQ(Int(1000), 3) << c.mBody;
    }
    EXPECT_NE(Report().find("|load|W0/nothing|"), std::string::npos) << Report();
}

TEST_F(SaveGame, DamagedImagesChangeNoLayer)
{
    MakeLayer("pic", 4, 3, 0x01020304u);
    ASSERT_GT(Play("int a = 0\n", "    save_data dno = 5, layer = \"pic\"\n    save_data file = \"base\"\n"), 0);
    const SaveBytes base = ReadSave("base.sd");
    const SaveBytes good = Records(base).at(5).mPayload;
    auto image = [&](int32_t w, int32_t h, int64_t pixelBytes, uint32_t head) {
        SaveBytes b = good;
        WriteLe32(&b[0], head);
        WriteLe32(&b[4], static_cast<uint32_t>(pixelBytes));
        WriteLe32(&b[8 + 136], static_cast<uint32_t>(w));
        WriteLe32(&b[8 + 140], static_cast<uint32_t>(h));
        return b;
    };
    struct Case {
        const char* mWhat;
        SaveBytes mPayload;      // empty: the stored bytes below
        SaveBytes mStored;
        int32_t mReport;
        const char* mBox;
    };
    SaveBytes cut = image(4, 3, 48, 1680);
    cut.resize(cut.size() - 1);
    const Case cases[] = {
        {"image 1679", image(4, 3, 48, 1679), {}, 108110, nullptr},
        {"width 8193", image(8193, 1, 8193 * 4, 1680), {}, 100010, "ＣＧサイズが大きすぎます。X=8193, Y=1"},
        {"negative height", image(4, -3, 48, 1680), {}, 100010, "ＣＧサイズが大きすぎます。X=4, Y=-3"},
        {"wrong pixel bytes", image(4, 3, 52, 1680), {}, 108110, nullptr},
        {"pixels past the payload", cut, {}, 108110, nullptr},
        {"description cut", SaveBytes(good.begin(), good.begin() + 100), {}, 108110, nullptr},
        {"garbage zlib", {}, SaveBytes(64, 0x3C), 0, "Uncompress Error."},
    };
    for (const Case& c : cases) {
        NextRun();
        SaveBytes f = base;
        if (!c.mPayload.empty()) ReplacePayload(f, 5, c.mPayload);
        else ReplaceStored(f, 5, c.mStored, static_cast<uint32_t>(good.size()));
        WriteSave("bad.sd", f);
        const LayerRecord* before = Layer("pic");
        const std::vector<uint32_t> pixels = Pixels(before);
        ASSERT_GT(Play("int a = 0\n", "    load file = \"bad\", dno = 5, layer = \"pic\"\n"), 0);
        if (c.mReport) {
            EXPECT_TRUE(Reported(c.mReport)) << c.mWhat << ": " << Report();
        } else {
            EXPECT_EQ(Report(), "") << c.mWhat;
        }
        if (c.mBox) {
            EXPECT_TRUE(BoxShown(c.mBox)) << c.mWhat << ": " << AllBoxes();
        } else {
            EXPECT_EQ(AllBoxes(), "") << c.mWhat;
        }
        EXPECT_EQ(Layer("pic"), before) << c.mWhat;
        EXPECT_EQ(Pixels(Layer("pic")), pixels) << c.mWhat;
        EXPECT_EQ(Layer("pic")->mX, 10) << c.mWhat;
    }
    // A raw size beyond the largest image is refused before anything is allocated.
    NextRun();
    SaveBytes f = base;
    WriteLe32(&f[ReadLe32(&f[12 + 4 * 5]) + 12], 8192u * 8192u * 4u + 1689u);
    WriteSave("bad.sd", f);
    ASSERT_GT(Play("int a = 0\n", "    load file = \"bad\", dno = 5, layer = \"pic\"\n"), 0);
    EXPECT_TRUE(BoxShown("※不正セーブファイルの可能性※")) << AllBoxes();
}

}  // namespace
