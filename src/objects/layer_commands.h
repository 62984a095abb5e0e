// The layer commands and the layer destructors.
#pragma once

#include <cstdint>

struct ObjectNode;

// Frees one layer node (a leaf, or a set whose children are already freed):
// every window that shows it, the GPU mirror layer and the Theora target let
// go of it; it leaves its parent; its record goes with its last reference
// (pixels, tone copy, paths, GIF frames, image sequence, textures, E-mote
// player); then the node.
void FreeLayerNode(ObjectNode* node);
// Frees every child of a node, depth first (a child set's children before the child).
void FreeLayerChildren(ObjectNode* node);
// FreeLayerChildren, then FreeLayerNode of the node itself.
void FreeLayerSubtree(ObjectNode* node);

// The layer's pixel under the point (x, y) of the top-level set: the point
// is moved by the positions of the node and of every ancestor below the
// root. -1 outside the layer; else kind 1 the colour 0xRRGGBB, kind 2 the
// alpha, any other kind the whole pixel 0xAARRGGBB (as an unsigned 32-bit
// value, so opaque white is not -1).
int64_t ProbeLayerPixel(ObjectNode* node, int64_t x, int64_t y, int32_t kind);
