// The GPU frame: the main window's texture and E-mote layers drawn in tree
// order into the back buffer (tiles, scale, rotation about a pivot, blend
// modes, rule transitions and cross-fades through the effect), then read
// back into the mirror layer that the CPU compositor shows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "d3d/d3d_calls.h"
#include "include/blend_mode.h"
#include "include/engine_state.h"
#include "include/game_window.h"
#include "include/layer_record.h"
#include "include/object_node.h"
#include "include/safe_math.h"
#include "media/media_calls.h"
#include "objects/layer_records.h"
#include "objects/object_tree.h"
#include "objects/roots.h"
#include "windows/screen_modes.h"

// Draws the main window's shown tree with Direct3D 9 and hands the result either to a CPU layer or
// to the frame texture. DrawGpuFrame picks the target, opens the scene and starts the walk. For
// each drawable layer the walk resolves its rule and second layer, and DrawGpuLayer then draws one
// quad per tile. E-mote layers first render into their own tile, which switches the render target,
// so g_pFrameTarget carries the surface to switch back to and is set only while the walk runs.
// When the frame is not for display, TransOffscreen reads the back buffer into the mirror layer
// after EndScene.
ObjectNode* g_pGpuMirrorLayer = nullptr;
// When this is nonzero and the frame texture exists, the frame is drawn into that texture and the
// mirror layer is left untouched.
uint8_t g_bGpuDisplayFrame = 0;

namespace {

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

// The payload may be null as well as the node, so callers test the record and not the node.
LayerRecord* RecordOf(ObjectNode* node) { return node != nullptr ? static_cast<LayerRecord*>(node->mPayload) : nullptr; }

void SetStage(uint32_t stage, uint32_t colorOp, uint32_t colorArg1, uint32_t colorArg2, uint32_t alphaOp,
              uint32_t alphaArg1, uint32_t alphaArg2)
{
    IDirect3DDevice9* d = g_pD3DDevice;
    d->SetTextureStageState(stage, D3DTSS_COLOROP, colorOp);
    d->SetTextureStageState(stage, D3DTSS_COLORARG1, colorArg1);
    d->SetTextureStageState(stage, D3DTSS_COLORARG2, colorArg2);
    d->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
    d->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
    d->SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
}

void SetBlend(uint32_t source, uint32_t dest, uint32_t op)
{
    g_pD3DDevice->SetRenderState(D3DRS_SRCBLEND, source);
    g_pD3DDevice->SetRenderState(D3DRS_DESTBLEND, dest);
    g_pD3DDevice->SetRenderState(D3DRS_BLENDOP, op);
}

// Both factors: texture x diffuse.
void ModulateStage0() { SetStage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE); }
// Fixed-function texturing stops at the first stage whose colour operation is DISABLE, so a
// texture still bound to stage 1 has no effect on these modes.
void Stage1Off() { SetStage(1, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT); }
// Colour: the current colour over arg2 by the current alpha; alpha kept.
void BlendCurrentOver(uint32_t arg2)
{
    SetStage(1, D3DTOP_BLENDCURRENTALPHA, D3DTA_CURRENT, arg2, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
}

// The stage operations and blend states of a blend mode. The modes the GPU
// has no row for (Divide, Difference and Overlay to PinLight) draw as Normal.
void ApplyBlendStates(uint8_t mode, uint32_t opacity)
{
    IDirect3DDevice9* d = g_pD3DDevice;
    switch (static_cast<BlendMode>(mode)) {
    case BlendMode::Add:
        // The colour stays at full strength and only the alpha carries the opacity, since SRCALPHA
        // scales the colour in the blend. An opaque texel at opacity 128 adds about half its
        // colour.
        SetStage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        Stage1Off();
        SetBlend(D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD);
        break;
    case BlendMode::Subtract:
        ModulateStage0();
        Stage1Off();
        // REVSUBTRACT computes destination minus source; plain SUBTRACT would take the destination
        // from the source.
        SetBlend(D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT);
        break;
    case BlendMode::Multiply:
        ModulateStage0();
        // White is neutral for a multiply. Stage 1 fades the source towards white as its alpha
        // falls, so a fully transparent texel multiplies the destination by 1 and leaves it as it
        // was.
        d->SetTexture(1, g_pWhiteTexBuf);
        BlendCurrentOver(D3DTA_TEXTURE);
        SetBlend(D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD);
        break;
    case BlendMode::Screen:
        ModulateStage0();
        // Screen is source x (1 - destination) + destination, for which black is neutral, so
        // transparent texels fade to black here.
        d->SetTexture(1, g_pBlackTexBuf);
        BlendCurrentOver(D3DTA_TEXTURE);
        SetBlend(D3DBLEND_INVDESTCOLOR, D3DBLEND_ONE, D3DBLENDOP_ADD);
        break;
    case BlendMode::Lighten:
        ModulateStage0();
        Stage1Off();
        // MAX ignores both blend factors. Opacity acts only through the colour: the diffuse
        // modulation darkens the source, so it exceeds the destination less often.
        SetBlend(D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX);
        break;
    case BlendMode::Darken:
        ModulateStage0();
        // White is neutral for MIN. The constant in the texture factor supplies it, so this mode
        // needs no stage 1 texture.
        d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
        BlendCurrentOver(D3DTA_TFACTOR);
        SetBlend(D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN);
        break;
    case BlendMode::Exclusion:
        ModulateStage0();
        Stage1Off();
        // Gives s(1 - d) + d(1 - s): a source of 1 over a destination of 0.25 yields 0.75, and a
        // black source changes nothing.
        SetBlend(D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD);
        break;
    default:
        // This row takes the opacity from the alpha of the texture factor and not from the vertex
        // colour: opacity 128 becomes 0x80000000. The vertex colour plays no part in it.
        SetStage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR);
        d->SetRenderState(D3DRS_TEXTUREFACTOR, opacity << 24);
        SetStage(1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
        SetBlend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
        break;
    }
}

// Tells DrawGpuLayer whether the vertices carry the opacity as their colour. The modes that return
// false get opaque black vertices, which is harmless only because they fall to the default row of
// ApplyBlendStates. A new row there that modulates by diffuse needs its mode listed here too, or
// its tiles come out black.
bool ModeUsesOpacityColour(uint8_t mode)
{
    switch (static_cast<BlendMode>(mode)) {
    case BlendMode::Normal:
    case BlendMode::Add:
    case BlendMode::Subtract:
    case BlendMode::Multiply:
    case BlendMode::Screen:
    case BlendMode::Lighten:
    case BlendMode::Darken:
    case BlendMode::Exclusion: return true;
    default: return false;
    }
}

// A quarter of the coordinate's fractional part (1/65536 steps, with the
// coordinate's sign) over the tile size: the sampling offset of a corner.
float CornerShift(float coordinate, int32_t tileSize)
{
    // The remainder keeps the sign of the coordinate. For 10.5 and a 256-pixel tile the fraction
    // is 0.5, a quarter of it is 0.125, and the shift is 0.125 / 256, about 0.00049; for -0.5 it
    // is the same amount below zero. The tile size must not be zero.
    const int64_t fixed = TruncToInt64(static_cast<double>(coordinate) * 65536.0);
    return static_cast<float>(fixed % 65536) / 65536.0f / 4.0f / static_cast<float>(tileSize);
}

// Resolves a rule or second layer path: 0 with the record (or null), -1 when
// the path cannot be normalised.
int32_t ResolveLayerPath(const char* path, LayerRecord** out)
{
    *out = nullptr;
    // No path means no rule or second layer, which is a normal case and not an error.
    if (path == nullptr || path[0] == '\0') return 0;
    char full[kObjectPathBytes] = {};
    if (NormalizeObjectPath(full, sizeof(full), path, g_szLayerPath, 0) < 0) return -1;
    *out = RecordOf(g_pLayerRoot != nullptr ? FindObject(g_pLayerRoot, full, FindLeaf) : nullptr);
    // A path that normalises but finds no object also ends here with a null record, so the layer
    // is drawn without that partner.
    return 0;
}

// The player of an E-mote layer renders into the layer's tile.
void RenderEmoteLayer(LayerRecord* layer, IDirect3DSurface9* frameTarget)
{
    // Runs inside the open scene and uses tile 0 only, so the E-mote image has to fit in a single
    // tile.
    if (layer->mEmotePlayer == nullptr || layer->mTileTextures[0] == nullptr) return;
    IDirect3DSurface9* level = nullptr;
    if (Failed(static_cast<IDirect3DTexture9*>(layer->mTileTextures[0])->GetSurfaceLevel(0, &level))) return;
    if (Succeeded(g_pD3DDevice->SetRenderTarget(0, level))) {
        // Grey with zero alpha: whatever the player leaves undrawn stays transparent when the tile
        // is later blended into the frame.
        g_pD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00808080u, 1.0f, 0);
        // The division by 200 is hundredths and a half in one step: an offset of 300 gives 1.5.
        const float ex = static_cast<float>(layer->mEmoteOffsetX) / 200.0f;
        const float ey = static_cast<float>(layer->mEmoteOffsetY) / 200.0f;
        SetEmotePosition(layer, -ex, ey);
        // The player's zoom is a factor where DrawGpuLayer uses percent: 10000 is 1.0 here and 100
        // there. Only the X scale is used.
        SetEmoteZoom(layer, static_cast<float>(layer->mGpuScaleX) / 10000.0f);
        SetEmoteRotation(layer, -(layer->mGpuRoll / 100.0f) * kDegreesToRadians);
        // The position is made relative to the centre of the device: with no offset, 64000 on a
        // device 1280 wide is 640 - 640 = 0.
        SetupEmoteTransforms(static_cast<float>(layer->mGpuPosX) / 100.0f - ex - g_nDeviceWidth / 2.0f,
                             static_cast<float>(layer->mGpuPosY) / 100.0f - ey - g_nDeviceHeight / 2.0f, 0.0f,
                             static_cast<float>(g_nDeviceWidth), static_cast<float>(g_nDeviceHeight));
        const int32_t slot = EmotePlayerSlot(layer);
        if (slot >= 0 && g_afEmoteElapsed[slot] != 0.0f) {
            ProgressEmotePlayer(layer, g_afEmoteElapsed[slot]);
            // The elapsed time is used up once. Without this reset, a second draw before new time
            // is added would advance the animation again.
            g_afEmoteElapsed[slot] = 0.0f;
        }
        DrawEmotePlayer(layer);
        // Without this switch the layers that follow would be drawn into this tile and not into
        // the frame.
        g_pD3DDevice->SetRenderTarget(0, frameTarget);
    }
    level->Release();
}

// The walk of DrawGpuLayerTree into the given target.
int32_t DrawTree(ObjectNode* set, IDirect3DSurface9* frameTarget)
{
    // A group without a record or pixels is skipped as a success, so the walk goes on with its
    // siblings.
    const LayerRecord* setRec = RecordOf(set);
    if (setRec == nullptr || setRec->mPixels == nullptr) return 0;
    for (ObjectNode* child = set->mFirstChild; child != nullptr; child = child->mNext) {
        // Siblings are drawn from first to last, so later ones cover earlier ones. A group's
        // contents are walked before the group's own tiles are drawn, and before its own
        // visibility and opacity are tested. An error inside a group ends the whole walk.
        if (child->mIsGroup != 0 && DrawTree(child, frameTarget) < 0) return -1;
        LayerRecord* layer = RecordOf(child);
        if (layer == nullptr || layer->mTexKind == 0 || layer->mVisible == 0 || layer->mOpacity == 0) continue;
        if (layer->mPixels == nullptr) return -1;
        // The tile must hold the player's new image before DrawGpuLayer samples it.
        if (layer->mTexKind == 2 && g_bEmoteEnabled != 0) RenderEmoteLayer(layer, frameTarget);
        LayerRecord* rule = nullptr;
        LayerRecord* second = nullptr;
        if (ResolveLayerPath(layer->mRulePath, &rule) < 0 || ResolveLayerPath(layer->mSecondPath, &second) < 0)
            return -1;
        // The result is not checked: a layer that fails to draw does not stop the ones after it.
        DrawGpuLayer(layer, rule, second, 1, layer->mBlendMode);
    }
    return 0;
}

IDirect3DSurface9* g_pFrameTarget = nullptr;  // the target of the frame being drawn

}  // namespace

bool GpuFrameIsDisplayed() { return g_bGpuDisplayFrame != 0 && g_pFrameTexture != nullptr; }

// Zeroes the whole vertex first, so the texture coordinate pairs after the first stay 0 unless the
// caller fills them, as the presentation quad does for all eight.
void MakeQuadVertex(QuadVertex* v, float x, float y, float z, float u, float v2, uint32_t diffuse)
{
    memset(v, 0, sizeof(*v));
    v->mX = x;
    v->mY = y;
    v->mZ = z;
    v->mRhw = 1.0f;
    v->mDiffuse = diffuse;
    // With GPU drawing off, even the first pair stays at zero.
    if (g_bGpuDrawing != 0) {
        v->mUv[0][0] = u;
        v->mUv[0][1] = v2;
    }
}

// v must point to four vertices, one whole quad.
void TranslateQuad(QuadVertex* v, float dx, float dy)
{
    for (int32_t i = 0; i < 4; ++i) {
        v[i].mX += dx;
        v[i].mY += dy;
    }
}

// Builds the layer from one quad per tile, each rotated about a common pivot. Returns 0 without
// drawing when the record, its first tile or the device is missing, and -1 when a texture cannot
// be bound or a quad cannot be drawn; tiles already drawn then stay in the target. The caller must
// have opened the scene.
int32_t DrawGpuLayer(LayerRecord* record, LayerRecord* rule, LayerRecord* second, uint8_t drawFlag, uint8_t blendMode)
{
    if (record == nullptr || record->mTileTextures[0] == nullptr || g_pD3DDevice == nullptr) return 0;
    IDirect3DDevice9* d = g_pD3DDevice;
    // Positions, scales, angles and pivot are stored in hundredths: a position of 1250 is 12.5
    // pixels and a scale of 10000 is 100 percent.
    float x = static_cast<float>(record->mGpuPosX) / 100.0f;
    float y = static_cast<float>(record->mGpuPosY) / 100.0f;
    float sx = static_cast<float>(record->mGpuScaleX) / 100.0f;
    float sy = static_cast<float>(record->mGpuScaleY) / 100.0f;
    float yaw = record->mGpuYaw / 100.0f, pitch = record->mGpuPitch / 100.0f, roll = record->mGpuRoll / 100.0f;
    const float px = static_cast<float>(record->mGpuPivotX) / 100.0f;
    const float py = static_cast<float>(record->mGpuPivotY) / 100.0f;
    if (record->mTexKind == 2 && g_bEmoteEnabled != 0) {
        // The player's own transforms placed it.
        x = y = 0.0f;
        sx = sy = 100.0f;
        yaw = pitch = roll = 0.0f;
    }
    // The clamp keeps the opacity to one byte. A larger value would spill into the neighbouring
    // channels when it is multiplied out below.
    uint32_t g = record->mOpacity < 0 ? 0u : (record->mOpacity > 255 ? 255u : static_cast<uint32_t>(record->mOpacity));
    if (drawFlag == 0) g = 0;
    // The multiplication copies the opacity into all four channels: 128 becomes 0x80808080.
    const uint32_t diffuse = ModeUsesOpacityColour(blendMode) ? g * 0x01010101u : 0xFF000000u;
    D3DMATRIX rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, yaw * kDegreesToRadians, pitch * kDegreesToRadians,
                                   roll * kDegreesToRadians);

    d->SetPixelShader(nullptr);
    int32_t pass = -1;
    // Pass 1 is the rule transition, pass 0 the cross-fade with a second layer, and -1 means no
    // effect pass. A rule wins when both are given. The vagueness must be at least 1 because it is
    // a divisor further down.
    if (rule != nullptr && record->mRuleVagueness >= 1) {
        pass = 1;
    } else if (second != nullptr) {
        pass = 0;
    }
    if (pass >= 0 && g_lpEffect != nullptr) g_lpEffect->BeginPass(static_cast<uint32_t>(pass));
    // A pass that was begun must be ended on each way out, so the error returns in the tile loop
    // call this as well.
    auto endPass = [&] {
        if (pass >= 0 && g_lpEffect != nullptr) g_lpEffect->EndPass();
    };

    // Direct3D 9 puts pixel centres on whole coordinates but texel centres on halves. Moving the
    // edges by half a pixel lines them up, so an unscaled tile at a whole position is not blurred.
    float top = y - 0.5f;
    for (int32_t r = 0; r < record->mTileRows; ++r) {
        const int32_t th = record->mTileHeights[r];
        // A tile 256 high at 50 percent covers 128 pixels. This edge becomes the top of the next
        // row, so neighbouring tiles share exactly the same coordinate and leave no seam.
        const float bottom = top + th * sy / 100.0f;
        float left = x - 0.5f;
        for (int32_t c = 0; c < record->mTileCols; ++c) {
            const int32_t tw = record->mTileWidths[c];
            const float right = left + tw * sx / 100.0f;
            // Tiles are stored row by row: with 3 columns, row 1 column 2 is slot 5.
            const int32_t slot = r * record->mTileCols + c;
            IDirect3DTexture9* tile = static_cast<IDirect3DTexture9*>(record->mTileTextures[slot]);
            // Strip order: left-bottom, right-bottom, left-top, right-top.
            QuadVertex v[4];
            MakeQuadVertex(&v[0], left, bottom, 0.0f, CornerShift(left, tw), 1.0f + CornerShift(bottom, th), diffuse);
            MakeQuadVertex(&v[1], right, bottom, 0.0f, 1.0f + CornerShift(right, tw), 1.0f + CornerShift(bottom, th),
                           diffuse);
            MakeQuadVertex(&v[2], left, top, 0.0f, CornerShift(left, tw), CornerShift(top, th), diffuse);
            MakeQuadVertex(&v[3], right, top, 0.0f, 1.0f + CornerShift(right, tw), CornerShift(top, th), diffuse);
            // Moving the pivot to the origin before the rotation and back after it turns the quad
            // about the pivot. The pivot is in target coordinates, like the position, and is the
            // same for each tile, so the layer turns as one piece.
            TranslateQuad(v, -px, -py);
            for (QuadVertex& q : v) {
                const D3DXVECTOR3 in = {q.mX, q.mY, q.mZ};
                D3DXVECTOR3 out;
                // The vertices keep an rhw of 1, so yaw and pitch only foreshorten the quad, with
                // no perspective: a yaw of 60 degrees halves its width.
                D3DXVec3TransformCoord(&out, &in, &rotation);
                q.mX = out.x;
                q.mY = out.y;
                q.mZ = out.z;
            }
            TranslateQuad(v, px, py);

            IDirect3DTexture9* stage1 = nullptr;
            if (pass == 1) {
                // The partner's tile is taken by the slot number of this layer, so a rule or
                // second layer has to be cut into the same tile grid.
                stage1 = static_cast<IDirect3DTexture9*>(rule->mTileTextures[slot]);
            } else if (second != nullptr) {
                stage1 = static_cast<IDirect3DTexture9*>(second->mTileTextures[slot]);
            }
            if (Failed(d->SetTexture(2, nullptr)) || Failed(d->SetTexture(0, tile)) || Failed(d->SetTexture(1, stage1))) {
                endPass();
                return -1;
            }
            // This has to follow the texture binding: Multiply and Screen put their own texture
            // into stage 1 over the one just bound.
            ApplyBlendStates(blendMode, g);
            if (pass >= 0 && g_lpEffect != nullptr) {
                g_lpEffect->SetTexture("KV_Texture1", tile);
                g_lpEffect->SetTexture("KV_Texture2", stage1);
                g_lpEffect->SetFloat("KV_AlphaVal", record->mOpacity / 256.0f);
                if (pass == 1) {
                    // With a progress of 256 and a vagueness of 64 this is 256 x (4 + 128) / 65536
                    // = 0.515625.
                    g_lpEffect->SetFloat("KV_FadeVal", record->mRuleProgress *
                                                           (256.0f / record->mRuleVagueness + 128.0f) / 65536.0f);
                    g_lpEffect->SetFloat("KV_FadeVal2", static_cast<float>(record->mRuleVagueness));
                } else {
                    g_lpEffect->SetFloat("KV_FadeVal", record->mFadeLevel / 256.0f);
                }
                // Parameters set between BeginPass and EndPass reach the device only through
                // CommitChanges; without it the quad would be drawn with the previous tile's
                // values.
                g_lpEffect->CommitChanges();
            }
            if (Failed(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(QuadVertex)))) {
                endPass();
                return -1;
            }
            left = right;
        }
        top = bottom;
    }
    endPass();
    return 0;
}

int32_t DrawGpuLayerTree(ObjectNode* set)
{
    // Outside DrawGpuFrame no frame target is set, and the back buffer is the surface restored
    // after an E-mote layer.
    return DrawTree(set, g_pFrameTarget != nullptr ? g_pFrameTarget : g_pBackBuffer);
}

// Copies a render target into dst, which must have room for width x height pixels. The result is 0
// even when the read-back fails.
int32_t TransOffscreen(IDirect3DSurface9* renderTarget, uint32_t* dst, int32_t width, int32_t height)
{
    if (dst == nullptr || width <= 0 || height <= 0) return 0;
    bool done = false;
    D3DSURFACE_DESC desc = {};
    if (renderTarget != nullptr && g_pD3DDevice != nullptr && Succeeded(renderTarget->GetDesc(&desc))) {
        // The read-back keeps the target's format: a 16-bit target is read
        // through a 16-bit surface and widened.
        IDirect3DSurface9* readBack = g_pOffSufLayer;
        D3DSURFACE_DESC have = {};
        // GetRenderTargetData needs a system memory surface of the same size and format as the
        // target. The kept surface is used only when it matches; otherwise a temporary one is made
        // for this call.
        if (readBack == nullptr || Failed(readBack->GetDesc(&have)) || have.Width != desc.Width ||
            have.Height != desc.Height || have.Format != desc.Format) {
            readBack = nullptr;
            g_pD3DDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &readBack,
                                                      nullptr);
        } else {
            // This extra reference balances the Release below, which serves the kept and the
            // temporary surface alike.
            readBack->AddRef();
        }
        D3DLOCKED_RECT locked;
        if (readBack != nullptr && Succeeded(g_pD3DDevice->GetRenderTargetData(renderTarget, readBack)) &&
            Succeeded(readBack->LockRect(&locked, nullptr, D3DLOCK_DISCARD))) {
            const int32_t rows = std::min<int32_t>(height, static_cast<int32_t>(desc.Height));
            const int32_t cols = std::min<int32_t>(width, static_cast<int32_t>(desc.Width));
            for (int32_t yy = 0; yy < height; ++yy) {
                uint32_t* out = dst + static_cast<size_t>(yy) * width;
                int32_t filled = 0;
                if (yy < rows) {
                    const uint8_t* in = static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(yy) * locked.Pitch;
                    if (desc.Format == D3DFMT_A4R4G4B4) {
                        for (int32_t xx = 0; xx < cols; ++xx) {
                            const uint32_t p = in[xx * 2] | (in[xx * 2 + 1] << 8);
                            // Multiplying by 17 spreads 4 bits over the full byte range: 15
                            // becomes 255 and 8 becomes 136.
                            out[xx] = ((p >> 12) & 15) * 17u << 24 | ((p >> 8) & 15) * 17u << 16 |
                                      ((p >> 4) & 15) * 17u << 8 | (p & 15) * 17u;
                        }
                    } else {
                        // Any other format is copied as four bytes a pixel.
                        memcpy(out, in, static_cast<size_t>(cols) * 4);
                    }
                    filled = cols;
                }
                // Clears what the target does not cover: for 800 pixels from a target 640 wide,
                // the last 160 of each row; below the target's last row, the full width.
                memset(out + filled, 0, static_cast<size_t>(width - filled) * 4);
            }
            readBack->UnlockRect();
            done = true;
        }
        if (readBack != nullptr) readBack->Release();
    }
    // A failed read-back leaves transparent black, not the last frame's bytes.
    if (!done) memset(dst, 0, static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
    return 0;
}

int32_t ResetGpuDevice()
{
    // Cleared before the reset, so that the loop in DrawGpuFrame can end once the device is
    // usable.
    g_bDeviceResetRequest = 0;
    if (ResetDirect3D() != 0) return -1;  // the E-mote players go with the device
    if (g_bEmoteEnabled != 0) {
        ResetEmoteTransforms();
        g_bRedrawRequested = 1;
    }
    return 0;
}

void DrawGpuFrame()
{
    const bool display = GpuFrameIsDisplayed();
    // Nothing would use the frame: there is no mirror layer, no frame texture to show and no GPU
    // presentation.
    if (g_pGpuMirrorLayer == nullptr && !display && g_bGpuPresent == 0) return;
    if (g_pD3DDevice == nullptr) return;
    for (;;) {
        const HRESULT level = g_pD3DDevice->TestCooperativeLevel();
        if (level != D3DERR_DEVICENOTRESET && g_bDeviceResetRequest == 0) break;
        // After a reset the loop tests the device again, and it gives up on this frame when the
        // reset fails.
        if (ResetGpuDevice() != 0) return;
    }
    // Read only after the loop, so it is the device that stands after any reset.
    IDirect3DDevice9* d = g_pD3DDevice;
    IDirect3DSurface9* target = g_pBackBuffer;
    IDirect3DSurface9* frameLevel = nullptr;
    if (display && Succeeded(g_pFrameTexture->GetSurfaceLevel(0, &frameLevel))) target = frameLevel;
    d->SetRenderTarget(0, target);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    d->BeginScene();
    if (!display && g_lpEffect != nullptr) {
        g_lpEffect->Begin(nullptr, 0);
        for (uint32_t stage = 0; stage < 2; ++stage) {
            d->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
        }
    }
    g_pFrameTarget = target;
    if (g_apWindows[0] != nullptr && g_apWindows[0]->mShownSet != nullptr) DrawGpuLayerTree(g_apWindows[0]->mShownSet);
    g_pFrameTarget = nullptr;
    if (!display && g_lpEffect != nullptr) g_lpEffect->End();
    d->EndScene();
    if (display) {
        // The frame texture must stop being the render target before the presentation pass can
        // sample it.
        d->SetRenderTarget(0, g_pBackBuffer);
        frameLevel->Release();
        return;
    }
    LayerRecord* mirror = RecordOf(g_pGpuMirrorLayer);
    const GameWindow* main = g_apWindows[0];
    // The mirror is filled only when it has exactly the game's size; otherwise it keeps its pixels
    // and is not marked dirty.
    if (mirror != nullptr && main != nullptr && mirror->mPixels != nullptr && mirror->mWidth == main->mGameWidth &&
        mirror->mHeight == main->mGameHeight) {
        TransOffscreen(g_pBackBuffer, mirror->mPixels, mirror->mWidth, mirror->mHeight);
        // Every set that holds the mirror is drawn again where it lies.
        MarkLayerDirty(g_pGpuMirrorLayer);
    }
}
