// The fixture of the decoder tests: the companion libraries bound as at
// start-up, one layer "W0/pic" to load into, and test pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/codecs_calls.h"
#include "codecs/image_load.h"
#include "images/image_files.h"
#include "platform/library.h"
#include "shell/startup.h"
#include "support/image_companions.h"
#include "support/image_fixture.h"

class DecoderTest : public ImageTest {
protected:
    static void SetUpTestSuite()
    {
        ImageTest::SetUpTestSuite();
        BindImageCompanions();
    }

    void SetUp() override
    {
        ImageTest::SetUp();
        ObjectNode* node = CreateObjectNode(g_pLayerRoot, "W0/pic", 0, 1);
        mRec = CreateLayerRecord(node);
    }

    // Writes the file into the game folder and loads it into the layer.
    int32_t Load(const std::string& file, const std::vector<uint8_t>& bytes)
    {
        WriteFile(file, bytes);
        ClearReports();
        return LoadImageFile(mRec, file.c_str());
    }

    LayerRecord* mRec = nullptr;
};

// A picture whose every pixel differs from its neighbours: colour from the
// position, alpha as given (0: varied, with fully transparent pixels too).
inline RgbaImage Pattern(int32_t width, int32_t height, uint32_t alpha = 255)
{
    RgbaImage image;
    image.mWidth = width;
    image.mHeight = height;
    image.mPixels.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t r = static_cast<uint32_t>(x * 37 + y * 3) & 0xFF;
            const uint32_t g = static_cast<uint32_t>(y * 29 + x * 5) & 0xFF;
            const uint32_t b = static_cast<uint32_t>((x ^ y) * 11) & 0xFF;
            const uint32_t a = alpha != 0 ? alpha : static_cast<uint32_t>((x * 7 + y * 13) % 5 == 0 ? 0 : (x * 31 + y) & 0xFF);
            image.mPixels[static_cast<size_t>(y) * width + x] = a << 24 | r << 16 | g << 8 | b;
        }
    return image;
}

// The pixels as a loaded image holds them: alpha 0 becomes the transparent colour.
inline std::vector<uint32_t> AsLoaded(const std::vector<uint32_t>& pixels)
{
    std::vector<uint32_t> out = pixels;
    for (uint32_t& p : out)
        if ((p >> 24) == 0) p = 0x00808080u;
    return out;
}

// A smooth picture, kind to lossy coders.
inline RgbaImage Smooth(int32_t width, int32_t height)
{
    RgbaImage image;
    image.mWidth = width;
    image.mHeight = height;
    image.mPixels.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t r = static_cast<uint32_t>(x * 255 / (width > 1 ? width - 1 : 1));
            const uint32_t g = static_cast<uint32_t>(y * 255 / (height > 1 ? height - 1 : 1));
            const uint32_t b = 128;
            image.mPixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return image;
}

// The largest difference of any colour channel between two pixel runs of one size.
inline int32_t MaxChannelDiff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    int32_t worst = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int32_t k = 0; k < 24; k += 8) {
            const int32_t d = static_cast<int32_t>((a[i] >> k) & 0xFF) - static_cast<int32_t>((b[i] >> k) & 0xFF);
            if (d > worst || -d > worst) worst = d < 0 ? -d : d;
        }
    return worst;
}
