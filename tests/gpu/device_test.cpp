// The software device's objects and controls: what calls accept and refuse,
// texture memory, injected failures, cooperative levels, textures from BMP
// files, the matrix functions and presentation into a window.
#include <cmath>

#include "gpu/gpu_fixture.h"
#include "images/image_files.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace {

// The surfaces made in the first half serve as arguments to the later refusals, so they stay alive
// until the end. Apart from the scene calls, each refusal must leave the device usable, because
// later lines expect success from it.
TEST_F(GpuTest, CallsRefuseWhatTheDeviceCannotDo)
{
    // In Direct3D 9 a level count of 0 asks for a whole mipmap chain. This device refuses it, so
    // callers have to pass 1.
    IDirect3DTexture9* tex = nullptr;
    // One level only, within the maximum size, in a known format.
    EXPECT_EQ(mDevice->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(mDevice->CreateTexture(8193, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(mDevice->CreateTexture(8, 8, 1, 0, static_cast<D3DFORMAT>(23), D3DPOOL_DEFAULT, &tex, nullptr),
              D3DERR_INVALIDCALL);
    // Any size up to the maximum, not only powers of two.
    ASSERT_EQ(mDevice->CreateTexture(700, 3, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A4R4G4B4, D3DPOOL_DEFAULT, &tex, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    tex->GetSurfaceLevel(0, &level);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(level->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);  // default pool
    // A read-back keeps the format: a 4444 target into an 8888 surface is refused.
    IDirect3DSurface9 *sys8888 = nullptr, *sys4444 = nullptr;
    // Both surfaces have the texture's size of 700 x 3, so the pixel format alone decides which of
    // the two read-backs works.
    mDevice->CreateOffscreenPlainSurface(700, 3, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys8888, nullptr);
    mDevice->CreateOffscreenPlainSurface(700, 3, D3DFMT_A4R4G4B4, D3DPOOL_SYSTEMMEM, &sys4444, nullptr);
    EXPECT_EQ(mDevice->GetRenderTargetData(level, sys8888), D3DERR_INVALIDCALL);
    EXPECT_EQ(mDevice->GetRenderTargetData(level, sys4444), D3D_OK);
    // The upload direction has the same rule: neither UpdateSurface nor GetRenderTargetData
    // converts between formats.
    EXPECT_EQ(mDevice->UpdateSurface(sys8888, nullptr, level, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(sys8888->LockRect(&lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(sys8888->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    // The refused second lock must not disturb the first, which is still there to be unlocked.
    EXPECT_EQ(sys8888->UnlockRect(), D3D_OK);
    // A texture of another device is not set; its own is.
    IDirect3DDevice9* other = MakeDevice(mD3D, 4, 4);
    IDirect3DTexture9* foreign = nullptr;
    other->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &foreign, nullptr);
    EXPECT_EQ(mDevice->SetTexture(0, foreign), D3DERR_INVALIDCALL);
    EXPECT_EQ(mDevice->SetTexture(0, tex), D3D_OK);
    EXPECT_EQ(mDevice->SetTexture(0, nullptr), D3D_OK);
    IDirect3DSurface9* foreignLevel = nullptr;
    foreign->GetSurfaceLevel(0, &foreignLevel);
    EXPECT_EQ(mDevice->SetRenderTarget(0, foreignLevel), D3DERR_INVALIDCALL);
    EXPECT_EQ(mDevice->SetRenderTarget(0, sys8888), D3DERR_INVALIDCALL);  // not a render target
    foreignLevel->Release();
    foreign->Release();
    other->Release();
    // No depth buffer to clear; no draw outside a scene.
    EXPECT_EQ(mDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // The draw below is refused only if the scene is closed first. The second EndScene is then
    // refused as well, having no scene to end.
    mDevice->EndScene();
    TestVertex v[4];
    Quad(v, 0, 0, 4, 4, 0xFFFFFFFFu);
    EXPECT_EQ(Draw(v), D3DERR_INVALIDCALL);
    EXPECT_EQ(mDevice->EndScene(), D3DERR_INVALIDCALL);
    // Opens a scene again, so that the next BeginScene is refused as nested.
    mDevice->BeginScene();
    EXPECT_EQ(mDevice->BeginScene(), D3DERR_INVALIDCALL);
    for (IDirect3DSurface9* s : {level, sys8888, sys4444}) s->Release();
    tex->Release();
}

TEST_F(GpuTest, TextureMemoryIsAccountedAndGivenBack)
{
    // The budget is 32768 bytes, two 64 x 64 textures at four bytes a pixel. Texture a takes 16384
    // and b, at two bytes a pixel, 8192. The 8192 left cannot hold c, which needs 16384; once a is
    // released, 24576 are free and c fits.
    PlatGpuSetTextureMemory(64 * 64 * 4 * 2);
    const uint32_t before = mDevice->GetAvailableTextureMem();
    IDirect3DTexture9 *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &a, nullptr), D3D_OK);
    EXPECT_EQ(mDevice->GetAvailableTextureMem(), before - 64 * 64 * 4);
    ASSERT_EQ(mDevice->CreateTexture(64, 64, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_DEFAULT, &b, nullptr), D3D_OK);
    EXPECT_EQ(mDevice->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &c, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    // A refused creation must leave the caller's pointer null, so cleanup code can test it.
    EXPECT_EQ(c, nullptr);
    a->Release();
    ASSERT_EQ(mDevice->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &c, nullptr), D3D_OK);
    b->Release();
    c->Release();
    // Compared with the reading taken before the first texture, so a release that returns too
    // little or too much shows here.
    EXPECT_EQ(mDevice->GetAvailableTextureMem(), before);
}

TEST_F(GpuTest, InjectedFailuresCountSuccessesFirst)
{
    // The two numbers are the calls that still succeed and then the calls that fail: with 2 and 1,
    // calls 0 and 1 work, call 2 fails and call 3 works again.
    PlatGpuFailCall(PlatGpuCall::Texture, 2, 1);
    IDirect3DTexture9* t[4] = {};
    HRESULT hr[4];
    for (int i = 0; i < 4; ++i) hr[i] = mDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t[i], nullptr);
    EXPECT_EQ(hr[0], D3D_OK);
    EXPECT_EQ(hr[1], D3D_OK);
    // Failing HRESULT values are negative, so this accepts any error code.
    EXPECT_LT(hr[2], 0);
    EXPECT_EQ(hr[3], D3D_OK);
    for (IDirect3DTexture9* x : t)
        if (x != nullptr) x->Release();
    // Device creation fails per vertex-processing kind.
    PlatGpuFailCall(PlatGpuCall::DeviceHardware, 0, -1);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = pp.BackBufferHeight = 4;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    IDirect3DDevice9* d = nullptr;
    EXPECT_LT(mD3D->CreateDevice(0, D3DDEVTYPE_HAL, kNullWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d), 0);
    // The same call again: a failure count of -1 is not used up by the first refusal. Mixed vertex
    // processing has its own kind and is not affected.
    EXPECT_LT(mD3D->CreateDevice(0, D3DDEVTYPE_HAL, kNullWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d), 0);
    ASSERT_EQ(mD3D->CreateDevice(0, D3DDEVTYPE_HAL, kNullWnd, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &d), D3D_OK);
    EXPECT_EQ(PlatGpuGetCounters().mLastBehaviour, D3DCREATE_MIXED_VERTEXPROCESSING);
    d->Release();
    // A failed draw writes nothing.
    PlatGpuFailCall(PlatGpuCall::Draw, 0, 1);
    PlainDiffuse();
    ClearTarget(0);
    TestVertex v[4];
    // Direct3D 9 puts pixel centres at whole coordinates, so a corner at -0.5 places pixel (0, 0)
    // well inside the quad.
    Quad(v, -0.5f, -0.5f, 2.5f, 2.5f, 0xFFFFFFFFu);
    EXPECT_LT(Draw(v), 0);
    EXPECT_EQ(ReadTarget()[0], 0u);
    // The same vertices drawn again are the control: they show that the single failure is spent
    // and that the quad does cover the pixel read above.
    EXPECT_EQ(Draw(v), D3D_OK);
    EXPECT_EQ(ReadTarget()[0], 0xFFFFFFFFu);
    PlatGpuFailCall(PlatGpuCall::Create9, 0, 1);
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    // The injected failure went to the call before, so this null comes from the wrong SDK version
    // alone.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
}

TEST_F(GpuTest, CooperativeLevelAnswersAndALostDevice)
{
    const int32_t answers[] = {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET};
    // Each TestCooperativeLevel call takes the next queued answer, and the device stays in that
    // state until the following call. After the two queued answers it gets D3D_OK.
    PlatGpuQueueCooperativeLevels(answers, 2, D3D_OK);
    PlainDiffuse();
    // The clear has to come before the first poll, while the device still works; the final
    // read-back relies on this 0.
    ClearTarget(0);
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // Lost: draws succeed and do nothing, a read-back fails.
    TestVertex v[4];
    Quad(v, -0.5f, -0.5f, 2.5f, 2.5f, 0xFFFFFFFFu);
    EXPECT_EQ(Draw(v), D3D_OK);
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    IDirect3DSurface9 *rt = nullptr, *sys = nullptr;
    mDevice->GetRenderTarget(0, &rt);
    mDevice->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr);
    // The last answer was "not reset", yet a read-back still reports the device as lost.
    EXPECT_EQ(mDevice->GetRenderTargetData(rt, sys), D3DERR_DEVICELOST);
    EXPECT_EQ(mDevice->TestCooperativeLevel(), D3D_OK);
    // The target can be read again now. It still holds the cleared value, so the draw that
    // returned D3D_OK while the device was lost left no trace.
    EXPECT_EQ(ReadTarget()[0], 0u);
    rt->Release();
    sys->Release();
    D3DCAPS9 caps;
    // Width and height differ so that swapped fields would show. A pixel shader version has 0xFFFF
    // in its high word, then major and minor bytes, so 1.1 reads 0xFFFF0101.
    PlatGpuSetCaps(2048, 1024, D3DPsVersion(1, 1));
    mDevice->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.MaxTextureWidth, 2048u);
    EXPECT_EQ(caps.MaxTextureHeight, 1024u);
    EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0101u);
}

TEST_F(GpuTest, TexturesFromBmpFiles)
{
    // The file holds its rows bottom-up: the texture turns them over.
    const std::vector<uint8_t> file = WriteBmp(2, 2, {0x80FF0000u, 0x00000000u, 0xFF0000FFu, 0xFF00FF00u}, BmpOptions{32});
    IDirect3DTexture9* tex = nullptr;
    // Width and height 0 take the size from the file. The render target usage is there so that the
    // level can be read back below.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(mDevice, file.data(), static_cast<uint32_t>(file.size()), 0, 0, 1,
                                                  D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DX_FILTER_BOX, D3DX_FILTER_BOX,
                                                  0, nullptr, nullptr, &tex),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    tex->GetSurfaceLevel(0, &level);
    // Four different colours reveal swapped rows or columns, and the alphas 0x80 and 0x00 show
    // that alpha comes from the file rather than being set to opaque.
    EXPECT_EQ(ReadTarget(level), (std::vector<uint32_t>{0x80FF0000u, 0x00000000u, 0xFF0000FFu, 0xFF00FF00u}));
    level->Release();
    tex->Release();

    // Each case starts from a fresh copy of the good file and damages one thing, so a refusal can
    // be traced to that field. Header fields are little-endian.
    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
    bad.push_back({"short", std::vector<uint8_t>(file.begin(), file.end() - 1)});
    std::vector<uint8_t> f = file;
    f[28] = 24;
    bad.push_back({"24 bits", f});
    f = file;
    f[30] = 3;
    bad.push_back({"compressed", f});
    f = file;
    // The width is the four bytes at offset 18. It was 2, so its upper bytes are zero already.
    f[18] = 0;
    f[19] = 0;
    bad.push_back({"width 0", f});
    f = file;
    // The height becomes 0x7FFFFFFF, the largest positive 32-bit value. At 8 bytes a row the
    // pixels would need 17179869176 bytes, which does not fit in 32 bits, so a size check done in
    // 32 bits would wrap.
    f[22] = 0xFF;
    f[23] = 0xFF;
    f[24] = 0xFF;
    f[25] = 0x7F;
    bad.push_back({"height beyond the data", f});
    f = file;
    // The offset of the pixels becomes 240, past the end of a file that has only 16 bytes of
    // pixels after its headers.
    f[10] = 0xF0;
    bad.push_back({"pixels beyond the file", f});
    f = file;
    f[0] = 'X';
    bad.push_back({"not a BMP", f});
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        // On the first pass tex still holds the texture released above; without this reset the
        // null check below would mean nothing.
        tex = nullptr;
        EXPECT_LT(D3DXCreateTextureFromFileInMemoryEx(mDevice, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0,
                                                      1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DX_FILTER_BOX,
                                                      D3DX_FILTER_BOX, 0, nullptr, nullptr, &tex),
                  0);
        EXPECT_EQ(tex, nullptr);
    }
}

TEST(GpuMatrices, RotationsViewsAndPoints)
{
    // The tolerance is needed because a float cannot hold pi/2 exactly, so the cosine of the
    // quarter turn is tiny but not zero.
    auto near = [](const D3DXVECTOR3& a, float x, float y, float z) {
        return std::fabs(a.x - x) < 1e-5f && std::fabs(a.y - y) < 1e-5f && std::fabs(a.z - z) < 1e-5f;
    };
    D3DMATRIX m, r;
    D3DXVECTOR3 p = {1, 0, 0}, out;
    // A quarter turn about Z takes x to y.
    D3DXMatrixRotationZ(&m, static_cast<float>(M_PI / 2));
    D3DXVec3TransformCoord(&out, &p, &m);
    EXPECT_TRUE(near(out, 0, 1, 0));
    // Roll alone is the Z rotation; yaw turns z towards x.
    D3DXMatrixRotationYawPitchRoll(&r, 0, 0, static_cast<float>(M_PI / 2));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(r.m[i][j], m.m[i][j], 1e-6f);
    D3DXMatrixRotationYawPitchRoll(&r, static_cast<float>(M_PI / 2), 0, 0);
    p = {0, 0, 1};
    D3DXVec3TransformCoord(&out, &p, &r);
    EXPECT_TRUE(near(out, 1, 0, 0));
    // A product applies the left factor first.
    D3DMATRIX both;
    // m is still the quarter turn about Z, so the product is a half turn: (1, 0, 0) goes to (0, 1,
    // 0) and then to (-1, 0, 0).
    D3DXMatrixMultiply(&both, &m, &m);
    p = {1, 0, 0};
    D3DXVec3TransformCoord(&out, &p, &both);
    EXPECT_TRUE(near(out, -1, 0, 0));
    // A view from (1, 2, -5) looking along +z moves the eye to the origin.
    const D3DXVECTOR3 eye = {1, 2, -5}, at = {1, 2, 0}, up = {0, 1, 0};
    D3DXMatrixLookAtLH(&m, &eye, &at, &up);
    D3DXVec3TransformCoord(&out, &eye, &m);
    EXPECT_TRUE(near(out, 0, 0, 0));
    p = {1, 2, 3};
    D3DXVec3TransformCoord(&out, &p, &m);
    // The point lies straight ahead of the eye, so x and y vanish and the depth is 3 - (-5) = 8.
    EXPECT_TRUE(near(out, 0, 0, 8));
    // The homogeneous divide.
    D3DXMatrixIdentity(&m);
    // With the rest an identity, w becomes 2 for every point, and dividing by it takes (2, 4, 6)
    // to (1, 2, 3).
    m.m[3][3] = 2;
    p = {2, 4, 6};
    D3DXVec3TransformCoord(&out, &p, &m);
    EXPECT_TRUE(near(out, 1, 2, 3));
}

TEST(GpuPresent, TheBackBufferReachesTheWindow)
{
    // Set before PlatInit, whose choice of backend is checked on the next line. This test has no
    // fixture and brings the platform up and down itself.
    setenv("KAVREN_PLATFORM", "headless", 1);
    ASSERT_EQ(PlatInit("kavren-test"), PlatBackend::Headless);
    PlatGpuResetControls();
    PlatWindowDesc desc;
    desc.mClientWidth = 8;
    desc.mClientHeight = 4;
    const PlatWnd hwnd = PlatCreateWindow(desc);
    ASSERT_NE(hwnd, kNullWnd);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;  // size 0: the window's client size
    pp.Windowed = 1;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    // Creating the device writes the size it chose back into the caller's parameters.
    EXPECT_EQ(pp.BackBufferWidth, 8u);
    EXPECT_EQ(pp.BackBufferHeight, 4u);
    const D3DRECT left = {0, 0, 4, 4};
    // Only the left 4 x 4 pixels of the 8 x 4 back buffer are cleared, which leaves the right half
    // to show that the rectangle was respected.
    dev->Clear(1, &left, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
    ASSERT_EQ(dev->Present(nullptr, nullptr, kNullWnd, nullptr), D3D_OK);
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(PlatGetWindowFrame(hwnd, px, &w, &h));
    ASSERT_EQ(w, 8);
    // The window's bytes run blue, green, red: 0xFF102030 is stored as 0x30, 0x20, 0x10.
    EXPECT_EQ(px[0], 0x30);
    EXPECT_EQ(px[1], 0x20);
    EXPECT_EQ(px[2], 0x10);
    // Four bytes a pixel makes this the blue byte of pixel 4 in the top row, the first one outside
    // the cleared rectangle.
    EXPECT_EQ(px[4 * 4], 0x00);
    EXPECT_EQ(PlatGpuGetCounters().mPresents, 1);
    dev->Release();
    d3d->Release();
    PlatDestroyWindow(hwnd);
    PlatShutdown();
    // Checked after both releases, so a reference still held by the device or the interface would
    // be counted here.
    EXPECT_EQ(PlatGpuLiveObjects(), 0);
}

}  // namespace
